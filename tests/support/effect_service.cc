/*
 * Answers the effect platform's HTTP requests from maps held in memory. Tests fill the maps
 * through the Add and Set methods, and Serve, the handler given to the loopback server, reads them
 * and joins the JSON replies from strings. Both sides take mutex_, so routes can be changed while
 * the server runs. Panels store only effect ids, which are looked up when a request arrives, so an
 * effect may be added after its panel is set but must exist before that panel is requested.
 */
#include "tests/support/effect_service.h"

#include <openssl/evp.h>

#include <cstdio>

#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"

namespace testsupport {
namespace {

constexpr char kApi[] = "/effect/api";

// Makes a JSON string literal by putting a backslash before each quote and backslash: a"b becomes
// "a\"b".
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string QuotedList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i)
    out += (i ? "," : "") + Quote(items[i]);
  return out + "]";
}

// Splits the ids of an "effect_ids" JSON array as lookkit writes it.
std::vector<std::string> ParseIds(const std::string& text) {
  // A two-state scan: everything outside quotes is skipped, so ["a","b"] gives a and b. An id is
  // stored only at its closing quote, so an unterminated one is dropped.
  std::vector<std::string> ids;
  std::string current;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') {
        in_string = true;
        current.clear();
      }
    } else if (c == '\\' && i + 1 < text.size()) {
      // Takes the character after a backslash as it is, which undoes the two escapes Quote writes
      // and keeps an escaped quote from ending the id.
      current += text[++i];
    } else if (c == '"') {
      in_string = false;
      ids.push_back(current);
    } else {
      current += c;
    }
  }
  return ids;
}

Reply JsonReply(const std::string& body) {
  Reply reply;
  reply.body = body;
  reply.headers = {{"Content-Type", "application/json"}};
  return reply;
}

}  // namespace

EffectService::EffectService() {
  // The handler captures this, so the service must outlive every request the server is still
  // handling.
  server_.SetHandler([this](const RecordedRequest& request) { return Serve(request); });
}

bool EffectService::Start() {
  return server_.Start();
}

void EffectService::AddEffect(const EffectSpec& spec) {
  // The archive is built and hashed before the lock is taken, so requests are not held up by that
  // work.
  Effect effect{spec, ZipBytes(spec.files), ""};
  // A given MD5 wins even if it does not match the archive, which lets a test publish a wrong
  // checksum.
  effect.md5 = spec.md5.value_or(Md5Hex(effect.archive));
  if (effect.spec.effect_id.empty())
    effect.spec.effect_id = spec.id;
  if (effect.spec.name.empty())
    effect.spec.name = "effect " + spec.id;
  // The address is computed now and stored, so it keeps the base URL the server reports at this
  // moment.
  if (effect.spec.urls.empty())
    effect.spec.urls = {FileUrl(spec.id + ".zip")};
  std::lock_guard<std::mutex> lock(mutex_);
  effects_[spec.id] = std::move(effect);
}

void EffectService::SetPanel(const std::string& panel,
                             const std::optional<std::string>& version,
                             const std::vector<std::string>& effect_ids,
                             const std::vector<CategorySpec>& categories) {
  std::lock_guard<std::mutex> lock(mutex_);
  panels_[panel] = Panel{version, effect_ids, categories};
}

void EffectService::SetCheckReply(const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  check_reply_ = body;
}

void EffectService::SetReply(const std::string& path, const Reply& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  overrides_[path] = reply;
}

// Takes no lock itself: callers already hold mutex_, which is not recursive, and the effect passed
// in is an entry of the guarded map.
std::string EffectService::EffectJsonLocked(const Effect& effect) const {
  const EffectSpec& spec = effect.spec;
  std::string json = "{\"id\":" + Quote(spec.id) + ",\"effect_id\":" + Quote(spec.effect_id) +
                     ",\"name\":" + Quote(spec.name) +
                     ",\"file_url\":{\"uri\":" + Quote(effect.md5) +
                     ",\"url_list\":" + QuotedList(spec.urls) + "}";
  // Inserted raw after a comma, so it must be valid JSON members without a leading comma, such as
  // "k":1.
  if (!spec.extra_keys.empty())
    json += "," + spec.extra_keys;
  return json + "}";
}

std::string EffectService::EffectJson(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Throws std::out_of_range for an id that was never added.
  return EffectJsonLocked(effects_.at(id));
}

const std::string& EffectService::Archive(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The reference outlives the lock. Adding other effects leaves it valid because std::map entries
  // do not move, but adding the same id again overwrites the string.
  return effects_.at(id).archive;
}

size_t EffectService::CountRequests(const std::string& path) const {
  size_t count = 0;
  for (const RecordedRequest& request : server_.Requests())
    count += request.path == path ? 1 : 0;
  return count;
}

// Returns the first match, without any decoding here; a parameter lacking "=" is passed over. For
// "panel=a&x=1" and key "x", the first pair ends at 7, the next starts at 8, and the result is
// "1".
std::optional<std::string> EffectService::QueryValue(const RecordedRequest& request,
                                                     const std::string& key) {
  size_t start = 0;
  const std::string& query = request.query;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos)
      end = query.size();
    const std::string pair = query.substr(start, end - start);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos && pair.substr(0, eq) == key)
      return pair.substr(eq + 1);
    start = end + 1;
  }
  return std::nullopt;
}

Reply EffectService::Serve(const RecordedRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked before the routes, so a set reply replaces a built-in one and can also answer a path
  // that would otherwise give 404.
  auto override_reply = overrides_.find(request.path);
  if (override_reply != overrides_.end())
    return override_reply->second;
  const std::string api = kApi;
  if (request.path == api + "/v3/effects") {
    // A request without the parameter looks up the panel named by the empty string.
    auto panel = panels_.find(QueryValue(request, "panel").value_or(""));
    if (panel == panels_.end())
      return JsonReply("{\"status_code\":2004,\"message\":\"no such panel\",\"data\":null}");
    std::vector<std::string> effects;
    // Keeps the panel's order; at() throws for an id that has no effect.
    for (const std::string& id : panel->second.effect_ids)
      effects.push_back(EffectJsonLocked(effects_.at(id)));
    std::string categories;
    for (const CategorySpec& category : panel->second.categories) {
      categories += std::string(categories.empty() ? "" : ",") + "{\"id\":" + Quote(category.key) +
                    ",\"name\":" + Quote(category.key) + ",\"key\":" + Quote(category.key) +
                    ",\"effects\":" + QuotedList(category.effect_ids) + "}";
    }
    std::string effect_list;
    for (size_t i = 0; i < effects.size(); ++i)
      effect_list += (i ? "," : "") + effects[i];
    // A panel without a version sends a bare null, which differs from the quoted empty string.
    const std::string version =
        panel->second.version ? Quote(*panel->second.version) : std::string("null");
    return JsonReply(Envelope("{\"version\":" + version + ",\"effects\":[" + effect_list +
                              "],\"category\":[" + categories +
                              "],\"panel\":{\"id\":" + Quote(panel->first) + "}}"));
  }
  if (request.path == api + "/panel/check" || request.path == api + "/category/check")
    return JsonReply(check_reply_);
  if (request.path == api + "/v3/effect/list") {
    std::string list;
    for (const std::string& id : ParseIds(QueryValue(request, "effect_ids").value_or("[]"))) {
      for (const auto& [key, effect] : effects_) {
        // Compares the record's effect_id, not the map key, so effects sharing one are all listed.
        // Unknown ids are left out without an error.
        if (effect.spec.effect_id == id)
          list += std::string(list.empty() ? "" : ",") + EffectJsonLocked(effect);
      }
    }
    return JsonReply(Envelope("[" + list + "]"));
  }
  if (request.path.rfind("/files/", 0) == 0) {
    // Drops the 7 characters of "/files/", so "/files/a.zip" is looked up as "a.zip". The archive
    // is served under its id even when the record lists other addresses.
    const std::string name = request.path.substr(7);
    for (const auto& [id, effect] : effects_) {
      if (name == id + ".zip") {
        Reply reply;
        reply.body = effect.archive;
        reply.headers = {{"Content-Type", "application/zip"}};
        return reply;
      }
    }
  }
  Reply missing;
  missing.status = 404;
  missing.body = "not found";
  return missing;
}

std::string Envelope(const std::string& data_json) {
  return "{\"status_code\":0,\"message\":\"success\",\"data\":" + data_json + "}";
}

std::string Md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, so the byte 0xAB gives "ab" and the 16 bytes of an MD5 give 32 digits.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

std::string ZipBytes(const std::map<std::string, std::string>& entries) {
  TempDir dir;
  std::vector<ZipEntry> list;
  for (const auto& [name, content] : entries)
    list.push_back(ZipEntry{name, content});
  const std::string path = dir.Path("archive.zip");
  // The archive takes a detour through a temporary file because WriteZip writes to a path; a
  // failed write yields an empty string.
  if (!WriteZip(path, list))
    return std::string();
  return ReadFile(path);
}

}  // namespace testsupport
