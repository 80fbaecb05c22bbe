// Routes a page's sub-resource requests (images, scripts, style sheets, fonts, media and
// other sub-resources over http and https) to the browser's resource-request handler:
// when its GetResourceHandler answers a handler, the request is redirected to the layer's
// own scheme and served by that handler on the IO thread. Navigations, XHR and fetch load
// untouched (Qt cannot hand them to a handler without changing what the page sees).
// Qt's interceptor carries no request headers, so the handler sees URL, method and
// referrer only.
#pragma once

#include <QWebEngineUrlRequestInterceptor>

namespace cefshim {

class WebPage;

class RequestRouter : public QWebEngineUrlRequestInterceptor {
 public:
  explicit RequestRouter(WebPage* page);
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  WebPage* page_;
};

}  // namespace cefshim
