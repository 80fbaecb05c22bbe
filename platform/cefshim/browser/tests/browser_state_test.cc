// The browser state that getters read on any thread while the UI thread closes the browser:
// real threads, so the ThreadSanitizer build judges every access.
#include "browser/browser_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "testing/fake_browser.h"

namespace cefshim {
namespace {

constexpr int64_t kFrameId = 7;

CefRefPtr<fakes::FakeFrame> MakeFrame() {
  return new fakes::FakeFrame(nullptr, kFrameId, true);
}

TEST(BrowserStateTest, OpenBrowserAnswersItsFrameAndClosedOneNone) {
  BrowserState state;
  CefRefPtr<fakes::FakeFrame> frame = MakeFrame();
  state.SetMainFrame(frame, kFrameId);
  state.SetWindowHandle(42);
  EXPECT_EQ(state.MainFrame().get(), frame.get());
  EXPECT_EQ(state.FrameIdentifiers(), std::vector<int64_t>{kFrameId});
  EXPECT_EQ(state.window_handle(), 42u);

  EXPECT_TRUE(state.Close());
  EXPECT_FALSE(state.Close());
  EXPECT_TRUE(state.closed());
  EXPECT_EQ(state.MainFrame(), nullptr);
  EXPECT_TRUE(state.FrameIdentifiers().empty());
  EXPECT_EQ(state.window_handle(), 0u);
  // The id stays, for frames still held; the state let go of its frame.
  EXPECT_EQ(state.main_frame_id(), kFrameId);
  EXPECT_TRUE(frame->HasOneRef());
}

// Readers on several threads ask for the frame and the last seen state while the writer
// updates it and then closes: every answer is whole (a frame with its id, never a frame
// after the close), and frames taken before the close stay usable.
TEST(BrowserStateTest, GettersOnOtherThreadsDuringCloseSeeWholeAnswers) {
  for (int round = 0; round < 20; ++round) {
    BrowserState state;
    state.SetMainFrame(MakeFrame(), kFrameId);
    std::atomic<bool> start{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
      readers.emplace_back([&] {
        while (!start.load())
          std::this_thread::yield();
        CefRefPtr<CefFrame> held;
        bool seen_closed = false;
        for (int i = 0; i < 2000; ++i) {
          const bool closed_before = state.closed();
          CefRefPtr<CefFrame> frame = state.MainFrame();
          const std::vector<int64_t> ids = state.FrameIdentifiers();
          const CefWindowHandle handle = state.window_handle();
          const BrowserState::Navigation navigation = state.navigation();
          const std::string url = state.main_frame_url();
          if (closed_before && (frame || !ids.empty() || handle != 0))
            ++failures;
          if (frame && frame->GetIdentifier() != kFrameId)
            ++failures;
          if (navigation.can_go_back != navigation.has_document)
            ++failures;  // the writer sets both together
          if (!url.empty() && url.rfind("https://lesson/", 0) != 0)
            ++failures;
          if (frame)
            held = frame;
          if (seen_closed && !closed_before)
            ++failures;  // closed never goes back to open
          seen_closed = closed_before;
        }
        if (held && held->GetIdentifier() != kFrameId)
          ++failures;
      });
    }
    std::thread writer([&] {
      while (!start.load())
        std::this_thread::yield();
      for (int i = 0; i < 200; ++i) {
        BrowserState::Navigation navigation;
        navigation.can_go_back = navigation.has_document = (i % 2) == 1;
        state.SetNavigation(navigation);
        state.SetMainFrameUrl("https://lesson/" + std::to_string(i));
        state.SetWindowHandle(static_cast<CefWindowHandle>(i + 1));
        state.SetLoading(i % 3 == 0);
        state.SetZoomLevel(i * 0.1);
      }
      state.Close();
    });
    start = true;
    writer.join();
    for (std::thread& reader : readers)
      reader.join();
    EXPECT_EQ(failures.load(), 0) << "round " << round;
    EXPECT_EQ(state.MainFrame(), nullptr);
  }
}

}  // namespace
}  // namespace cefshim
