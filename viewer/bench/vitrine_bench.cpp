// Vitrine's start on publications of each kind: English, Japanese and
// Arabic readers, 3 and 100 pages (made as the converter makes them: page
// movies from the page converter, the reader movie from libLoomwork.so, the
// data file of the language). For each:
// - start s: from the start of the process to the first page drawn (the
//   control's ready state 4: the player has drawn its first frame and it
//   has reached the screen);
// - cpu s: the processor time all the processes used until then (less
//   bent than the start by a busy machine);
// - PSS: the proportional set size of the program and all the web engine's
//   processes below it (/proc/<pid>/smaps_rollup), summed, one second after
//   the first page;
// - where the time goes: until the page's own files have been fetched from
//   the control's server (the engine is up: page), the player's
//   WebAssembly (wasm), the movie's metadata (meta: the player runs the
//   movie), each from the start.
//
//   viewer_vitrine_bench
//
// Each start runs in a child process of its own that does what the
// program's main does (the toolkit's application, then wWinMain with
// "/c 10066329 /f <folder>/main.swf") and watches the control. Every figure
// is the median of LW_BENCH_RUNS runs (default 5), taken in turns.
// LW_BENCH_BASELINE names another build of this benchmark (an earlier
// version of the viewer): its starts run in the same turns, and the table
// shows both. Without a display the application is offscreen.
#include <dirent.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/run_program.h"
#include "platform/core/utf.h"
#include "platform/ui/app.h"
#include "siblings/tests/publication_fixture.h"
#include "viewer/control/player_server.h"
#include "viewer/control/player_view.h"
#include "viewer/control/shockwave_flash.h"
#include "viewer/vitrine/vitrine.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Nanoseconds(Clock::time_point t) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

// ---------------------------------------------------------------------------
// The child: one start of the viewer

// The processes below pid (children, their children, ...).
std::vector<pid_t> Descendants(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      const pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), {});
      const size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 2));
      std::string state;
      pid_t parent = 0;
      rest >> state >> parent;
      children[parent].push_back(pid);
    }
    closedir(proc);
  }
  std::vector<pid_t> found;
  std::vector<pid_t> queue = {root};
  while (!queue.empty()) {
    const pid_t p = queue.back();
    queue.pop_back();
    for (const pid_t c : children[p]) {
      found.push_back(c);
      queue.push_back(c);
    }
  }
  return found;
}

// The processor time a process has used so far, seconds (0 when it is
// gone).
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i >= 14) ticks += std::atof(field.c_str());  // utime, stime
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A process's proportional set size, KiB (0 when it is gone).
long PssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  return 0;
}

// When the watch first saw something, as the clock's nanoseconds.
struct Seen {
  double page = -1, wasm = -1, meta = -1, ready = -1;
  double cpu = -1;  // seconds of processor time of all the processes until the first page
};

// The control's player view, once the dialog has made it.
viewer::PlayerView* FindPlayer() {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* view = qobject_cast<viewer::PlayerView*>(w)) return view;
  return nullptr;
}

// Watches the control from the application's start: notes when the page's
// files, the player's WebAssembly and the movie's metadata arrive and when
// the first page is drawn; a second later sums the PSS, prints
// "<ready> <page> <wasm> <meta> <pss KiB>" and closes the window.
Seen g_seen;
void StartWatch() {
  auto* timer = new QTimer(QCoreApplication::instance());
  QObject::connect(timer, &QTimer::timeout, timer, [timer] {
    viewer::PlayerView* view = FindPlayer();
    if (!view) return;
    const double now = Nanoseconds(Clock::now());
    const QStringList& sent = view->Server().SentFiles();
    if (g_seen.page < 0 && sent.contains(QStringLiteral("player/ruffle.js"))) g_seen.page = now;
    if (g_seen.wasm < 0)
      for (const QString& file : sent)
        if (file.endsWith(QLatin1String(".wasm"))) g_seen.wasm = now;
    if (g_seen.meta < 0 && view->ReadyState() >= viewer::kReadyStateInteractive) g_seen.meta = now;
    if (view->ReadyState() != viewer::kReadyStateComplete) return;
    g_seen.ready = now;
    g_seen.cpu = CpuSeconds(getpid());
    for (const pid_t pid : Descendants(getpid())) g_seen.cpu += CpuSeconds(pid);
    timer->stop();
    QTimer::singleShot(1000, [] {
      long pss = PssKiB(getpid());
      for (const pid_t pid : Descendants(getpid())) pss += PssKiB(pid);
      std::printf("%.0f %.0f %.0f %.0f %.3f %ld\n", g_seen.ready, g_seen.page, g_seen.wasm, g_seen.meta, g_seen.cpu,
                  pss);
      std::fflush(stdout);
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->close();
    });
  });
  timer->start(5);
}

// As the program's main: the engine's environment, the toolkit's
// application (the program's name only), then wWinMain with the line.
int StartOnce(const char* movie) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  viewer::PrepareWebEngine();
  static std::string program = "Vitrine";
  static char* qt_argv[] = {program.data(), nullptr};
  static int qt_argc = 1;
  qAddPreRoutine(StartWatch);
  QApplication application(qt_argc, qt_argv);
  QApplication::setQuitOnLastWindowClosed(false);
  lw::ui::InstallUiServices();
  std::u16string line = lw::utf8_to_utf16(std::string("/c 10066329 /f ") + movie);
  const int result = wWinMain(nullptr, nullptr, line.data(), SW_SHOWDEFAULT);
  lw::ui::RemoveUiServices();
  return g_seen.ready > 0 && result == IDCANCEL ? 0 : 1;
}

// ---------------------------------------------------------------------------
// The parent

struct Figures {
  double start = -1, page = -1, wasm = -1, meta = -1;  // seconds from the start
  double cpu = -1;                                      // processor seconds until the first page
  double pssMiB = -1;
};

// One start of a build of this benchmark on a movie.
Figures StartRun(const std::string& program, const fs::path& movie, const fs::path& work) {
  std::error_code ec;
  fs::create_directories(work, ec);
  const fs::path report = work / "report.txt";
  const double started = Nanoseconds(Clock::now());
  const lw::RunResult r =
      lw::run_program({{program, "--one", movie.string()}, report.string(), ""}, std::chrono::seconds(60));
  Figures f;
  if (!r.ok()) return f;
  std::ifstream in(report);
  std::string text;
  std::vector<double> numbers;
  while (std::getline(in, text)) {
    std::vector<double> found;
    const char* p = text.c_str();
    char* end = nullptr;
    for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
      found.push_back(v);
      p = end;
    }
    if (found.size() == 6 && *p == '\0') numbers = found;
  }
  if (numbers.empty()) return f;
  const auto since = [started](double t) { return t > 0 ? (t - started) / 1e9 : -1; };
  f.start = since(numbers[0]);
  f.page = since(numbers[1]);
  f.wasm = since(numbers[2]);
  f.meta = since(numbers[3]);
  f.cpu = numbers[4];
  f.pssMiB = numbers[5] / 1024.0;
  return f;
}

// The median of the runs that succeeded; -1 when none did.
double Median(std::vector<double> values) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Figures Summary(const std::vector<Figures>& runs) {
  Figures out;
  const auto median = [&runs](double Figures::*field) {
    std::vector<double> v;
    for (const Figures& f : runs) v.push_back(f.*field);
    return Median(v);
  };
  out.start = median(&Figures::start);
  out.page = median(&Figures::page);
  out.wasm = median(&Figures::wasm);
  out.meta = median(&Figures::meta);
  out.cpu = median(&Figures::cpu);
  out.pssMiB = median(&Figures::pssMiB);
  return out;
}

// The first figure of /proc/loadavg: how busy the machine was.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string first;
  in >> first;
  return first;
}

struct Publication {
  std::string language;
  std::string dataFile;  // empty: English
  int pages = 0;
  fs::path folder;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--one") return StartOnce(argv[2]);

  const fs::path work = fs::temp_directory_path() / ("leafwright-vitrine-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  std::vector<Publication> publications;
  for (const auto& [language, data] :
       std::vector<std::pair<std::string, std::string>>{{"English", ""}, {"Japanese", "data_jp.xml"},
                                                        {"Arabic", "data_ae.xml"}}) {
    for (const int pages : {3, 100}) {
      Publication p{language, data, pages, work / (language + "-" + std::to_string(pages))};
      siblingstest::PublicationSpec spec;
      spec.pages = pages;
      spec.dataFile = data;
      spec.rightToLeft = language == "Arabic";
      spec.links.clear();
      std::string error;
      if (!siblingstest::MakePublication(p.folder, spec, &error)) {
        std::fprintf(stderr, "viewer_vitrine_bench: the %s publication was not made: %s\n", p.folder.c_str(),
                     error.c_str());
        return 1;
      }
      publications.push_back(p);
    }
  }

  const std::string loadBefore = LoadAverage();
  int runs = 5;
  if (const char* text = std::getenv("LW_BENCH_RUNS")) runs = std::clamp(std::atoi(text), 1, 50);
  const char* baseline = std::getenv("LW_BENCH_BASELINE");
  if (baseline && !*baseline) baseline = nullptr;
  const std::string self = fs::absolute(argv[0]).string();

  std::map<std::string, std::vector<Figures>> mine, base;
  for (int run = 0; run < runs; ++run) {
    for (const Publication& p : publications) {
      const fs::path movie = p.folder / "main.swf";
      if (baseline) base[p.folder.string()].push_back(StartRun(baseline, movie, work / "runs" / "base"));
      mine[p.folder.string()].push_back(StartRun(self, movie, work / "runs" / "mine"));
    }
  }

  std::printf("start: from the process's start to the first page drawn; cpu: the processor time of all the\n"
              "processes until then; PSS: the program and the engine's processes one second later; page, wasm,\n"
              "meta: the page's files, the player's WebAssembly and the movie's metadata arrived, from the start.\n"
              "Median of %d runs%s; load average before and after: %s, %s\n",
              runs, std::getenv("DISPLAY") ? "" : ", offscreen", loadBefore.c_str(), LoadAverage().c_str());
  if (baseline) std::printf("base (b.): %s\n", baseline);
  std::printf("%-9s %5s %7s %6s %7s %6s %6s %6s", "reader", "pages", "start s", "cpu s", "PSS MiB", "page", "wasm",
              "meta");
  if (baseline) std::printf(" | %7s %6s %7s %6s %6s %6s", "b.start", "b.cpu", "b.PSS", "b.page", "b.wasm", "b.meta");
  std::printf("\n");
  const auto row = [](const Figures& f) {
    std::printf("%7.2f %6.2f %7.0f %6.2f %6.2f %6.2f", f.start, f.cpu, f.pssMiB, f.page, f.wasm, f.meta);
  };
  for (const Publication& p : publications) {
    std::printf("%-9s %5d ", p.language.c_str(), p.pages);
    row(Summary(mine[p.folder.string()]));
    if (baseline) {
      std::printf(" | ");
      row(Summary(base[p.folder.string()]));
    }
    std::printf("\n");
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
