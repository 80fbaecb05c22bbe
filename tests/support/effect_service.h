// A loopback effect service for the effect platform's end-to-end tests: routes over a
// LoopbackHttpServer that serve panel effect lists ("/effect/api/v3/effects"), the update
// checks ("/effect/api/panel/check", "/effect/api/category/check"), effect records by id
// ("/effect/api/v3/effect/list") in the service's envelope, and effect archives built in code
// ("/files/<name>"), with the archive's lower-case MD5 in each record's file_url.uri. The
// server's request log answers "how many requests, with which query". Beside it,
// CurlNetworkFunction: the host network function a host installs, over libcurl.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lookkit/hub/host_services.h"
#include "tests/support/loopback_http_server.h"

namespace testsupport {

// One effect the service knows. Its archive is served at FileUrl(id + ".zip") unless urls
// names the addresses for its record.
struct EffectSpec {
  std::string id;
  std::string effect_id{};                                              // id when empty
  std::string name{};                                                   // "effect " + id when empty
  std::map<std::string, std::string> files = {{"content.json", "{}"}};  // the archive's entries
  std::vector<std::string> urls{};
  std::optional<std::string> md5{};  // the archive's MD5 unless given
  std::string extra_keys{};          // raw JSON members appended to the record ("k":v,...)
};

// A category of a panel: its key and the effect_ids it lists.
struct CategorySpec {
  std::string key;
  std::vector<std::string> effect_ids;
};

class EffectService {
 public:
  EffectService();
  // Stops the server first: a request still being served reads the routes below.
  ~EffectService() { server_.Stop(); }
  bool Start();

  // "http://127.0.0.1:<port>": the configuration's host.
  std::string Host() const { return server_.BaseUrl(); }
  std::string FileUrl(const std::string& name) const { return server_.Url("/files/" + name); }

  // Adds (or replaces) an effect; its archive is built now.
  void AddEffect(const EffectSpec& spec);
  // The panel's list: the effects by id, in order, and its categories.
  void SetPanel(const std::string& panel,
                const std::optional<std::string>& version,
                const std::vector<std::string>& effect_ids,
                const std::vector<CategorySpec>& categories = {});
  // The body both update checks answer with; {"status_code":0,"updated":false} at start.
  void SetCheckReply(const std::string& body);
  // Replaces the reply of one path ("/files/x.zip", "/effect/api/v3/effects", ...).
  void SetReply(const std::string& path, const Reply& reply);

  // The effect's record as the service sends it.
  std::string EffectJson(const std::string& id) const;
  const std::string& Archive(const std::string& id) const;

  std::vector<RecordedRequest> Requests() const { return server_.Requests(); }
  size_t CountRequests(const std::string& path) const;
  // The value of a query parameter of a request, or none.
  static std::optional<std::string> QueryValue(const RecordedRequest& request,
                                               const std::string& key);

 private:
  struct Effect {
    EffectSpec spec;
    std::string archive;
    std::string md5;
  };
  struct Panel {
    std::optional<std::string> version;
    std::vector<std::string> effect_ids;
    std::vector<CategorySpec> categories;
  };
  Reply Serve(const RecordedRequest& request);
  std::string EffectJsonLocked(const Effect& effect) const;

  LoopbackHttpServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, Effect> effects_;
  std::map<std::string, Panel> panels_;
  std::map<std::string, Reply> overrides_;
  std::string check_reply_ = "{\"status_code\":0,\"updated\":false}";
};

// The service's envelope around a JSON payload.
std::string Envelope(const std::string& data_json);
// Lower-case hex MD5 of the bytes.
std::string Md5Hex(const std::string& bytes);
// A ZIP archive of the entries, as bytes.
std::string ZipBytes(const std::map<std::string, std::string>& entries);

// The host network function over libcurl: reads the request through the function table's
// request and header slots (the table lookkit_symbols resolves to in the linking program:
// liblookkit.so, or lookkit_capi_table beside the static libraries), keeps TLS peer and host
// verification on, streams the body through the given
// callback (wrapping it: libcurl's size_t pair is not the callback's uint32_t pair) and
// reports a transport error through the error callback. Returns the HTTP status, 0 without
// an answer. Reentrant.
int32_t CurlNetworkFunction(void* request,
                            lookkit_body_callback body,
                            void* body_context,
                            lookkit_error_callback error,
                            void* error_context);
// How many times CurlNetworkFunction was called in this process.
int CurlNetworkCalls();

}  // namespace testsupport
