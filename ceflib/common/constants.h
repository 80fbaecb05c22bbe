// The texts that PageCore, pagehost and extension share: process-message names, the
// method vocabularies of the real-time engine, the page bridges and the camera effects,
// the effect-vendor keys, the usage-report message names and the homework page script.
// A sender and a receiver agree on a message only through these texts, so both ends take
// them from here and never spell them again.
#pragma once

#include <cstddef>

namespace constants {

// Effect-vendor keys.
inline constexpr char kVendorFacePlusPlus[] = "face++";
// Like the other arrays here, this one counts its closing zero in sizeof: "sensetime" has 9
// characters and the array 10. Comparing two of these arrays with == compares addresses, so a
// received text has to be compared by content, for example through std::string.
inline constexpr char kVendorSensetime[] = "sensetime";

// Process messages between renderer and browser, first block.
inline constexpr char kMsgSetCookie[] = "msg_set_cookie";
inline constexpr char kMsgGetAllCookies[] = "msg_get_all_cookies";
inline constexpr char kMsgClearCookie[] = "msg_clear_cookie";
inline constexpr char kMsgCaptureScreen[] = "msg_capture_screen";
inline constexpr char kMsgCaptureWnd[] = "msg_capture_wnd";
// The process messages carry the prefix "msg_" and the method names do not, which keeps "logout"
// called by a page apart from "msg_logout" sent between processes.
inline constexpr char kMsgLogout[] = "msg_logout";
// "msg_logout" is the beginning of this text, so a receiver has to compare whole texts; a
// starts-with test for the shorter one would also catch this one.
inline constexpr char kMsgLogoutByBrowser[] = "msg_logout_by_browser";
inline constexpr char kMsgLoginSuccess[] = "msg_login_success";
inline constexpr char kMsgUpdateAvailable[] = "msg_update_available";
inline constexpr char kMsgUpdateDownloadProgress[] = "msg_update_download_progress";
inline constexpr char kMsgUpdateDownloadResult[] = "msg_update_download_result";
// Not the same message as kMsgCheckUpdate in the second block: this text is "msg_update_check",
// that one "msg_checkUpdate". Both are plain character arrays, so using one for the other compiles
// and shows up only as a message that the other end does not match.
inline constexpr char kMsgUpdateCheck[] = "msg_update_check";
// Both "msg_update_download_progress" and "msg_update_download_result" begin with this text, so it
// too needs a whole-text comparison.
inline constexpr char kMsgUpdateDownload[] = "msg_update_download";
inline constexpr char kMsgUpdateInstall[] = "msg_update_install";
inline constexpr char kMsgUpdateExit[] = "msg_update_exit";
// Word style varies within the block: underscores in most texts, inner capitals here and in
// "msg_popUpUrl", both in "msg_Execute_V8Handler". Matching is letter for letter, so evening out
// the style at one end alone would cut the two ends apart.
inline constexpr char kMsgShowErrPage[] = "msg_showErrPage";
inline constexpr char kMsgPopUpUrl[] = "msg_popUpUrl";
inline constexpr char kMsgSetWinSize[] = "msg_set_win_size";
inline constexpr char kMsgLogToFile[] = "msg_log_to_file";
inline constexpr char kMsgOnPageChange[] = "msg_on_page_change";
inline constexpr char kMsgSetUID[] = "msg_setUID";
inline constexpr char kMsgEnterNaClass[] = "msg_enter_na_class";
inline constexpr char kMsgCrashFlash[] = "msg_crash_flash";
inline constexpr char kMsgOpenClass[] = "msg_openClass";
inline constexpr char kMsgSetCloudConfig[] = "msg_set_cloud_config";
inline constexpr char kMsgSwitchToDb[] = "msg_switch_to_db";
inline constexpr char kMsgReloadConfig[] = "msg_reload_config";
inline constexpr char kMsgOnEnterClass[] = "msg_on_enter_class";
inline constexpr char kMsgNewTab[] = "msg_new_tab";
inline constexpr char kMsgCloseApp[] = "msg_close_app";
inline constexpr char kMsgEnterWebClass[] = "msg_enter_web_class";
inline constexpr char kMsgDCWContainerReady[] = "msg_DCWContainerReady";
// The spelling "Containter" is part of the agreed text, here and in the VK variant. A program
// built with another spelling would no longer match one built with this one.
inline constexpr char kMsgDBContainterToOrrery[] = "msg_DBContainterToOrrery";
inline constexpr char kMsgJsCall[] = "msg_js_call";
inline constexpr char kMsgVKDCWContainerReady[] = "msg_VKDCWContainerReady";
// This message and the load error after it exist only with the VK prefix, while the
// container-ready and to-Orrery messages come both with and without it. Deriving a plain name by
// dropping "VK" therefore does not work for these two.
inline constexpr char kMsgVKDCWLoadReady[] = "msg_VKDCWLoadReady";
inline constexpr char kMsgVKDCWLoadError[] = "msg_VKDCWLoadError";
inline constexpr char kMsgVKDBContainterToOrrery[] = "msg_VKDBContainterToOrrery";
inline constexpr char kMsgExecuteV8Handler[] = "msg_Execute_V8Handler";
// The text cannot be derived from the older one: adding "_v2" to "msg_openClass" gives
// "msg_openClass_v2", which matches nothing here.
inline constexpr char kMsgOpenClassV2[] = "msg_open_class_v2";
inline constexpr char kMsgJsWindowClose[] = "msg_js_window_close";
inline constexpr char kMsgExtensionCallMethod[] = "msg_extension_call_method";
inline constexpr char kMsgExtensionEventData[] = "msg_extension_event_data";
inline constexpr char kMsgSeparationProcessCrash[] = "msg_separation_process_crash";
inline constexpr char kMsgDisableSeparationProcess[] = "msg_disable_separation_process";

// Real-time engine method names.
inline constexpr char kMethodEngineInitCore[] = "initCore";
inline constexpr char kMethodEngineDestroyCore[] = "destroyCore";
inline constexpr char kMethodEngineStartRoom[] = "startRoom";
inline constexpr char kMethodEngineStopRoom[] = "stopRoom";
inline constexpr char kMethodEngineSendSignalMessage[] = "sendSignalMessage";
inline constexpr char kMethodEngineSendAudioData[] = "sendAudioData";
inline constexpr char kMethodEngineSendVideoData[] = "sendVideoData";
inline constexpr char kMethodEngineSetCameraCtrl[] = "setCameraCtrl";
// "Micphone" is spelled the same in the constant and in the text; a caller that writes
// "setMicrophoneCtrl" names a method outside this vocabulary.
inline constexpr char kMethodEngineSetMicphoneCtrl[] = "setMicphoneCtrl";
inline constexpr char kMethodEngineSetSpeakerCtrl[] = "setSpeakerCtrl";
inline constexpr char kMethodEngineSetLogLevel[] = "setLogLevel";
// The seven register names end in "CallBack" with a capital B, whereas the page bridges and the
// camera effects write "Callback", as in "setJsCallback" and "setCallback". The difference is one
// letter's case, yet it is enough to miss a match.
inline constexpr char kMethodEngineRegisterSignalCommonCallBack[] = "registerSignalCommonCallBack";
inline constexpr char kMethodEngineRegisterAudioDataCallBack[] = "registerAudioDataCallBack";
inline constexpr char kMethodEngineRegisterVideoDataCallBack[] = "registerVideoDataCallBack";
inline constexpr char kMethodEngineRegisterDeviceCommonCallBack[] = "registerDeviceCommonCallBack";
inline constexpr char kMethodEngineRegisterCoreCommonCallBack[] = "registerCoreCommonCallBack";
inline constexpr char kMethodEngineRegisterNetworkCommonCallBack[] = "registerNetworkCommonCallBack";
inline constexpr char kMethodEngineRegisterLogCommonCallBack[] = "registerLogCommonCallBack";

// Page-bridge method names.
inline constexpr char kMethodBridgeSetCookie[] = "setCookie";
inline constexpr char kMethodBridgeGetCookie[] = "getCookie";
inline constexpr char kMethodBridgeClearCookie[] = "clearCookie";
inline constexpr char kMethodBridgeGetVersion[] = "getVersion";
inline constexpr char kMethodBridgeGetMachineID[] = "getMachineID";
inline constexpr char kMethodBridgeGetChannelID[] = "getChannelID";
inline constexpr char kMethodBridgeGetOSVersion[] = "getOSVersion";
inline constexpr char kMethodBridgeGetConfig[] = "getConfig";
// No single rule leads from a method name to a message text: "setCookie" stands beside
// "msg_set_cookie", but "checkUpdate" beside "msg_checkUpdate". Look up both constants instead of
// building one text from the other.
inline constexpr char kMethodBridgeCheckUpdate[] = "checkUpdate";
// "checkUpdate" is the beginning of this name, as "openClass" is of "openClassV2", so a dispatcher
// must compare complete names.
inline constexpr char kMethodBridgeCheckUpdateManual[] = "checkUpdateManual";
inline constexpr char kMethodBridgeStartUpdate[] = "startUpdate";
inline constexpr char kMethodBridgeCancelUpdate[] = "cancelUpdate";
inline constexpr char kMethodBridgeReload[] = "reload";
inline constexpr char kMethodBridgeOpenClass[] = "openClass";
inline constexpr char kMethodBridgeOpenClassV2[] = "openClassV2";
inline constexpr char kMethodBridgeLogout[] = "logout";
inline constexpr char kMethodBridgeGetHomeworkState[] = "getHomeworkState";
inline constexpr char kMethodBridgeDownloadHomework[] = "downloadHomework";
inline constexpr char kMethodBridgeSetOpenClassCallback[] = "setOpenClassCallback";
inline constexpr char kMethodBridgeSetLogoutCallback[] = "setLogoutCallback";
inline constexpr char kMethodBridgeSetNetErrorCallback[] = "setNetErrorCallback";
inline constexpr char kMethodBridgeSetWinSize[] = "setWinSize";
inline constexpr char kMethodBridgeIsWindows[] = "isWindows";
inline constexpr char kMethodBridgeGetScreenWidth[] = "getScreenWidth";
inline constexpr char kMethodBridgeGetScreenHeight[] = "getScreenHeight";
inline constexpr char kMethodBridgeSetJsCallback[] = "setJsCallback";
inline constexpr char kMethodBridgeExitClassRoom[] = "exitClassRoom";
inline constexpr char kMethodBridgeSwitchToDb[] = "switchToDb";
inline constexpr char kMethodBridgeSwitchToNA[] = "switchToNA";
// "logout" also begins with these three letters, so shortening the comparison to the length of
// "log" would confuse the two methods.
inline constexpr char kMethodBridgeLog[] = "log";
inline constexpr char kMethodBridgeOpenExternal[] = "openExternal";
inline constexpr char kMethodBridgeOnPageChange[] = "onPageChange";
inline constexpr char kMethodBridgeCmd[] = "cmd";
inline constexpr char kMethodBridgeSwitchLine[] = "switchLine";
inline constexpr char kMethodBridgeSwitchToH5Class[] = "switchToH5Class";
inline constexpr char kMethodBridgeSetDCWContainerReady[] = "setDCWContainerReady";
inline constexpr char kMethodBridgeSendToHost[] = "sendToHost";
inline constexpr char kMethodBridgeSetVKDCWContainerReady[] = "setVKDCWContainerReady";
inline constexpr char kMethodBridgeSetVKDCWLoadReady[] = "setVKDCWLoadReady";
inline constexpr char kMethodBridgeSetVKDCWLoadError[] = "setVKDCWLoadError";
// The prefix is lower case here because it opens the name; inside "setVKDCWContainerReady" and its
// neighbours it is upper case. Prefixing "sendToHost" with "VK" would not produce this text.
inline constexpr char kMethodBridgeVkSendToHost[] = "vkSendToHost";
inline constexpr char kMethodBridgeSc[] = "sc";
inline constexpr char kMethodBridgeOnLoginSuccess[] = "onLoginSuccess";

// Process messages, second block.
inline constexpr char kMsgDownloadFile[] = "msg_download_file";
// Begins with the whole of "msg_download_file", so the two can be told apart only by comparing to
// the end.
inline constexpr char kMsgDownloadFileProgress[] = "msg_download_file_progress";
inline constexpr char kMsgDownloadCancel[] = "msg_download_cancel";
inline constexpr char kMsgAppClickClose[] = "msg_app_click_close";
inline constexpr char kMsgAppStateChanged[] = "msg_app_state_changed";
inline constexpr char kMsgAudioStateChanged[] = "msg_audio_state_changed";
inline constexpr char kMsgGetAudioVolume[] = "msg_get_audio_volume";
inline constexpr char kMsgCheckUpdate[] = "msg_checkUpdate";
inline constexpr char kMsgStartUpdate[] = "msg_startUpdate";
inline constexpr char kMsgCancelUpdate[] = "msg_cancelUpdate";
inline constexpr char kMsgUpdateInfo[] = "msg_updateInfo";
inline constexpr char kMsgClearCache[] = "msg_clearCache";
// Besides the added ending, this differs from "msg_clearCache" in its stem, "clear_cache", so
// neither text can be made from the other by adding or cutting the ending.
inline constexpr char kMsgClearCacheByBrowser[] = "msg_clear_cache_by_browser";
inline constexpr char kMsgDisableGpu[] = "msg_disableGpu";

// Camera-effect method names.
inline constexpr char kMethodEffectOpenSticker[] = "openSticker";
inline constexpr char kMethodEffectCloseSticker[] = "closeSticker";
inline constexpr char kMethodEffectSetBeauty[] = "setBeauty";
inline constexpr char kMethodEffectCloseBeauty[] = "closeBeauty";
inline constexpr char kMethodEffectDetectGesture[] = "detectGesture";
inline constexpr char kMethodEffectCloseGesture[] = "closeGesture";
inline constexpr char kMethodEffectDetectFaceCount[] = "detectFaceCount";
inline constexpr char kMethodEffectCloseFaceCount[] = "closeFaceCount";
inline constexpr char kMethodEffectCloseAllFeatures[] = "closeAllFeatures";
inline constexpr char kMethodEffectSetCallback[] = "setCallback";
// Names as general as "call" and "setCallback" say nothing of the camera effects by themselves;
// the vocabulary in which they are looked up gives them their meaning. No method name is currently
// repeated across the three vocabularies.
inline constexpr char kMethodEffectCall[] = "call";

// Usage-report message names.
inline constexpr char kMsgProcessUsage[] = "msg_process_usage";
// The usage-report texts stand in a block of their own but share the "msg_" form with the two
// message blocks, so a new text has to differ from those in all three.
inline constexpr char kMsgReportInfoUpdated[] = "msg_report_info_updated";
inline constexpr char kMsgRendererUseReport[] = "msg_renderer_use_report";
// The homework page script (no deliverable injects it; it is kept with the vocabulary).
extern const char kHomeworkScript[];

// Every constant above, then the homework script, in declaration order.
inline constexpr size_t kConstantCount = 137;
// The count is 2 vendor keys, 45 and 14 process messages, 18 engine, 43 bridge and 11 effect
// methods, 3 usage messages and the script: 137. A new constant needs the count raised and an
// entry at the matching place in the array's definition. With the count raised but the entry
// forgotten, the last element would be a null pointer; with more entries than the count, the
// definition does not compile.
extern const char* const kAllConstants[kConstantCount];

}  // namespace constants
