// Byte writers: where WriteTag and WriteSWF send their bytes.
//
// A WRITER passes bytes on to a file descriptor (type 1), compresses them with
// zlib deflate into another writer (type 3), or only counts them (type 5).
// `pos` counts the bytes the writer has passed on. `error` becomes non-zero
// once a write to the writer's destination failed or was short; `finish`
// zeroes the record but keeps that flag, so a caller can still ask after the
// end whether everything reached its destination.
#ifndef LEAFWRIGHT_SWFWRITER_TAGS_BITIO_H
#define LEAFWRIGHT_SWFWRITER_TAGS_BITIO_H

#include <cstdint>

struct WRITER;
typedef struct WRITER WRITER;

struct WRITER {
  int (*write)(WRITER *writer, const void *data, int count);  // count accepted
  void (*flush)(WRITER *writer);                               // may be null
  void (*finish)(WRITER *writer);
  void *internal;
  uint32_t type;
  uint32_t pos;
  int error;
};

enum { WRITER_TYPE_FILE = 1, WRITER_TYPE_DEFLATE = 3, WRITER_TYPE_NULL = 5 };

// A writer on an open descriptor; finish leaves the descriptor open.
void filewriter_init(WRITER *writer, int fd);
// A writer that only counts.
void nullwriter_init(WRITER *writer);
// A zlib (level 9) writer whose compressed output goes to `output`; finish
// ends the stream but does not finish `output`.
void deflate_init(WRITER *writer, WRITER *output);

#endif
