#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/core/publication_files.h"
#include "pageconv/output/swf_output.h"
#include "swfwriter/device/swf_device.h"
#include "app/core/tests/driver_test_support.h"
#include "testsupport/swf_reader.h"

namespace {

using apptest::DriverBench;
namespace fs = std::filesystem;

using Driver = DriverBench;

std::vector<std::string> Filter(const std::vector<std::string>& calls, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

TEST_F(Driver, ThreePagesMakeAPublication) {
  std::vector<std::string> progress;
  script_.afterBody = [&](int32_t) { progress.push_back(GetProgressText().str()); };
  script_.headers = {"Title", "\r", "Title"};
  script_.links = {{}, {"http://example.org/two"}, {}};
  ConversionResult result;
  ASSERT_TRUE(Convert(&result)) << ::testing::PrintToString(Messages());
  EXPECT_TRUE(result.written);
  EXPECT_TRUE(Messages().empty());

  // Pages from the last to the first; the progress counts pages begun.
  EXPECT_EQ(Filter(script_.calls, "Body"), (std::vector<std::string>{"Body 3", "Body 2", "Body 1"}));
  EXPECT_EQ(progress, (std::vector<std::string>{"Converting... page 1 of 3.", "Converting... page 2 of 3.",
                                                "Converting... page 3 of 3."}));
  // Every page gets its footer; a header only where it holds more than one
  // character; every page but the first is deleted after it is made.
  EXPECT_EQ(Filter(script_.calls, "Footer"), (std::vector<std::string>{"Footer 3", "Footer 2", "Footer 1"}));
  EXPECT_EQ(Filter(script_.calls, "Header"), (std::vector<std::string>{"Header 3", "Header 1"}));
  EXPECT_EQ(Filter(script_.calls, "Delete"), (std::vector<std::string>{"Delete 3", "Delete 2"}));
  EXPECT_EQ(Filter(script_.calls, "Keep"), (std::vector<std::string>{"Keep 1"}));
  EXPECT_EQ(script_.calls.back(), "destroyed");
  EXPECT_EQ(script_.calls[script_.calls.size() - 2], "Quit");
  // The body is asked for in the content box.
  EXPECT_EQ(script_.boxes[0], (std::vector<int32_t>{612 - 72 - 72, 792 - 72 - 72}));

  const fs::path out = output_;
  for (int p = 1; p <= 3; ++p) {
    const fs::path movie = out / "Files" / (std::to_string(p) + ".swf");
    lwtest::SwfMovie swf;
    std::string error;
    ASSERT_TRUE(lwtest::ReadSwfFile(movie, &swf, &error)) << movie << ": " << error;
    EXPECT_EQ(swf.version, 6);
    EXPECT_EQ(swf.frame.xmax - swf.frame.xmin, 612 * 20);
    EXPECT_EQ(swf.frame.ymax - swf.frame.ymin, 792 * 20);
    int texts = 0;
    for (const auto& tag : swf.tags) texts += tag.code == 11 || tag.code == 33;
    EXPECT_GT(texts, 0) << movie;
    EXPECT_TRUE(fs::exists(out / "Files" / (std::to_string(p) + ".jpg"))) << p;
  }

  // The writers: setting.xml for three Letter pages, the data file, the
  // main movie asked for under the base name, the package.
  SettingXmlValues expected;
  expected.pageWidth = 612;
  expected.pageHeight = 792;
  expected.pageCount = 3;
  expected.logoSet = options_.logoSet;
  expected.flipSound = options_.flipSound;
  expected.paperFold = options_.paperFold;
  expected.print = options_.print;
  expected.thumbnails = options_.thumbnails;
  expected.share = options_.share;
  expected.about = options_.about;
  EXPECT_EQ(apptest::ReadBytes(out / "setting.xml"), SettingXmlBytes(expected));
  EXPECT_EQ(apptest::ReadBytes(out / "data.xml"), "<data>data.xml</data>");
  const std::string o = out.string() + "/";
  EXPECT_EQ(SiblingLog(), "setPoweredbyString|Powered by Tamsel\nwork|" + o + "Annual Report.swf|612|792|8947848\n" +
                              "DoPackage|" + o + "|" + std::string(getenv("TMPDIR")) + "/leafwright-" +
                              std::to_string(getuid()) + "/package.zip|" + o + "Annual Report.exe\n");
  EXPECT_EQ(result.mainMovie, o + "main.swf");
  EXPECT_EQ(result.finishMainMovie, o + "main.swf");
  EXPECT_TRUE(result.finishMainMovieSet);
  EXPECT_EQ(result.baseName, "Annual Report");
  EXPECT_EQ(result.outputDir, o);
  EXPECT_TRUE(result.finishBackgroundSet);
  EXPECT_EQ(result.finishBackground, kDefaultBackground);

  // The progress display: shown once, ended with the completion text.
  ASSERT_EQ(sessions_.size(), 1u);
  EXPECT_TRUE(sessions_[0]->IsFinished());
  EXPECT_TRUE(sessions_[0]->CompletionSignalled());
  EXPECT_EQ(sessions_[0]->Tick(kProgressTimerId).status, kConvertCompletely);
  EXPECT_FALSE(g_waitDialog.HasThread());
}

TEST_F(Driver, OptionsReachTheWriters) {
  options_.flip3d = FALSE;
  options_.language = 2;
  options_.background = 0x0000FF;
  options_.packageExe = FALSE;
  options_.thumbnails = FALSE;
  options_.logoIsPicture = TRUE;
  options_.logoSet = 2;
  options_.logoPicture = CString((dir_ / "logo.png").string());
  options_.music = CString((dir_ / "tune.mp3").string());
  apptest::WriteBytes(dir_ / "logo.png", "logo bytes");
  apptest::WriteBytes(dir_ / "tune.mp3", "music bytes");
  options_.outputFolder = CString(output_.string() + "  ");  // typed with trailing blanks
  script_.pageCount = 1;
  ConversionResult result;
  ASSERT_TRUE(Convert(&result));
  const std::string o = output_.string() + "/";
  EXPECT_EQ(SiblingLog(), "setPoweredbyString|Powered by Tamsel\nwork2|" + o + "Annual Report.swf|612|792|255\n");
  EXPECT_EQ(apptest::ReadBytes(output_ / "data2.xml"), "<data>data_De2.xml</data>");
  EXPECT_FALSE(fs::exists(output_ / "data.xml"));
  EXPECT_EQ(apptest::ReadBytes(output_ / "logo.jpg"), "logo bytes");
  EXPECT_EQ(apptest::ReadBytes(output_ / "tune.mp3"), "music bytes");
  EXPECT_FALSE(fs::exists(output_ / "Files" / "1.jpg"));
  EXPECT_EQ(result.block.m_b3dFlip, FALSE);
  EXPECT_EQ(result.block.m_nLanguage, 2);
  EXPECT_EQ(result.block.m_crBackground, 0x0000FFu);
  EXPECT_EQ(result.finishBackground, 0x0000FFu);
  const std::string setting = apptest::ReadBytes(output_ / "setting.xml");
  EXPECT_NE(setting.find(std::string("<\0l\0o\0g\0o\0>\0[\0l\0o\0g\0o\0p\0i\0c\0]\0", 30)), std::string::npos);
}

// Each failure: its message, nothing of the publication after the page
// loop, Word quit, the progress display ended without the completion text.
TEST_F(Driver, FailuresAreReportedAndWriteNothingMore) {
  struct Case {
    const char* name;
    std::function<void(apptest::WordScript*, ConversionOptions*, const fs::path&)> setup;
    std::string message;
    bool wordStarted;
  };
  const Case cases[] = {
      {"no input", [](apptest::WordScript*, ConversionOptions* o, const fs::path&) { o->inputFile = ""; },
       kInvalidInputFile, false},
      {"Files is a file",
       [](apptest::WordScript*, ConversionOptions*, const fs::path& out) {
         fs::create_directories(out);
         apptest::WriteBytes(out / "Files", "x");
       },
       kInvalidDirectoryName, false},
      {"no Word", [](apptest::WordScript* s, ConversionOptions*, const fs::path&) { s->creatable = false; },
       kNoWordInstalled, false},
      {"no pages", [](apptest::WordScript* s, ConversionOptions*, const fs::path&) { s->pageCount = 0; }, kNoPages,
       true},
      {"body not saved", [](apptest::WordScript* s, ConversionOptions*, const fs::path&) { s->bodyNotSavedOnPage = 2; },
       "Page 2: the page picture could not be made.", true},
      {"body unreadable",
       [](apptest::WordScript* s, ConversionOptions*, const fs::path&) { s->bodyUnreadableOnPage = 3; },
       "Page 3: the page picture could not be read.", true},
      {"automation error", [](apptest::WordScript* s, ConversionOptions*, const fs::path&) { s->openThrows = true; },
       "The conversion failed: The document could not be opened.", true},
      {"error mid-way", [](apptest::WordScript* s, ConversionOptions*, const fs::path&) { s->throwOnPage = 1; },
       "The conversion failed on page 1: Word stopped answering.", true},
      {"empty input",
       [](apptest::WordScript*, ConversionOptions* o, const fs::path&) {
         apptest::WriteBytes(o->inputFile.str(), "");
       },
       kInputEmpty, false},
      {"not a word-processing document",
       [](apptest::WordScript*, ConversionOptions* o, const fs::path&) {
         apptest::WriteBytes(o->inputFile.str(), std::string(4096, '\x5A'));
       },
       kInputNotAWordDocument, false},
      {"damaged Word package",
       [](apptest::WordScript*, ConversionOptions* o, const fs::path&) {
         // The first member of a .docx whose end (and so its directory) is lost.
         std::string local(30, '\0');
         local.replace(0, 4, "PK\3\4", 4);
         const std::string name = "word/document.xml";
         local[26] = static_cast<char>(name.size());
         apptest::WriteBytes(o->inputFile.str(), local + name + "<w:document");
       },
       kInputDamaged, false},
      {"failure after the office started, in folders the conversion made",
       [](apptest::WordScript* s, ConversionOptions* o, const fs::path& out) {
         s->throwOnPage = 2;
         o->outputFolder = CString((out / "new" / "deeper").string());
       },
       "The conversion failed on page 2: Word stopped answering.", true},
      {"protected document",
       [](apptest::WordScript*, ConversionOptions* o, const fs::path&) {
         // An encrypted package: a compound file whose streams are named so.
         std::string file(512 * 3, '\0');
         const char magic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
         file.replace(0, 8, magic, 8);
         auto put = [&](size_t at, uint32_t v) {
           for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
         };
         file[0x1E] = 9;
         put(0x2C, 1), put(0x30, 1), put(0x38, 4096), put(0x44, 0xFFFFFFFE), put(0x4C, 0);
         for (int i = 1; i < 109; ++i) put(0x4C + 4 * i, 0xFFFFFFFF);
         put(512, 0xFFFFFFFD), put(516, 0xFFFFFFFE);
         int index = 0;
         for (const char* name : {"EncryptionInfo", "EncryptedPackage"}) {
           const size_t at = 1024 + 128 * static_cast<size_t>(index++);
           for (size_t k = 0; name[k]; ++k) file[at + 2 * k] = name[k];
           file[at + 0x40] = static_cast<char>(2 * (std::strlen(name) + 1));
           file[at + 0x42] = 2;
         }
         apptest::WriteBytes(o->inputFile.str(), file);
       },
       kInputProtected, false},
      {"missing input",
       [](apptest::WordScript*, ConversionOptions* o, const fs::path& out) {
         o->inputFile = CString((out.parent_path() / "none.docx").string());
       },
       kInputMissing, false},
  };
  for (const Case& c : cases) {
    script_ = apptest::WordScript();
    sessions_.clear();
    fs::remove_all(output_);
    fs::remove(dir_ / "siblings.log");
    ConversionOptions saved = options_;
    const std::string input = apptest::ReadBytes(input_);
    c.setup(&script_, &options_, output_);
    const bool outputExisted = fs::exists(output_);
    lw::MessageBoxRecorder messages;
    ConversionResult result;
    EXPECT_FALSE(Convert(&result)) << c.name;
    options_ = saved;
    apptest::WriteBytes(input_, input);
    EXPECT_FALSE(result.written) << c.name;
    ASSERT_EQ(messages.requests().size(), 1u) << c.name;
    EXPECT_EQ(messages.requests()[0].text, c.message) << c.name;
    EXPECT_FALSE(fs::is_regular_file(output_ / "setting.xml")) << c.name;
    // Thumbnails made beside a page loop that failed are not left behind.
    for (int p = 1; p <= 3; ++p) {
      EXPECT_FALSE(fs::exists(output_ / "Files" / (std::to_string(p) + ".jpg"))) << c.name << " " << p;
    }
    EXPECT_FALSE(fs::exists(output_ / "data.xml")) << c.name;
    // Nothing of the conversion is left in the output folder.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(output_, ec))
      EXPECT_EQ(entry.path().filename(), "Files") << c.name << ": " << entry.path();
    // Nor the folders it made for the publication.
    if (!outputExisted) {
      EXPECT_FALSE(fs::exists(output_)) << c.name;
    }
    EXPECT_EQ(SiblingLog(), "") << c.name;
    EXPECT_FALSE(result.finishMainMovieSet) << c.name;
    if (c.wordStarted) {
      EXPECT_EQ(Filter(script_.calls, "Quit").size(), 1u) << c.name;
      ASSERT_EQ(sessions_.size(), 1u) << c.name;
      EXPECT_TRUE(sessions_[0]->IsFinished()) << c.name;
      EXPECT_TRUE(sessions_[0]->CompletionSignalled()) << c.name;
      EXPECT_NE(sessions_[0]->Tick(kProgressTimerId).status, kConvertCompletely) << c.name;
    } else {
      EXPECT_TRUE(sessions_.empty()) << c.name;
    }
    EXPECT_FALSE(g_waitDialog.HasThread()) << c.name;
  }
}

TEST_F(Driver, StopEndsTheConversionAsCancelled) {
  script_.pageCount = 4;
  script_.afterBody = [&](int32_t page) {
    if (page == 3) sessions_.at(0)->Stop();
  };
  ConversionResult result;
  EXPECT_FALSE(Convert(&result));
  EXPECT_TRUE(result.cancelled);
  EXPECT_TRUE(Messages().empty());
  // The page being made is finished, then the loop ends.
  EXPECT_EQ(Filter(script_.calls, "Body"), (std::vector<std::string>{"Body 4", "Body 3"}));
  // Nothing of a stopped publication reaches the output folder.
  EXPECT_FALSE(fs::exists(output_ / "Files" / "4.swf"));
  EXPECT_FALSE(fs::exists(output_ / "Files" / "4.jpg"));
  EXPECT_FALSE(fs::exists(output_ / "setting.xml"));
  EXPECT_EQ(SiblingLog(), "");
  EXPECT_EQ(Filter(script_.calls, "Quit").size(), 1u);
  EXPECT_NE(sessions_.at(0)->Tick(kProgressTimerId).status, kConvertCompletely);
}

using apptest::Snapshot;

// A movie of an earlier publication: the smallest valid SWF 6 file (an
// empty frame of no size), so every .swf the tests leave passes the parser.
const std::string kOldMovie("FWS\x06\x12\0\0\0\x28\0\0\0\0\x0c\x01\0\0\0", 18);

// An earlier publication of five pages, scrolling, with a file of the
// person's own beside it.
void WriteEarlierPublication(const fs::path& out) {
  fs::create_directories(out / "Files");
  for (int p = 1; p <= 5; ++p) apptest::WriteBytes(out / "Files" / (std::to_string(p) + ".swf"), kOldMovie);
  for (const char* name : {"setting.xml", "data2.xml", "logo.jpg"}) apptest::WriteBytes(out / name, std::string("old ") + name);
  for (const char* name : {"main.swf", "Annual Report.swf"}) apptest::WriteBytes(out / name, kOldMovie);
  fs::create_directories(out / "notes");
  apptest::WriteBytes(out / "notes" / "todo.txt", "mine");
  apptest::WriteBytes(out / "index.html", "mine too");
}

// A publication is put in place only whole: a failed or stopped conversion
// leaves the earlier one exactly as it was, a successful one replaces the
// converter's own files (no stale pages or data file) and nothing else.
TEST_F(Driver, APublicationReplacesTheEarlierOneOnlyWhole) {
  WriteEarlierPublication(output_);
  const auto before = Snapshot(output_);
  script_.pageCount = 3;
  script_.throwOnPage = 1;
  EXPECT_FALSE(Convert());
  EXPECT_EQ(Snapshot(output_), before) << "a failure";

  script_ = apptest::WordScript();
  script_.pageCount = 3;
  script_.afterBody = [&](int32_t page) {
    if (page == 2) sessions_.back()->Stop();
  };
  ConversionResult stopped;
  EXPECT_FALSE(Convert(&stopped));
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_EQ(Snapshot(output_), before) << "Stop";

  script_ = apptest::WordScript();
  script_.pageCount = 3;
  options_.thumbnails = FALSE;
  ASSERT_TRUE(Convert()) << ::testing::PrintToString(Messages());
  const auto after = Snapshot(output_);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : after) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Annual Report.exe", "Files", "Files/1.swf", "Files/2.swf", "Files/3.swf", "data.xml",
                                             "index.html", "notes", "notes/todo.txt", "setting.xml"}));
  EXPECT_EQ(after.at("notes/todo.txt"), "mine");
  EXPECT_EQ(after.at("index.html"), "mine too");
  EXPECT_NE(after.at("Files/1.swf"), kOldMovie);
}

// A file system that fills up while the publication is written: the
// failure names the file and says the disk is full, and the earlier
// publication stays as it was.
TEST_F(Driver, AFullDiskFailsByNameAndKeepsTheEarlierPublication) {
  const fs::path disk = dir_ / "small-disk";
  fs::create_directories(disk);
  // Mounted by the system call itself: no program and no shell.
  if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=200k") != 0)
    GTEST_SKIP() << "no small file system can be mounted here";
  struct Unmount {
    fs::path at;
    ~Unmount() { (void)umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  output_ = disk / "out";
  options_.outputFolder = CString(output_.string());
  WriteEarlierPublication(output_);
  const auto before = Snapshot(output_);
  // The disk fills among the pages and their thumbnails.
  script_.pageCount = 40;
  EXPECT_FALSE(Convert());
  ASSERT_EQ(Messages().size(), 1u);
  const std::string message = Messages()[0];
  EXPECT_NE(message.find("could not be written. The disk is full."), std::string::npos) << message;
  EXPECT_TRUE(message.rfind("Page ", 0) == 0 || message.find("The file ") == 0) << message;
  EXPECT_EQ(Snapshot(output_), before);
}

TEST_F(Driver, UndefinedPageSizeComesFromThePage) {
  script_.pageCount = 2;
  script_.setup.height = 9999999.0f;
  script_.margins.top = 9999999.0f;
  script_.pageHeight = 842;
  ASSERT_TRUE(Convert()) << ::testing::PrintToString(Messages());
  for (const char* name : {"1.swf", "2.swf"}) {
    lwtest::SwfMovie swf;
    std::string error;
    ASSERT_TRUE(lwtest::ReadSwfFile(output_ / "Files" / name, &swf, &error)) << error;
    EXPECT_EQ(swf.frame.ymax - swf.frame.ymin, 842 * 20) << name;
  }
  // The body box: the top margin is half the left margin.
  const float T = 72 / 2.0;
  EXPECT_EQ(script_.boxes[0][1], static_cast<int32_t>(842.0f - T - 72));
  const std::u16string height = u"<pageheight>842</pageheight>";
  const std::string bytes(reinterpret_cast<const char*>(height.data()), height.size() * 2);
  EXPECT_NE(apptest::ReadBytes(output_ / "setting.xml").find(bytes), std::string::npos);
}

TEST_F(Driver, ABlockFromBeforeSurvivesAnEarlyEnd) {
  block_.m_crBackground = 0x123456;
  block_.m_nLanguage = 5;
  script_.creatable = false;
  ConversionResult result;
  EXPECT_FALSE(Convert(&result));
  EXPECT_EQ(result.block.m_crBackground, 0x123456u);
  EXPECT_EQ(result.block.m_nLanguage, 5);
  EXPECT_EQ(result.block.m_bThumbnails, options_.thumbnails);
}

// The page's drawing as the device gets it: the real swf device with its
// glyphs and polygons noted.
struct DrawnPage {
  std::vector<float> glyphAlphas;
  struct Polygon {
    std::vector<float> xs, ys;
    int r, g, b;
    float alpha;
  };
  std::vector<Polygon> polygons;
};
DrawnPage g_drawn;
gfxdevice g_real;

void NotingSwfDeviceInit(gfxdevice* dev) {
  gfxdevice_swf_init(dev);
  g_real = *dev;
  dev->drawglyph = [](gfxdevice* d, int cp, float x, float y, float size, int unused, int r, int g, int b,
                      float alpha) {
    g_drawn.glyphAlphas.push_back(alpha);
    return g_real.drawglyph(d, cp, x, y, size, unused, r, g, b, alpha);
  };
  dev->fillpolygon = [](gfxdevice* d, float* xs, float* ys, int n, int r, int g, int b, float alpha) {
    g_drawn.polygons.push_back({std::vector<float>(xs, xs + n), std::vector<float>(ys, ys + n), r, g, b, alpha});
    return g_real.fillpolygon(d, xs, ys, n, r, g, b, alpha);
  };
}

class DriverDrawing : public DriverBench {
 protected:
  void SetUp() override {
    DriverBench::SetUp();
    g_drawn = DrawnPage();
    previous_ = SetSwfDeviceInit(&NotingSwfDeviceInit);
  }
  void TearDown() override {
    SetSwfDeviceInit(previous_);
    DriverBench::TearDown();
  }
  SwfDeviceInit previous_ = nullptr;
};

TEST_F(DriverDrawing, LayersAtHalfOpacityAndTheWhiteStrip) {
  script_.pageCount = 1;
  script_.headers = {"Header text"};
  ASSERT_TRUE(Convert());
  // Body glyphs opaque, header and footer glyphs at half opacity.
  int opaque = 0, half = 0;
  for (const float a : g_drawn.glyphAlphas) (a == 1.0f ? opaque : half) += a == 1.0f || a == 0.5f;
  EXPECT_GT(opaque, 0);
  EXPECT_GT(half, 0);
  EXPECT_EQ(opaque + half, static_cast<int>(g_drawn.glyphAlphas.size()));
  // The strip: opaque white over the whole width, from the footer box's
  // top to the page's bottom edge.
  const float H = 792, B = 72, W = 612;
  bool strip = false;
  for (const auto& p : g_drawn.polygons) {
    if (p.r == 255 && p.g == 255 && p.b == 255 && p.alpha == 1.0f && p.xs.size() == 4 &&
        p.xs == std::vector<float>{0, W * 20, W * 20, 0} &&
        p.ys == std::vector<float>{(H - B) * 20, (H - B) * 20, (H - B) * 20 + B * 20, (H - B) * 20 + B * 20})
      strip = true;
  }
  EXPECT_TRUE(strip);
}

TEST_F(DriverDrawing, FirstPageHeaderOfADifferentFirstPage) {
  script_.pageCount = 2;
  script_.setup.differentFirstPage = -1;
  script_.headers = {"First page header", "Other header"};
  ASSERT_TRUE(Convert());
  EXPECT_EQ(Filter(script_.calls, "Header"), (std::vector<std::string>{"Header 2", "Header 1"}));
  EXPECT_TRUE(fs::exists(output_ / "Files" / "1.swf"));
  EXPECT_TRUE(fs::exists(output_ / "Files" / "2.swf"));
}

}  // namespace

namespace {

// The real sibling libraries and data files of the program folder: the
// reader movie is made and the publication packed into one executable.
TEST_F(Driver, RealSiblingsMakeTheMainMovieAndThePackage) {
  programFolder_ = LW_PROGRAM_DIR;
  if (!fs::exists(programFolder_ / "libLoomwork.so") || !fs::exists(programFolder_ / "libPackage.so"))
    GTEST_SKIP() << "sibling libraries not built";
  options_.language = 1;
  ConversionResult result;
  ASSERT_TRUE(Convert(&result)) << ::testing::PrintToString(Messages());
  lwtest::SwfMovie swf;
  std::string error;
  ASSERT_TRUE(lwtest::ReadSwfFile(output_ / "main.swf", &swf, &error)) << error;
  EXPECT_EQ(apptest::ReadBytes(output_ / "data.xml"), apptest::ReadBytes(programFolder_ / "data_Fr.xml"));
  EXPECT_GT(fs::file_size(output_ / "Annual Report.exe"), 0u);
  EXPECT_FALSE(fs::exists(fs::path(getenv("TMPDIR")) / ("leafwright-" + std::to_string(getuid())) / "package.zip"));
  EXPECT_EQ(result.finishMainMovie, CString(output_.string() + "/main.swf"));
}

}  // namespace
