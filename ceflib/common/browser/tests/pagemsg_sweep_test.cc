// Every renderer message the browser handler accepts, sent with odd argument lists: none, too
// many, null, wrong value types, empty, 1 MB and odd texts, negative, zero and huge numbers,
// deeply nested values and texts, duplicate keys. Nothing a page's process sends may crash
// the browser, change the handled flag its message always answers, or leave the handler
// unable to serve a normal request afterwards.
//
// Left out of the sweep: "msg_startUpdate" once a version check has made the page's update
// callback (it starts the update agent, an outside program, and renames desktop shortcuts);
// the sweep sends it only before the first "msg_checkUpdate", where it must only report.
// "msg_close_app", "msg_js_window_close" and the navigation messages are swept: here they
// reach the recording host, delegate and fake frame, never a real window or process. HOME
// and the XDG folders are a temporary folder (HandlerFixture). No extension program runs
// here, so relayed calls end at the connection without a channel; the request built for a
// channel is swept in browser_ipc_test and end to end in pagemsg_qt_test.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ceflib/common/browser/extension_call_dispatcher_host.h"
#include "ceflib/common/browser/tests/pagemsg_test_host.h"
#include "ceflib/common/page_request_id.h"
#include "tests/support/nested_json.h"

namespace pagemsg_test {
namespace {

constexpr size_t kLongText = 1 << 20;
constexpr size_t kLongUtf8Chars = 32768;
constexpr int kNestingDepth = 200;
constexpr size_t kNestedTextDepth = 20000;

using ArgsMaker = std::function<void(CefRefPtr<CefListValue>)>;

struct OddArgs {
  const char* what;
  ArgsMaker make;
  // Costly to copy (the engine's text is wide): sent only to handlers that read arguments.
  bool costly = false;
};

// |make_value| at every one of the first |count| places.
ArgsMaker Each(size_t count, std::function<void(CefRefPtr<CefListValue>, size_t)> make_value) {
  return [count, make_value](CefRefPtr<CefListValue> args) {
    for (size_t i = 0; i < count; ++i)
      make_value(args, i);
  };
}

ArgsMaker EachText(size_t count, const std::string& text) {
  return Each(count, [text](CefRefPtr<CefListValue> args, size_t i) { args->SetString(i, text); });
}

ArgsMaker EachInt(size_t count, int value) {
  return Each(count, [value](CefRefPtr<CefListValue> args, size_t i) { args->SetInt(i, value); });
}

// 1e300, 2^63, -1e300, NaN and infinity in turn, starting |shift| places on.
ArgsMaker HugeNumbers(size_t shift) {
  return Each(8, [shift](CefRefPtr<CefListValue> args, size_t i) {
    const double values[] = {1e300, 9223372036854775808.0, -1e300, std::nan(""),
                             std::numeric_limits<double>::infinity()};
    args->SetDouble(i, values[(i + shift) % 5]);
  });
}

CefRefPtr<CefListValue> NestedList(int depth) {
  CefRefPtr<CefListValue> inner = CefListValue::Create();
  inner->SetString(0, "core");
  for (int i = 1; i < depth; ++i) {
    CefRefPtr<CefListValue> outer = CefListValue::Create();
    outer->SetList(0, inner);
    inner = outer;
  }
  return inner;
}

CefRefPtr<CefDictionaryValue> NestedDictionary(int depth) {
  CefRefPtr<CefDictionaryValue> inner = CefDictionaryValue::Create();
  inner->SetString("k", "core");
  for (int i = 1; i < depth; ++i) {
    CefRefPtr<CefDictionaryValue> outer = CefDictionaryValue::Create();
    outer->SetDictionary("k", inner);
    inner = outer;
  }
  return inner;
}

std::vector<OddArgs> OddArgumentLists() {
  static const char kOdd[] = "a\0b\n\r\"'\\../../etc/passwd%s%n\xff\xfe";
  const std::string odd_text(kOdd, sizeof(kOdd) - 1);
  const std::string long_text(kLongText, 'x');
  // Two-byte UTF-8 characters past every length limit, with a lone lead byte at the end.
  const std::string long_utf8 = [] {
    std::string t;
    for (size_t i = 0; i < kLongUtf8Chars; ++i)
      t += "\xc3\xa9";
    return t + "\xc3";
  }();
  // Built once: every place gets its own deep copy.
  CefRefPtr<CefListValue> nested_list = NestedList(kNestingDepth);
  CefRefPtr<CefDictionaryValue> nested_dictionary = NestedDictionary(kNestingDepth);
  return {
      {"none", [](CefRefPtr<CefListValue>) {}},
      {"too many", EachText(40, "https://h.example/")},
      {"null", Each(8, [](CefRefPtr<CefListValue> a, size_t i) { a->SetNull(i); })},
      {"number for text", EachInt(8, 7)},
      {"text for number", EachText(8, "12")},
      {"bool", Each(8, [](CefRefPtr<CefListValue> a, size_t i) { a->SetBool(i, true); })},
      {"object", Each(8, [](CefRefPtr<CefListValue> a,
                            size_t i) { a->SetDictionary(i, CefDictionaryValue::Create()); })},
      {"array",
       Each(8, [](CefRefPtr<CefListValue> a, size_t i) { a->SetList(i, CefListValue::Create()); })},
      {"binary", Each(8, [](CefRefPtr<CefListValue> a,
                            size_t i) { a->SetBinary(i, CefBinaryValue::Create("\0\1", 2)); })},
      {"empty text", EachText(8, "")},
      // 1 MB at the first place (texts the handlers log, report, store or load), and long
      // texts at every place.
      {"1 MB text",
       [long_text](CefRefPtr<CefListValue> a) {
         a->SetString(0, long_text);
         a->SetString(1, "1");
       },
       true},
      {"long UTF-8 text", EachText(8, long_utf8), true},
      {"odd text", EachText(8, odd_text)},
      {"newlines only", EachText(8, std::string(4096, '\n'))},
      {"url with odd text", EachText(8, "https://h.example/" + odd_text)},
      {"negative", EachInt(8, -1)},
      {"zero", EachInt(8, 0)},
      {"int limits", Each(8,
                          [](CefRefPtr<CefListValue> a, size_t i) {
                            a->SetInt(i, i % 2 ? std::numeric_limits<int>::max()
                                               : std::numeric_limits<int>::min());
                          })},
      // Where an integer or a text belongs: huge, 2^63 and non-finite numbers in turn.
      {"huge numbers", HugeNumbers(0)},
      {"huge numbers, shifted", HugeNumbers(2)},
      {"nested list",
       Each(8, [nested_list](CefRefPtr<CefListValue> a, size_t i) { a->SetList(i, nested_list); }),
       true},
      {"nested dictionary",
       Each(8, [nested_dictionary](CefRefPtr<CefListValue> a,
                                   size_t i) { a->SetDictionary(i, nested_dictionary); }),
       true},
      {"nested JSON text", EachText(8, testsupport::NestedArrays(kNestedTextDepth)), true},
      {"duplicate keys", EachText(8, R"({"a":1,"a":"two","a":{"a":[]}})")},
      // Places a page's request id or a relay's callback id: odd ids beside good texts.
      {"texts then negative id",
       [](CefRefPtr<CefListValue> a) {
         for (size_t i = 0; i < 4; ++i)
           a->SetString(i, "https://h.example/");
         a->SetInt(4, -7);
       }},
      {"texts then huge id",
       [](CefRefPtr<CefListValue> a) {
         for (size_t i = 0; i < 4; ++i)
           a->SetString(i, "1");
         a->SetDouble(4, 1e300);
       }},
      {"id first, odd texts",
       [odd_text](CefRefPtr<CefListValue> a) {
         a->SetInt(0, std::numeric_limits<int>::min());
         for (size_t i = 1; i < 4; ++i)
           a->SetString(i, odd_text);
       }},
      {"id first, nested args text",
       [](CefRefPtr<CefListValue> a) {
         a->SetInt(0, -1);
         a->SetString(1, "vela");
         a->SetString(2, "echo");
         a->SetString(3, testsupport::NestedArrays(kNestedTextDepth));
       }},
      {"mixed types",
       [](CefRefPtr<CefListValue> a) {
         a->SetString(0, "https://h.example/");
         a->SetNull(1);
         a->SetBool(2, false);
         a->SetDouble(3, -1e300);
         a->SetList(4, CefListValue::Create());
         a->SetInt(5, -1);
       }},
  };
}

struct Entry {
  const char* name;
  bool handled;  // the flag every request of this name answers
  bool reads_args = true;
};

// In dispatch order, except that "msg_startUpdate" and "msg_cancelUpdate" go before
// "msg_checkUpdate" (see the file comment).
constexpr Entry kEntries[] = {
    {"msg_startUpdate", true},
    {"msg_cancelUpdate", true, false},
    {"msg_update_check", true, false},
    {"msg_set_cookie", true},
    {"msg_get_all_cookies", false},
    {"msg_clear_cookie", false},
    {"msg_capture_screen", false},
    {"msg_capture_wnd", false},
    {"msg_logout", false, false},
    {"msg_login_success", false, false},
    {"msg_showErrPage", false},
    {"msg_set_win_size", false, false},
    {"msg_log_to_file", false},
    {"msg_on_page_change", false},
    {"msg_setUID", false},
    {"msg_new_tab", false},
    {"msg_close_app", false, false},
    {"msg_enter_web_class", false},
    {"msg_crash_flash", false, false},
    {"msg_download_file", true},
    {"msg_download_cancel", false},
    {"msg_logoutGoogleAccount", false},
    {"msg_setAssetsIntercept", true},
    {"msg_logoutRedirect", true},
    {"msg_setTitle", false},
    {"msg_checkUpdate", true},
    {"msg_clearCache", true, false},
    {"msg_open_class_v2", false},
    {"msg_js_window_close", false, false},
    {"msg_extension_call_method", true},
    {"msg_disableGpu", true},
    // Names the handler does not know, including near misses of known ones (no arguments
    // read).
    {"msg_unknown", false, false},
    {"", false, false},
    {"msg_set_cookie ", false, false},
    {"MSG_SET_COOKIE", false, false},
};

class PageMessageSweep : public ::testing::Test, public HandlerFixture {
 protected:
  bool SendArgs(const std::string& name, const ArgsMaker& make) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    make(message->GetArgumentList());
    const bool handled = browser->FireProcessMessage(message);
    RunTasks();
    return handled;
  }
};

TEST_F(PageMessageSweep, OddArgumentsNeitherCrashNorChangeTheAnswer) {
  const std::vector<OddArgs> rows = OddArgumentLists();
  for (const Entry& entry : kEntries) {
    for (const OddArgs& row : rows) {
      if (row.costly && !entry.reads_args)
        continue;
      ClearRecords();
      EXPECT_EQ(SendArgs(entry.name, row.make), entry.handled) << entry.name << ", " << row.what;
      // Whatever goes back answers the request: under its own name, or a download's end.
      for (const auto& m : sent()) {
        const std::string answer = m.message->GetName().ToString();
        if (answer == "msg_report_info_updated")
          continue;  // the usage sampler's own notice, on its own schedule
        EXPECT_TRUE(answer == entry.name || (answer == "msg_download_file_progress" &&
                                             std::string(entry.name) == "msg_download_file"))
            << entry.name << ", " << row.what << ": " << answer;
      }
    }
  }

  // The handler still serves ordinary requests, answered and with their ids.
  ClearRecords();
  host.touch_buffer = true;
  host.fill_all = false;
  host.capture_answer = "shot";
  EXPECT_TRUE(Send("msg_set_cookie", R"(["https://after.example/","sid","v",null,51])"));
  Send("msg_get_all_cookies", R"(["https://after.example/",52])");
  Send("msg_capture_wnd", R"(["1","2","3","4",53])");
  ASSERT_EQ(SentNamed("msg_set_cookie").size(), 1u);
  EXPECT_EQ(page_request::AnswerIdOf(SentNamed("msg_set_cookie")[0]), 51);
  ASSERT_EQ(SentNamed("msg_get_all_cookies").size(), 1u);
  CefRefPtr<CefProcessMessage> cookies = SentNamed("msg_get_all_cookies")[0];
  EXPECT_EQ(page_request::AnswerIdOf(cookies), 52);
  ASSERT_TRUE(cookies->GetArgumentList()->GetDictionary(0));
  EXPECT_EQ(cookies->GetArgumentList()->GetDictionary(0)->GetList("sid")->GetString(0).ToString(),
            "v");
  ASSERT_EQ(SentNamed("msg_capture_wnd").size(), 1u);
  EXPECT_EQ(SentNamed("msg_capture_wnd")[0]->GetArgumentList()->GetString(0).ToString(), "shot");
  EXPECT_EQ(page_request::AnswerIdOf(SentNamed("msg_capture_wnd")[0]), 53);

  ClearRecords();
  Send("msg_setTitle", R"(["Lesson"])");
  Send("msg_showErrPage", R"(["sender"])");
  Send("msg_new_tab", R"(["https://t/","_blank","title","x"])");
  Send("msg_disableGpu", "[true]");
  EXPECT_EQ(log.Joined(),
            "OnTitleChange(1,Lesson) OnBrowserLoadError(1,sender) OnNewTab(https://t/,title) "
            "OnDisableGpu(1)");

  std::vector<ExtensionCallDispatcherHost::Call> calls;
  ExtensionCallDispatcherHost::SetCallObserverForTesting(
      [&](const ExtensionCallDispatcherHost::Call& call) { calls.push_back(call); });
  EXPECT_TRUE(Send("msg_extension_call_method", R"([9,"vela","echo","{}"])"));
  ExtensionCallDispatcherHost::SetCallObserverForTesting(nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].callback_id, 9);
  EXPECT_EQ(calls[0].method, "echo");

  // A fresh download URL still starts.
  const size_t started = browser->fake_host()->downloads().size();
  EXPECT_TRUE(Send("msg_download_file", R"(["http://127.0.0.1:9/after.zip","a/b.zip","",0])"));
  ASSERT_EQ(browser->fake_host()->downloads().size(), started + 1);
  EXPECT_EQ(browser->fake_host()->downloads().back(), "http://127.0.0.1:9/after.zip");
}

}  // namespace
}  // namespace pagemsg_test
