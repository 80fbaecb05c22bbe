// Folders only the user can write, and files replaced whole: a rewritten file is written
// to a temporary file beside it and renamed into place, so a reader (or a program being
// started) sees either the old or the new content, never a half-written one.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace plat {

// True when the path is a folder (not a link to one) owned by the current user that no
// other user can write.
bool IsPrivateDirectory(const std::string& path);

// Writes the content to a temporary file in the target's folder (its name holds ".tmp-"),
// flushes it to disk and renames it over the target. The file gets `mode`; without one a
// replaced file keeps its mode and a new one is 0600. False with errno in *error (which may
// be null); the target is then untouched. Every file the client rewrites goes through here.
bool WriteFileReplacing(const std::string& path,
                        const std::string& content,
                        std::optional<mode_t> mode,
                        int* error);

// Whether a file name is one of WriteFileReplacing's temporary files ("<name>.tmp-" and six
// characters), which a writer killed before its rename leaves behind.
bool IsReplacingTemporaryName(const std::string& name);

// Reads the source whole and writes it over the target as WriteFileReplacing does.
bool CopyFileReplacing(const std::string& source,
                       const std::string& target,
                       mode_t mode,
                       int* error);

}  // namespace plat
