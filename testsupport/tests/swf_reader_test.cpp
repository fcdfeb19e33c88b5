// The SWF test reader on hand-made bytes: the bit reader, movie headers and
// tag walking (plain and compressed), and the record decoders.
#include <gtest/gtest.h>
#include <zlib.h>

#include "testsupport/swf_decoders.h"
#include "testsupport/swf_reader.h"

using lwtest::Bytes;

namespace {

// A movie: signature, version, FileLength over `body` (header rect, rate,
// count and tags), compressed with zlib for "CWS".
Bytes MakeMovie(const char *signature, const Bytes &body, int length_delta = 0) {
  Bytes file = {(uint8_t)signature[0], (uint8_t)signature[1], (uint8_t)signature[2], 6};
  uint32_t length = (uint32_t)(8 + body.size() + length_delta);
  for (int i = 0; i < 4; i++) file.push_back((uint8_t)(length >> (8 * i)));
  if (signature[0] == 'C') {
    uLongf size = compressBound(body.size());
    Bytes packed(size);
    compress(packed.data(), &size, body.data(), body.size());
    file.insert(file.end(), packed.begin(), packed.begin() + (long)size);
  } else {
    file.insert(file.end(), body.begin(), body.end());
  }
  return file;
}

// Header body: RECT of 0 bits (one byte), rate 24.0, 1 frame; then a
// SetBackgroundColor tag (short header), a long-header tag and End.
Bytes SampleBody() {
  Bytes b = {0x00, 0x00, 0x18, 0x01, 0x00};
  b.insert(b.end(), {0x43, 0x02, 0x11, 0x22, 0x33});       // code 9, length 3
  b.insert(b.end(), {0x7F, 0x05, 0x02, 0x00, 0x00, 0x00, 0xAA, 0xBB});  // code 21, long, length 2
  b.insert(b.end(), {0x00, 0x00});
  return b;
}

}  // namespace

TEST(SwfTestReader, BitReaderSignExtendsAcrossBytes) {
  // 101 | 1111111111 | 000: 5 in 3 bits, -1 in 10 bits, then padding.
  const Bytes bytes = {0xBF, 0xF8, 0x12, 0x34, 0x56, 0x78};
  lwtest::BitReader r(bytes);
  EXPECT_EQ(r.ubits(3), 5u);
  EXPECT_EQ(r.sbits(10), -1);
  EXPECT_EQ(r.bit(), 5);
  EXPECT_EQ(r.u8(), 0x12);  // aligns first
  EXPECT_EQ(r.u16(), 0x5634);
  EXPECT_FALSE(r.overrun());
  EXPECT_EQ(r.u16(), 0x0078);
  EXPECT_TRUE(r.overrun());

  const Bytes rect = {0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00};  // 15 bits: 0, 11000, 0, 8000
  lwtest::BitReader rr(rect);
  lwtest::Rect got = rr.rect();
  EXPECT_EQ(got.nbits, 15);
  EXPECT_EQ(got, (lwtest::Rect{0, 11000, 0, 8000}));
}

TEST(SwfTestReader, PlainAndCompressedMoviesReadAlike) {
  for (const char *signature : {"FWS", "CWS"}) {
    lwtest::SwfMovie movie;
    std::string error;
    ASSERT_TRUE(lwtest::ReadSwf(MakeMovie(signature, SampleBody()), &movie, &error)) << signature << ": " << error;
    EXPECT_EQ(movie.signature, signature);
    EXPECT_EQ(movie.frame_rate, 0x1800);
    EXPECT_EQ(movie.frame_count, 1);
    ASSERT_EQ(movie.tags.size(), 3u);
    EXPECT_EQ(movie.tags[0].code, 9);
    EXPECT_EQ(movie.tags[0].body, (Bytes{0x11, 0x22, 0x33}));
    EXPECT_FALSE(movie.tags[0].long_header);
    EXPECT_EQ(movie.tags[1].code, 21);
    EXPECT_TRUE(movie.tags[1].long_header);
    EXPECT_EQ(movie.tags[1].body, (Bytes{0xAA, 0xBB}));
    EXPECT_EQ(movie.tags[2].code, 0);
  }
}

TEST(SwfTestReader, BrokenMoviesAreRefused) {
  Bytes truncated = SampleBody();
  truncated.resize(truncated.size() - 5);  // cuts into the long tag's body
  Bytes bad_deflate = MakeMovie("CWS", SampleBody());
  bad_deflate[10] ^= 0xFF;
  const std::pair<const char *, Bytes> cases[] = {
      {"length", MakeMovie("FWS", SampleBody(), 1)},
      {"truncated", MakeMovie("FWS", truncated)},
      {"signature", MakeMovie("XWS", SampleBody())},
      {"deflate", bad_deflate},
      {"short", Bytes{'F', 'W', 'S'}},
  };
  for (const auto &[name, bytes] : cases) {
    lwtest::SwfMovie movie;
    std::string error;
    EXPECT_FALSE(lwtest::ReadSwf(bytes, &movie, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
}

TEST(SwfTestReader, DecodesShapeRecords) {
  // Style change (move to (10, -3), fill0 1 with 1 fill bit), a horizontal
  // edge of 100, a curve (1, 2, 3, -4), the end record.
  // 0 00011 00101 01010 11101 1 | 11 0110 0 0 01100100 | 10 0001 001 010 011 100 | 000000
  const Bytes bytes = {0x0C, 0xAA, 0xEF, 0x61, 0x92, 0x12, 0x9C, 0x00};
  lwtest::BitReader r(bytes);
  lwtest::ShapeRecords s = lwtest::DecodeShapeRecords(r, 1, 0);
  ASSERT_TRUE(s.ok) << s.error;
  ASSERT_EQ(s.records.size(), 4u);
  EXPECT_EQ(s.records[0].kind, lwtest::ShapeRecord::StyleChange);
  EXPECT_EQ(s.records[0].move_x, 10);
  EXPECT_EQ(s.records[0].move_y, -3);
  EXPECT_EQ(s.records[0].fill0, 1u);
  EXPECT_EQ(s.records[1].kind, lwtest::ShapeRecord::Straight);
  EXPECT_EQ(s.records[1].dx, 100);
  EXPECT_EQ(s.records[1].dy, 0);
  EXPECT_EQ(s.records[2].kind, lwtest::ShapeRecord::Curved);
  EXPECT_EQ(s.records[2].cdx, 1);
  EXPECT_EQ(s.records[2].ady, -4);
  EXPECT_EQ(s.records[3].kind, lwtest::ShapeRecord::End);
  auto path = lwtest::ShapePath(s.records);
  ASSERT_EQ(path.size(), 3u);
  EXPECT_EQ(path[2].x, 10 + 100 + 1 + 3);
  EXPECT_EQ(path[2].y, -3 + 2 - 4);

  const Bytes cut = {0x0C, 0xAA, 0xEF, 0x61};
  lwtest::BitReader rc(cut);
  EXPECT_FALSE(lwtest::DecodeShapeRecords(rc, 1, 0).ok);
}

TEST(SwfTestReader, DecodesPlaceObjectActionsAndButtons) {
  // PlaceObject2: flags move|matrix|name, depth 3, matrix translate (1, -1), name "a".
  const Bytes place = {0x25, 0x03, 0x00, 0x04, 0xE0, 'a', 0};
  lwtest::PlaceObject2 p = lwtest::DecodePlaceObject2(place);
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.depth, 3);
  EXPECT_FALSE(p.id.has_value());
  ASSERT_TRUE(p.matrix.has_value());
  EXPECT_EQ(p.matrix->tx, 1);
  EXPECT_EQ(p.matrix->ty, -1);
  EXPECT_EQ(p.name.value_or(""), "a");

  // DefineButton2 id 7: flags 0, offset 10, one record (states 8, id 1,
  // depth 2, identity matrix, identity colour transform), end byte, one
  // condition (size 0, condition 1) with Push "x" and End.
  lwtest::SwfTag tag;
  tag.code = 34;
  tag.body = {0x07, 0x00, 0x00, 0x0A, 0x00, 0x08, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x00, 0x01, 0x00, 0x96, 0x03, 0x00, 0x00, 'x', 0x00, 0x00};
  lwtest::Button b = lwtest::DecodeButton(tag);
  ASSERT_TRUE(b.ok) << b.error;
  ASSERT_EQ(b.records.size(), 1u);
  EXPECT_EQ(b.records[0].states, 8);
  EXPECT_EQ(b.records_end, 13u);
  EXPECT_EQ(b.action_offset_pos + b.action_offset, b.records_end);
  ASSERT_EQ(b.conditions.size(), 1u);
  EXPECT_EQ(b.conditions[0].condition, 1);
  ASSERT_EQ(b.conditions[0].actions.actions.size(), 2u);
  std::vector<lwtest::PushValue> values;
  ASSERT_TRUE(lwtest::DecodePush(b.conditions[0].actions.actions[0], &values));
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].s, "x");
  EXPECT_TRUE(b.conditions[0].actions.terminated);

  tag.body[3] = 0x40;  // offset past the end
  EXPECT_FALSE(lwtest::DecodeButton(tag).ok);
}
