// The tag list, tag headers, frame counting, FileAttributes and writing whole
// movies through the file, null and deflate writers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "swfwriter/tags/swf.h"
#include "swfwriter/tests/swf_test_util.h"
#include "testsupport/swf_reader.h"

using swf_test::Body;
using swf_test::DiagRecorder;
using swf_test::MemoryWriter;
using swf_test::NewMovie;

namespace {

const char *kFolder = "swf_file_test";

// Appends a tag with `len` body bytes (0, 1, 2, ...) behind `after`.
TAG *AddTag(SWF *swf, TAG *after, U16 id, int len) {
  TAG *t = InsertTag(after, id);
  for (int i = 0; i < len; i++) SetU8(t, (U8)i);
  if (!swf->firstTag) swf->firstTag = t;
  return t;
}

// A movie from a list of tag ids, each with the given body length.
struct Movie {
  SWF swf;
  explicit Movie(U8 version = 6) : swf(NewMovie(version)) {}
  ~Movie() { FreeTags(&swf); }
  TAG *last = nullptr;
  TAG *add(U16 id, int len = 0) { return last = AddTag(&swf, last, id, len); }
};

std::vector<uint8_t> WriteToMemory(SWF *swf, int *ret = nullptr) {
  MemoryWriter w;
  int r = WriteSWF(&w.writer, swf);
  if (ret) *ret = r;
  return w.bytes;
}

lwtest::SwfMovie Parse(const std::vector<uint8_t> &bytes) {
  lwtest::SwfMovie movie;
  std::string error;
  EXPECT_TRUE(lwtest::ReadSwf(bytes, &movie, &error)) << error;
  return movie;
}

}  // namespace

TEST(TagList, InsertDeleteAndCopy) {
  Movie m;
  TAG *a = m.add(ST_SETBACKGROUNDCOLOR, 3);
  TAG *c = m.add(ST_END);
  TAG *b = InsertTag(a, ST_SHOWFRAME);  // between a and c
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->prev, a);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(c->prev, b);
  EXPECT_EQ(GetTagID(GetNextTag(a)), ST_SHOWFRAME);

  SWF *copy = CopySWF(&m.swf);
  ASSERT_NE(copy->firstTag, nullptr);
  EXPECT_NE(copy->firstTag, m.swf.firstTag);
  EXPECT_EQ(copy->firstTag->prev, nullptr);
  EXPECT_EQ(Body(copy->firstTag), Body(a));
  copy->firstTag->data[0] = 99;  // a deep copy
  EXPECT_EQ(a->data[0], 0);
  int n = 0;
  for (TAG *t = copy->firstTag; t; t = t->next, n++)
    if (t->next) {
      EXPECT_EQ(t->next->prev, t);
    }
  EXPECT_EQ(n, 3);
  FreeTags(copy);
  EXPECT_EQ(copy->firstTag, nullptr);
  mem_free(copy);

  // Deleting the first tag moves the movie's first tag on.
  EXPECT_EQ(DeleteTag(&m.swf, a), b);
  EXPECT_EQ(m.swf.firstTag, b);
  EXPECT_EQ(b->prev, nullptr);
  EXPECT_EQ(DeleteTag(&m.swf, nullptr), nullptr);
  InsertTagCopy(nullptr, nullptr);
}

TEST(TagHeader, ShortAndLongHeaders) {
  struct Case {
    U16 id;
    int len;
    int header;
  };
  const Case cases[] = {{ST_DEFINESHAPE, 0, 2},         {ST_DEFINESHAPE, 62, 2},       {ST_DEFINESHAPE, 63, 6},
                        {ST_DEFINESHAPE, 70000, 6},     {ST_DEFINEBITSJPEG2, 10, 6},   {ST_DEFINEBITS, 0, 6},
                        {ST_DEFINEBITSJPEG3, 1, 6},     {ST_DEFINEBITSLOSSLESS, 1, 6}, {ST_DEFINEBITSLOSSLESS2, 1, 6},
                        {ST_SOUNDSTREAMBLOCK, 1, 6},    {ST_PLACEOBJECT2, 10, 2}};
  for (const Case &c : cases) {
    TAG *t = InsertTag(nullptr, c.id);
    for (int i = 0; i < c.len; i++) SetU8(t, (U8)(i * 7));
    MemoryWriter w;
    EXPECT_EQ(WriteTag(&w.writer, t), c.len + c.header) << c.id << "/" << c.len;
    EXPECT_EQ(WriteTag(nullptr, t), c.len + c.header);  // measuring
    EXPECT_EQ(WriteTagToFile(-1, t), c.len + c.header);
    ASSERT_EQ(w.bytes.size(), (size_t)(c.len + c.header));
    U16 raw = (U16)(w.bytes[0] | (w.bytes[1] << 8));
    EXPECT_EQ(raw >> 6, c.id);
    if (c.header == 2) {
      EXPECT_EQ(raw & 63, c.len);
    } else {
      EXPECT_EQ(raw & 63, 63);
      U32 len = w.bytes[2] | (w.bytes[3] << 8) | (w.bytes[4] << 16) | ((U32)w.bytes[5] << 24);
      EXPECT_EQ(len, (U32)c.len);
    }
    EXPECT_EQ(std::vector<uint8_t>(w.bytes.begin() + c.header, w.bytes.end()), Body(t));
    DeleteTag(nullptr, t);
  }
  EXPECT_EQ(WriteTag(nullptr, nullptr), -1);
}

TEST(TagHeader, UnfoldedSpriteCountsItsTagsButNotItsFrames) {
  Movie m;
  m.add(ST_SETBACKGROUNDCOLOR, 3);
  TAG *sprite = m.add(ST_DEFINESPRITE, 4);
  m.add(ST_PLACEOBJECT2, 10);
  m.add(ST_SHOWFRAME);
  m.add(ST_SHOWFRAME);
  m.add(ST_END);  // ends the sprite
  m.add(ST_SHOWFRAME);
  m.add(ST_END);
  EXPECT_EQ(IsFoldedSprite(sprite), 0);
  EXPECT_EQ(GetSpriteLen(sprite), 4u + 12u + 2u + 2u + 2u);
  int ret;
  auto bytes = WriteToMemory(&m.swf, &ret);
  EXPECT_EQ(m.swf.frameCount, 1);
  lwtest::SwfMovie movie = Parse(bytes);
  EXPECT_EQ(movie.frame_count, 1);
  ASSERT_GE(movie.tags.size(), 2u);
  // The sprite's header length covers its own tags, which follow it.
  EXPECT_EQ(movie.tags[1].code, ST_DEFINESPRITE);
  EXPECT_EQ(movie.tags[1].body.size(), 22u);

  TAG folded{};
  folded.id = ST_DEFINESPRITE;
  SetBlock(&folded, nullptr, 5);
  EXPECT_EQ(IsFoldedSprite(&folded), 1);
  EXPECT_EQ(GetSpriteLen(&folded), 5u);
  mem_free(folded.data);
}

TEST(MovieFile, FrameCounting) {
  struct Case {
    std::vector<U16> ids;
    U16 frames;
  };
  const Case cases[] = {
      {{ST_SETBACKGROUNDCOLOR, ST_SHOWFRAME, ST_END}, 1},
      {{ST_DEFINESHAPE, ST_END}, 1},  // no ShowFrame before End: still one frame
      {{ST_SHOWFRAME, ST_SHOWFRAME, ST_END}, 2},
      {{ST_SHOWFRAME, ST_DEFINESHAPE, ST_END}, 2},
      {{ST_END}, 0},
  };
  for (const Case &c : cases) {
    Movie m;
    for (U16 id : c.ids) m.add(id, id == ST_DEFINESHAPE ? 4 : 0);
    m.swf.frameCount = 77;
    auto bytes = WriteToMemory(&m.swf);
    EXPECT_EQ(m.swf.frameCount, c.frames);
    EXPECT_EQ(Parse(bytes).frame_count, c.frames);
  }
}

TEST(MovieFile, SignatureAndCompressionChoice) {
  struct Case {
    U8 version, compressed;
    const char *signature;
  };
  const Case cases[] = {{6, 0, "CWS"}, {5, 0, "FWS"}, {5, 1, "CWS"}, {9, 0, "CWS"}, {4, 1, "CWS"}};
  for (const Case &c : cases) {
    Movie m(c.version);
    m.swf.compressed = c.compressed;
    m.add(ST_SETBACKGROUNDCOLOR, 3);
    m.add(ST_SHOWFRAME);
    m.add(ST_END);
    int ret;
    auto bytes = WriteToMemory(&m.swf, &ret);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), c.signature);
    EXPECT_EQ(bytes[3], c.version);
    EXPECT_EQ(ret, (int)bytes.size());  // the bytes passed on
    EXPECT_EQ(Parse(bytes).file.size(), m.swf.fileSize);
  }
}

TEST(MovieFile, PlainAndCompressedBodiesAreEqualAfterInflate) {
  Movie m(5);
  m.add(ST_SETBACKGROUNDCOLOR, 3);
  m.add(ST_DEFINESHAPE, 40000);  // more than one output buffer of the deflater
  m.add(ST_SHOWFRAME);
  m.add(ST_END);
  int plain_ret, packed_ret;
  auto plain = WriteToMemory(&m.swf, &plain_ret);
  m.swf.compressed = 1;
  auto packed = WriteToMemory(&m.swf, &packed_ret);
  EXPECT_EQ(plain_ret, (int)plain.size());
  EXPECT_EQ((U32)plain_ret, m.swf.fileSize);
  EXPECT_EQ(packed_ret, (int)packed.size());
  EXPECT_LT(packed.size(), plain.size());
  lwtest::SwfMovie a = Parse(plain), b = Parse(packed);
  EXPECT_EQ(std::vector<uint8_t>(a.file.begin() + 4, a.file.end()),
            std::vector<uint8_t>(b.file.begin() + 4, b.file.end()));

  // The body alone: no signature, version or length.
  m.swf.compressed = 8;
  int body_ret;
  auto body = WriteToMemory(&m.swf, &body_ret);
  EXPECT_EQ((U32)body_ret, m.swf.fileSize);
  EXPECT_EQ((size_t)body_ret, body.size());
  EXPECT_EQ(body, std::vector<uint8_t>(plain.begin() + 8, plain.end()));

  // SaveSWF without a descriptor measures what a real save writes.
  m.swf.compressed = 1;
  int measured = SaveSWF(-1, &m.swf);
  // (Saved outside the test output: its shape body is filler, not a shape.)
  char path[] = "/tmp/leafwright-swf-file-test-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  int saved = SaveSWF(fd, &m.swf);
  close(fd);
  EXPECT_EQ(measured, saved);
  EXPECT_EQ((size_t)saved, lwtest::ReadFileBytes(path).size());
  unlink(path);
  EXPECT_EQ(WriteSWF(nullptr, &m.swf), -1);
}

TEST(MovieFile, FileAttributesForVersionNine) {
  struct Case {
    U8 version;
    std::vector<U16> ids;
    U32 attributes;
    int expected_flags;  // -1: no FileAttributes tag
  };
  const Case cases[] = {
      {9, {ST_DOACTION, ST_SHOWFRAME, ST_END}, 0x19, 0x11},
      {9, {ST_SHOWFRAME, ST_END}, 0x10, 0x18},
      {9, {ST_DOABC, ST_SHOWFRAME, ST_END}, 0, 0x08},
      {8, {ST_DOACTION, ST_SHOWFRAME, ST_END}, 0x19, -1},
  };
  for (const Case &c : cases) {
    Movie m(c.version);
    m.swf.fileAttributes = c.attributes;
    for (U16 id : c.ids) m.add(id, id == ST_DOACTION || id == ST_DOABC ? 1 : 0);
    lwtest::SwfMovie movie = Parse(WriteToMemory(&m.swf));
    ASSERT_FALSE(movie.tags.empty());
    if (c.expected_flags < 0) {
      EXPECT_NE(movie.tags[0].code, ST_FILEATTRIBUTES);
    } else {
      EXPECT_EQ(movie.tags[0].code, ST_FILEATTRIBUTES);
      lwtest::BitReader r(movie.tags[0].body);
      EXPECT_EQ(r.u32(), (U32)c.expected_flags);
    }
  }
}

TEST(MovieFile, FileAttributesActionScriptDetection) {
  // A PlaceObject2 with clip actions (top bit of its flags) counts as
  // ActionScript 2, one without them does not.
  for (U8 flags : {0x80, 0x06}) {
    Movie m(9);
    m.swf.fileAttributes = 0x10;
    TAG *place = m.add(ST_PLACEOBJECT2);
    SetU8(place, flags);
    SetU16(place, 1);
    m.add(ST_SHOWFRAME);
    m.add(ST_END);
    lwtest::SwfMovie movie = Parse(WriteToMemory(&m.swf));
    ASSERT_FALSE(movie.tags.empty());
    ASSERT_EQ(movie.tags[0].code, ST_FILEATTRIBUTES);
    lwtest::BitReader r(movie.tags[0].body);
    EXPECT_EQ(r.u32(), flags == 0x80 ? 0x10u : 0x18u) << (int)flags;
  }
  // Both kinds: a warning, from every call (also when only measuring), and
  // ActionScript 3 keeps bit value 8.
  Movie both(9);
  both.add(ST_DOACTION, 1);
  both.add(ST_DOABC, 1);
  both.add(ST_END);
  DiagRecorder diag;
  EXPECT_EQ(WriteFileAttributes(&both.swf, nullptr), 6);
  EXPECT_EQ(diag.text(), "Warning: File contains both flash 8 and flash 9 actionscript\n");
  diag.clear();
  MemoryWriter w;
  EXPECT_EQ(WriteFileAttributes(&both.swf, &w.writer), 0);
  EXPECT_EQ(diag.text(), "Warning: File contains both flash 8 and flash 9 actionscript\n");
  ASSERT_EQ(w.bytes.size(), 6u);
  EXPECT_EQ(w.bytes[2], 0x08);
}

TEST(MovieFile, FileLengthMatchesWhatIsWrittenWithFileAttributesTags) {
  // FileAttributes tags of the list are written only once, first, and only
  // from version 9; the declared length must follow what is really written.
  for (U8 version : {8, 9}) {
    for (U8 compressed : {0, 1}) {
      Movie m(version);
      m.swf.compressed = compressed;
      m.add(ST_SETBACKGROUNDCOLOR, 3);
      m.add(ST_FILEATTRIBUTES, 4);
      m.add(ST_SHOWFRAME);
      TAG *second = m.add(ST_FILEATTRIBUTES, 4);
      second->data[0] = 0x55;
      m.add(ST_END);
      auto bytes = WriteToMemory(&m.swf);
      lwtest::SwfMovie movie = Parse(bytes);  // checks FileLength
      int attributes = 0;
      for (const auto &t : movie.tags) attributes += t.code == ST_FILEATTRIBUTES;
      EXPECT_EQ(attributes, version >= 9 ? 1 : 0);
      if (version >= 9) {
        EXPECT_EQ(movie.tags[0].code, ST_FILEATTRIBUTES);
        EXPECT_EQ(movie.tags[0].body[0], 0x55);  // the last one counts
      }
    }
  }
  // A movie without tags declares its true length too.
  Movie empty;
  empty.swf.fileSize = 12345;
  auto bytes = WriteToMemory(&empty.swf);
  lwtest::SwfMovie movie;
  std::string error;
  EXPECT_TRUE(lwtest::ReadSwf(bytes, &movie, &error)) << error;
}

TEST(MovieFile, WriteErrorsAreReported) {
  Movie m(6);
  m.add(ST_SETBACKGROUNDCOLOR, 3);
  m.add(ST_DEFINESHAPE, 70000);
  m.add(ST_SHOWFRAME);
  m.add(ST_END);
  int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  DiagRecorder diag;
  for (U8 compressed : {0, 1}) {
    m.swf.compressed = compressed;
    m.swf.version = compressed ? 6 : 5;
    EXPECT_EQ(SaveSWF(fd, &m.swf), -1) << (int)compressed;
  }
  // The file writer counts only what really reached the descriptor.
  WRITER w;
  filewriter_init(&w, fd);
  uint8_t byte = 1;
  EXPECT_LT(w.write(&w, &byte, 1), 1);
  EXPECT_EQ(w.pos, 0u);
  w.finish(&w);
  EXPECT_NE(w.error, 0);
  close(fd);

  // Short writes at every point of a compressed movie: header, tags, and the
  // final flush of the deflater.
  MemoryWriter full;
  int total = WriteSWF(&full.writer, &m.swf);
  ASSERT_GT(total, 0);
  for (size_t limit : {(size_t)0, (size_t)5, (size_t)9, (size_t)total / 2, (size_t)total - 1}) {
    MemoryWriter w2;
    w2.limit = limit;
    EXPECT_EQ(WriteSWF(&w2.writer, &m.swf), -1) << limit;
  }
  m.swf.compressed = 0;
  m.swf.version = 5;
  MemoryWriter plain;
  plain.limit = 100;
  EXPECT_EQ(WriteSWF(&plain.writer, &m.swf), -1);
  EXPECT_NE(diag.text().find("WriteTag() failed"), std::string::npos);
}

TEST(MovieFile, DeflateWriterChecksItsRecord) {
  DiagRecorder diag;
  MemoryWriter out;
  WRITER d;
  deflate_init(&d, &out.writer);
  WRITER other = d;
  other.type = WRITER_TYPE_FILE;
  uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(other.write(&other, data, 4), 0);
  EXPECT_EQ(diag.text(), "Wrong writer ID (writer not initialized?)\n");
  EXPECT_EQ(d.write(&d, data, 0), 0);
  EXPECT_EQ(d.write(&d, data, 4), 4);
  d.flush(&d);
  size_t flushed = out.bytes.size();
  EXPECT_GT(flushed, 2u);  // a sync flush passes the data on
  d.finish(&d);
  EXPECT_EQ(d.internal, nullptr);
  lwtest::Bytes inflated;
  std::string error;
  ASSERT_TRUE(lwtest::Inflate(out.bytes.data(), out.bytes.size(), &inflated, &error)) << error;
  EXPECT_EQ(inflated, (lwtest::Bytes{1, 2, 3, 4}));
}

TEST(MovieFile, HandMadeMovieIsAccepted) {
  // Background colour, a square shape, a PlaceObject2, ShowFrame, End: built
  // from the record functions alone.
  Movie m(6);
  TAG *bg = m.add(ST_SETBACKGROUNDCOLOR);
  RGBA paper = {255, 0xF0, 0xE8, 0xD0};
  SetRGB(bg, &paper);

  TAG *shape = m.add(ST_DEFINESHAPE);
  SetU16(shape, 1);
  SRECT bounds = {1000, 1000, 3000, 3000};
  swf_SetRect(shape, &bounds);
  SetU8(shape, 1);  // one solid fill
  SetU8(shape, 0x00);
  RGBA red = {255, 200, 30, 30};
  SetRGB(shape, &red);
  SetU8(shape, 0);  // no line styles
  SetBits(shape, 1, 4);
  SetBits(shape, 0, 4);
  // Style change: move to (1000, 1000) and fill 0 = 1.
  SetBits(shape, 0, 1);
  SetBits(shape, 1 | 2, 5);
  int n = CountBits(1000, 0);
  SetBits(shape, (U32)n, 5);
  SetBits(shape, 1000, n);
  SetBits(shape, 1000, n);
  SetBits(shape, 1, 1);
  // Four straight edges of 2000 twips: horizontal, vertical, horizontal, vertical.
  const S32 edges[4][2] = {{2000, 0}, {0, 2000}, {-2000, 0}, {0, -2000}};
  for (const auto &e : edges) {
    S32 v = e[0] ? e[0] : e[1];
    int bits = CountBits(v, 2);
    SetBits(shape, 1, 1);
    SetBits(shape, 1, 1);
    SetBits(shape, (U32)(bits - 2), 4);
    SetBits(shape, 0, 1);
    SetBits(shape, e[0] ? 0 : 1, 1);
    SetBits(shape, (U32)v, bits);
  }
  SetBits(shape, 0, 6);

  TAG *place = m.add(ST_PLACEOBJECT2);
  SetU8(place, 0x02 | 0x04);
  SetU16(place, 1);  // depth
  SetU16(place, 1);  // character
  MATRIX shift = {65536, 0, 400, 0, 65536, 200};
  SetMatrix(place, &shift);
  m.add(ST_SHOWFRAME);
  m.add(ST_END);

  lwtest::SwfMovie movie;
  ASSERT_TRUE(swf_test::SaveAndReadMovie(&m.swf, kFolder, "handmade.swf", &movie));
  EXPECT_EQ(movie.signature, "CWS");
  EXPECT_EQ(movie.frame_count, 1);
  EXPECT_EQ(movie.frame, (lwtest::Rect{0, 11000, 0, 8000}));
  std::vector<U16> codes;
  for (const auto &t : movie.tags) codes.push_back(t.code);
  EXPECT_EQ(codes, (std::vector<U16>{ST_SETBACKGROUNDCOLOR, ST_DEFINESHAPE, ST_PLACEOBJECT2, ST_SHOWFRAME, ST_END}));
}
