// The whole conversion driver with the word processor behind
// "Word.Application" (LibreOffice), beside LibreOffice's own PDF export of
// the same document in the same run, and the converter's peak memory by
// page count. The PDF export is timed twice:
// - with a fresh profile seeded to skip the office's first-start self test
//   (the office's best case);
// - as a user runs it: a home folder of its own and no profile prepared, so
//   the office sets its profile up and runs its start-up checks, as it does
//   for everyone who has not started it before.
//
//   app_driver_bench [document ...]
//
// Without documents: a corpus document of several pages, and generated RTF
// documents of 2, 8 and 32 pages for the memory rows. Each conversion runs in
// a child process of its own, so its peak resident size is its own. Every
// figure is the median of LW_BENCH_RUNS runs (default 3), taken in turns.
// LW_BENCH_NO_THUMBNAILS=1 leaves the thumbnails out. LW_BENCH_BASELINE names
// another build of this benchmark (an earlier version of the converter): its
// conversions run in the same turns, and the table shows both.
//
// No progress dialog is shown here, so the pause that lets the dialog show
// its last state before it closes (StopWait's 500 ms) is not made: the time
// is the conversion's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/conversion.h"
#include "app/core/progress.h"
#include "pageconv/util/gdiplus_startup.h"
#include "platform/com/unknown.h"
#include "platform/core/run_program.h"
#include "platform/word/word_application.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A document of n pages, each with a line of text and a page break.
fs::path GeneratedDocument(const fs::path& dir, int pages) {
  const fs::path path = dir / ("generated-" + std::to_string(pages) + ".rtf");
  std::ofstream out(path);
  out << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs24\n";
  for (int p = 1; p <= pages; ++p) {
    out << "Page " << p << " of the generated document. "
        << "A line of body text that the page converter turns into glyphs.\\par\n";
    if (p < pages) out << "\\page\n";
  }
  out << "}\n";
  return path;
}

enum class Profile { kSeeded, kUsers };

// LibreOffice's own conversion of the document to PDF, in a folder of its
// own; seconds, or -1 when it failed.
double SofficeToPdf(const fs::path& document, const fs::path& work, Profile kind) {
  std::vector<std::string> argv;
  if (kind == Profile::kUsers) {
    // A home folder nobody has started the office in.
    const fs::path home = work / "home";
    fs::create_directories(home);
    argv = {"/usr/bin/env", "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(), "soffice"};
  } else {
    const fs::path profile = work / "profile";
    fs::create_directories(profile / "user");
    std::ofstream(profile / "user" / "registrymodifications.xcu")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
           "oor:op=\"fuse\"><value>99.9</value></prop></item>\n</oor:items>\n";
    argv = {"soffice", "-env:UserInstallation=file://" + profile.string()};
  }
  for (const char* a : {"--headless", "--norestore", "--convert-to", "pdf", "--outdir"}) argv.emplace_back(a);
  argv.push_back((work / "pdf").string());
  argv.push_back(document.string());
  const auto start = Clock::now();
  const lw::RunResult r = lw::run_program({argv, (work / "soffice.log").string(), ""}, std::chrono::minutes(5));
  const double seconds = Seconds(Clock::now() - start);
  return r.ok() ? seconds : -1;
}

// One conversion in this process: prints "<seconds> <pages written> <peak KiB>".
int ConvertOnce(const char* document, const char* outputFolder) {
  CGdiplusStartup gdiplus;
  if (!gdiplus.Startup()) return 2;
  CoInitialize(nullptr);
  lw::word::RegisterLibreOfficeWord();
  ConversionOptions options;
  options.inputFile = document;
  options.outputFolder = outputFolder;
  options.packageExe = FALSE;
  options.thumbnails = std::getenv("LW_BENCH_NO_THUMBNAILS") ? FALSE : TRUE;
  g_waitDialog.SetStopWaitDelay(0);
  const auto start = Clock::now();
  CConversionDriver driver(options, ConversionOptionsBlock{});
  const bool written = driver.ConvertDocument();
  const double seconds = Seconds(Clock::now() - start);
  int pages = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path(outputFolder) / "Files", ec))
    pages += e.path().extension() == ".swf";
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.3f %d %ld\n", seconds, pages, usage.ru_maxrss);
  gdiplus.Shutdown();
  return written ? 0 : 1;
}

// The median of the runs that succeeded; -1 when none did.
double Median(std::vector<double> values) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Row {
  std::string name;
  double driver = -1, seeded = -1, users = -1, baseline = -1;
  int pages = 0;
  long peakKiB = 0, baselinePeakKiB = 0;
};

// One conversion through the driver in a child process: seconds (-1 when it
// failed), pages written and the child's peak resident size.
double DriverRun(const char* self, const fs::path& document, const fs::path& work, int* pages, long* peakKiB) {
  std::error_code ec;
  fs::remove_all(work, ec);
  fs::create_directories(work);
  const fs::path report = work / "driver.txt";
  const lw::RunResult r = lw::run_program(
      {{self, "--one", document.string(), (work / "publication").string()}, report.string(), ""},
      std::chrono::minutes(10));
  std::ifstream in(report);
  std::string line;
  double result = -1;
  while (std::getline(in, line)) {
    double seconds = 0;
    int written = 0;
    long peak = 0;
    if (std::sscanf(line.c_str(), "%lf %d %ld", &seconds, &written, &peak) == 3) {
      result = r.ok() ? seconds : -1;
      *pages = written;
      *peakKiB = std::max(*peakKiB, peak);
    }
  }
  return result;
}

Row Measure(const char* self, const char* baseline, const fs::path& document, const fs::path& work, int runs) {
  Row row{document.filename().string()};
  std::vector<double> driver, seeded, users, base;
  for (int run = 0; run < runs; ++run) {
    const fs::path folder = work / std::to_string(run);
    if (baseline) {
      int pages = 0;
      base.push_back(DriverRun(baseline, document, folder / "baseline", &pages, &row.baselinePeakKiB));
    }
    driver.push_back(DriverRun(self, document, folder / "driver", &row.pages, &row.peakKiB));
    seeded.push_back(SofficeToPdf(document, folder / "seeded", Profile::kSeeded));
    users.push_back(SofficeToPdf(document, folder / "users", Profile::kUsers));
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  row.driver = Median(driver);
  row.seeded = Median(seeded);
  row.users = Median(users);
  row.baseline = Median(base);
  return row;
}

double Ratio(double a, double b) { return a > 0 && b > 0 ? a / b : -1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--one") return ConvertOnce(argv[2], argv[3]);

  const fs::path work = fs::temp_directory_path() / ("leafwright-driver-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  std::vector<fs::path> documents;
  for (int i = 1; i < argc; ++i) documents.emplace_back(argv[i]);
  if (documents.empty()) {
    const char* corpus = std::getenv("LW_CORPUS");
    const fs::path docx = fs::path(corpus && *corpus ? corpus : LW_CORPUS_DIR) / "docx" / "sct-first-page-hdrftr.docx";
    if (fs::exists(docx)) documents.push_back(docx);
    for (const int pages : {2, 8, 32}) documents.push_back(GeneratedDocument(work, pages));
  }

  int runs = 3;
  if (const char* text = std::getenv("LW_BENCH_RUNS")) runs = std::clamp(std::atoi(text), 1, 50);
  const char* baseline = std::getenv("LW_BENCH_BASELINE");
  if (baseline && !*baseline) baseline = nullptr;

  std::printf("driver: Leafwright's conversion; pdf: soffice --convert-to pdf, seeded profile / a user's first start\n");
  std::printf("median of %d runs%s\n", runs, std::getenv("LW_BENCH_NO_THUMBNAILS") ? ", no thumbnails" : "");
  if (baseline) std::printf("base: %s\n", baseline);
  std::printf("%-28s %5s %8s %8s %8s %7s %7s %8s", "document", "pages", "driver s", "pdf s", "user s", "ratio",
              "user r.", "peak MiB");
  if (baseline) std::printf(" %8s %8s", "base s", "base MiB");
  std::printf("\n");
  int index = 0;
  for (const fs::path& document : documents) {
    const Row row = Measure(argv[0], baseline, document, work / std::to_string(index++), runs);
    std::printf("%-28s %5d %8.2f %8.2f %8.2f %7.2f %7.2f %8.1f", row.name.c_str(), row.pages, row.driver,
                row.seeded, row.users, Ratio(row.driver, row.seeded), Ratio(row.driver, row.users),
                row.peakKiB / 1024.0);
    if (baseline) std::printf(" %8.2f %8.1f", row.baseline, row.baselinePeakKiB / 1024.0);
    std::printf("\n");
    std::fflush(stdout);
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
