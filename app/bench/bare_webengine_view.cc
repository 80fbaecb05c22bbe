// The bare peer of the main program's start-up benchmark: one QWebEngineView, maximised,
// loading a local HTML file; prints "loadend" on stdout once its first main-frame load has
// ended, and ends when stdin closes.
//   bare_webengine_view FILE
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QUrl>
#include <QWebEngineView>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2)
    return 2;
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  QWebEngineView view;
  bool announced = false;
  QObject::connect(&view, &QWebEngineView::loadFinished, [&announced](bool) {
    if (announced)
      return;
    announced = true;
    std::printf("loadend\n");
    std::fflush(stdout);
  });
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&input] {
    char buffer[64];
    if (read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0) {
      input.setEnabled(false);
      QApplication::quit();
    }
  });
  view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
  view.showMaximized();
  return application.exec();
}
