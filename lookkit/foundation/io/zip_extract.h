// zip_extract: unpacks a whole ZIP archive into a folder (created when missing). Entry names
// that are absolute or climb out with ".." fail the extraction; nothing is written through
// a symbolic link. `on_extract` is called with each file written; a non-zero answer stops.
// Returns 0 on success, a negative number otherwise.
#pragma once

namespace tessel::foundation::io::file {

int zip_extract(const char* zipname,
                const char* dir,
                int (*on_extract)(const char* filename, void* arg),
                void* arg);

}  // namespace tessel::foundation::io::file
