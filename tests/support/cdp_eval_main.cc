// cdp_eval <port> <expression> [url part]: prints the expression's value as evaluated in a
// page of the browser debugging on 127.0.0.1:<port>; exits 1 with the reason on failure.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "tests/support/cdp_eval.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: cdp_eval <port> <expression> [url part]\n");
    return 2;
  }
  QCoreApplication app(argc, argv);
  const testsupport::CdpResult r =
      testsupport::CdpEvaluate(atoi(argv[1]), argv[2], argc > 3 ? argv[3] : "");
  if (!r.ok) {
    fprintf(stderr, "cdp_eval: %s\n", r.error.c_str());
    return 1;
  }
  printf("%s\n", r.value.c_str());
  return 0;
}
