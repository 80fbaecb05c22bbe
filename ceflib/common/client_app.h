// client::ClientApp: the application base every process of the browser engine shares. It
// registers the client's two custom URL schemes with the same options everywhere, so pages
// of those schemes behave alike in the browser process and in its renderers. The browser
// process's application and pagehost's applications derive from it.
#pragma once

#include "include/cef_app.h"

namespace client {

class ClientApp : public CefApp {
 public:
  // Options of both custom schemes: standard, local, secure and CORS-enabled (27).
  static constexpr int kCustomSchemeOptions = CEF_SCHEME_OPTION_STANDARD | CEF_SCHEME_OPTION_LOCAL |
                                              CEF_SCHEME_OPTION_SECURE |
                                              CEF_SCHEME_OPTION_CORS_ENABLED;

  ClientApp() = default;

  // Called by the engine once in every process before it starts: adds "coursehttp", then
  // "coursehttps". The registrar's answers are not looked at.
  void OnRegisterCustomSchemes(CefSchemeRegistrar* registrar) override;
};

}  // namespace client
