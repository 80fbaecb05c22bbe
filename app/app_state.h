// Process-wide state of the main program's start-up and shutdown. GUI thread only.
#pragma once

#include <QList>
#include <QString>

class QWidget;

// Set when a page asked for its cache to be cleared: after the windows have closed, the
// program starts itself again in its cache-clearing mode.
extern bool relaunchWithClearCache;

// Set when the configuration switcher has applied another environment: after the windows
// have closed and the engine is down, the program starts itself again with "IgnoreMutex".
// Only then: the new instance must not open the browser profile, the user settings or the
// cloud configuration cache while this one still uses and writes them.
extern bool relaunchAfterConfigSwitch;

// Closes the open modal windows, the active one first, each once (listed in |done|); false
// when one refuses.
bool closeModalDialogs(QList<QWidget*>* done);

// Closes every top-level window of the program, the active modal one first, as
// QApplication::closeAllWindows does, but passing over the browsers' own windows: those are
// top-level widgets embedded below a view on the X server, which refuse to close that way,
// and Qt's version stops at the first refusal, leaving the main window open.
void closeAllWindows();

// Starts |program| with |argument| in a session of its own (the program's restarts: the
// configuration switch, the cache clear); true when it started. posix_spawn runs nothing of
// ours or of Qt between its fork and the exec. QProcess::startDetached allocates and
// converts text in its forked child; in a process with the browser's many threads that child
// can wait forever on a lock another thread held at the fork, and the caller waits with it.
bool startProgramAgain(const QString& program, const QString& argument);
