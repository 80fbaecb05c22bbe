// The Flash plug-in's data folder: reset once per run, when the first browser is made, and
// seeded with the settings folder the program ships ("sys" in the program folder).
#pragma once

namespace util {

// Resets "<cache>/Pepper Data" (a folder that cannot be removed is renamed aside) and copies
// the program's "sys" folder into the plug-in's settings folder; a failed copy is reported
// as "flash_copy_fail" with the error number.
void CopyFlashPlugin();
// The same on a worker of its own; returns at once. The worker is joined at unload.
void CopyFlashPluginOnThread();

}  // namespace util
