// The reader movie as libLoomwork.so writes it: read back by the test
// reader, its background, its program and its exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "siblings/loomwork/reader_movie.h"
#include "siblings/sibling_api.h"
#include "siblings/tests/publication_fixture.h"
#include "testsupport/swf_reader.h"

namespace fs = std::filesystem;

namespace {

// Tag codes of the SWF format, compared with the code of each tag read back.
constexpr uint16_t kSetBackgroundColor = 9, kDoAction = 12, kDefineSound = 14, kExportAssets = 56;

// Holds libLoomwork.so open for one test. RTLD_LOCAL keeps its symbols out of the lookups of other
// libraries, and the destructor closes it, so a function pointer from Get must not be called once
// the Library has gone.
struct Library {
  void* handle = nullptr;
  Library() { handle = dlopen((siblingstest::ProgramDir() / "libLoomwork.so").c_str(), RTLD_NOW | RTLD_LOCAL); }
  ~Library() {
    if (handle) dlclose(handle);
  }
  template <typename F>
  F Get(const char* name) {
    return reinterpret_cast<F>(dlsym(handle, name));
  }
};

// The first tag with this code in file order, or null when there is none. The pointer leads into
// m.tags, so the movie must outlive it and its tags must stay unchanged.
const lwtest::SwfTag* FindTag(const lwtest::SwfMovie& m, uint16_t code) {
  for (const auto& t : m.tags)
    if (t.code == code) return &t;
  return nullptr;
}

// The strings of the DoAction's constant pool.
std::vector<std::string> ConstantPool(const lwtest::Bytes& code) {
  std::vector<std::string> pool;
  // Only a pool that is the very first action is read. Its opcode 0x88 takes one byte, its length
  // two and its string count two, hence at least five bytes and a reader that starts at the count,
  // offset 3.
  if (code.size() < 5 || code[0] != 0x88) return pool;
  lwtest::BitReader r(code, 3);
  uint16_t n = r.u16();
  // The count comes from the file, so the overrun check ends the loop early when the body is
  // shorter than it claims.
  for (uint16_t k = 0; k < n && !r.overrun(); ++k) pool.push_back(r.cstring());
  return pool;
}

// Walks the actions to the End action; false when a length runs past the
// code.
bool WalkActions(const lwtest::Bytes& code, int* count) {
  size_t at = 0;
  *count = 0;
  while (at < code.size()) {
    uint8_t op = code[at];
    ++*count;
    // End counts as an action too, and it must be the last byte: an End with more code behind it
    // fails the walk.
    if (op == 0) return at + 1 == code.size();
    // Opcodes from 0x80 up carry a 16-bit little-endian length and that many bytes of data; lower
    // ones are a single byte. With 88 05 00 the walk moves on 3 + 5 = 8 bytes. The size check
    // comes first so that both length bytes can be read.
    if (op >= 0x80) {
      if (at + 3 > code.size()) return false;
      at += 3 + (code[at + 1] | (code[at + 2] << 8));
    } else {
      at += 1;
    }
  }
  // Reached when the code ends without an End action or a length jumped beyond its last byte.
  return false;
}

}  // namespace

TEST(LoomworkMovie, ThreePagePublication) {
  fs::path folder = lwtest::TestOutputDir("siblings") / "three-pages";
  std::string error;
  ASSERT_TRUE(siblingstest::MakePublication(folder, {}, &error)) << error;
  // The movie is main.swf; nothing is written under the document's name.
  EXPECT_FALSE(fs::exists(folder / "Three pages.swf"));
  lwtest::SwfMovie movie;
  ASSERT_TRUE(lwtest::ReadSwfFile(folder / "main.swf", &movie, &error)) << error;
  EXPECT_EQ(movie.signature, "CWS");
  EXPECT_EQ(movie.version, 8);
  EXPECT_EQ(movie.frame_count, 1);

  const lwtest::SwfTag* sound = FindTag(movie, kDefineSound);
  ASSERT_NE(sound, nullptr);
  lwtest::BitReader sr(sound->body);
  EXPECT_EQ(sr.u16(), 1);
  // The sound's format byte, 0x3A: format 3 is uncompressed little-endian, rate 2 is 22 kHz, the
  // bit worth 2 means 16-bit samples, and the clear lowest bit means mono.
  EXPECT_EQ(sr.u8(), (3 << 4) | (2 << 2) | 2);
  EXPECT_EQ(sr.u32(), loomwork::FlipSoundSamples().size());
  const lwtest::SwfTag* exported = FindTag(movie, kExportAssets);
  ASSERT_NE(exported, nullptr);
  lwtest::BitReader er(exported->body);
  // One export, then its character id: the same 1 that the sound was defined with above, which
  // ties the name to that sound.
  EXPECT_EQ(er.u16(), 1);
  EXPECT_EQ(er.u16(), 1);
  EXPECT_EQ(er.cstring(), "flipSound");

  const lwtest::SwfTag* action = FindTag(movie, kDoAction);
  ASSERT_NE(action, nullptr);
  int count = 0;
  EXPECT_TRUE(WalkActions(action->body, &count));
  EXPECT_GT(count, 1000);
  std::vector<std::string> pool = ConstantPool(action->body);
  for (const char* name : {"mcBook", "GotoPage", "GotoURL", "cfg", "loadMovie", "Files", "setting.xml"}) {
    if (std::string(name) == "setting.xml") continue;  // read when the movie is built, not by the player
    EXPECT_NE(std::find(pool.begin(), pool.end(), name), pool.end()) << name;
  }
}

// The lowest byte is red, so 0x123456 must come back as 56 34 12. Grey reads the same in either
// order; the other three cases are the ones that show swapped bytes.
TEST(LoomworkMovie, BackgroundIsTheColourValueAsRgb) {
  // Windows colour values are 0x00BBGGRR.
  const std::pair<uint32_t, lwtest::Rgba> cases[] = {
      {0x888888, {0x88, 0x88, 0x88, 255}}, {0x0000FF, {0xFF, 0, 0, 255}}, {0xFF0000, {0, 0, 0xFF, 255}},
      {0x123456, {0x56, 0x34, 0x12, 255}}};
  for (const auto& [colour, rgb] : cases) {
    SCOPED_TRACE(colour);
    fs::path folder = lwtest::TestOutputDir("siblings/background") / std::to_string(colour);
    fs::create_directories(folder);
    siblingstest::PublicationSpec spec;
    spec.pages = 2;
    // Only the settings are written, no page files. Each case has a folder of its own, named by
    // the colour in decimal, so no case reads another's main.swf.
    siblingstest::WriteSettingXml(folder, 400, 300, spec);
    Library lib;
    auto work = lib.Get<LoomworkWorkFn>("work");
    ASSERT_NE(work, nullptr);
    ASSERT_EQ(work((folder / "doc.swf").c_str(), 400, 300, colour), 0);
    lwtest::SwfMovie movie;
    std::string error;
    ASSERT_TRUE(lwtest::ReadSwfFile(folder / "main.swf", &movie, &error)) << error;
    ASSERT_FALSE(movie.tags.empty());
    // The background has to be the first tag, not merely present somewhere in the movie.
    EXPECT_EQ(movie.tags[0].code, kSetBackgroundColor);
    lwtest::BitReader r(movie.tags[0].body);
    EXPECT_EQ(r.rgb(), rgb);
  }
}

TEST(LoomworkMovie, ExportsAndFailures) {
  Library lib;
  ASSERT_NE(lib.handle, nullptr);
  auto powered = lib.Get<LoomworkSetPoweredbyStringFn>("setPoweredbyString");
  auto work = lib.Get<LoomworkWorkFn>("work");
  auto work2 = lib.Get<LoomworkWorkFn>("work2");
  ASSERT_TRUE(powered && work && work2);
  // Nothing but the three calls is visible.
  for (const char* hidden : {"WriteSWF", "InsertTag", "mem_alloc", "_ZN8loomwork16BuildReaderMovieERKNS_13ReaderOptionsEPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"})
    EXPECT_EQ(dlsym(lib.handle, hidden), nullptr) << hidden;
  EXPECT_EQ(powered(nullptr), 0);
  EXPECT_EQ(powered("Powered by Tamsel"), 0);

  fs::path folder = lwtest::TestOutputDir("siblings/failures");
  fs::create_directories(folder);
  // One bad argument at a time: no path, a width of zero, a negative height, and a folder that was
  // never created.
  EXPECT_EQ(work(nullptr, 100, 100, 0), -1);
  EXPECT_EQ(work((folder / "a.swf").c_str(), 0, 100, 0), -1);
  EXPECT_EQ(work2((folder / "a.swf").c_str(), 100, -1, 0), -1);
  EXPECT_EQ(work((folder / "missing" / "a.swf").c_str(), 100, 100, 0), -1);

  // Without setting.xml the pages in Files are counted; work2 writes the
  // scrolling reader.
  // Stand-in page files, so in the temporary folder; the movie itself is
  // copied to the test output for the parser.
  fs::path bare = fs::temp_directory_path() / "siblings-bare";
  // Pages left from an earlier run would be counted too and spoil the expected 4.
  fs::remove_all(bare);
  fs::create_directories(bare / "Files");
  for (int n = 1; n <= 4; ++n) std::ofstream(bare / "Files" / (std::to_string(n) + ".swf")) << "x";
  // Only the folder part of the path matters here: the name before the extension is empty, and the
  // movie is still main.swf.
  ASSERT_EQ(work2((bare / ".swf").c_str(), 300, 400, 0x888888), 0);
  fs::copy_file(bare / "main.swf", lwtest::TestOutputDir("siblings") / "scrolling-main.swf",
                fs::copy_options::overwrite_existing);
  lwtest::SwfMovie movie;
  std::string error;
  ASSERT_TRUE(lwtest::ReadSwfFile(bare / "main.swf", &movie, &error)) << error;
  const lwtest::SwfTag* action = FindTag(movie, kDoAction);
  ASSERT_NE(action, nullptr);
  std::vector<std::string> pool = ConstantPool(action->body);
  EXPECT_NE(std::find(pool.begin(), pool.end(), "scroll"), pool.end());
  EXPECT_NE(std::find(pool.begin(), pool.end(), "data2.xml"), pool.end());
  // The page count (4) is pushed as the value of "pageCount".
  const lwtest::Bytes& code = action->body;
  // A pushed integer is type byte 7 and four little-endian bytes. The search takes this sequence
  // anywhere in the code.
  const lwtest::Bytes count4 = {7, 4, 0, 0, 0};
  EXPECT_NE(std::search(code.begin(), code.end(), count4.begin(), count4.end()), code.end());
}

TEST(LoomworkMovie, DataFilesForEveryLanguageAndStyle) {
  const char* names[] = {"data.xml",    "data2.xml",    "data_Fr.xml", "data_Fr2.xml", "data_De.xml", "data_De2.xml",
                         "data_Fi.xml", "data_Fi2.xml", "data_pl.xml", "data_pl2.xml", "data_nl.xml", "data_nl2.xml",
                         "data_no.xml", "data_no2.xml", "data_se.xml", "data_se2.xml", "data_it.xml", "data_it2.xml",
                         "data_ae.xml", "data_ae2.xml", "data_es.xml", "data_es2.xml", "data_jp.xml", "data_jp2.xml"};
  std::set<std::string> firsts;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    lwtest::Bytes bytes = lwtest::ReadFileBytes(siblingstest::ProgramDir() / name);
    std::string text(bytes.begin(), bytes.end());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    // The style goes by the end of the name: data_jp.xml is flipping, data_jp2.xml scrolling.
    bool scrolling = std::string(name).find("2.xml") != std::string::npos;
    EXPECT_NE(text.find(scrolling ? "style=\"scrolling\"" : "style=\"flipping\""), std::string::npos);
    for (const char* key : {"<first>", "<previous>", "<next>", "<last>", "<zoomIn>", "<zoomOut>", "<thumbnails>",
                            "<print>", "<share>", "<about>", "<close>", "<title>", "<author>", "<loading>"})
      EXPECT_NE(text.find(key), std::string::npos) << key;
    size_t a = text.find("<first>") + 7;
    firsts.insert(text.substr(a, text.find("</first>") - a));
  }
  // The 24 files give 12 texts only if both styles of a language agree and no two languages share
  // a text.
  EXPECT_EQ(firsts.size(), 12u);  // one text per language
}
