/*
 * Holds the source text of a page script and a table of pointers to the program's string
 * constants. The script defines window.__bridge, an object whose calls mostly pass on to NaBridge,
 * so a page can work with promises and named events instead of the native callbacks. NaBridge is
 * looked up when a method is called, not when the script is evaluated, so it has to exist by the
 * first such call. The table lists the vendor, message and method strings one after another and
 * ends with the script itself, which is why the script is defined first.
 */
#include "ceflib/common/constants.h"

namespace constants {

// The listeners sit in one page-wide object, so all HomeWorkManager instances share them, and a
// second on() for a name replaces the first listener. download() turns the three native callbacks
// into "progress", "extract" and "failed" events; an event without a listener is dropped. For 40
// percent the progress listener gets { precent: 40, md5: ... }, so listeners depend on that
// spelling. getState() resolves to false for an empty native answer, while getHomeWorkState()
// resolves to "" without asking. The raw string ends at the first )JS" sequence, which the script
// must not contain.
const char kHomeworkScript[] = R"JS(var homework_listeners = {};
class HomeWorkManager {
  constructor(options) {}
  on(name, listener) {
    homework_listeners[name] = listener;
  }
  emit(name, arg) {
    var listener = homework_listeners[name];
    if (listener) {
      listener(arg);
    }
  }
  download(md5, url) {
    var self = this;
    NaBridge.downloadHomework(md5, url, function (percent) {
      console.log("homework download", md5, percent + "%");
      self.emit("progress", { precent: percent, md5: md5 });
    }, function () {
      console.log("homework extract", md5);
      self.emit("extract", { md5: md5 });
    }, function (err) {
      console.error("homework err", md5);
      self.emit("failed", err);
    });
  }
  getState(md5, url) {
    return new Promise(function (resolve) {
      var result = NaBridge.getHomeworkState(md5, url);
      console.log("homework getState", result);
      resolve(result === "" ? false : result);
    });
  }
}
const bridgeAPI = {
  version: "2.0.0",
  openClass: function (onlineClassId = "", supplierCode = 2) {
    NaBridge.openClass(onlineClassId, supplierCode);
  },
  logout: function () {
    NaBridge.logout();
  },
  getHomeWorkState: function (homeworkId, url) {
    return Promise.resolve("");
  },
  updateUserInfo: function (name, value) {
    return new Promise(function (resolve) {
      NaBridge.setCookie(name, String(value));
      resolve();
    });
  },
  HomeWorkManager: HomeWorkManager
};
window.__bridge = bridgeAPI;
)JS";

// kConstantCount has to change together with this list: one entry too many does not compile, while
// one too few compiles and leaves a null pointer at the end, which a loop over the whole array
// would then read. The entries are pointers to the constants, not copies, and their order is
// simply the order written here, so inserting one in the middle moves the index of each later one.
// The last entry is a whole script and not a short name, so code that walks the table must not
// assume a small length.
const char* const kAllConstants[kConstantCount] = {
    kVendorFacePlusPlus,
    kVendorSensetime,
    kMsgSetCookie,
    kMsgGetAllCookies,
    kMsgClearCookie,
    kMsgCaptureScreen,
    kMsgCaptureWnd,
    kMsgLogout,
    kMsgLogoutByBrowser,
    kMsgLoginSuccess,
    kMsgUpdateAvailable,
    kMsgUpdateDownloadProgress,
    kMsgUpdateDownloadResult,
    kMsgUpdateCheck,
    kMsgUpdateDownload,
    kMsgUpdateInstall,
    kMsgUpdateExit,
    kMsgShowErrPage,
    kMsgPopUpUrl,
    kMsgSetWinSize,
    kMsgLogToFile,
    kMsgOnPageChange,
    kMsgSetUID,
    kMsgEnterNaClass,
    kMsgCrashFlash,
    kMsgOpenClass,
    kMsgSetCloudConfig,
    kMsgSwitchToDb,
    kMsgReloadConfig,
    kMsgOnEnterClass,
    kMsgNewTab,
    kMsgCloseApp,
    kMsgEnterWebClass,
    kMsgDCWContainerReady,
    kMsgDBContainterToOrrery,
    kMsgJsCall,
    kMsgVKDCWContainerReady,
    kMsgVKDCWLoadReady,
    kMsgVKDCWLoadError,
    kMsgVKDBContainterToOrrery,
    kMsgExecuteV8Handler,
    kMsgOpenClassV2,
    kMsgJsWindowClose,
    kMsgExtensionCallMethod,
    kMsgExtensionEventData,
    kMsgSeparationProcessCrash,
    kMsgDisableSeparationProcess,
    kMethodEngineInitCore,
    kMethodEngineDestroyCore,
    kMethodEngineStartRoom,
    kMethodEngineStopRoom,
    kMethodEngineSendSignalMessage,
    kMethodEngineSendAudioData,
    kMethodEngineSendVideoData,
    kMethodEngineSetCameraCtrl,
    kMethodEngineSetMicphoneCtrl,
    kMethodEngineSetSpeakerCtrl,
    kMethodEngineSetLogLevel,
    kMethodEngineRegisterSignalCommonCallBack,
    kMethodEngineRegisterAudioDataCallBack,
    kMethodEngineRegisterVideoDataCallBack,
    kMethodEngineRegisterDeviceCommonCallBack,
    kMethodEngineRegisterCoreCommonCallBack,
    kMethodEngineRegisterNetworkCommonCallBack,
    kMethodEngineRegisterLogCommonCallBack,
    kMethodBridgeSetCookie,
    kMethodBridgeGetCookie,
    kMethodBridgeClearCookie,
    kMethodBridgeGetVersion,
    kMethodBridgeGetMachineID,
    kMethodBridgeGetChannelID,
    kMethodBridgeGetOSVersion,
    kMethodBridgeGetConfig,
    kMethodBridgeCheckUpdate,
    kMethodBridgeCheckUpdateManual,
    kMethodBridgeStartUpdate,
    kMethodBridgeCancelUpdate,
    kMethodBridgeReload,
    kMethodBridgeOpenClass,
    kMethodBridgeOpenClassV2,
    kMethodBridgeLogout,
    kMethodBridgeGetHomeworkState,
    kMethodBridgeDownloadHomework,
    kMethodBridgeSetOpenClassCallback,
    kMethodBridgeSetLogoutCallback,
    kMethodBridgeSetNetErrorCallback,
    kMethodBridgeSetWinSize,
    kMethodBridgeIsWindows,
    kMethodBridgeGetScreenWidth,
    kMethodBridgeGetScreenHeight,
    kMethodBridgeSetJsCallback,
    kMethodBridgeExitClassRoom,
    kMethodBridgeSwitchToDb,
    kMethodBridgeSwitchToNA,
    kMethodBridgeLog,
    kMethodBridgeOpenExternal,
    kMethodBridgeOnPageChange,
    kMethodBridgeCmd,
    kMethodBridgeSwitchLine,
    kMethodBridgeSwitchToH5Class,
    kMethodBridgeSetDCWContainerReady,
    kMethodBridgeSendToHost,
    kMethodBridgeSetVKDCWContainerReady,
    kMethodBridgeSetVKDCWLoadReady,
    kMethodBridgeSetVKDCWLoadError,
    kMethodBridgeVkSendToHost,
    kMethodBridgeSc,
    kMethodBridgeOnLoginSuccess,
    kMsgDownloadFile,
    kMsgDownloadFileProgress,
    kMsgDownloadCancel,
    kMsgAppClickClose,
    kMsgAppStateChanged,
    kMsgAudioStateChanged,
    kMsgGetAudioVolume,
    kMsgCheckUpdate,
    kMsgStartUpdate,
    kMsgCancelUpdate,
    kMsgUpdateInfo,
    kMsgClearCache,
    kMsgClearCacheByBrowser,
    kMsgDisableGpu,
    kMethodEffectOpenSticker,
    kMethodEffectCloseSticker,
    kMethodEffectSetBeauty,
    kMethodEffectCloseBeauty,
    kMethodEffectDetectGesture,
    kMethodEffectCloseGesture,
    kMethodEffectDetectFaceCount,
    kMethodEffectCloseFaceCount,
    kMethodEffectCloseAllFeatures,
    kMethodEffectSetCallback,
    kMethodEffectCall,
    kMsgProcessUsage,
    kMsgReportInfoUpdated,
    kMsgRendererUseReport,
    kHomeworkScript,
};

}  // namespace constants
