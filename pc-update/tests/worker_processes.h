// Finding the update worker processes of a test by the program they run.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Pids of the running processes (zombies excluded) whose program is `program`.
std::vector<pid_t> ProcessesRunning(const std::string& program);
