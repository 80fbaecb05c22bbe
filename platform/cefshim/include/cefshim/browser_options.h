// Options of the QtWebEngine browser layer that the engine's own settings do not carry.
#pragma once

#include <string>

namespace cefshim {

// The one HTTPS host whose certificate errors a request handler may let through with
// CefRequestCallback::Continue(true) (the configured "tls_insecure_host"; compared without
// case). Empty, the default, lets no certificate error through. Callable before and after
// CefInitialize, from any thread.
void SetTlsInsecureHost(const std::string& host);

}  // namespace cefshim
