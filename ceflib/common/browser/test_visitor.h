// TestVisitor: the cookie visitor of the page's cookie reads. It collects every cookie the
// engine visits and, when the engine and the handler have both let it go (after the last
// visit, or at once when the visit could not start), hands the collection to its completion
// callback, exactly once, on the thread of that last release (the engine's UI thread).
#pragma once

#include <functional>
#include <vector>

#include "include/cef_cookie.h"

class TestVisitor : public CefCookieVisitor {
 public:
  using Completion = std::function<void(const std::vector<CefCookie>& cookies)>;

  explicit TestVisitor(Completion completion) : completion_(std::move(completion)) {}
  ~TestVisitor() override;

  // Keeps a copy of the cookie and goes on; nothing is deleted.
  bool Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) override;

 private:
  std::vector<CefCookie> cookies_;
  Completion completion_;
  IMPLEMENT_REFCOUNTING(TestVisitor);
};
