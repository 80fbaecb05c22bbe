#include "renderer/page_json.h"

#include "platform/os/json_depth.h"

namespace cefshim {

bool ParsePageJsonObject(const std::string& text, rapidjson::Document* doc) {
  if (!plat::JsonNestingWithin(text))
    return false;
  doc->Parse(text.c_str(), text.size());
  return !doc->HasParseError() && doc->IsObject();
}

}  // namespace cefshim
