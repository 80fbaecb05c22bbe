/*
 * Turns the command line into a role number, which the other two functions map to a report name
 * and an application object.
 */
#include "pagehost/process_type.h"

#include "ceflib/common/client_app_other.h"
#include "pagehost/client_app_renderer.h"

namespace pagehost {

int GetProcessType(CefRefPtr<CefCommandLine> command_line) {
  if (!command_line || !command_line->HasSwitch("type"))
    return 0;
  const std::string type = command_line->GetSwitchValue("type").ToString();
  if (type == "renderer")
    return 1;
  if (type == "crashpad-handler")
    return 4;
  if (type == "gpu-process")
    return 5;
  if (type == "ppapi")
    return 6;
  // An empty value or a different case, such as "Renderer", also ends here.
  return 3;
}

std::string ProcessTypeName(int process_type) {
  switch (process_type) {
    case 1:
      return "renderer";
    case 5:
      return "gpu";
    case 6:
      return "flash";
    // Covers 0, 3 and 4, so a crash handler is also named "other".
    default:
      return "other";
  }
}

CefRefPtr<CefApp> CreateApplication(int process_type) {
  if (process_type == 1)
    return new client::ClientAppRenderer();
  return new client::ClientAppOther();
}

}  // namespace pagehost
