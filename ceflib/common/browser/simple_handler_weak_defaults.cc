// Weak defaults for the SimpleHandler entries whose real bodies live in the renderer-message,
// cookie, capture and download files. Until those files are linked, messages go unhandled
// and downloads are cancelled (the engine cancels a download nobody continues). The real
// definitions replace these at link time; delete this file once all of them exist.
#include "ceflib/common/browser/simple_handler.h"

#define PAGECORE_WEAK __attribute__((weak))

PAGECORE_WEAK bool SimpleHandler::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                                           CefRefPtr<CefFrame> frame,
                                                           CefProcessId source_process,
                                                           CefRefPtr<CefProcessMessage> message) {
  return false;
}

PAGECORE_WEAK void SimpleHandler::OnBeforeDownload(CefRefPtr<CefBrowser> browser,
                                                   CefRefPtr<CefDownloadItem> download_item,
                                                   const CefString& suggested_name,
                                                   CefRefPtr<CefBeforeDownloadCallback> callback) {}

PAGECORE_WEAK void SimpleHandler::OnDownloadUpdated(CefRefPtr<CefBrowser> browser,
                                                    CefRefPtr<CefDownloadItem> download_item,
                                                    CefRefPtr<CefDownloadItemCallback> callback) {}

PAGECORE_WEAK void SimpleHandler::OnReportInfoUpdated(double total_memory,
                                                      double os_cpu,
                                                      double os_memory,
                                                      double total_cpu,
                                                      double total_memory_used) {}

PAGECORE_WEAK void SimpleHandler::OnSeparationProcessCrash() {}

PAGECORE_WEAK void SimpleHandler::OnDisableSeparationProcess() {}
