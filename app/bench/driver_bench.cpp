// The whole conversion driver with the word processor behind
// "Word.Application" (LibreOffice), beside LibreOffice's own PDF export of
// the same document in the same run:
// - driver: a conversion from a cold start (the office starts when the
//   conversion does);
// - bg: the conversion after the background start (the document named, as
//   Next on the wizard's input page names it, and Convert 3 s later; timed
//   from Convert);
// - ready: the same, with Convert pressed only once the background layout
//   is done (the office has ended and its PDF has been read): the
//   converter's own cost from Convert, without what remains of the office's
//   work when a long document is not laid out within the 3 s;
// - pdf: `soffice --headless --convert-to pdf` with an initialised profile
//   (a seeded profile that has converted the document once already; the
//   second conversion is timed);
// with the ratios of the driver to the PDF export, the cost of one more page
// of each (a least-squares fit over the documents of one kind: 32, 128 and
// 512 pages) and the peak memory of the converter and of the office.
//
//   app_driver_bench [document ...]
//
// Without documents: the corpus's sct-first-page-hdrftr.docx and mixed.docx,
// and generated RTF documents: one line a page (32, 128 and 512 pages), full
// text pages (32 and 128), dense pages (a heading and seven paragraphs in
// 12-point type, 32 and 128) and a picture a page (32 and 128). Each conversion
// runs in a child process of its own, so its peak resident size is its own
// (the office's is the largest process the child waited for). Every figure
// is the median of LW_BENCH_RUNS runs (default 3), taken in turns;
// LW_BENCH_KIND (such as "dense") keeps the generated documents of one kind.
// LW_BENCH_NO_THUMBNAILS=1 leaves the thumbnails out. LW_BENCH_BASELINE names
// another build of this benchmark (an earlier version of the converter): its
// conversions (cold, after the background start and ready) run in the same
// turns, and the table shows both.
//
// No progress dialog is shown here, so the pause that lets the dialog show
// its last state before it closes (StopWait's 500 ms) is not made: the time
// is the conversion's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/core/conversion.h"
#include "app/core/progress.h"
#include "app/core/word_session.h"
#include "pageconv/util/gdiplus_startup.h"
#include "platform/com/unknown.h"
#include "platform/core/run_program.h"
#include "testsupport/office_tools.h"
#include "platform/word/prepared_layout.h"
#include "platform/word/word_application.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The peak resident size of the largest child this process waited for, KiB.
long ChildrenPeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

// ---------------------------------------------------------------------------
// Generated documents

constexpr const char* kRtfHead = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs24\n";

// A document of n pages, each with a line of text and a page break.
fs::path OneLineDocument(const fs::path& dir, int pages) {
  const fs::path path = dir / ("one-line-" + std::to_string(pages) + ".rtf");
  std::ofstream out(path);
  out << kRtfHead;
  for (int p = 1; p <= pages; ++p) {
    out << "Page " << p << " of the generated document. "
        << "A line of body text that the page converter turns into glyphs.\\par\n";
    if (p < pages) out << "\\page\n";
  }
  out << "}\n";
  return path;
}

// A document of n pages, each filled with paragraphs of running text (words
// drawn by a fixed generator, so every run gets the same document).
fs::path FullTextDocument(const fs::path& dir, int pages) {
  static const char* kWords[] = {"the",     "page",     "converter", "turns",  "every",   "line",     "of",
                                 "text",    "into",     "glyphs",    "while",  "a",       "publication",
                                 "grows",   "beside",   "its",       "folder", "reader",  "movie",    "with",
                                 "margins", "headers",  "footers",   "and",    "links",   "measured", "quickly",
                                 "Leafwright", "document", "paragraph", "vector", "outline", "shape",  "font"};
  const fs::path path = dir / ("full-text-" + std::to_string(pages) + ".rtf");
  std::ofstream out(path);
  out << kRtfHead << "\\fs22\n";
  uint32_t state = 1;
  auto next = [&state] {
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFF;
  };
  for (int p = 1; p <= pages; ++p) {
    for (int paragraph = 0; paragraph < 7; ++paragraph) {
      for (int word = 0; word < 78; ++word) {
        std::string w = kWords[next() % (sizeof(kWords) / sizeof(kWords[0]))];
        if (word == 0) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
        out << w << (word % 11 == 10 ? ", " : " ");
      }
      out << "page " << p << ".\\par\n";
    }
    if (p < pages) out << "\\page\n";
  }
  out << "}\n";
  return path;
}

// A document of n dense pages: on A4 with margins of 2 cm, each page a bold
// heading and seven paragraphs of Latin filler text in 12-point Liberation
// Serif, about 3,700 characters (words drawn by a fixed generator).
fs::path DenseDocument(const fs::path& dir, int pages) {
  static const char* kWords[] = {
      "lorem",   "ipsum",     "dolor",   "sit",       "amet",      "consectetur", "adipiscing", "elit",
      "sed",     "do",        "eiusmod", "tempor",    "incididunt", "ut",         "labore",     "et",
      "dolore",  "magna",     "aliqua",  "enim",      "ad",        "minim",       "veniam",     "quis",
      "nostrud", "exercitation", "ullamco", "laboris", "nisi",     "aliquip",     "ex",         "ea",
      "commodo", "consequat", "duis",    "aute",      "irure",     "in",          "reprehenderit", "voluptate",
      "velit",   "esse",      "cillum",  "fugiat",    "nulla",     "pariatur",    "excepteur",  "sint",
      "occaecat", "cupidatat", "non",    "proident",  "sunt",      "culpa",       "qui",        "officia",
      "deserunt", "mollit",   "anim",    "id",        "est",       "laborum"};
  const fs::path path = dir / ("dense-" + std::to_string(pages) + ".rtf");
  std::ofstream out(path);
  out << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\paperw11906\\paperh16838"
         "\\margl1134\\margr1134\\margt1134\\margb1134\\f0\\fs24\n";
  uint32_t state = 7;
  auto next = [&state] {
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFF;
  };
  for (int p = 1; p <= pages; ++p) {
    out << "{\\b Chapter " << p << ": Lorem ipsum dolor sit amet}\\par\n";
    for (int paragraph = 0; paragraph < 7; ++paragraph) {
      std::string text;
      bool capital = true;
      while (text.size() < 515) {
        std::string w = kWords[next() % (sizeof(kWords) / sizeof(kWords[0]))];
        if (capital) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
        const unsigned mark = next() % 16;
        capital = mark == 0;
        text += w + (mark == 0 ? ". " : mark == 1 ? ", " : " ");
      }
      while (text.back() == ' ' || text.back() == ',' || text.back() == '.') text.pop_back();
      text += '.';
      out << text << "\\par\n";
    }
    if (p < pages) out << "\\page\n";
  }
  out << "}\n";
  return path;
}

void PutBe32(std::string* s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s->push_back(static_cast<char>((v >> shift) & 0xFF));
}

void PngChunk(std::string* png, const char* type, const std::string& data) {
  PutBe32(png, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png->append(body);
  PutBe32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// A 320 x 240 RGB picture, different on every page: a gradient with rings.
std::string PagePicturePng(int page) {
  constexpr int kW = 320, kH = 240;
  std::string raw;
  for (int y = 0; y < kH; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < kW; ++x) {
      const int dx = x - (40 + page * 7) % kW, dy = y - (30 + page * 5) % kH;
      const int ring = ((dx * dx + dy * dy) / 97 + page) % 3;
      raw.push_back(static_cast<char>((x * 255 / kW + ring * 40) & 0xFF));
      raw.push_back(static_cast<char>((y * 255 / kH + page * 13) & 0xFF));
      raw.push_back(static_cast<char>(((x + y) * 2 + ring * 70) & 0xFF));
    }
  }
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6);
  packed.resize(size);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  PutBe32(&header, kW);
  PutBe32(&header, kH);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
  PngChunk(&png, "IHDR", header);
  PngChunk(&png, "IDAT", packed);
  PngChunk(&png, "IEND", std::string());
  return png;
}

// A document of n pages, each with a caption and a picture of its own.
fs::path PictureDocument(const fs::path& dir, int pages) {
  static const char* kHex = "0123456789abcdef";
  const fs::path path = dir / ("picture-" + std::to_string(pages) + ".rtf");
  std::ofstream out(path);
  out << kRtfHead;
  for (int p = 1; p <= pages; ++p) {
    out << "Picture " << p << ".\\par\n{\\pict\\pngblip\\picw320\\pich240\\picwgoal6400\\pichgoal4800\n";
    const std::string png = PagePicturePng(p);
    for (size_t i = 0; i < png.size(); ++i) {
      const auto c = static_cast<unsigned char>(png[i]);
      out << kHex[c >> 4] << kHex[c & 15];
      if (i % 64 == 63) out << '\n';
    }
    out << "}\\par\n";
    if (p < pages) out << "\\page\n";
  }
  out << "}\n";
  return path;
}

// ---------------------------------------------------------------------------
// Runs

// LibreOffice's own conversion of the document to PDF with an initialised
// profile: a seeded profile converts the document once, then again, timed.
// In a child of its own: prints "<seconds> <office peak KiB>".
int PdfOnce(const char* document, const char* work) {
  std::vector<std::string> argv = {"soffice", lw::test::NewOfficeProfile(fs::path(work) / "profile"), "--headless",
                                   "--norestore", "--convert-to", "pdf", "--outdir",
                                   (fs::path(work) / "pdf").string(), document};
  const lw::ProgramRun run{argv, (fs::path(work) / "soffice.log").string(), ""};
  if (!lw::run_program(run, std::chrono::minutes(5)).ok()) return 1;
  const auto start = Clock::now();
  const lw::RunResult r = lw::run_program(run, std::chrono::minutes(5));
  const double seconds = Seconds(Clock::now() - start);
  std::printf("%.3f %ld\n", seconds, ChildrenPeakKiB());
  return r.ok() ? 0 : 1;
}

// How long the person takes from naming the document to Convert.
constexpr std::chrono::seconds kTimeToConvert{3};

enum class Start { kCold, kPrepared, kReady };

// One conversion in this process (cold, or after the background start):
// prints "<seconds> <pages written> <peak KiB> <office peak KiB>".
int ConvertOnce(const char* document, const char* outputFolder, Start mode) {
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
  if (mode != Start::kCold) {
    StartBackgroundLayout(CString(document));
    std::this_thread::sleep_for(kTimeToConvert);
    // At most as long as a conversion may take in all.
    const auto limit = Clock::now() + std::chrono::minutes(10);
    while (mode == Start::kReady && !lw::word::PreparedLayoutDone() && Clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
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
  std::printf("%.3f %d %ld %ld\n", seconds, pages, usage.ru_maxrss, ChildrenPeakKiB());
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

struct Figures {
  double seconds = -1;
  long peakKiB = 0, officeKiB = 0;
};

struct Row {
  std::string name;
  std::string kind;  // the generated documents' kind, for the per-page fit
  int pages = 0;
  Figures driver, prepared, ready, pdf, baseline, baselinePrepared, baselineReady;
};

// Runs this benchmark (or the baseline's) in a child with the arguments;
// the numbers of the line it printed, or none when it failed.
std::vector<double> ChildRun(const std::vector<std::string>& argv, const fs::path& work) {
  std::error_code ec;
  fs::remove_all(work, ec);
  fs::create_directories(work);
  const fs::path report = work / "report.txt";
  const lw::RunResult r = lw::run_program({argv, report.string(), ""}, std::chrono::minutes(10));
  std::vector<double> numbers;
  std::ifstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<double> found;
    const char* p = line.c_str();
    char* end = nullptr;
    for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
      found.push_back(v);
      p = end;
    }
    if (found.size() >= 2 && *p == '\0') numbers = found;
  }
  if (!r.ok()) numbers.clear();
  return numbers;
}

// A driver run: the figures, and the pages written.
Figures DriverRun(const std::string& program, const fs::path& document, const fs::path& work, int* pages,
                  const char* mode = "--one") {
  Figures f;
  const std::vector<double> v = ChildRun({program, mode, document.string(), (work / "publication").string()}, work);
  if (v.size() < 3) return f;
  f.seconds = v[0];
  *pages = static_cast<int>(v[1]);
  f.peakKiB = static_cast<long>(v[2]);
  if (v.size() >= 4) f.officeKiB = static_cast<long>(v[3]);
  return f;
}

Figures PdfRun(const std::string& self, const fs::path& document, const fs::path& work) {
  Figures f;
  const std::vector<double> v = ChildRun({self, "--pdf", document.string(), work.string()}, work);
  if (v.size() < 2) return f;
  f.seconds = v[0];
  f.officeKiB = static_cast<long>(v[1]);
  return f;
}

// The median of the seconds, the largest of the peaks.
Figures Summary(const std::vector<Figures>& runs) {
  Figures out;
  std::vector<double> seconds;
  for (const Figures& f : runs) {
    seconds.push_back(f.seconds);
    out.peakKiB = std::max(out.peakKiB, f.peakKiB);
    out.officeKiB = std::max(out.officeKiB, f.officeKiB);
  }
  out.seconds = Median(seconds);
  return out;
}

struct Document {
  fs::path path;
  std::string kind;
};

Row Measure(const std::string& self, const char* baseline, const Document& document, const fs::path& work,
            int runs) {
  Row row;
  row.name = document.path.filename().string();
  row.kind = document.kind;
  std::vector<Figures> driver, prepared, ready, pdf, base, basePrepared, baseReady;
  for (int run = 0; run < runs; ++run) {
    const fs::path folder = work / std::to_string(run);
    if (baseline) {
      int pages = 0;
      base.push_back(DriverRun(baseline, document.path, folder / "baseline", &pages));
      basePrepared.push_back(DriverRun(baseline, document.path, folder / "baseline-bg", &pages, "--prepared"));
      baseReady.push_back(DriverRun(baseline, document.path, folder / "baseline-ready", &pages, "--ready"));
    }
    driver.push_back(DriverRun(self, document.path, folder / "driver", &row.pages));
    int pages = 0;
    prepared.push_back(DriverRun(self, document.path, folder / "prepared", &pages, "--prepared"));
    ready.push_back(DriverRun(self, document.path, folder / "ready", &pages, "--ready"));
    pdf.push_back(PdfRun(self, document.path, folder / "pdf"));
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  row.driver = Summary(driver);
  row.prepared = Summary(prepared);
  row.ready = Summary(ready);
  row.pdf = Summary(pdf);
  row.baseline = Summary(base);
  row.baselinePrepared = Summary(basePrepared);
  row.baselineReady = Summary(baseReady);
  return row;
}

double Ratio(double a, double b) { return a > 0 && b > 0 ? a / b : -1; }

// The slope of seconds over pages (least squares) of the rows of one kind,
// in milliseconds a page; -1 with fewer than two sizes.
double PerPageMs(const std::vector<Row>& rows, const std::string& kind, Figures Row::*which) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const Row& r : rows) {
    const double y = (r.*which).seconds;
    if (r.kind != kind || y < 0 || r.pages <= 0) continue;
    n += 1;
    sx += r.pages;
    sy += y;
    sxx += double(r.pages) * r.pages;
    sxy += r.pages * y;
  }
  const double d = n * sxx - sx * sx;
  if (n < 2 || d <= 0) return -1;
  return (n * sxy - sx * sy) / d * 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--one") return ConvertOnce(argv[2], argv[3], Start::kCold);
  if (argc == 4 && std::string(argv[1]) == "--prepared") return ConvertOnce(argv[2], argv[3], Start::kPrepared);
  if (argc == 4 && std::string(argv[1]) == "--ready") return ConvertOnce(argv[2], argv[3], Start::kReady);
  if (argc == 4 && std::string(argv[1]) == "--pdf") return PdfOnce(argv[2], argv[3]);

  const fs::path work = fs::temp_directory_path() / ("leafwright-driver-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  std::vector<Document> documents;
  for (int i = 1; i < argc; ++i) documents.push_back({argv[i], ""});
  if (documents.empty()) {
    const char* corpus = std::getenv("LW_CORPUS");
    const fs::path root = corpus && *corpus ? corpus : LW_CORPUS_DIR;
    for (const fs::path& p : {root / "docx" / "sct-first-page-hdrftr.docx", root / "word" / "mixed.docx"})
      if (fs::exists(p)) documents.push_back({p, ""});
    for (const int pages : {32, 128, 512}) documents.push_back({OneLineDocument(work, pages), "one line"});
    for (const int pages : {32, 128}) documents.push_back({FullTextDocument(work, pages), "full text"});
    for (const int pages : {32, 128}) documents.push_back({DenseDocument(work, pages), "dense"});
    for (const int pages : {32, 128}) documents.push_back({PictureDocument(work, pages), "picture"});
    // LW_BENCH_KIND keeps the generated documents of one kind only.
    if (const char* kind = std::getenv("LW_BENCH_KIND"); kind && *kind)
      std::erase_if(documents, [kind](const Document& d) { return d.kind != kind; });
  }

  int runs = 3;
  if (const char* text = std::getenv("LW_BENCH_RUNS")) runs = std::clamp(std::atoi(text), 1, 50);
  const char* baseline = std::getenv("LW_BENCH_BASELINE");
  if (baseline && !*baseline) baseline = nullptr;
  const std::string self = fs::absolute(argv[0]).string();

  std::printf("driver: Leafwright's conversion from a cold start; bg: after the background start, from Convert;\n"
              "ready: the same with Convert once the background layout is done (the converter's own part);\n"
              "pdf: soffice --convert-to pdf, initialised profile\n");
  std::printf("median of %d runs%s; peaks in MiB (conv.: the converter, office: the office)\n", runs,
              std::getenv("LW_BENCH_NO_THUMBNAILS") ? ", no thumbnails" : "");
  if (baseline) std::printf("base: %s\n", baseline);
  std::printf("%-26s %5s %8s %8s %8s %8s %6s %6s %7s %7s", "document", "pages", "driver s", "bg s", "ready s",
              "pdf s", "ratio", "bg r.", "conv.", "office");
  if (baseline) std::printf(" %8s %8s %8s %7s", "base s", "b.bg s", "b.rdy s", "b.conv.");
  std::printf("\n");
  std::vector<Row> rows;
  int index = 0;
  for (const Document& document : documents) {
    const Row row = Measure(self, baseline, document, work / std::to_string(index++), runs);
    std::printf("%-26s %5d %8.2f %8.2f %8.2f %8.2f %6.2f %6.2f %7.1f %7.1f", row.name.c_str(), row.pages,
                row.driver.seconds, row.prepared.seconds, row.ready.seconds, row.pdf.seconds,
                Ratio(row.driver.seconds, row.pdf.seconds), Ratio(row.prepared.seconds, row.pdf.seconds),
                std::max({row.driver.peakKiB, row.prepared.peakKiB, row.ready.peakKiB}) / 1024.0,
                std::max({row.driver.officeKiB, row.prepared.officeKiB, row.ready.officeKiB, row.pdf.officeKiB}) /
                    1024.0);
    if (baseline)
      std::printf(" %8.2f %8.2f %8.2f %7.1f", row.baseline.seconds, row.baselinePrepared.seconds,
                  row.baselineReady.seconds,
                  std::max({row.baseline.peakKiB, row.baselinePrepared.peakKiB, row.baselineReady.peakKiB}) / 1024.0);
    std::printf("\n");
    std::fflush(stdout);
    rows.push_back(row);
  }
  std::printf("\none more page, ms (least squares over the sizes of a kind)\n");
  std::printf("%-12s %8s %8s %8s %8s", "kind", "driver", "bg", "ready", "pdf");
  if (baseline) std::printf(" %8s %8s %8s", "base", "base bg", "base rdy");
  std::printf("\n");
  for (const char* kind : {"one line", "full text", "dense", "picture"}) {
    const double d = PerPageMs(rows, kind, &Row::driver);
    if (d < 0) continue;
    std::printf("%-12s %8.1f %8.1f %8.1f %8.1f", kind, d, PerPageMs(rows, kind, &Row::prepared),
                PerPageMs(rows, kind, &Row::ready), PerPageMs(rows, kind, &Row::pdf));
    if (baseline)
      std::printf(" %8.1f %8.1f %8.1f", PerPageMs(rows, kind, &Row::baseline),
                  PerPageMs(rows, kind, &Row::baselinePrepared), PerPageMs(rows, kind, &Row::baselineReady));
    std::printf("\n");
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
