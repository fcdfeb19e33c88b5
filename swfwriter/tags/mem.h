// Memory functions and diagnostics of the SWF writer.
//
// Every allocation of the SWF writer goes through mem_alloc and friends. They
// never hand back null for a non-zero size: when the system allocator fails
// they print "FATAL: Out of memory (while trying to claim %d bytes)\n" to the
// standard error stream and end the process with exit status 1. They are thin
// wrappers over malloc/realloc/free, so a malloc'd block may be released with
// mem_free and the other way round.
//
// Diagnostics: the writer's plain messages (swf_Print) and the levelled log
// messages (LogMessage, texts that begin with "<error>", "<warning>", ...)
// both go through one sink. The default sink writes plain messages to the
// standard error stream and discards log messages. Tests install their own
// sink to see the exact texts.
#ifndef LEAFWRIGHT_SWFWRITER_TAGS_MEM_H
#define LEAFWRIGHT_SWFWRITER_TAGS_MEM_H

#include <cstddef>

void *mem_alloc(size_t size);
void *mem_calloc(size_t size);
void *mem_realloc(void *ptr, size_t size);
void mem_free(void *ptr);

// Kind of a diagnostic handed to the sink.
enum swf_diag_kind {
  SWF_DIAG_PRINT = 0,  // a plain message (standard error by default)
  SWF_DIAG_LOG = 1     // a LogMessage message (discarded by default)
};

// The sink receives every formatted diagnostic, whole, as one string.
typedef void (*swf_diag_sink)(int kind, const char *message, void *context);

// Installs a sink; a null sink restores the default one. Returns the previous
// sink (null for the default) and stores its context in *old_context when
// that is given.
swf_diag_sink swf_SetDiagSink(swf_diag_sink sink, void *context, void **old_context);

// A plain diagnostic (printf-style).
void swf_Print(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A levelled log message (printf-style); the default sink discards it.
void LogMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The library's verbosity: always 1.
int GetLogLevel(void);

#endif
