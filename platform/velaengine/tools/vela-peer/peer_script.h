// The steps of a vela-peer script: "join;wait 3;mute-audio;mix a.wav;leave".
#pragma once

#include <string>
#include <vector>

namespace vela_peer {

struct Step {
  std::string command;   // join, leave, wait, mute-audio, ...
  double seconds = 0;    // for wait
  std::string path;      // for mix
  int milliseconds = 0;  // for volume-indication
};

// False (with the offending step in *error) for an unknown command, a bad wait or
// volume-indication interval, or a mix without a file.
bool ParseScript(const std::string& text, std::vector<Step>* steps, std::string* error);

}  // namespace vela_peer
