// The whole conversion driver with the word processor behind
// "Word.Application" (LibreOffice), beside LibreOffice's own PDF export of
// the same document in the same run, and the converter's peak memory by
// page count.
//
//   app_driver_bench [document ...]
//
// Without documents: a corpus document of several pages, and generated RTF
// documents of 2, 8 and 32 pages for the memory rows. Each conversion runs in
// a child process of its own, so its peak resident size is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/conversion.h"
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

// LibreOffice's own conversion of the document to PDF, with a fresh profile
// that skips the first-start self test; seconds, or -1 when it failed.
double SofficeToPdf(const fs::path& document, const fs::path& work) {
  const fs::path profile = work / "profile";
  fs::create_directories(profile / "user");
  std::ofstream(profile / "user" / "registrymodifications.xcu")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
         "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
         "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
         "oor:op=\"fuse\"><value>99.9</value></prop></item>\n</oor:items>\n";
  const auto start = Clock::now();
  const lw::RunResult r = lw::run_program(
      {{"soffice", "-env:UserInstallation=file://" + profile.string(), "--headless", "--norestore",
        "--convert-to", "pdf", "--outdir", (work / "pdf").string(), document.string()},
       (work / "soffice.log").string(),
       ""},
      std::chrono::minutes(5));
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

struct Row {
  std::string name;
  double driver = -1, soffice = -1;
  int pages = 0;
  long peakKiB = 0;
};

Row Measure(const char* self, const fs::path& document, const fs::path& work) {
  Row row{document.filename().string()};
  fs::create_directories(work);
  const fs::path out = work / "publication";
  const fs::path report = work / "driver.txt";
  const lw::RunResult r = lw::run_program({{self, "--one", document.string(), out.string()}, report.string(), ""},
                                          std::chrono::minutes(10));
  std::ifstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    double seconds = 0;
    int pages = 0;
    long peak = 0;
    if (std::sscanf(line.c_str(), "%lf %d %ld", &seconds, &pages, &peak) == 3) {
      row.driver = r.ok() ? seconds : -1;
      row.pages = pages;
      row.peakKiB = peak;
    }
  }
  row.soffice = SofficeToPdf(document, work / "soffice");
  return row;
}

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

  std::printf("%-32s %6s %10s %10s %7s %10s\n", "document", "pages", "driver s", "soffice s", "ratio", "peak MiB");
  int index = 0;
  for (const fs::path& document : documents) {
    const Row row = Measure(argv[0], document, work / std::to_string(index++));
    const double ratio = row.driver > 0 && row.soffice > 0 ? row.driver / row.soffice : -1;
    std::printf("%-32s %6d %10.2f %10.2f %7.2f %10.1f\n", row.name.c_str(), row.pages, row.driver, row.soffice, ratio,
                row.peakKiB / 1024.0);
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
