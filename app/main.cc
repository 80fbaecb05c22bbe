// Entry point of Tutorly_Vararor: every process role starts here (see run_app.h).
#include "app/run_app.h"

int main(int argc, char** argv) {
  return runMain(argc, argv);
}
