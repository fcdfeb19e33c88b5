/*
 * Checks that an input document's kind is told from its bytes, not its name. Small builders
 * assemble compound files, early Word files and noise in memory, and one table pairs such bytes
 * with the kind that SniffInputBytes must return. A few of the same contents then go through real
 * files and SniffInputDocument, which has the extra outcome of a path that cannot be read. A
 * second test runs SniffInputDocument over the documents of a corpus folder and skips itself when
 * there are none.
 */
#include "app/core/input_document.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/core/tests/app_test_folder.h"
#include "testsupport/zip_writer.h"

namespace {

namespace fs = std::filesystem;

// Writes the low byte first, whatever the host's byte order: 0xA5EC becomes EC A5. It overwrites
// bytes that are already there and never grows the string, so `at + 1` must lie inside it.
void Put16(std::string* s, size_t at, uint16_t v) {
  (*s)[at] = static_cast<char>(v & 0xFF);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}
// The same for four bytes, low byte first: 4096 (0x1000) becomes 00 10 00 00. The string must
// already reach `at + 3`.
void Put32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A compound file of 512-byte sectors: sector 0 the allocation table,
// sector 1 the directory (a root and the named streams), then one stream of
// 4096 bytes in sectors 2 to 9 that starts with `streamStart`.
std::string CompoundFile(const std::vector<std::string>& streams, const std::string& streamStart) {
  // Eleven blocks: the 512-byte header and sectors 0 to 9. The header is no sector itself, so
  // sector n starts at 512 * (n + 1).
  std::string file(512 * 11, '\0');
  const uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  for (int i = 0; i < 8; ++i) file[i] = static_cast<char>(magic[i]);
  Put16(&file, 0x18, 0x3E);
  Put16(&file, 0x1A, 3);
  Put16(&file, 0x1C, 0xFFFE);
  // Sector sizes are stored as powers of two: 9 gives 512 bytes here, and the 6 below gives mini
  // sectors of 64.
  Put16(&file, 0x1E, 9);
  Put16(&file, 0x20, 6);
  Put32(&file, 0x2C, 1);           // one allocation sector
  Put32(&file, 0x30, 1);           // the directory in sector 1
  // Streams shorter than the cutoff would live in the mini stream, which this file does not have.
  // The streams are exactly 4096 bytes, not below it, so they are read from ordinary sectors.
  Put32(&file, 0x38, 4096);        // the mini stream cutoff
  Put32(&file, 0x3C, 0xFFFFFFFE);  // no mini allocation table
  Put32(&file, 0x44, 0xFFFFFFFE);  // no more allocation sectors
  Put32(&file, 0x4C, 0);           // the allocation table in sector 0
  // The header lists 109 allocation sectors. The first slot is set above and the other 108 are
  // marked free, up to the header's last byte; left at zero they would all name sector 0.
  for (int i = 1; i < 109; ++i) Put32(&file, 0x4C + 4 * i, 0xFFFFFFFF);
  const size_t fat = 512;
  // Each table entry holds the number of the next sector in a chain. Sector 0 is marked as the
  // table itself, and sector 1 ends the directory's chain at once.
  Put32(&file, fat + 0, 0xFFFFFFFD);
  Put32(&file, fat + 4, 0xFFFFFFFE);
  // Chains the stream: 2 leads to 3, 8 leads to 9, and 9 ends it. Eight sectors of 512 bytes make
  // the 4096 the directory entries give as the size.
  for (uint32_t s = 2; s < 10; ++s) Put32(&file, fat + 4 * s, s + 1 < 10 ? s + 1 : 0xFFFFFFFE);
  // One table sector has room for 128 entries, but the file ends with sector 9, so the rest are
  // marked free.
  for (uint32_t s = 10; s < 128; ++s) Put32(&file, fat + 4 * s, 0xFFFFFFFF);
  auto entry = [&](int index, const std::string& name, uint8_t type, uint32_t start, uint32_t size) {
    // Sector 1 starts at byte 1024 and an entry takes 128 bytes, so index 1 lies at 1152.
    const size_t at = 1024 + 128 * static_cast<size_t>(index);
    for (size_t i = 0; i < name.size(); ++i) Put16(&file, at + 2 * i, static_cast<uint8_t>(name[i]));
    // The length is in bytes and counts the closing null: "WordDocument" has 12 characters and
    // gives 26.
    Put16(&file, at + 0x40, static_cast<uint16_t>(2 * (name.size() + 1)));
    file[at + 0x42] = static_cast<char>(type);
    Put32(&file, at + 0x74, start);
    Put32(&file, at + 0x78, size);
  };
  entry(0, "Root Entry", 5, 0xFFFFFFFE, 0);
  // The directory's single sector holds four entries, the root and three streams; further names
  // are dropped rather than written over the stream data. All named streams start at sector 2, so
  // "1Table" has the same content as "WordDocument".
  for (size_t i = 0; i < streams.size() && i < 3; ++i) entry(static_cast<int>(i) + 1, streams[i], 2, 2, 4096);
  // Replaces as many bytes as it inserts, so the file keeps its length and the rest of the stream
  // stays zero. An empty `streamStart` changes nothing.
  file.replace(512 * 3, streamStart.size(), streamStart);
  return file;
}

// A file information block: its identifier (Word 97's unless told), then
// flags at offset 10.
std::string Fib(uint16_t flags, uint16_t ident = 0xA5EC) {
  std::string fib(12, '\0');
  Put16(&fib, 0, ident);
  Put16(&fib, 10, flags);
  return fib;
}

// A Word for Windows 1.x or 2.0 file: its file information block (384
// bytes: identifier, version, and the text's start and end at 0x18 and
// 0x1C), then the text.
std::string EarlyWord(uint16_t ident, uint16_t version, const std::string& text, uint32_t textEnd = 0) {
  // The text follows the block directly, so it starts at 0x180. With `textEnd` zero the real end
  // is recorded, 0x187 for the seven characters of "Hello.\r"; any other value is stored as given,
  // which lets a case claim text beyond the end of the file.
  std::string file(0x180, '\0');
  Put16(&file, 0, ident);
  Put16(&file, 2, version);
  Put32(&file, 0x18, 0x180);
  Put32(&file, 0x1C, textEnd ? textEnd : 0x180 + static_cast<uint32_t>(text.size()));
  Put32(&file, 0x34, static_cast<uint32_t>(text.size()));
  return file + text;
}

// The fixed seed gives the same bytes in every run, so a failing case can be repeated. Each call
// starts the sequence afresh, so a shorter result is the beginning of a longer one.
std::string RandomBytes(size_t n) {
  std::mt19937 random(7);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

TEST(InputDocument, KindsByContent) {
  const std::string odt = "application/vnd.oasis.opendocument.text";
  const std::string docx = lwtest::StoredZip({{"[Content_Types].xml", "<Types/>"},
                                              {"_rels/.rels", "<Relationships/>"},
                                              {"word/document.xml", "<w:document/>"}});
  // A package whose directory is lost: cut short, or pointing elsewhere.
  std::string misplaced = docx;
  // A zip without a closing comment ends in a 22-byte record whose field at byte 16, six from the
  // end, gives the directory's offset. Pointing it at 7 leads into the first entry's header, while
  // the entries themselves stay intact.
  Put32(&misplaced, misplaced.size() - 6, 7);
  struct Case {
    const char* name;
    std::string bytes;
    InputKind kind;
  };
  // Several rows differ in one respect only, to pin where a kind begins. Half a .docx is still a
  // damaged document, but its first 40 bytes are not: the first entry's name needs 30 + 19 = 49
  // bytes to be complete. A workbook cut short stays kOther, since damage counts only for
  // word-processing documents.
  const Case cases[] = {
      // Word's binary formats, every version the office opens.
      {"Word 97 document", CompoundFile({"WordDocument", "1Table"}, Fib(0)), InputKind::kWordBinary},
      {"Word 97 document, names in lower case", CompoundFile({"worddocument", "1table"}, Fib(0)),
       InputKind::kWordBinary},
      {"Word 97 document, names in upper case", CompoundFile({"WORDDOCUMENT", "1TABLE"}, Fib(0)),
       InputKind::kWordBinary},
      {"Word 6/95 document", CompoundFile({"WordDocument"}, Fib(0, 0xA5DC)), InputKind::kWordBinary},
      {"Word for Windows 2.0", EarlyWord(0xA5DB, 45, "Hello.\r"), InputKind::kWordEarly},
      {"Word for Windows 1.x", EarlyWord(0xA59B, 33, "Hello.\r"), InputKind::kWordEarly},
      {"Word 97 document with the encrypted flag", CompoundFile({"WordDocument", "1Table"}, Fib(0x0100)),
       InputKind::kProtected},
      {"encrypted Office Open XML", CompoundFile({"EncryptionInfo", "EncryptedPackage"}, ""), InputKind::kProtected},
      {"encrypted Office Open XML, names in lower case", CompoundFile({"encryptioninfo", "encryptedpackage"}, ""),
       InputKind::kProtected},
      // Word's XML formats, RTF and OpenDocument text.
      {"Office Open XML document", docx, InputKind::kWordXml},
      {"Office Open XML with macros",
       lwtest::StoredZip(
           {{"[Content_Types].xml", "<Types/>"}, {"word/vbaProject.bin", "vba"}, {"word/document.xml", "<w/>"}}),
       InputKind::kWordXml},
      {"Office Open XML template, part names in another case",
       lwtest::StoredZip({{"[content_types].xml", "<Types/>"}, {"Word/Document.XML", "<w:document/>"}}),
       InputKind::kWordXml},
      {"OpenDocument text", lwtest::StoredZip({{"mimetype", odt}, {"content.xml", "<office:document-content/>"}}),
       InputKind::kOpenDocument},
      {"OpenDocument text template", lwtest::StoredZip({{"mimetype", odt + "-template"}, {"content.xml", "<x/>"}}),
       InputKind::kOpenDocument},
      {"RTF", "{\\rtf1\\ansi Hello}", InputKind::kRtf},
      {"Word 2003 XML", "<?xml version=\"1.0\"?><?mso-application progid=\"Word.Document\"?><w:wordDocument/>",
       InputKind::kWordXml2003},
      {"flat OpenDocument", "<?xml version=\"1.0\"?><office:document office:mimetype=\"" + odt + "\"/>",
       InputKind::kOpenDocument},
      // Damaged Word documents.
      {"a .docx cut short", docx.substr(0, docx.size() / 2), InputKind::kDamaged},
      {"a .docx whose directory is elsewhere", misplaced, InputKind::kDamaged},
      {"an .odt cut short", lwtest::StoredZip({{"mimetype", odt}, {"content.xml", "<x/>"}}).substr(0, 90),
       InputKind::kDamaged},
      {"a truncated compound file", CompoundFile({"WordDocument"}, Fib(0)).substr(0, 600), InputKind::kOther},
      {"a zip cut in its first header", docx.substr(0, 40), InputKind::kOther},
      // What is not a word-processing document.
      {"a spreadsheet's compound file", CompoundFile({"Workbook"}, ""), InputKind::kOther},
      {"a presentation's compound file", CompoundFile({"PowerPoint Document"}, ""), InputKind::kOther},
      {"a workbook package",
       lwtest::StoredZip({{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", "<workbook/>"}}), InputKind::kOther},
      {"a workbook package cut short",
       lwtest::StoredZip({{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", "<workbook/>"}}).substr(0, 80),
       InputKind::kOther},
      {"OpenDocument spreadsheet",
       lwtest::StoredZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", "<x/>"}}),
       InputKind::kOther},
      {"an archive of files", lwtest::StoredZip({{"notes.txt", "text"}, {"word/readme.txt", "text"}}),
       InputKind::kOther},
      {"a Word 2.0 header whose text lies beyond the file", EarlyWord(0xA5DB, 45, "Hi.\r", 1u << 20),
       InputKind::kOther},
      {"PNG picture", std::string("\x89PNG\r\n\x1A\n", 8) + RandomBytes(200), InputKind::kOther},
      {"JPEG picture", std::string("\xFF\xD8\xFF\xE0", 4) + RandomBytes(200), InputKind::kOther},
      {"PDF", "%PDF-1.4\n%\xE2\xE3\n1 0 obj\n<<>>\nendobj\n", InputKind::kOther},
      {"plain text", "Hello, world.\n", InputKind::kOther},
      {"HTML", "<html><body>Hi</body></html>", InputKind::kOther},
      {"random bytes", RandomBytes(65536), InputKind::kOther},
      {"nothing", "", InputKind::kEmpty},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide those after it; the row's name tells
  // which one failed.
  for (const Case& c : cases) EXPECT_EQ(SniffInputBytes(c.bytes), c.kind) << c.name;

  // The same through a file; a folder or a missing file cannot be read.
  const fs::path dir = apptest::FreshTestFolder("input");
  // The name promises a document and the content is noise, so the extension must not sway the
  // result.
  apptest::WriteBytes(dir / "x.docx", RandomBytes(4096));
  apptest::WriteBytes(dir / "real.docx", docx);
  EXPECT_EQ(SniffInputDocument((dir / "x.docx").string()), InputKind::kOther);
  EXPECT_EQ(SniffInputDocument((dir / "real.docx").string()), InputKind::kWordXml);
  // A folder exists but has no bytes to read, so it counts as missing, not as empty.
  EXPECT_EQ(SniffInputDocument(dir.string()), InputKind::kMissing);
  EXPECT_EQ(SniffInputDocument((dir / "none.doc").string()), InputKind::kMissing);
}

// Every word-processing document of the corpus is one (written by Word and
// by LibreOffice, in every format).
TEST(InputDocumentCorpus, EveryCorpusDocumentIsADocument) {
  int seen = 0;
  for (const char* folder : {"word", "docx"}) {
    const fs::path dir = fs::path(LW_CORPUS_DIR) / folder;
    // With an error code the iterator does not throw for a missing folder but equals the end, so
    // the loop runs zero times.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      const std::string ext = entry.path().extension().string();
      // The comparison is exact, so a file ending in ".DOC" is passed over and not counted.
      if (ext != ".doc" && ext != ".docx" && ext != ".rtf" && ext != ".odt") continue;
      const InputKind kind = SniffInputDocument(entry.path().string());
      // Narrower than "some document kind": a corpus file found to be damaged, protected, early
      // Word or Word 2003 XML fails here.
      EXPECT_TRUE(kind == InputKind::kWordBinary || kind == InputKind::kWordXml || kind == InputKind::kRtf ||
                  kind == InputKind::kOpenDocument)
          << entry.path();
      ++seen;
    }
  }
  // Skips only if neither folder gave a document; a single one is enough for the test to count as
  // run.
  if (seen == 0) GTEST_SKIP() << "corpus documents not found";
}

}  // namespace
