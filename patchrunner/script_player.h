// Scripted mode for tests (PATCHRUNNER_SCRIPT): instead of updating, the worker sends the
// raw messages of a JSON list, so every malformed message the agent must survive can be
// produced. The variable holds the list itself or names a file that holds it.
//
// Each step is an object:
//   {"code":N, "kind":K, "text":"...", "length":L, "dest":D, "sender":S, "size":B,
//    "delay_ms":T}  sends one record; kind defaults to 8 with a text and 0 without,
//                   dest to the served pid, sender to our own pid, size to 4116.
//   {"wait_command":N, "timeout_ms":T}  waits until command N arrives (or T passes).
//   {"exit":S}  ends the worker with status S.
// After the last step the worker serves commands (without heartbeats) until command 16
// or until the served process is gone.
#pragma once

#include <string>

class RunnerChannel;

// Loads the script; false (with a message) when it is no JSON list of objects.
bool LoadScript(const std::string& value, std::string* script, std::string* message);

// Plays the script; returns the exit status the worker should end with, or -1 to go on
// serving commands.
int PlayScript(const std::string& script, RunnerChannel* channel);
