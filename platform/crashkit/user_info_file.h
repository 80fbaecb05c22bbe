// The crash user-information file: the student and class ids ({"uid","cid"} as JSON) that
// a crash report carries, kept in the user's temporary folder under a fixed name and stored
// scrambled with a repeating seven-character XOR key. Writers and the crash upload share
// this one definition of the name, the key and the scrambling.
#pragma once

#include <string>

namespace crashkit {

// The key used when the configuration names none ("crash_user_info_key").
extern const char kDefaultUserInfoKey[];
constexpr size_t kUserInfoKeyLength = 7;

// <temporary folder>/{4E023545F9D9451C88A822D51FEA3C7F}.TMP when the temporary folder is
// the user's own; in one that other users can write too (such as /tmp),
// <runtime folder>/{4E023545F9D9451C88A822D51FEA3C7F}.TMP. Empty when neither can be used.
std::string UserInfoFilePath();

// Byte i is combined with key character i mod 7; applying it twice gives the text back.
// A key of another length is replaced by the default.
std::string ScrambleUserInfo(const std::string& text, const std::string& key);

// Reads the file only when it is a regular file of ours (never through a link). False when
// it is missing or refused; an empty file reads as true with empty content.
bool ReadOwnedFile(const std::string& path, std::string* content);

}  // namespace crashkit
