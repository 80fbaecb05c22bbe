// The host services: the network adapter with its two callbacks, the unzip, monitor and log
// adapters, a POST task through the curl function, and the host collection utilities.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lookkit/exec/byte_conversions.h"
#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/hub/host_services.h"
#include "lookkit/hub/native_collection_util.h"
#include "lookkit/hub/native_look_hub.h"
#include "lookkit/hub/tests/host_fixture.h"
#include "lookkit/runtime/pinned_reference.h"

namespace lookhub::e2e {
namespace {

using bridge::network::HTTPMethod;
using bridge::network::NetRequest;
using tessel::foundation::logger::Logger;

// Small C functions stand in for the host: they feed the adapters scripted bytes, errors and
// return codes, or record what they are given in globals that the tests read afterwards. The
// network cases go through HostNetworkClient, which passes its body and error callbacks to such a
// function and gathers what they receive into a response. The unzip, monitor and log functions are
// installed through the facade instead, and replace process or configuration state that the tests
// then use. The collection utilities are tested directly and need no service.
int32_t ChunkedBody(void*, lookkit_body_callback body, void* ctx, lookkit_error_callback, void*) {
  const std::string bytes(15, 'b');
  body(bytes.data(), 1, 10, ctx);
  body(bytes.data() + 10, 1, 0, ctx);
  body(bytes.data() + 10, 5, 1, ctx);
  return 200;
}

// Reports twice and returns 0 without any body, which shows that a later error text replaces an
// earlier one.
int32_t TwoErrors(void*, lookkit_body_callback, void*, lookkit_error_callback error, void* ctx) {
  error("first", ctx);
  error("second", ctx);
  return 0;
}

TEST(HostServices, BodyChunksAppendAndTheLastErrorWins) {
  HostNetworkClient chunked(&ChunkedBody);
  auto response = chunked.fetchFromNetwork(NetRequest("http://127.0.0.1/x"));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->get_statusCode(), 200);
  // The three calls bring 1×10, 1×0 and 5×1 bytes, 15 in all: the empty chunk in the middle
  // neither ends the body nor counts as an error.
  EXPECT_EQ(response->get_contentLength(), 15);
  EXPECT_EQ(extension::convertToString(*response->get_bodyStream()), std::string(15, 'b'));
  EXPECT_FALSE(response->get_errorMsg());

  HostNetworkClient failing(&TwoErrors);
  response = failing.fetchFromNetwork(NetRequest("http://127.0.0.1/x"));
  EXPECT_EQ(response->get_contentLength(), 0);
  EXPECT_EQ(response->get_errorMsg(), std::optional<std::string>("second"));
}

TEST(HostServices, BodyCallbackTakesOnlyWhatFits) {
  auto buffer = std::make_shared<BodyBuffer>();
  // The pinned word is a reference of its own, held by the test for all the cases and given back
  // by the release at the end.
  void* ctx = core::pin(buffer);
  const std::string chunk(64, 'x');
  // The expected result is the number of bytes accepted, size × count or 0: 4 × 16 gives 64. With
  // no context the bytes are still reported as taken. The order matters: the last case asks for
  // exactly the limit, which is too much only because the first case has already stored 64 bytes.
  // The refused oversized cases must also return before reading, as the chunk holds just 64 bytes.
  struct Case {
    const char* name;
    const void* data;
    uint32_t size, count;
    void* context;
    uint32_t taken;
  } cases[] = {
      {"plain", chunk.data(), 4, 16, ctx, 64},
      {"null data", nullptr, 4, 16, ctx, 0},
      {"null context", chunk.data(), 4, 16, nullptr, 64},
      // 65536 × 65537 does not fit 32 bits: a wrapped product would claim 65536 bytes.
      {"product above 32 bits", chunk.data(), 65536, 65537, ctx, 0},
      {"past the body limit", chunk.data(), 1, static_cast<uint32_t>(kMaxBodyBytes), ctx, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(body_callback(c.data, c.size, c.count, c.context), c.taken) << c.name;
  // Only the first case may have reached the buffer; the refused calls leave it as it was.
  EXPECT_EQ(buffer->get()->get_count(), 64);
  core::release(ctx);
}

// The host's unzip signature has no context word, so its arguments are kept in a global. The
// result 7 differs from the -1 given when no unzipper is set.
std::vector<std::string> g_unzipped;
int32_t HostUnzip(const char* zip, const char* dest) {
  g_unzipped = {zip, dest};
  return 7;
}

std::string g_service, g_json;
// Starts at a value the test does not report, so a call that never arrives cannot pass for status
// 1.
int32_t g_status = -1;
void HostMonitor(const char* service, int32_t status, const char* json) {
  g_service = service;
  g_status = status;
  g_json = json;
}

std::vector<std::pair<std::string, std::string>> g_lines;
void HostLog(const char* tag, const char* message) {
  g_lines.emplace_back(tag, message);
}

class HostServicesFacade : public FacadeTest {};

TEST_F(HostServicesFacade, UnzipMonitorAndLogAdapters) {
  // Has to run before an unzipper is installed, as it checks the result without one.
  EXPECT_EQ(hub_->unzipTest("a.zip", "out"), -1);
  hub_->setFileUnzipper(&HostUnzip);
  EXPECT_EQ(hub_->unzipTest("a.zip", "out"), 7);
  EXPECT_EQ(g_unzipped, (std::vector<std::string>{"a.zip", "out"}));

  hub_->setMonitorReport(&HostMonitor);
  // Values reach the host as JSON strings, so 3 arrives quoted and an entry without a value
  // becomes the text "null".
  auto fields = std::make_shared<monitor::MonitorFields>();
  (*fields)["count"] = std::string("3");
  (*fields)["none"] = std::nullopt;
  (*fields)["word"] = std::string("x");
  // The adapter is fetched from the configuration, which shows that the facade installed it there.
  config_->get_monitorReport()->get()->monitorStatusRate("svc", 1, fields);
  EXPECT_EQ(g_service, "svc");
  EXPECT_EQ(g_status, 1);
  EXPECT_EQ(g_json, "{\"count\":\"3\",\"none\":\"null\",\"word\":\"x\"}");

  // The logger is shared by the whole process. It is put back before the assertions, because a
  // failing ASSERT leaves the test at once and would otherwise keep HostLog installed for later
  // tests.
  std::shared_ptr<tessel::foundation::logger::ILogger> previous = Logger::getLogger();
  hub_->setPlatformLogger(&HostLog);
  const tessel::foundation::IllegalStateException error(std::string("boom"));
  Logger::e("Part", "failed", &error);
  Logger::e("Part", "plain");
  Logger::d("Part", "note");
  Logger::setLogger(previous);
  // The size is asserted first, since the lines below index the list.
  ASSERT_EQ(g_lines.size(), 3u);
  EXPECT_EQ(g_lines[0].first, "Error-LHVN.-Part");
  EXPECT_EQ(g_lines[0].second, "failed, exception: " + tessel::foundation::ErrorText(error));
  EXPECT_EQ(g_lines[1], std::make_pair(std::string("Error-LHVN.-Part"), std::string("plain")));
  EXPECT_EQ(g_lines[2], std::make_pair(std::string("LHVN.-Part"), std::string("note")));
}

int g_seen_method = -1;
// Reads the method from the pinned request without releasing it, so the reference is still valid
// when the same word goes on to the curl function.
int32_t MethodProbe(void* request,
                    lookkit_body_callback body,
                    void* bodyCtx,
                    lookkit_error_callback error,
                    void* errorCtx) {
  g_seen_method = core::unpinAs<NativeNetRequest>(request)->get_method();
  return testsupport::CurlNetworkFunction(request, body, bodyCtx, error, errorCtx);
}

TEST_F(HostServicesFacade, PostTaskReachesTheHostAsGetWithItsUrlOnly) {
  testsupport::Reply reply;
  reply.body = "answer";
  service_.SetReply("/probe", reply);
  HostNetworkClient client(&MethodProbe);
  // The same map fills both text arguments of the request. Its key "k" must show up neither among
  // the headers nor in the target, while the q=1 already in the address stays.
  auto params = std::make_shared<NetRequest::TextMap>(NetRequest::TextMap{{"k", "v"}});
  auto response =
      client.fetchFromNetwork(NetRequest(service_.Host() + "/probe?q=1", HTTPMethod::POST, params,
                                         params, std::string("application/json")));
  // The request is built as POST, but the host sees method 0 and the service records a GET.
  EXPECT_EQ(g_seen_method, 0);
  EXPECT_EQ(response->get_statusCode(), 200);
  EXPECT_EQ(extension::convertToString(*response->get_bodyStream()), "answer");
  const std::vector<testsupport::RecordedRequest> requests = service_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/probe?q=1");
  EXPECT_FALSE(requests[0].HasHeader("k"));
}

TEST(NativeCollectionUtil, BuildsAndReadsListsAndMaps) {
  NativeCollectionUtil& util = NativeCollectionUtil::getInstance();
  auto list = util.constructArrayList();
  util.addToArrayList("a", list);
  util.addToArrayList("b", list);
  // Adding to a null list is ignored; the size below stays 2.
  util.addToArrayList("c", nullptr);
  EXPECT_EQ(util.getListSize(list), 2);
  EXPECT_EQ(util.getArrayListSize(nullptr), 0);
  // Indexes just outside the two items, -1 and 2, give no item instead of failing.
  struct Case {
    int32_t index;
    std::optional<std::string> item;
  } cases[] = {{-1, std::nullopt}, {0, "a"}, {1, "b"}, {2, std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(util.getStringListItem(c.index, list), c.item) << c.index;
    // The object form is reduced to an optional text, with a null object as no value, so both
    // accessors are held to the same expected item.
    auto object = std::dynamic_pointer_cast<core::StringObject>(util.getListItem(c.index, list));
    EXPECT_EQ(object ? std::optional<std::string>(object->get()) : std::nullopt, c.item);
  }
  EXPECT_FALSE(util.getListItem(0, nullptr));
  auto map = util.constructStringMap();
  util.addVauleToMap("k", "1", map);
  // A second value under the same key replaces the first.
  util.addVauleToMap("k", "2", map);
  EXPECT_EQ(map->entries(), (std::map<std::string, std::string>{{"k", "2"}}));
}

}  // namespace
}  // namespace lookhub::e2e
