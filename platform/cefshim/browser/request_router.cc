/*
 * Intercepts a page's http and https sub-resource requests and asks the client's request handler,
 * on the IO thread, whether it wants to serve them. The intercepting thread blocks on a shared
 * Decision until the answer comes or the wait runs out. A chosen handler is parked with AddRoute
 * and the request is redirected to the URL that names it; otherwise the request is left as it was
 * and loads normally.
 */
#include "browser/request_router.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "browser/browser_impl.h"
#include "browser/context.h"
#include "browser/scheme_registry.h"
#include "browser/web_page.h"
#include "include/cef_request.h"

namespace cefshim {
namespace {

// Starts at 2^30 to keep these ids apart from the scheme registry's, which count up from zero; the
// first routed request gets 1073741825.
std::atomic<uint64_t> g_routed_request_id{1u << 30};

// The longest the UI thread waits for the handler's decision on the IO thread.
constexpr auto kDecisionWait = std::chrono::seconds(2);

bool RoutedType(QWebEngineUrlRequestInfo::ResourceType type, cef_resource_type_t* out) {
  switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
      *out = RT_IMAGE;
      return true;
    case QWebEngineUrlRequestInfo::ResourceTypeScript:
      *out = RT_SCRIPT;
      return true;
    case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
      *out = RT_STYLESHEET;
      return true;
    case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
      *out = RT_FONT_RESOURCE;
      return true;
    case QWebEngineUrlRequestInfo::ResourceTypeMedia:
      *out = RT_MEDIA;
      return true;
    case QWebEngineUrlRequestInfo::ResourceTypeSubResource:
      *out = RT_SUB_RESOURCE;
      return true;
    default:
      return false;
  }
}

// The handler's answer, shared with the IO task (which may outlive a timed-out wait).
struct Decision {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  CefRefPtr<CefResourceHandler> handler;
};

}  // namespace

RequestRouter::RequestRouter(WebPage* page) : QWebEngineUrlRequestInterceptor(page), page_(page) {}

void RequestRouter::interceptRequest(QWebEngineUrlRequestInfo& info) {
  cef_resource_type_t type;
  if (!RoutedType(info.resourceType(), &type))
    return;
  const QUrl url = info.requestUrl();
  if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
    return;
  const std::string spec = url.toString().toStdString();
  // Spends the pass a routed handler left by redirecting to this URL. Without it the redirected
  // request would be offered to the handler again and could go round for ever.
  if (TakeBypass(spec))
    return;
  Context* context = Context::Get();
  BrowserImpl* raw = page_->browser();
  if (!context || !raw || raw->closing() || !context->io_thread().running())
    return;
  CefRefPtr<BrowserImpl> browser(raw);
  CefRefPtr<CefClient> client = browser->GetClient();
  CefRefPtr<CefRequestHandler> handler = client ? client->GetRequestHandler() : nullptr;
  if (!handler)
    return;

  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(spec);
  request->SetMethod(info.requestMethod().toStdString());
  if (info.firstPartyUrl().isValid())
    request->SetFirstPartyForCookies(info.firstPartyUrl().toString().toStdString());
  SetRequestOrigin(request, type, TT_EXPLICIT, ++g_routed_request_id);
  SetRequestReadOnly(request);
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  const std::string initiator = info.initiator().toString().toStdString();

  auto decision = std::make_shared<Decision>();
  // Captures by value and leaves |info| out, since the task may still run after a timed-out wait
  // has let this function return.
  context->io_thread().Post([decision, handler, browser, frame, request, initiator] {
    bool disable_default_handling = false;
    CefRefPtr<CefResourceHandler> chosen;
    CefRefPtr<CefResourceRequestHandler> resource_handler = handler->GetResourceRequestHandler(
        browser.get(), frame, request, false, false, initiator, disable_default_handling);
    if (resource_handler)
      chosen = resource_handler->GetResourceHandler(browser.get(), frame, request);
    // Locked only after the handler's calls: a timed-out wait has to take the mutex again before
    // it can return, so holding it during a slow call would defeat the time limit.
    std::lock_guard<std::mutex> lock(decision->mutex);
    decision->handler = chosen;
    decision->done = true;
    decision->cv.notify_all();
  });
  CefRefPtr<CefResourceHandler> chosen;
  {
    std::unique_lock<std::mutex> lock(decision->mutex);
    // The predicate covers an answer that came before the wait began, as well as spurious
    // wake-ups.
    if (!decision->cv.wait_for(lock, kDecisionWait, [&] { return decision->done; }))
      return;  // too slow: the request loads normally
    chosen = decision->handler;
    decision->handler = nullptr;
  }
  if (!chosen)
    return;
  info.redirect(QUrl(QString::fromStdString(AddRoute(chosen, request))));
}

}  // namespace cefshim
