// The steps of a vela-peer script: "join;wait 3;mute-audio;leave".
#pragma once

#include <string>
#include <vector>

namespace vela_peer {

struct Step {
  std::string command;  // join, leave, wait, mute-audio, ...
  double seconds = 0;   // for wait
};

// False (with the offending step in *error) for an unknown command or a bad wait.
bool ParseScript(const std::string& text, std::vector<Step>* steps, std::string* error);

}  // namespace vela_peer
