/*
 * Splits a script at semicolons and turns each non-blank part into one step, in order. Parts with
 * an argument are recognised by prefix; the others must match a fixed name exactly. The first bad
 * part ends parsing and goes, trimmed, into the error text, while steps already parsed stay in the
 * output.
 */
#include "platform/velaengine/tools/vela-peer/peer_script.h"

#include <cstdlib>
#include <set>
#include <sstream>

namespace vela_peer {
namespace {

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  size_t end = text.find_last_not_of(" \t");
  return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

const std::set<std::string>& Commands() {
  static const std::set<std::string> commands = {
      "join",         "leave",         "mute-audio",         "unmute-audio",
      "mute-video",   "unmute-video",  "enable-video",       "disable-video",
      "enable-audio", "disable-audio", "enable-local-video", "disable-local-video",
      "preview",      "stop-preview"};
  return commands;
}

}  // namespace

bool ParseScript(const std::string& text, std::vector<Step>* steps, std::string* error) {
  steps->clear();
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ';')) {
    part = Trim(part);
    // So "join;;leave;" gives two steps, and an empty script succeeds with none.
    if (part.empty())
      continue;
    Step step;
    if (part.compare(0, 5, "wait ") == 0) {
      std::string value = Trim(part.substr(5));
      char* end = nullptr;
      step.seconds = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || step.seconds < 0 || step.seconds > 86400) {
        *error = part;
        return false;
      }
      step.command = "wait";
    } else if (part.compare(0, 4, "mix ") == 0) {
      step.command = "mix";
      // Not empty: part is already trimmed, so a bare "mix" lacks the prefix's space and fails as
      // unknown.
      step.path = Trim(part.substr(4));
    } else if (part.compare(0, 18, "volume-indication ") == 0) {
      std::string value = Trim(part.substr(18));
      char* end = nullptr;
      long ms = std::strtol(value.c_str(), &end, 10);
      // For "200ms" end stops at the m; an overflowing number saturates and fails the range, so
      // the cast below fits.
      if (value.empty() || *end != '\0' || ms < 0 || ms > 60000) {
        *error = part;
        return false;
      }
      step.command = "volume-indication";
      step.milliseconds = static_cast<int>(ms);
    } else if (Commands().count(part)) {
      step.command = part;
    } else {
      *error = part;
      return false;
    }
    steps->push_back(step);
  }
  return true;
}

}  // namespace vela_peer
