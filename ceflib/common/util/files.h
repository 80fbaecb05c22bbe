// Folders of the client (program, cache, update, download, log, fonts) and whole-file and
// whole-folder operations shared by every part of the browser-host library. The program
// folder and ReadTextFile come from program_files.h, beneath the configuration; the cache
// folders here are the configuration's. Wide paths are
// std::wstring, narrow ("ANSI") paths UTF-8; "/" is the separator, and paths that come from
// outside may use "\" as well. Nothing here throws: failures come back as false, 0, -1, an
// empty text or an errno value.
#pragma once

#include <cstdint>
#include <string>

#include "ceflib/common/util/program_files.h"

namespace util {

std::wstring GetUpdateDir();       // cache folder + "/PatchRunner/", created 0700
std::wstring GetDownloadDir();     // cache folder + "/download/", created
std::string GetLogDir();           // cache folder + "/logs/", created 0700
std::wstring GetFontsDir();        // program folder + "/fonts/"
std::string GetFlashPluginPath();  // program folder + "/pepflashplayer.dll", UTF-8

// Lower-case hex MD5 of the file's bytes; empty when the path does not exist.
std::string GetFileMd5(const std::wstring& path);
// Replaces the file's content with the text: written to a temporary file beside it and
// renamed into place, so a reader never sees half a file. False when that fails.
bool WriteFile(const std::string& path, const std::string& text);

bool PathExists(const std::wstring& path);
bool IsDirectory(const std::string& path);
bool IsDirectoryW(const std::wstring& path);
// Size in bytes; 0 for an empty path or one that cannot be examined.
int64_t GetFileSize(const std::wstring& path);
bool DeleteFile(const std::wstring& path);
// Renames or moves a file or folder; fails when the target exists.
bool MoveFile(const std::wstring& from, const std::wstring& to);

// Creates every missing folder of the path (mode 0700); "\" and "/" both separate, and the
// caller's text leaves with "/" at every separator up to where creation stopped.
void CreateDirectories(std::string& path);
// Deletes a folder tree and the folder; symbolic links are removed, never followed. True
// when the folder itself is gone.
bool DeleteDirectory(const std::wstring& path);
bool DeleteFolderFiles(const std::string& path);
// Deletes what is inside the folder and keeps it; with recursive false only files and
// empty sub-folders go. -1 when the folder cannot be listed, else 0.
int DeleteDirectoryContents(const std::wstring& path, bool recursive);
// Copies a folder tree (entries beginning with "." are skipped, existing files are never
// replaced). 0 on success, else the errno value (EEXIST when a file is already there). A
// missing source gives 0 after creating the target.
int CopyDirectory(const std::wstring& source, const std::wstring& target);
// Whether some file (not a folder) matching the pattern ("folder/*.log") has a name that
// contains the text.
bool HasFileNameContaining(const std::wstring& pattern, const std::wstring& text);
// Deletes the day folders (named YYYYMMDD) of the log folder that are older than the given
// number of days (0 or less means 7, more than 30 means 30). Other names and symbolic
// links are left alone.
void ClearOldLogs(int days);

}  // namespace util
