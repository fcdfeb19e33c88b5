// Byte writers: file descriptor, counting, and zlib deflate.
#include "swfwriter/tags/bitio.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "swfwriter/tags/mem.h"

namespace {

// Ends a writer: zeroes the record but keeps its error flag.
void end_writer(WRITER *writer) {
  // The flag has to be saved before the memset. The callbacks and `internal` are cleared as well,
  // so the record needs a new init before it can write again.
  int error = writer->error;
  memset(writer, 0, sizeof *writer);
  writer->error = error;
}

// ---------------------------------------------------------------- file

struct file_state {
  int fd;
  uint8_t close_on_finish;
};

// Returns the bytes written, which is less than count after a failure partway, -1 if the failure
// came before the first byte, and 0 when there was nothing to do.
int file_write(WRITER *writer, const void *data, int count) {
  file_state *state = (file_state *)writer->internal;
  if (!state || count <= 0) return 0;
  const char *p = (const char *)data;
  int done = 0;
  while (done < count) {
    ssize_t n = ::write(state->fd, p + done, (size_t)(count - done));
    // An interrupted write has transferred nothing, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += (int)n;
  }
  // Only the bytes that really reached the descriptor count.
  writer->pos += (uint32_t)done;
  if (done < count) {
    writer->error = 1;
    return done > 0 ? done : -1;
  }
  return done;
}

void file_finish(WRITER *writer) {
  file_state *state = (file_state *)writer->internal;
  if (state && state->close_on_finish) close(state->fd);
  mem_free(state);
  end_writer(writer);
}

// ---------------------------------------------------------------- null

int null_write(WRITER *writer, const void *, int count) {
  if (count <= 0) return 0;
  writer->pos += (uint32_t)count;
  return count;
}

void null_flush(WRITER *) {}

void null_finish(WRITER *writer) { end_writer(writer); }

// ---------------------------------------------------------------- deflate

constexpr int kDeflateBuffer = 16384;

// zlib writes into `buffer` through zs.next_out, and deflate_pass_on empties it into `output`. As
// next_out points into the record itself, the record must not be moved or copied.
struct deflate_state {
  z_stream zs;
  WRITER *output;
  int failed;  // the output writer took fewer bytes than given
  unsigned char buffer[kDeflateBuffer];
};

[[noreturn]] void deflate_fatal(deflate_state *state, const char *label, int code) {
  const char *msg = state && state->zs.msg ? state->zs.msg : "unknown";
  // Printing may change errno, so it is saved before the first message.
  int saved = errno;
  swf_Print("%s: zlib error (%d): last zlib error: %s\n", label, code, msg);
  swf_Print("errno: %s\n", strerror(saved));
  exit(1);
}

// Passes the buffered compressed bytes on and resets the buffer.
void deflate_pass_on(WRITER *writer, deflate_state *state) {
  int n = kDeflateBuffer - (int)state->zs.avail_out;
  // After a failure the bytes are dropped but the buffer is still reset below, so zlib keeps
  // getting room and deflate_finish can reach the end of the stream.
  if (n > 0 && !state->failed) {
    int written = state->output->write(state->output, state->buffer, n);
    if (written != n) {
      state->failed = 1;
      writer->error = 1;
      // A short write counts for what was taken: with n = 100 and 60 written, pos grows by 60.
      if (written > 0) writer->pos += (uint32_t)written;
    } else {
      writer->pos += (uint32_t)n;
    }
  }
  state->zs.next_out = state->buffer;
  state->zs.avail_out = kDeflateBuffer;
}

deflate_state *deflate_checked(WRITER *writer) {
  if (writer->type != WRITER_TYPE_DEFLATE) {
    swf_Print("Wrong writer ID (writer not initialized?)\n");
    return nullptr;
  }
  if (!writer->internal) {
    swf_Print("zlib not initialized!\n");
    return nullptr;
  }
  return (deflate_state *)writer->internal;
}

// Returns the uncompressed bytes taken in, while `pos` grows by compressed bytes. zlib may hold
// input back, so pos can stay unchanged until a flush or finish.
int deflate_write(WRITER *writer, const void *data, int count) {
  deflate_state *state = deflate_checked(writer);
  if (!state || count <= 0) return 0;
  if (state->failed) return 0;
  state->zs.next_in = (Bytef *)data;
  state->zs.avail_in = (uInt)count;
  while (state->zs.avail_in > 0) {
    int ret = deflate(&state->zs, Z_NO_FLUSH);
    // Z_BUF_ERROR just means that no progress was possible, so it does not end the program.
    if (ret != Z_OK && ret != Z_BUF_ERROR) deflate_fatal(state, "bitio:deflate_deflate", ret);
    if (state->zs.avail_out != kDeflateBuffer) deflate_pass_on(writer, state);
  }
  return state->failed ? 0 : count;
}

void deflate_flush(WRITER *writer) {
  deflate_state *state = deflate_checked(writer);
  if (!state) return;
  state->zs.next_in = nullptr;
  state->zs.avail_in = 0;
  do {
    int ret = deflate(&state->zs, Z_SYNC_FLUSH);
    if (ret != Z_OK && ret != Z_BUF_ERROR) deflate_fatal(state, "bitio:deflate_flush", ret);
    // A full buffer can mean that zlib holds more output, so the flush is repeated. This must be
    // read before deflate_pass_on resets avail_out.
    bool full = state->zs.avail_out == 0;
    deflate_pass_on(writer, state);
    if (!full) break;
  } while (true);
}

// end_writer clears the type, so a second call stops at the type check.
void deflate_finish(WRITER *writer) {
  if (writer->type != WRITER_TYPE_DEFLATE) {
    swf_Print("Wrong writer ID (writer not initialized?)\n");
    return;
  }
  deflate_state *state = (deflate_state *)writer->internal;
  if (!state) return;
  state->zs.next_in = nullptr;
  state->zs.avail_in = 0;
  while (true) {
    int ret = deflate(&state->zs, Z_FINISH);
    if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
      deflate_fatal(state, "bitio:deflate_finish", ret);
    deflate_pass_on(writer, state);
    // Any other accepted result means that output is still pending, and the emptied buffer gives
    // it room.
    if (ret == Z_STREAM_END) break;
  }
  int ret = deflateEnd(&state->zs);
  if (ret != Z_OK) deflate_fatal(state, "bitio:deflate_end", ret);
  mem_free(state);
  end_writer(writer);
}

}  // namespace

void filewriter_init(WRITER *writer, int fd) {
  memset(writer, 0, sizeof *writer);
  file_state *state = (file_state *)mem_calloc(sizeof(file_state));
  state->fd = fd;
  state->close_on_finish = 0;
  writer->write = file_write;
  writer->flush = nullptr;
  writer->finish = file_finish;
  writer->internal = state;
  writer->type = WRITER_TYPE_FILE;
}

void nullwriter_init(WRITER *writer) {
  memset(writer, 0, sizeof *writer);
  writer->write = null_write;
  writer->flush = null_flush;
  writer->finish = null_finish;
  writer->type = WRITER_TYPE_NULL;
}

void deflate_init(WRITER *writer, WRITER *output) {
  memset(writer, 0, sizeof *writer);
  deflate_state *state = (deflate_state *)mem_calloc(sizeof(deflate_state));
  // The pointer is borrowed: `output` must stay usable until this writer is finished, because
  // finishing still writes to it.
  state->output = output;
  // The zeroed record leaves zlib's allocator fields null, which selects its default allocator.
  int ret = deflateInit(&state->zs, 9);
  if (ret != Z_OK) deflate_fatal(state, "bitio:deflate_init", ret);
  state->zs.next_out = state->buffer;
  state->zs.avail_out = kDeflateBuffer;
  writer->write = deflate_write;
  writer->flush = deflate_flush;
  writer->finish = deflate_finish;
  writer->internal = state;
  writer->type = WRITER_TYPE_DEFLATE;
}
