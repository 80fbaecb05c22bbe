// PageCore's plain exported functions: the update commands, text getters, event reports,
// cloud-setting flags and small services the main program and the other programs call.
// Texts in are NUL-terminated UTF-8 that PageCore copies before it returns; texts out go
// into caller-owned buffers of the given length as a bounded copy that pads with zero bytes
// and leaves no terminating zero when the text fills the buffer. A length below 1 copies
// nothing and answers false. No function throws.
#pragma once

#include "ceflib/common/browser/interface_callback.h"
#include "ceflib/common/browser/pagecore_export.h"
#include "ceflib/common/browser/update_callback.h"

extern "C" {

// Update commands, forwarded to the update driver; results arrive as update events.
PAGECORE_EXPORT void PageCore_UpdateInit(PQ::UpdateCallBack* callback);
PAGECORE_EXPORT void PageCore_UpdateRelease();
PAGECORE_EXPORT void PageCore_ReInit();
PAGECORE_EXPORT void PageCore_UpdateCheckNewVersion(bool manual);
PAGECORE_EXPORT void PageCore_UpdateDownloadStart();
PAGECORE_EXPORT void PageCore_UpdateDownloadStop();
PAGECORE_EXPORT void PageCore_UpdateInstall();
PAGECORE_EXPORT void PageCore_UpdateInstallNoRun();
PAGECORE_EXPORT void PageCore_UpdateInstallThenRun();
PAGECORE_EXPORT void PageCore_UpdateStart();
PAGECORE_EXPORT void PageCore_UpdateStartEx();
PAGECORE_EXPORT void PageCore_UpdateExit();

// Text getters. Those marked "checked" also refuse a length of 1.
PAGECORE_EXPORT bool PageCore_GetSysVersion(char* buffer, int length);  // checked
PAGECORE_EXPORT bool PageCore_GetOS(char* buffer, int length);          // checked
PAGECORE_EXPORT bool PageCore_GetAppNameID(char* buffer, int length);
PAGECORE_EXPORT bool PageCore_GetAppVersion(char* buffer, int length);
PAGECORE_EXPORT bool PageCore_GetMachineID(char* buffer, int length);
PAGECORE_EXPORT bool PageCore_GetUID(char* buffer, int length);
PAGECORE_EXPORT bool PageCore_GetBrowserUA(char* buffer, int length);
PAGECORE_EXPORT bool PageCore_GetBrowserDefaulURL(char* buffer, int length);  // checked
PAGECORE_EXPORT bool PageCore_GetCachePath(char* buffer, int length);         // checked

// Reports.
PAGECORE_EXPORT void PageCore_SC(const char* name, const char* data);
PAGECORE_EXPORT void PageCore_SCEvent(const char* name, const char* data);
PAGECORE_EXPORT void PageCore_SC_KeyValues(const char** keys, const char** values, int count);
PAGECORE_EXPORT void PageCore_Tuvo(const char* name, const char* data);
PAGECORE_EXPORT void PageCore_SendPV();
PAGECORE_EXPORT void PageCore_SetCloseStatus(bool closing);

// Cloud-setting flags.
PAGECORE_EXPORT bool PageCore_IsEnableHttpServer();
PAGECORE_EXPORT bool PageCore_IsEnableTerminate();
PAGECORE_EXPORT double PageCore_GetMainPageLoadedProgress();

// Small services.
PAGECORE_EXPORT bool PageCore_GetUrlQuery(const char* url, char* buffer, int length);
PAGECORE_EXPORT bool PageCore_SwitchClassToFlash(const char* class_id);
PAGECORE_EXPORT bool PageCore_SwitchClassToNewLine(const char*,
                                                   const char*,
                                                   const char*,
                                                   const char*,
                                                   const char*,
                                                   int);
PAGECORE_EXPORT bool PageCore_ZipFile(const char* archive_path,
                                      const char** file_paths,
                                      int count,
                                      bool append);
PAGECORE_EXPORT void PageCore_ClearBoostIpcFile();
PAGECORE_EXPORT void PageCore_UnInstallCrashPad();
PAGECORE_EXPORT bool PageCore_RenderDump(const char* process_name, const char* dump_path);
PAGECORE_EXPORT int PageCore_EnableMVP();

// Cookie queries for a URL (cookies the URL would be sent, HttpOnly ones included).
PAGECORE_EXPORT bool Util_QueryCacheValue(const char* url,
                                          const char* name,
                                          char* buffer,
                                          int length);
PAGECORE_EXPORT bool Util_QueryListCacheValue(const char* url,
                                              const char** names,
                                              char** buffers,
                                              int count,
                                              int length);

}  // extern "C"
