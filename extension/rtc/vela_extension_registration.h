// Makes the real-time extension attachable: fills the extension manager's creator for the
// id "vela" with the process's one VelaWrapperExtension. Called once at start-up, before
// the channel is served.
#pragma once

namespace extension {

void RegisterVelaExtension();

}  // namespace extension
