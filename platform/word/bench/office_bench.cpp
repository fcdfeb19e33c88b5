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
// Argument: the document (default: a six-page corpus document with
// first-page headers and footers).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/core/run_program.h"
#include "platform/word/libreoffice_backend.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string g_document = std::string(LW_CORPUS_DIR) + "/docx/sct-first-page-hdrftr.docx";
// Milliseconds of every iteration, by benchmark.
std::map<std::string, std::vector<double>> g_times;

double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Backend(benchmark::State& state) {
  lw::word::OfficeTools tools;
  if (!lw::word::FindOfficeTools(&tools)) {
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
    backend.Close();
    g_times["backend"].push_back(Since(start));
  }
  state.counters["pages"] = static_cast<double>(pages);
}

enum class Profile { kUsers, kSeeded, kSeededWithBuildId };

void ConvertToPdf(benchmark::State& state, Profile kind, const char* name) {
  lw::word::OfficeTools tools;
  if (!lw::word::FindOfficeTools(&tools)) {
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
  if (argc > 1) g_document = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double backend = Mean(g_times["backend"]);
  for (const char* name : {"users", "seeded", "seeded+buildid"}) {
    const double convert = Mean(g_times[name]);
    if (backend > 0 && convert > 0)
      std::printf("backend %.0f ms / convert-to pdf (%s profile) %.0f ms = %.2f\n", backend, name, convert,
                  backend / convert);
  }
  return 0;
}
