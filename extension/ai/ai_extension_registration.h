// Makes the AI extension attachable: fills the extension manager's creator for the id "AI"
// with the process's one AIWrapperExtension. Called once at start-up, before the channel
// is served.
#pragma once

namespace extension {

void RegisterAIExtension();

}  // namespace extension
