// DownloadBridge: the page's "Downloader" object. Lesson pages keep files (homework
// packages, media) in the download folder: isExist, deleteFile, download (done by the
// browser process, with progress and an MD5 check), unzip and open. Paths are relative to
// the download folder and confined to it (pagehost/files/download_folder.h).
//
// download sends "msg_download_file" and keeps the page's two functions under the URL in a
// table shared by every page of this pagehost; "msg_download_file_progress" answers reach
// them on the renderer thread. unzip, deleteFile (recursive) and download (its digest
// check) block, so they are declared slow: only the calling page waits for them.
// Renderer thread only.
#pragma once

#include "pagehost/bridges/base_bridge.h"
#include "pagehost/bridges/js_bridge.h"

class DownloadBridge : public BaseBridge {
 public:
  DownloadBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser);
  ~DownloadBridge() override;

  // Puts isExist, deleteFile, download, unzip and open on |object|.
  void RegisterFunctions(CefRefPtr<CefV8Value> object);

  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;
  // Takes "msg_download_file_progress".
  int OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                               CefProcessId source_process,
                               CefRefPtr<CefProcessMessage> message,
                               bool& handled) override;

 private:
  // The page methods of "Downloader", in mounting order.
  static const BridgeMethods<DownloadBridge>& Methods();

  void IsExist(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval);
  void DeleteFile(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval);
  void Download(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval);
  void Unzip(const CefV8ValueList& arguments);
  void Open(const CefV8ValueList& arguments);

  IMPLEMENT_BRIDGE_REFCOUNTING(DownloadBridge);
};

// The factory JSBridge mounts as "Downloader".
CefRefPtr<BaseBridge> MakeDownloadBridge(const JSBridge::ChildArgs& args);
