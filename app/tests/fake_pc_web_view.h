// A stand-in for PageCore's exported browser view: it records what the view asks of it
// and answers from fields the test sets, so that the browser view's own logic can be
// checked without a browser engine.
#pragma once

#include <string>
#include <vector>

class CefBrowserDelegate;

namespace fakeview {

struct CreateCall {
  void* parent;
  int x, y, width, height;
  std::string url;
};

struct ReposCall {
  int x, y, width, height;
  float scale;
};

struct State {
  CefBrowserDelegate* delegate = nullptr;
  std::vector<CreateCall> creates;
  std::vector<ReposCall> repositions;
  std::vector<std::string> scripts;
  std::vector<std::string> loads;
  int destroyed = 0;
  int closeSignals = 0;
  int closeAll = 0;
  int focusCalls = 0;
  // Answers.
  int currentBrowser = 1;
  bool closed = false;
  bool closing = false;
  std::string currentUrl;  // copied without a terminator when it fills the buffer
};

State& Last();
void Reset();

}  // namespace fakeview
