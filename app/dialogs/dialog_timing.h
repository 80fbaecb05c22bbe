// The dialogs' time constants: the countdown tick of DialogThemeMessageBox (1 s) and the
// display time of the two toasts (5 s). Read when a dialog starts its timer; tests shorten
// them. GUI thread only.
#pragma once

namespace dialogtiming {

// Milliseconds between two countdown steps.
int& countdownTickMs();
// Milliseconds a toast stays up.
int& toastMs();

}  // namespace dialogtiming
