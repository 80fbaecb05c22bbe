// The application and update objects under real pages: pcb_host runs the browser side over
// the real pagehost, answers as each test's script says and records the messages.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pagehost/tests/opener_stub.h"
#include "pagehost/tests/pcb_page_test.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

namespace {

// Bytes whose byte i is i * |step|.
std::string Pattern(size_t size, int step) {
  std::string bytes(size, '\0');
  // The product is cut to one byte, so the pattern wraps: with step 7, byte 37 is 259, stored as
  // 3. Different steps give files whose contents differ as well as their lengths.
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(i * step);
  return bytes;
}

class AppBridgeQtTest : public PcbPageTest {
 protected:
  // Written in the constructor so that the configuration is in place before a test first starts
  // pcb_host.
  AppBridgeQtTest() {
    program_.WriteFile("config.json",
                       R"({"version":"5.6.7","app":"pagelessons","cache":"PcbCache"})");
  }
  // Runs |page| with pcb_host answering as |script| (JSON) says.
  int RunScripted(const std::string& page, const std::string& script) {
    return RunPage(page, {"--script=" + out_.WriteFile("script.json", script)});
  }
  // Each line must be found together with its line end, so extra trailing text fails. Order,
  // repeats and additional messages are not checked; a test that cares about absence searches the
  // record itself.
  void ExpectRecorded(const std::vector<std::string>& lines) {
    const std::string record = Record();
    for (const std::string& line : lines)
      EXPECT_NE(record.find(line + "\n"), std::string::npos) << line << "\n" << record;
  }
};

// Request ids run from 1 to 6 in the order of asking, and cookie and capture requests share the
// count: the window capture takes 4 between cookies 3 and 5. A new request added early in the page
// shifts the later numbers. The two expiries of 2147483647 are the largest a signed 32-bit number
// holds.
TEST_F(AppBridgeQtTest, PlainCallsSendExactlyTheseMessages) {
  ASSERT_EQ(RunPage("app_calls.html"), 0) << Record();
  ExpectRecorded({
      R"({"from":"page","name":"msg_setUID","args":["42"]})",
      R"({"from":"page","name":"msg_setUID","args":["1.500000"]})",
      R"({"from":"page","name":"msg_setUID","args":[""]})",
      R"({"from":"page","name":"msg_new_tab","args":["https://lesson.test/w","popup","",""]})",
      R"({"from":"page","name":"msg_new_tab","args":["https://lesson.test/v","tab","c1","t"]})",
      // The last item is the request's id, which the answer carries back.
      R"({"from":"page","name":"msg_set_cookie","args":["https://lesson.test","a","1",null,1]})",
      R"({"from":"page","name":"msg_set_cookie","args":["https://lesson.test","b","2",1800000000,2]})",
      R"({"from":"page","name":"msg_set_cookie","args":["https://lesson.test","c","3",0,3]})",
      R"({"from":"page","name":"msg_capture_wnd","args":["","2","","4",4]})",
      R"({"from":"page","name":"msg_clearCache","args":[]})",
      R"({"from":"page","name":"msg_checkUpdate","args":[false]})",
      R"({"from":"page","name":"msg_set_cookie","args":["https://lesson.test","d","4",2147483647,5]})",
      R"({"from":"page","name":"msg_set_cookie","args":["https://lesson.test","e","5",2147483647,6]})",
  });
  const std::string record = Record();
  EXPECT_EQ(record.find("\"tab\",\"\""), std::string::npos) << record;  // no url, no tab
  EXPECT_EQ(record.find("msg_capture_screen"), std::string::npos) << record;
}

TEST_F(AppBridgeQtTest, CookieObjectAndCapturesReachTheirCallbacks) {
  // An empty file stands for the screen capture, so the zero-length case goes through the real
  // page as well as the 1024-byte one.
  const std::string empty = out_.WriteFile("screen.png", "");
  const std::string window = out_.WriteFile("window.png", Pattern(1024, 7));
  ASSERT_EQ(RunScripted("app_replies.html",
                        R"({"replies":[
    {"on":"msg_get_all_cookies","name":"msg_get_all_cookies",
     "args":[{"sid":["abc",1800000000],"lang":["en",0]}]},
    {"on":"msg_capture_screen","name":"msg_capture_screen","args":[")" +
                            empty + R"("]},
    {"on":"msg_capture_wnd","name":"msg_capture_wnd","args":[")" +
                            window + R"("]}]})"),
            0)
      << Record();
  ExpectRecorded({R"({"from":"page","name":"msg_capture_wnd","args":["0","0","32","8",3]})"});
  // A failing access means the file is gone: the page side deletes a capture once it has taken it
  // over, and that holds for the empty one too.
  EXPECT_NE(access(empty.c_str(), F_OK), 0);
  EXPECT_NE(access(window.c_str(), F_OK), 0);
}

TEST_F(AppBridgeQtTest, TwoFramesAskingAtOnceEachGetOnlyTheirOwnAnswers) {
  // The images differ in length, 1024 against 512 bytes, and in pattern, so a swapped answer can
  // be told from the right one. The script picks the image by the first item of the capture
  // request, "1" for the main page and "2" for the child.
  const std::string main_image = out_.WriteFile("main.png", Pattern(1024, 7));
  const std::string child_image = out_.WriteFile("child.png", Pattern(512, 3));
  // Each frame's answers go out only once both frames have asked, the later asker's first.
  ASSERT_EQ(RunScripted("app_two_frames.html", R"({
    "hold":{"msg_set_cookie":2,"msg_get_all_cookies":2,"msg_capture_wnd":2},
    "replies":[
    {"on":"msg_set_cookie","name":"msg_set_cookie"},
    {"on":"msg_get_all_cookies","name":"msg_get_all_cookies","when":[0,"https://main.test"],
     "args":[{"m":["1",0]}]},
    {"on":"msg_get_all_cookies","name":"msg_get_all_cookies","when":[0,"https://child.test"],
     "args":[{"c":["2",0]}]},
    {"on":"msg_capture_wnd","name":"msg_capture_wnd","when":[0,"1"],"args":[")" +
                                                   main_image + R"("]},
    {"on":"msg_capture_wnd","name":"msg_capture_wnd","when":[0,"2"],"args":[")" +
                                                   child_image + R"("]}]})"),
            0)
      << Record();
  EXPECT_NE(access(main_image.c_str(), F_OK), 0);
  EXPECT_NE(access(child_image.c_str(), F_OK), 0);
}

// The answer comes under another name than the request: msg_checkUpdate is answered by
// msg_updateInfo. Its one argument is a string that itself holds JSON, hence the doubled escaping.
TEST_F(AppBridgeQtTest, UpdateInfoReachesItsListener) {
  ASSERT_EQ(RunScripted("update_info.html", R"({"replies":[
    {"on":"msg_checkUpdate","name":"msg_updateInfo",
     "args":["{\"onNewVersion\":{\"version\":\"8.0.1\",\"msg\":\"notes\",\"strategy\":\"1\"}}"]}]})"),
            0)
      << Record();
  ExpectRecorded({R"({"from":"page","name":"msg_checkUpdate","args":[true]})"});
}

TEST_F(AppBridgeQtTest, CloseClickGoesToTheListenerOrClosesTheApp) {
  // The page's title message serves as its ready signal: the host answers it with a click on
  // close. If the page then asks to close the application, the host reports the state "closing".
  const std::string script = R"({"replies":[
    {"on":"msg_setTitle","name":"msg_app_click_close"},
    {"on":"msg_close_app","name":"msg_app_state_changed","args":["closing"]}]})";
  ASSERT_EQ(RunScripted("app_close.html", script), 0) << Record();
  ExpectRecorded({R"({"from":"page","name":"msg_setTitle","args":["ready"]})",
                  R"({"from":"page","name":"msg_close_app","args":[]})"});
  // The same script again, with the fragment telling the page to add a listener. The search below
  // for a missing msg_close_app relies on Record covering this run and not the first one, which
  // did send it.
  ASSERT_EQ(RunScripted("app_close.html#listen", script), 0) << Record();
  EXPECT_EQ(Record().find("msg_close_app"), std::string::npos) << Record();
}

TEST_F(AppBridgeQtTest, OpenBrowserHandsOnlyWebAddressesToXdgOpen) {
  // Made before the page runs, so that the stub is already in place when the page asks for its
  // first address.
  OpenerStub opener;
  ASSERT_EQ(RunPage("app_open_browser.html"), 0) << Record();
  // The whole output is compared, so an opener started for a refused address would show up as more
  // text. The space in "two words" stays inside the one bracketed argument.
  EXPECT_EQ(opener.WaitForOpened(10000), "[https://lesson.test/open?a=1&b=two words]\n");
}

}  // namespace
