#include <sys/stat.h>

#include "pageconv/tests/document_test_util.h"

using namespace doctest;

namespace {

class DocumentFileTypeTest : public DocumentTest {};

Bytes Head(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<ptrdiff_t>(std::min(n, b.size()))); }

// Bytes that start like nothing this system reads.
Bytes Unknown() { return Bytes(200, 'x'); }

// A profile file that names itself a page list.
Bytes PageList(const std::string& id) {
  const std::string text = "[General]\r\nID=" + id + "\r\nNbFiles=0\r\n";
  return Bytes(text.begin(), text.end());
}

}  // namespace

TEST_F(DocumentFileTypeTest, ContentFirstThenExtension) {
  Bytes emfLike = SmallEmf();
  Bytes notEmf = emfLike;
  notEmf[40] = 'X';  // first word 1, but no " EMF" signature
  Bytes wmf2 = SmallWmf(false);
  wmf2[0] = 2;  // a disk metafile
  wmf2[4] = 0x00;
  wmf2[5] = 0x01;  // version 0x0100
  Bytes fewWmf = Head(SmallWmf(false), 21);
  Bytes bigFlags = Gzip(SmallEmf());
  bigFlags[3] = 0x20;  // reserved flag bits set: not a gzip member here

  struct Case {
    const char* name;
    Bytes content;
    DWORD expected;
  } cases[] = {
      // Metafiles by content, whatever their name.
      {"photo.jpg", SmallWmf(true), EMFDOC_KIND_WMF},
      {"page.dat", SmallEmf(), EMFDOC_KIND_EMF},
      {"page.png", SmallWmf(false), EMFDOC_KIND_WMF},
      {"disk.bin", wmf2, EMFDOC_KIND_WMF},
      {"page.emf", notEmf, 0},
      {"short.emf", Head(SmallEmf(), 60), 0},   // header cut before its signature
      {"short.wmf", fewWmf, 0},                  // fewer than 22 bytes
      {"short.png", Head(SmallEmf(), 10), 0x114},
      {"empty.txt", {}, 0x205},
      // Unrecognised content: the extension, in any case.
      {"photo.JPG", Unknown(), 0x104},
      {"photo.jpeg", Unknown(), 0x104},
      {"scan.Png", Unknown(), 0x114},
      {"scan.BMP", Unknown(), 0x124},
      {"anim.gif", Unknown(), 0x134},
      {"fax.TIFF", Unknown(), 0x144},
      {"fax.tif", Unknown(), 0x144},
      {"letter.RTF", Unknown(), 0x215},
      {"notes.txt", Unknown(), 0x205},
      {"camera.exif", Unknown(), 0x154},
      {"camera.EXI", Unknown(), 0x154},
      {"page.emf", Unknown(), 0},
      {"page.wmf", Unknown(), 0},
      {"noext", Unknown(), 0},
      {"dotted.dir/noext", Unknown(), 0},  // a '.' in a folder is no extension
      // Gzip members by what they decompress to.
      {"page.emz", Gzip(SmallEmf()), EMFDOC_KIND_GZ_EMF},
      {"named.bin", Gzip(SmallEmf(), 0x08), EMFDOC_KIND_GZ_EMF},
      {"page.wmz", Gzip(SmallWmf(true)), EMFDOC_KIND_GZ_WMF},
      {"plain.wmz", Gzip(SmallWmf(false)), EMFDOC_KIND_GZ_WMF},
      {"text.gz", Gzip(Unknown()), 0},
      {"flags.gz", bigFlags, 0},
      {"empty.gz", Gzip({}), 0},
      // Decompressed data shorter than the fields: looked at only as far as
      // it goes (the EMF test needs 44 bytes, the WMF test 6).
      {"tiny.gz", Gzip({0x01, 0x00, 0x00, 0x00}), 0},
      {"cut-emf.gz", Gzip(Head(SmallEmf(), 43)), 0},
      {"cut-emf44.gz", Gzip(Head(SmallEmf(), 44)), EMFDOC_KIND_GZ_EMF},
      {"cut-wmf.gz", Gzip(Head(SmallWmf(false), 5)), 0},
      {"cut-wmf6.gz", Gzip(Head(SmallWmf(false), 6)), EMFDOC_KIND_GZ_WMF},
      {"cut-key.gz", Gzip({0xD7, 0xCD, 0xC6}), 0},
      {"key.gz", Gzip({0xD7, 0xCD, 0xC6, 0x9A}), EMFDOC_KIND_GZ_WMF},
      // Page lists by their profile content, in any case, whatever the name.
      {"show.bgp", PageList("BGP"), EMFDOC_KIND_PAGELIST},
      {"list.txt", PageList("bgp"), EMFDOC_KIND_PAGELIST},
      {"mixed.jpg", PageList("bGp"), EMFDOC_KIND_PAGELIST},
      {"other.txt", PageList("bgpx"), 0x205},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string path = Write("case" + std::to_string(i++) + "/" + c.name, c.content);
    EXPECT_EQ(DetectFileType(path.c_str()), c.expected) << c.name;
  }
}

TEST_F(DocumentFileTypeTest, WhatCannotBeOpenedIsFlagged) {
  EXPECT_EQ(DetectFileType(Path("missing.emf").c_str()), EMFDOC_CANNOT_OPEN);
  EXPECT_EQ(DetectFileType(Path("missing.jpg").c_str()), EMFDOC_CANNOT_OPEN);
  EXPECT_EQ(EmfDocKind(DetectFileType(Path("missing.jpg").c_str())), 0u);
  fs::create_directories(dir_ / "folder.emf");
  EXPECT_EQ(DetectFileType((dir_ / "folder.emf").c_str()), EMFDOC_CANNOT_OPEN);
  // A FIFO is refused at once instead of hanging the probe.
  const std::string fifo = Path("pipe.wmf");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(DetectFileType(fifo.c_str()), EMFDOC_CANNOT_OPEN);
  EXPECT_EQ(DetectFileType(""), EMFDOC_CANNOT_OPEN);
}

// A bare file name is the file in the current folder for the profile probe
// too, not one in the settings folder.
TEST_F(DocumentFileTypeTest, NameWithoutFolderIsReadFromTheCurrentFolder) {
  const std::string path = Write("cwd/list.dat", PageList("BGP"));
  const fs::path old = fs::current_path();
  fs::current_path(dir_ / "cwd");
  const DWORD type = DetectFileType("list.dat");
  fs::current_path(old);
  EXPECT_EQ(type, EMFDOC_KIND_PAGELIST);
}
