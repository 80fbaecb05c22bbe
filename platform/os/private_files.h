// Folders only the user can write, and files replaced whole: a rewritten file is written
// to a temporary file beside it and renamed into place, so a reader (or a program being
// started) sees either the old or the new content, never a half-written one.
#pragma once

#include <sys/types.h>

#include <string>

namespace plat {

// True when the path is a folder (not a link to one) owned by the current user that no
// other user can write.
bool IsPrivateDirectory(const std::string& path);

// Writes the content to a temporary file in the target's folder, gives it `mode` and
// renames it over the target. False with errno in *error; the target is then untouched.
bool WriteFileReplacing(const std::string& path,
                        const std::string& content,
                        mode_t mode,
                        int* error);

// Reads the source whole and writes it over the target as WriteFileReplacing does.
bool CopyFileReplacing(const std::string& source,
                       const std::string& target,
                       mode_t mode,
                       int* error);

}  // namespace plat
