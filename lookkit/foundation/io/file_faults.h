// A seam in the file layer through which tests make chosen file operations fail (or hold
// them while they observe the rest of the program): syncs, write-outs and renames consult
// the installed hook before doing any work. No hook is installed outside tests.
#pragma once

#include <functional>
#include <string>

namespace tessel::foundation::io::file {

enum class FileOperation {
  SyncFile,        // syncFile: a file's data forced to the disk
  SyncDirectory,   // syncDirectory: a folder's entries forced to the disk
  WriteOut,        // writeOutFile: a file's bytes handed to the device
  SyncDescriptor,  // syncDescriptor: an open file's data forced to the disk
  Rename,          // FileManager::moveFile and replaceFile
};

// Answers true to make the operation on `path` fail. It runs on the caller's thread.
using FileFaultHook = std::function<bool(FileOperation operation, const std::string& path)>;

// Installs the hook (an empty one removes it); process-wide.
void setFileFaultHook(FileFaultHook hook);
// True when the installed hook fails this operation.
bool fileFaultInjected(FileOperation operation, const std::string& path);

}  // namespace tessel::foundation::io::file
