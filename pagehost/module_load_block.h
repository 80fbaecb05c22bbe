// Keeps one named module, the virtual-camera module, out of a pagehost process. pagehost
// exports its own dlopen; once the block is installed, a request whose name contains
// "DCCVirtualCam" (case-sensitive) fails with errno ENOMEM and nothing is loaded. Every
// other request goes to the real loader unchanged. Installed at most once, on the main
// thread before the engine starts; it stays for the life of the process.
#pragma once

// Turns the block on; always 0.
int InstallModuleLoadBlock();
// Whether |name| is refused while the block is installed.
bool IsBlockedModuleName(const char* name);
