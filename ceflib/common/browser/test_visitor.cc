/*
 * Gathers visited cookies and delivers them from the destructor, even when none came.
 */
#include "ceflib/common/browser/test_visitor.h"

TestVisitor::~TestVisitor() {
  if (completion_)
    completion_(cookies_);
}

bool TestVisitor::Visit(const CefCookie& cookie, int count, int total, bool& deleteCookie) {
  cookies_.push_back(cookie);
  deleteCookie = false;
  return true;
}
