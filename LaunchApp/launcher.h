// The launcher: starts the installed main program from the current version folder, falls
// back to the other version folder when that fails, deletes the folder not started and
// rewrites the state file. It shows nothing and always ends with status 0.
#pragma once

#include <string>

// Runs one launch in the given launcher folder (the folder of the launcher program).
void LaunchMain(const std::string& launcher_folder);

// Starts the program without waiting for it; when it cannot be run, asks the desktop to
// open it (xdg-open) and waits a bounded time for that answer. True when started.
bool StartProgram(const std::string& path);

// Deletes a version folder with everything in it, never following links, and only when
// it lies inside the launcher folder, its path is shorter than 260 characters and no
// running process runs a program file inside it.
bool DeleteFolder(const std::string& launcher_folder, const std::string& path);
