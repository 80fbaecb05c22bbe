// SimpleHandler: screen and window capture. PageCore captures nothing itself: the host fills
// a 256-byte answer buffer and the answer text goes back to the page under the request's
// own name, with the request's id. Without a view delegate or a host callback the page gets
// no answer.
#include <string>

#include "ceflib/common/browser/interface_callback.h"
#include "ceflib/common/browser/page_text_rules.h"
#include "ceflib/common/browser/simple_handler.h"
#include "ceflib/common/page_request_id.h"
#include "ceflib/common/util/events.h"

namespace {

void SendCaptureAnswer(CefRefPtr<CefBrowser> browser,
                       CefRefPtr<CefProcessMessage> request,
                       const char (&buffer)[pagecore::kCaptureAnswerSize]) {
  CefRefPtr<CefProcessMessage> answer = CefProcessMessage::Create(request->GetName());
  answer->GetArgumentList()->SetString(0, pagecore::CaptureAnswerText(buffer));
  page_request::CopyRequestId(request, answer);
  util::SendProcessMessage(browser, PID_RENDERER, answer);
}

}  // namespace

void SimpleHandler::onMsgCaptureScreen(CefRefPtr<CefBrowser> browser,
                                       CefProcessId source_process,
                                       CefRefPtr<CefProcessMessage> message,
                                       bool& handled) {
  PageCore::IInterfaceCallback* callback = PageCore::GetCallback();
  if (!delegate_ || !callback)
    return;
  char buffer[pagecore::kCaptureAnswerSize] = {};
  callback->OnCaptureScreen(buffer);
  SendCaptureAnswer(browser, message, buffer);
}

void SimpleHandler::onMsgCaptureWnd(CefRefPtr<CefBrowser> browser,
                                    CefProcessId source_process,
                                    CefRefPtr<CefProcessMessage> message,
                                    bool& handled) {
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  std::string rect[4];
  for (size_t i = 0; i < 4; ++i)
    rect[i] = args->GetString(i).ToString();
  PageCore::IInterfaceCallback* callback = PageCore::GetCallback();
  if (!delegate_ || !callback)
    return;
  char buffer[pagecore::kCaptureAnswerSize] = {};
  callback->OnCaptureWindow(rect[0].c_str(), rect[1].c_str(), rect[2].c_str(), rect[3].c_str(),
                            buffer);
  SendCaptureAnswer(browser, message, buffer);
}
