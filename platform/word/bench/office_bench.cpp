// A Word document through the LibreOffice backend (office start, layout,
// every page's pictures, quit) beside LibreOffice's own conversion of the
// same document to PDF, in one run, and their ratios:
// - as a user runs it: a home folder of its own, no profile prepared, so the
//   office's start-up checks run as they do on every start with a default
//   profile;
// - with a fresh profile that skips the first-start dialogs
//   (ooSetupLastVersion only);
// - with a fresh profile prepared as the backend prepares its own (also the
//   office's build id, so the office does not start itself a second time).
// After the backend's runs, the page reader alone over the PDF the office
// wrote: per page, the interpretation of its content and the recording of
// its pictures.
// Argument: the document (default: a six-page corpus document with
// first-page headers and footers), or "--generated N" for a document of N
// pages of plain text made here.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/core/run_program.h"
#include "platform/word/libreoffice_backend.h"
#include "platform/pdfpage/page_zones.h"
#include "platform/pdfpage/pdf_content.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string g_document = std::string(LW_CORPUS_DIR) + "/docx/sct-first-page-hdrftr.docx";
// Milliseconds of every iteration, by benchmark.
std::map<std::string, std::vector<double>> g_times;

double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The page reader over the office's PDF on its own.
void ReadPdfAgain(const std::string& pdf, const lw::word::PageModel& model) {
  auto start = Clock::now();
  lw::pdf::PdfPageReader reader;
  std::string error;
  if (!reader.Open(pdf, &error)) return;
  g_times["open"].push_back(Since(start));
  double interpret = 0, record = 0;
  for (size_t i = 0; i < model.pages.size() && int(i) < reader.PageCount(); ++i) {
    lw::pdf::PageContent content;
    start = Clock::now();
    reader.ReadPage(int(i), &content);
    interpret += Since(start);
    const lw::word::PageSetup& s = model.pages[i].setup;
    const lw::pdf::PageFrame frame{s.width, s.height, s.top, s.bottom, s.left, s.right, s.header_distance,
                                   s.footer_distance};
    lw::pdf::PageZones zones;
    start = Clock::now();
    lw::pdf::MakePageZones(content, frame, lw::pdf::PageZoneInfo(), &zones);
    record += Since(start);
  }
  const double n = static_cast<double>(std::max<size_t>(1, model.pages.size()));
  g_times["interpret"].push_back(interpret / n);
  g_times["record"].push_back(record / n);
}

// A document of plain text, `pages` pages of it (about seven paragraphs of
// six lines a page in the office's default page and face), as a flat ODF
// text.
std::string GeneratedDocument(int pages) {
  const fs::path path = fs::temp_directory_path() / ("office-bench-" + std::to_string(getpid()) + ".fodt");
  std::ofstream out(path);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
         "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>\n";
  const std::string sentence = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
                               "incididunt ut labore et dolore magna aliqua. ";
  for (int p = 0; p < (pages * 22 + 2) / 3; ++p) {
    out << "<text:p>" << p + 1 << ". ";
    for (int k = 0; k < 5; ++k) out << sentence;
    out << "</text:p>\n";
  }
  out << "</office:text></office:body></office:document>\n";
  return path.string();
}

void Backend(benchmark::State& state) {
  lw::office::OfficeTools tools;
  if (!lw::office::FindOfficeTools(&tools)) {
    state.SkipWithError("LibreOffice or its python script provider not installed");
    return;
  }
  size_t pages = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    lw::word::LibreOfficeBackend backend(tools);
    lw::word::PageModel model;
    std::string error;
    if (!backend.Open(g_document, &model, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    pages = model.pages.size();
    g_times["backend"].push_back(Since(start));
    state.PauseTiming();
    ReadPdfAgain(backend.work_folder() + "/document.pdf", model);
    state.ResumeTiming();
    backend.Close();
  }
  state.counters["pages"] = static_cast<double>(pages);
}

enum class Profile { kUsers, kSeeded, kSeededWithBuildId };

void ConvertToPdf(benchmark::State& state, Profile kind, const char* name) {
  lw::office::OfficeTools tools;
  if (!lw::office::FindOfficeTools(&tools)) {
    state.SkipWithError("LibreOffice or its python script provider not installed");
    return;
  }
  const fs::path work = fs::temp_directory_path() / ("office-bench-" + std::to_string(getpid()));
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path home = work / ("home" + std::to_string(++run));
    const fs::path profile = work / ("profile" + std::to_string(run));
    std::vector<std::string> argv;
    if (kind == Profile::kUsers) {
      fs::create_directories(home);
      argv = {"/usr/bin/env", "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
              tools.soffice};
    } else {
      fs::create_directories(profile / "user" / "extensions");
      std::ofstream(profile / "user" / "registrymodifications.xcu")
          << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
             "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
             "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
             "oor:op=\"fuse\"><value>99.9</value></prop></item>\n"
             "</oor:items>\n";
      if (kind == Profile::kSeededWithBuildId) std::ofstream(profile / "user" / "extensions" / "buildid") << tools.build_id;
      argv = {tools.soffice, "-env:UserInstallation=file://" + profile.string()};
    }
    for (const char* a : {"--headless", "--convert-to", "pdf", "--outdir"}) argv.push_back(a);
    argv.push_back((work / "pdf").string());
    argv.push_back(g_document);
    state.ResumeTiming();
    const auto start = Clock::now();
    const lw::RunResult r = lw::run_program({argv, (work / "soffice.log").string(), ""}, std::chrono::seconds(300));
    g_times[name].push_back(Since(start));
    if (!r.ok()) {
      state.SkipWithError("soffice --convert-to pdf failed");
      break;
    }
  }
  std::error_code ec;
  fs::remove_all(work, ec);
}

void ConvertToPdfUsersProfile(benchmark::State& state) { ConvertToPdf(state, Profile::kUsers, "users"); }
void ConvertToPdfSeededProfile(benchmark::State& state) { ConvertToPdf(state, Profile::kSeeded, "seeded"); }
void ConvertToPdfSeededProfileWithBuildId(benchmark::State& state) {
  ConvertToPdf(state, Profile::kSeededWithBuildId, "seeded+buildid");
}

BENCHMARK(Backend)->Name("LibreOfficeBackend")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ConvertToPdfUsersProfile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ConvertToPdfSeededProfile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ConvertToPdfSeededProfileWithBuildId)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / v.size();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string generated;
  if (argc > 2 && std::string(argv[1]) == "--generated") {
    generated = GeneratedDocument(std::max(1, std::atoi(argv[2])));
    g_document = generated;
  } else if (argc > 1) {
    g_document = argv[1];
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!generated.empty()) fs::remove(generated);
  const double backend = Mean(g_times["backend"]);
  if (!g_times["interpret"].empty())
    std::printf("page reader: open %.1f ms, per page %.2f ms interpreting and %.2f ms recording the pictures\n",
                Mean(g_times["open"]), Mean(g_times["interpret"]), Mean(g_times["record"]));
  for (const char* name : {"users", "seeded", "seeded+buildid"}) {
    const double convert = Mean(g_times[name]);
    if (backend > 0 && convert > 0)
      std::printf("backend %.0f ms / convert-to pdf (%s profile) %.0f ms = %.2f\n", backend, name, convert,
                  backend / convert);
  }
  return 0;
}
