// Reads a 5 MB effect-list response into records and writes it back, beside RapidJSON
// parsing the same text into a DOM in the same run. Prints MB/s for each (best of runs).
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "lookkit/model/json/record_serializer.h"
#include "lookkit/model/records.h"

namespace {

using lookhub::model::CategoryPageModel;
using lookhub::model::json::decodeFromString;
using lookhub::model::json::encodeToString;

// One effect as the service sends it: every key present, some lists, nested URL records.
std::string effectJson(int i) {
  // The number makes name, ids and icon addresses differ from effect to effect, so the text is not
  // one record repeated byte for byte.
  const std::string n = std::to_string(i);
  // The fixed part has 30 characters and the suffix runs from 10 to 99, so the result is 32
  // characters long for any non-negative i: 0 gives 10, 89 gives 99, and 90 starts again at 10.
  const std::string md5 = "9e107d9d372bb6826bd81d3542a419" + std::to_string(10 + i % 90);
  // Raw literals keep their backslashes, so the quotes inside extra, sdk_extra and model_names
  // reach the readers as JSON escapes that have to be undone.
  return R"({"name":"Sparkle )" + n + R"(","_requirements":[],"requirements_sec":["c2VjcmV0)" + n +
         R"(","ZmFjZQ=="],"hint":"Open your mouth","id":")" + n + R"(","effect_id":"e)" + n +
         R"(","file_url":{"url_list":["https://cdn-a.example/obj/)" + md5 +
         R"(","https://cdn-b.example/obj/)" + md5 + R"("],"uri":")" + md5 +
         R"("},"icon_url":{"url_list":["https://cdn-a.example/icon/)" + n +
         R"(.png"],"uri":"icon/)" + n +
         R"(.png"},"hint_icon":{"url_list":[],"uri":null},"hint_file":{"url_list":[],"uri":""},)"
         R"("hint_file_format":1,"_type":[],"types_sec":null,"tags":["new","hot"],)"
         R"("tags_updated_at":"1700000000","children":null,"child_effects":[],"parent":null,)"
         R"("effect_type":0,"source":2,"designer_id":"d42","designer_encrypted_id":"MS4wLjAB",)"
         R"("device_platform":"pc","schema":"","music":null,"extra":"{\"k\":\"v\",\"n\":3}",)"
         R"("sdk_extra":"{\"a\":1}","ad_raw_data":"","composer_params":"","is_busi":false,)"
         R"("iop_id":"","is_iop":false,"resource_id":"r)" +
         n +
         R"(","bind_ids":null,"ptime":1699999999,"grade_key":"g","challenge":null,)"
         R"("composerPath":null,"zipPath":"","unzipPath":"","isDownloaded":false,"panel":"",)"
         R"("recId":null,"_model_names":null,"model_names_sec":"bW9kZWxz","original_effect_id":)"
         R"(null,"requirements":["faceDetect","handDetect"],"types":["sticker"],"model_names":)"
         R"("{\"faceDetect\":[\"tt_face_v10\"]}","unused_key":{"a":[1,2,{"b":null}]}})";
}

// The size is tested before each effect is appended, so the effects hold at least targetBytes and
// overshoot by less than one effect and its comma. The surrounding envelope comes on top.
std::string responseJson(size_t targetBytes) {
  std::string effects;
  for (int i = 0; effects.size() < targetBytes; ++i) {
    // Every effect but the first is preceded by a comma, which leaves no trailing one to break the
    // JSON array.
    if (i)
      effects += ",";
    effects += effectJson(i);
  }
  return R"({"category_effects":{"category_key":"hot","version":"v7","has_more":true,)"
         R"("cursor":20,"sorting_position":40,"collection":[],"effects":[)" +
         effects +
         R"(],"bind_effects":[]},"url_prefix":["https://cdn-a.example/obj/"],)"
         R"("extra":{"rec_id":"20261214"}})";
}

// Best MB/s over |runs| calls of fn(); what fn returns is destroyed outside the timing, so
// both readers are measured building their result, not tearing it down.
template <typename Fn>
double bestMBps(size_t bytes, int runs, Fn&& fn) {
  // The fastest run is kept because interruptions by other work can only make a run slower.
  double best = 0;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    auto result = fn();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // A megabyte here is 1,000,000 bytes: 5,000,000 bytes in 0.01 s count as 500 MB/s.
    best = std::max(best, bytes / 1e6 / took.count());
  }
  return best;
}

}  // namespace

int main() {
  const std::string text = responseJson(5 * 1000 * 1000);
  const int runs = 15;
  // Each timed body adds to this sum, and the exit status depends on it, so the results are used
  // and the work cannot be dropped as dead code.
  size_t sink = 0;

  const double rapid = bestMBps(text.size(), runs, [&] {
    auto document = std::make_unique<rapidjson::Document>();
    // This overload leaves the source text unchanged, so all runs and both readers parse the same
    // bytes.
    document->Parse(text.data(), text.size());
    sink += document->HasParseError() ? 0 : 1;
    return document;
  });
  const double read = bestMBps(text.size(), runs, [&] {
    auto page = decodeFromString<CategoryPageModel>(text);
    sink += page->get_url_prefix()->size();
    return page;
  });
  // Decoded once outside the timing, so the write figure covers encoding alone.
  const auto model = decodeFromString<CategoryPageModel>(text);
  // The write rate is computed from the size of the encoded output, which need not equal the size
  // of the text read.
  const size_t written = encodeToString(*model).size();
  const double write = bestMBps(written, runs, [&] {
    std::string out = encodeToString(*model);
    sink += out.size();
    return out;
  });

  std::printf("effect-list response: %.2f MB read, %.2f MB written, %zu effects\n",
              text.size() / 1e6, written / 1e6,
              model->get_category_effects()->get_category_effects()->size());
  std::printf("RapidJSON DOM parse        %8.1f MB/s\n", rapid);
  // The ratio is above 1 when the record reader is the faster one: 300 against 200 MB/s prints
  // 1.50x.
  std::printf("lenient read into records  %8.1f MB/s  (%.2fx the DOM parse)\n", read, read / rapid);
  std::printf("compact write of records   %8.1f MB/s\n", write);
  return sink == 0 ? 1 : 0;
}
