// Reading the JSON text a page sends to the renderer process (calls, errors, releases):
// its nesting is bounded before the recursive parser sees it, so no page can exhaust the
// renderer's stack.
#pragma once

#include <string>

#include <rapidjson/document.h>

namespace cefshim {

// True when the text is one JSON object within the nesting bound, parsed into *doc.
bool ParsePageJsonObject(const std::string& text, rapidjson::Document* doc);

}  // namespace cefshim
