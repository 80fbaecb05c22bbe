// Options of the QtWebEngine browser layer that the engine's own settings do not carry.
#pragma once

#include <string>
#include <vector>

namespace cefshim {

// The one HTTPS host whose certificate errors a request handler may let through with
// CefRequestCallback::Continue(true) (the configured "tls_insecure_host"; compared without
// case; "host:port" exempts that port only). The layer keeps this setting itself. Empty,
// the default, lets no certificate error through. Callable before and after CefInitialize,
// from any thread.
void SetTlsInsecureHost(const std::string& host);

// The https hosts whose pages (and those of their subdomains) get the native objects of
// pagehost's contexts, besides "coursehttp"/"coursehttps" pages and file:// pages under the
// program folder (the configured "bridge_hosts"; compared without case). Empty, the
// default, adds no host. Callable before and after CefInitialize, from any thread; applies
// to contexts created afterwards.
void SetBridgeHosts(const std::vector<std::string>& hosts);

// How long a fast page call (one its native object did not declare slow, see
// cefshim/slow_methods.h) may hold the browser's GUI thread for its answer; a slower answer
// gives the page undefined, is logged, and the call's callbacks are pushed to the page.
// 3000 ms by default, or CEFSHIM_PAGE_CALL_LIMIT_MS when the environment gives a positive
// number (also for values <= 0). Any thread.
void SetPageCallTimeLimit(int milliseconds);

// Test switch: pages of 127.0.0.1 and localhost (http or https) get the native objects too.
// Off by default.
void SetBridgeLoopbackAllowed(bool allowed);

}  // namespace cefshim
