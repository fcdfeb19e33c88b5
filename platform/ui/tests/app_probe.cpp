// A program built on the application class, run by the application tests:
// it reports what its InitInstance finds to the file named by
// LW_PROBE_REPORT, and ends with ExitInstance's code.
#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/core/message_box.h"
#include "platform/core/process.h"
#include "platform/ui/app.h"

namespace {

class ProbeApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    std::FILE* report = std::fopen(std::getenv("LW_PROBE_REPORT"), "w");
    if (!report) return FALSE;
    std::fprintf(report, "toolkit arguments: %lld\n", static_cast<long long>(QCoreApplication::arguments().size()));
    std::fprintf(report, "numeric locale: %s\n", std::setlocale(LC_NUMERIC, nullptr));
    std::fprintf(report, "strtod: %g\n", std::strtod("1.5", nullptr));
    std::fprintf(report, "command line: %s\n", GetCommandLineA());
    std::fprintf(report, "app name: %s\n", m_pszAppName);
    // A box asked for by a worker is shown on the GUI thread; close it.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        std::fprintf(report, "box: %s / %s\n", box->windowTitle().toUtf8().constData(),
                     box->text().toUtf8().constData());
        box->button(QMessageBox::Yes)->click();
      }
    });
    closer.start(10);
    int answer = 0;
    std::thread worker([&] {
      answer = MessageBoxA(nullptr, "Convert now?", "Probe", MB_YESNO | MB_ICONQUESTION);
      PostQuitMessage(0);
    });
    lw::ui::RunMessageLoop();
    worker.join();
    std::fprintf(report, "answer: %d\n", answer);
    std::fclose(report);
    return FALSE;
  }
  int ExitInstance() override { return 7; }
};

ProbeApp theApp;

}  // namespace

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
