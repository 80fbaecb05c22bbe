// The renderer role of CefExecuteProcess. The renderer layer installs its entry here; the
// browser layer starts a pagehost with --type=renderer and --cefshim-link=<socket path>.
#pragma once

#include "include/cef_app.h"

namespace cefshim {

namespace switches {
extern const char kProcessType[];      // "type"
extern const char kRendererProcess[];  // "renderer"
extern const char kLinkSocket[];       // "cefshim-link": the link socket's path
}  // namespace switches

// Runs the renderer until its browser goes away; answers the exit code.
typedef int (*RendererProcessMain)(const CefMainArgs& args,
                                   CefRefPtr<CefApp> application,
                                   CefRefPtr<CefCommandLine> command_line);
void SetRendererProcessMain(RendererProcessMain main);

}  // namespace cefshim
