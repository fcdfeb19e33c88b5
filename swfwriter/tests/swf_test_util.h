// Helpers for the tag library tests: a diagnostics recorder, a writer that
// collects bytes in memory, and saving a movie into the test output folder
// (and reading it back).
#ifndef LEAFWRIGHT_SWFWRITER_TESTS_SWF_TEST_UTIL_H
#define LEAFWRIGHT_SWFWRITER_TESTS_SWF_TEST_UTIL_H

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "swfwriter/tags/swf.h"
#include "testsupport/swf_reader.h"

namespace swf_test {

// Records every diagnostic while it lives.
class DiagRecorder {
 public:
  DiagRecorder() { old_ = swf_SetDiagSink(&DiagRecorder::sink, this, &old_context_); }
  ~DiagRecorder() { swf_SetDiagSink(old_, old_context_, nullptr); }
  DiagRecorder(const DiagRecorder &) = delete;
  DiagRecorder &operator=(const DiagRecorder &) = delete;

  std::string text() const {
    std::string s;
    for (const auto &m : messages) s += m;
    return s;
  }
  void clear() { messages.clear(); }

  std::vector<std::string> messages;
  std::vector<int> kinds;

 private:
  static void sink(int kind, const char *message, void *context) {
    auto *self = static_cast<DiagRecorder *>(context);
    self->messages.push_back(message);
    self->kinds.push_back(kind);
  }
  swf_diag_sink old_ = nullptr;
  void *old_context_ = nullptr;
};

// A WRITER that appends to a vector and accepts at most `limit` bytes in
// total (then short writes).
struct MemoryWriter {
  WRITER writer{};
  std::vector<uint8_t> bytes;
  size_t limit = (size_t)-1;

  MemoryWriter() {
    writer.write = &MemoryWriter::write;
    writer.finish = &MemoryWriter::finish;
    writer.internal = this;
    writer.type = 99;
  }

 private:
  static int write(WRITER *w, const void *data, int count) {
    auto *self = static_cast<MemoryWriter *>(w->internal);
    size_t room = self->limit > self->bytes.size() ? self->limit - self->bytes.size() : 0;
    size_t n = (size_t)count < room ? (size_t)count : room;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    self->bytes.insert(self->bytes.end(), p, p + n);
    w->pos += (uint32_t)n;
    return (int)n;
  }
  static void finish(WRITER *) {}
};

// The body bytes of a tag.
inline std::vector<uint8_t> Body(const TAG *tag) {
  return tag->len ? std::vector<uint8_t>(tag->data, tag->data + tag->len) : std::vector<uint8_t>();
}

// Saves the movie as <test output>/<folder>/<name> and returns the path.
inline std::string SaveMovie(SWF *swf, const std::string &folder, const std::string &name, int *result = nullptr) {
  std::string path = (lwtest::TestOutputDir(folder) / name).string();
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  int ret = fd >= 0 ? SaveSWF(fd, swf) : -1;
  if (fd >= 0) close(fd);
  if (result) *result = ret;
  return path;
}

// Saves the movie as SaveMovie does and reads the file back into `movie`.
inline ::testing::AssertionResult SaveAndReadMovie(SWF *swf, const std::string &folder, const std::string &name,
                                                   lwtest::SwfMovie *movie) {
  int ret;
  std::string path = SaveMovie(swf, folder, name, &ret);
  if (ret <= 0) return ::testing::AssertionFailure() << "SaveSWF returned " << ret << " for " << path;
  std::string error;
  if (!lwtest::ReadSwfFile(path, movie, &error)) return ::testing::AssertionFailure() << path << ": " << error;
  return ::testing::AssertionSuccess();
}

// A movie record with the usual page settings and no tags.
inline SWF NewMovie(U8 version = 6) {
  SWF swf{};
  swf.version = version;
  swf.movieSize = {0, 0, 11000, 8000};
  swf.frameRate = 0x1800;
  return swf;
}

}  // namespace swf_test

#endif
