// Reading the JSON text a page sends to the renderer process (calls, errors, releases):
// its nesting is bounded before the recursive parser sees it, so no page can exhaust the
// renderer's stack.
#pragma once

#include <string>

#include <rapidjson/document.h>

namespace cefshim {

// True when the text is one JSON object within the nesting bound, parsed into *doc.
bool ParsePageJsonObject(const std::string& text, rapidjson::Document* doc);

// A page string may hold a surrogate without its partner ("\uD800"), which JSON.stringify
// writes as its escape. RapidJSON refuses a lead surrogate alone (so the whole message would
// be lost) and turns a trail surrogate alone into bytes that are not UTF-8. When |text| holds
// such an escape, *out is |text| with each of them written as "\uFFFD" (the character
// Chromium puts in a lone surrogate's place when it converts text to UTF-8) and the answer
// is true; otherwise *out is left alone and the answer is false. Escaped pairs stay as they
// are, and so does the rest of the text.
bool ReplaceLoneSurrogateEscapes(const std::string& text, std::string* out);

}  // namespace cefshim
