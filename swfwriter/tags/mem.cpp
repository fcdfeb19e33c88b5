// Memory functions and the diagnostic sink of the SWF writer.
#include "swfwriter/tags/mem.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void out_of_memory(size_t size) {
  // Written directly: the sink may allocate, and this path must not.
  fprintf(stderr, "FATAL: Out of memory (while trying to claim %d bytes)\n", (int)size);
  exit(1);
}

void default_sink(int kind, const char *message, void *) {
  // Without an installed sink, only print messages reach stderr; log messages are dropped.
  if (kind == SWF_DIAG_PRINT) fputs(message, stderr);
}

swf_diag_sink g_sink = nullptr;
void *g_sink_context = nullptr;

// The text handed to the sink lives in this call's own buffers, so a sink that keeps it must copy
// it.
void emit(int kind, const char *format, va_list args) {
  char small[512];
  va_list copy;
  // Formatting uses up a va_list, so the first pass takes a copy and leaves args for a second.
  va_copy(copy, args);
  int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return;
  std::string big;
  const char *text = small;
  // n leaves out the terminating zero: 511 characters still fit, while 512 need a second pass into
  // 513 bytes.
  if ((size_t)n >= sizeof small) {
    big.resize((size_t)n + 1);
    vsnprintf(big.data(), big.size(), format, args);
    text = big.c_str();
  }
  if (g_sink)
    g_sink(kind, text, g_sink_context);
  else
    default_sink(kind, text, nullptr);
}

}  // namespace

void *mem_alloc(size_t size) {
  // Null means only a size of zero, since a failed allocation ends the process.
  if (size == 0) return nullptr;
  void *p = malloc(size);
  if (!p) out_of_memory(size);
  return p;
}

void *mem_calloc(size_t size) {
  if (size == 0) return nullptr;
  void *p = calloc(1, size);
  if (!p) out_of_memory(size);
  return p;
}

void *mem_realloc(void *ptr, size_t size) {
  // Handled here because realloc's own result for size zero varies between platforms.
  if (size == 0) {
    free(ptr);
    return nullptr;
  }
  void *p = realloc(ptr, size);
  if (!p) out_of_memory(size);
  return p;
}

void mem_free(void *ptr) { free(ptr); }

swf_diag_sink swf_SetDiagSink(swf_diag_sink sink, void *context, void **old_context) {
  swf_diag_sink old = g_sink;
  // Read before it is overwritten, so the caller can later restore the old sink together with its
  // context.
  if (old_context) *old_context = g_sink_context;
  g_sink = sink;
  g_sink_context = sink ? context : nullptr;
  return old;
}

void swf_Print(const char *format, ...) {
  va_list args;
  va_start(args, format);
  emit(SWF_DIAG_PRINT, format, args);
  va_end(args);
}

void LogMessage(const char *format, ...) {
  va_list args;
  va_start(args, format);
  emit(SWF_DIAG_LOG, format, args);
  va_end(args);
}

int GetLogLevel(void) { return 1; }
