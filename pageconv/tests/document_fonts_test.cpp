#include "pageconv/tests/document_test_util.h"
#include <sys/stat.h>

#include <cstring>

#include "platform/gdi/gdi.h"

using namespace doctest;

namespace {

class DocumentFontsTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    dejavu_ = SystemFontFile("DejaVu Sans");
    serif_ = SystemFontFile("DejaVu Serif");
    ASSERT_FALSE(dejavu_.empty());
    ASSERT_FALSE(serif_.empty());
  }

  // A page in `folder` with a.ttf (DejaVu Sans), a text file and a file
  // too short to be a font in its Fonts folder; with `second`, b.ttf
  // (DejaVu Serif) too.
  std::string MakeDocument(const std::string& folder, bool second = false) {
    const std::string page = Write(folder + "/page.emf", SmallEmf());
    fs::copy_file(dejavu_, Path(folder + "/Fonts/a.ttf"));
    if (second) fs::copy_file(serif_, Path(folder + "/Fonts/b.ttf"));
    WriteString(folder + "/Fonts/readme.txt", "fonts of this page");
    Bytes shortFont(100, 0);
    shortFont[1] = 1;  // 00 01 00 00, but only 100 bytes
    Write(folder + "/Fonts/short.ttf", shortFont);
    // A FIFO named like a font must not block the installation.
    mkfifo(Path(folder + "/Fonts/pipe.ttf").c_str(), 0600);
    return page;
  }
  // Marks a folder as lying on a CD.
  static void OnCd(const std::string& folder) {
    lw::MachineProfile profile = lw::GetMachineProfile();
    profile.drive_types.push_back({folder, DRIVE_CDROM});
    lw::SetMachineProfile(profile);
  }
  static std::vector<std::string> List(const CStringList& list) {
    std::vector<std::string> out;
    POSITION pos = list.GetHeadPosition();
    while (pos) out.push_back(list.GetNext(pos).str());
    return out;
  }

  std::string dejavu_, serif_;
};

}  // namespace

TEST_F(DocumentFontsTest, FontsBesideTheFileAreAddedUntilTheNextFile) {
  const std::string page = MakeDocument("docs");
  const std::string font = Path("docs/Fonts/a.ttf"), resource = Path("docs/Fonts/a.efr");
  CEmfDocument doc;
  ASSERT_EQ(doc.OpenFile(page.c_str()), EMFDOC_KIND_EMF);
  EXPECT_EQ(List(doc.GetInstalledFonts()), std::vector<std::string>{resource});
  EXPECT_TRUE(fs::exists(resource));
  EXPECT_FALSE(fs::exists(Path("docs/Fonts/readme.efr")));
  EXPECT_FALSE(fs::exists(Path("docs/Fonts/short.efr")));
  const lw::gdi::ResolvedFont mapped = Resolve("DejaVu Sans");
  EXPECT_EQ(mapped.file, font);
  EXPECT_EQ(mapped.source, lw::gdi::ResolvedFont::kDocument);

  // Through a device context: the selected font's data is the document's.
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT hf = CreateFontA(-16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
  HGDIOBJ old = SelectObject(dc, hf);
  const Bytes fontBytes = ReadBytes(font);
  Bytes data(GetFontData(dc, 0, 0, nullptr, 0));
  ASSERT_EQ(data.size(), fontBytes.size());
  GetFontData(dc, 0, 0, data.data(), static_cast<DWORD>(data.size()));
  EXPECT_EQ(data, fontBytes);
  SelectObject(dc, old);
  DeleteObject(hf);
  DeleteDC(dc);

  // Another single page lets them go: removed and the resource deleted.
  ASSERT_EQ(doc.OpenFile(Write("other/page.emf", SmallEmf()).c_str()), EMFDOC_KIND_EMF);
  EXPECT_TRUE(doc.GetInstalledFonts().IsEmpty());
  EXPECT_FALSE(fs::exists(resource));
  EXPECT_TRUE(fs::exists(font));
  EXPECT_NE(Resolve("DejaVu Sans").source, lw::gdi::ResolvedFont::kDocument);
  EXPECT_EQ(Resolve("DejaVu Sans").file, dejavu_);
}

TEST_F(DocumentFontsTest, FontsOnACdAreUsedFromTemporaryCopies) {
  const std::string page = MakeDocument("cd");
  OnCd(Path("cd"));
  const std::string copy = TempCopies() + "a.eft", resource = TempCopies() + "a.efr";
  {
    CEmfDocument doc;
    ASSERT_EQ(doc.OpenFile(page.c_str()), EMFDOC_KIND_EMF);
    EXPECT_EQ(List(doc.GetInstalledFonts()), std::vector<std::string>{resource});
    EXPECT_EQ(ReadBytes(copy), ReadBytes(dejavu_));
    EXPECT_TRUE(fs::exists(resource));
    EXPECT_FALSE(fs::exists(Path("cd/Fonts/a.efr")));  // nothing written beside the page
    EXPECT_EQ(Resolve("DejaVu Sans").file, copy);
    doc.Clear();
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(resource));
    EXPECT_TRUE(doc.GetFilesToDelete().IsEmpty());
    EXPECT_NE(Resolve("DejaVu Sans").source, lw::gdi::ResolvedFont::kDocument);
  }
}

// A copy another document left behind, read-only and of another font, is
// replaced by this document's font.
TEST_F(DocumentFontsTest, StaleTemporaryCopyIsOverwritten) {
  const std::string page = MakeDocument("cd");
  OnCd(Path("cd"));
  fs::create_directories(TempCopies());
  const std::string copy = TempCopies() + "a.eft";
  fs::copy_file(serif_, copy);
  fs::permissions(copy, fs::perms::owner_read | fs::perms::group_read);
  CEmfDocument doc;
  ASSERT_EQ(doc.OpenFile(page.c_str()), EMFDOC_KIND_EMF);
  EXPECT_EQ(ReadBytes(copy), ReadBytes(dejavu_));
  EXPECT_EQ(Resolve("DejaVu Sans").file, copy);
  EXPECT_NE(Resolve("DejaVu Serif").source, lw::gdi::ResolvedFont::kDocument);
}

// A copy that cannot be deleted is remembered and deleted at the next font
// installation; at the document's end even a read-only one goes.
TEST_F(DocumentFontsTest, UndeletableCopiesAreRetried) {
  const std::string page = MakeDocument("cd", true);
  OnCd(Path("cd"));
  const std::string a = TempCopies() + "a.eft", b = TempCopies() + "b.eft";
  const std::string elsewhere = Write("plain/page.emf", SmallEmf());

  auto blockB = [&] {
    // A folder in place of the copy: it cannot be deleted as a file.
    fs::remove(b);
    fs::create_directories(b + "/x");
  };
  auto unblockB = [&](bool readOnly) {
    fs::remove_all(b);
    WriteBytes(b, Bytes(10, 1));
    if (readOnly) fs::permissions(b, fs::perms::owner_read);
  };

  {
    CEmfDocument doc;
    ASSERT_EQ(doc.OpenFile(page.c_str()), EMFDOC_KIND_EMF);
    ASSERT_EQ(doc.GetInstalledFonts().GetCount(), 2);
    blockB();
    ASSERT_EQ(doc.OpenFile(elsewhere.c_str()), EMFDOC_KIND_EMF);
    EXPECT_FALSE(fs::exists(a));
    // Retried at the installation of that open, and failed again.
    EXPECT_EQ(List(doc.GetFilesToDelete()), std::vector<std::string>{b});

    unblockB(false);
    ASSERT_EQ(doc.OpenFile(elsewhere.c_str()), EMFDOC_KIND_EMF);
    EXPECT_TRUE(doc.GetFilesToDelete().IsEmpty());
    EXPECT_FALSE(fs::exists(b));

    // Once more, and this time the copy is read-only when the document ends.
    ASSERT_EQ(doc.OpenFile(page.c_str()), EMFDOC_KIND_EMF);
    blockB();
    doc.Clear();
    EXPECT_EQ(List(doc.GetFilesToDelete()), std::vector<std::string>{b});
    unblockB(true);
    doc.DeletePendingFiles(FALSE);
    EXPECT_TRUE(fs::exists(b));  // read-only: not deleted by a plain retry
  }
  EXPECT_FALSE(fs::exists(b));  // the final clean-up clears the attribute
}

// The resource file's name comes from the font file's own name: a dot in a
// folder name never makes it a file outside the Fonts folder.
TEST_F(DocumentFontsTest, ResourceNameKeepsToTheFontFilesName) {
  const std::string page = Write("my.docs/page.emf", SmallEmf());
  fs::copy_file(dejavu_, Path("my.docs/Fonts/sans"));
  fs::copy_file(serif_, Path("my.docs/Fonts/.serif"));
  const std::string sentinel = WriteString("my.efr", "keep me");
  CEmfDocument doc;
  ASSERT_EQ(doc.OpenFile(page.c_str()), EMFDOC_KIND_EMF);
  EXPECT_EQ(List(doc.GetInstalledFonts()),
            (std::vector<std::string>{Path("my.docs/Fonts/.serif.efr"), Path("my.docs/Fonts/sans.efr")}));
  doc.Clear();
  EXPECT_TRUE(fs::exists(sentinel));
  EXPECT_EQ(ReadBytes(sentinel), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
}

// A font that cannot be made a resource is skipped; the others are added.
TEST_F(DocumentFontsTest, FontThatCannotBeAddedIsSkipped) {
  const std::string page = MakeDocument("docs", true);
  // A read-only resource file already there cannot be replaced.
  const std::string blocked = WriteString("docs/Fonts/a.efr", "old");
  fs::permissions(blocked, fs::perms::owner_read);
  CEmfDocument doc;
  ASSERT_EQ(doc.OpenFile(page.c_str()), EMFDOC_KIND_EMF);
  EXPECT_EQ(List(doc.GetInstalledFonts()), std::vector<std::string>{Path("docs/Fonts/b.efr")});
  EXPECT_EQ(Resolve("DejaVu Serif").file, Path("docs/Fonts/b.ttf"));
}
