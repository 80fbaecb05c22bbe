// Compiled into each deliverable by tutorly_stamp_file_version: the program's file version,
// read back by util::GetAppFileVersion.
#ifndef TUTORLY_FILE_VERSION_TEXT
#error "tutorly_stamp_file_version sets TUTORLY_FILE_VERSION_TEXT"
#endif

__attribute__((section("tutorly_file_version"), used)) extern const char kTutorlyFileVersion[] =
    TUTORLY_FILE_VERSION_TEXT;
