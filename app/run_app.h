// The main program's start-up and shutdown: the process roles of main, the browser
// process's GUI life (services, single instance, engine, main window, the engine's message
// loop) and the orderly shutdown after it. GUI thread only.
#pragma once

class QApplication;

// Runs the browser process's GUI life; 0.
int runApp(QApplication& application, int argc, char** argv);
// Services, host callback, single instance, shadow probe and engine start.
void appInit(int argc, char** argv);
// Engine and services down, in order.
void appUninit();
// The whole program: every process role.
int runMain(int argc, char** argv);
