/*
 * Adds both custom schemes with one option set, 1 + 2 + 8 + 16 = 27, a sum checked at compile
 * time.
 */
#include "ceflib/common/client_app.h"

namespace client {

static_assert(ClientApp::kCustomSchemeOptions == 27, "scheme options as every process expects");

void ClientApp::OnRegisterCustomSchemes(CefSchemeRegistrar* registrar) {
  if (!registrar)
    return;
  registrar->AddCustomScheme("coursehttp", kCustomSchemeOptions);
  registrar->AddCustomScheme("coursehttps", kCustomSchemeOptions);
}

}  // namespace client
