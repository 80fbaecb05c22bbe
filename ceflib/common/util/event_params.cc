#include "ceflib/common/util/event_params.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "base/os/json_depth.h"

namespace util {

std::string AddOsToEventParams(const std::string& params) {
  // The text comes from pages; its nesting is bounded before the recursive parser and
  // writer below walk it.
  if (!plat::JsonNestingWithin(params))
    return params;
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseTrailingCommasFlag>(params.data(), params.size());
  if (doc.HasParseError() || !doc.IsObject() || doc.HasMember("os"))
    return params;
  doc.AddMember("os", "windows_desktop", doc.GetAllocator());
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  doc.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace util
