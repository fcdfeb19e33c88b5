// A Word document through the LibreOffice backend (office start, layout,
// every page's pictures, quit) beside LibreOffice's own conversion of the
// same document to PDF, in one run. Each run has a fresh profile, as the
// backend's office has. Argument: the document (default: a six-page corpus
// document with first-page headers and footers).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/run_program.h"
#include "platform/word/libreoffice_backend.h"

namespace {

namespace fs = std::filesystem;

std::string g_document = std::string(LW_CORPUS_DIR) + "/docx/sct-first-page-hdrftr.docx";

void LibreOfficeBackend(benchmark::State& state) {
  lw::word::OfficeTools tools;
  if (!lw::word::FindOfficeTools(&tools)) {
    state.SkipWithError("LibreOffice or python3-uno not installed");
    return;
  }
  size_t pages = 0;
  for (auto _ : state) {
    lw::word::LibreOfficeBackend backend(tools);
    lw::word::PageModel model;
    std::string error;
    if (!backend.Open(g_document, &model, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    pages = model.pages.size();
    backend.Close();
  }
  state.counters["pages"] = static_cast<double>(pages);
}

void ConvertToPdf(benchmark::State& state) {
  const fs::path work = fs::temp_directory_path() / ("office-bench-" + std::to_string(getpid()));
  int run = 0;
  for (auto _ : state) {
    const fs::path profile = work / ("profile" + std::to_string(++run));
    fs::create_directories(profile / "user");
    std::ofstream(profile / "user" / "registrymodifications.xcu")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
           "oor:op=\"fuse\"><value>99.9</value></prop></item>\n"
           "</oor:items>\n";
    const lw::RunResult r = lw::run_program(
        {{"soffice", "-env:UserInstallation=file://" + profile.string(), "--headless", "--convert-to", "pdf",
          "--outdir", (work / "pdf").string(), g_document},
         (work / "soffice.log").string(),
         ""},
        std::chrono::seconds(300));
    if (!r.ok()) {
      state.SkipWithError("soffice --convert-to pdf failed");
      break;
    }
  }
  std::error_code ec;
  fs::remove_all(work, ec);
}

BENCHMARK(LibreOfficeBackend)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ConvertToPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 1) g_document = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
