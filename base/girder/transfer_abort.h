// Abortable transfers. A libcurl transfer blocked on a silent server checks its progress
// callback only about once a second, so closing could otherwise wait for a whole time-out.
// Every transfer of girder's clients opens its sockets through here; aborting sets a flag
// the progress callback answers with "abort", refuses new sockets and shuts down the open
// ones, which wakes a transfer waiting on them at once.
#pragma once

typedef void CURL;

namespace girder {

// Routes the handle's sockets and progress through the abort switch.
void MakeAbortable(CURL* handle);
// Aborts every abortable transfer in flight and refuses new ones until allowed again.
void AbortTransfers();
// Lets transfers run again (a close that was taken back).
void AllowTransfers();
bool TransfersAborted();

}  // namespace girder
