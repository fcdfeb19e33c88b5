// Test doubles of the sibling libraries: each call appends one line to the
// file named by LW_SIBLING_LOG. DoPackage also writes the archive and the
// executable it was given, so a test sees what the caller deletes. Built
// once with the entries (LW_SIBLING_ENTRIES) and once without.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifdef LW_SIBLING_ENTRIES
#include "siblings/sibling_api.h"
#endif

#ifdef LW_SIBLING_ENTRIES
namespace {

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

void Log(const char* format, ...) {
  const char* path = std::getenv("LW_SIBLING_LOG");
  if (!path) return;
  FILE* file = std::fopen(path, "a");
  if (!file) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  std::fputc('\n', file);
  std::fclose(file);
}

void Touch(const char* path, const char* text) {
  if (FILE* file = std::fopen(path, "w")) {
    std::fputs(text, file);
    std::fclose(file);
  }
}

}  // namespace

int setPoweredbyString(const char* text) {
  Log("setPoweredbyString|%s", text);
  return 0;
}

int work(const char* path, int width, int height, uint32_t background) {
  Log("work|%s|%d|%d|%u", path, width, height, background);
  return 7;
}

int work2(const char* path, int width, int height, uint32_t background) {
  Log("work2|%s|%d|%d|%u", path, width, height, background);
  return 8;
}

int DoPackage(const char* folder, const char* zip, const char* exe) {
  Log("DoPackage|%s|%s|%s", folder, zip, exe);
  Touch(zip, "zip");
  Touch(exe, "exe");
  return 0;
}
#else
extern "C" __attribute__((visibility("default"))) int unrelated() { return 0; }
#endif
