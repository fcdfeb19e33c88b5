#include "app/core/conversion.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/font_preload.h"
#include "app/core/input_document.h"
#include "app/core/output_paths.h"
#include "app/core/progress.h"
#include "app/core/publication_files.h"
#include "app/core/sibling_calls.h"
#include "app/core/thumbnail_queue.h"
#include "app/core/word_session.h"
#include "pageconv/output/swf_output.h"
#include "platform/com/dispatch_driver.h"
#include "platform/core/files.h"
#include "platform/core/message_box.h"
#include "platform/core/temp_folder.h"
#include "platform/core/whole_file.h"
#include "platform/gdi/dc.h"
#include "platform/metafile/recorder.h"
#include "platform/metafile/win_metafile.h"

namespace {

bool Usable(DWORD code) { return EmfDocKind(code) != 0; }

CString Formatted(const char* format, int value) {
  CString text;
  text.Format(format, value);
  return text;
}

// Names of the work folders: a conversion's inside the private temporary
// folder, a publication being built inside its output folder.
constexpr const char* kConversionFolderPrefix = "conversion-";
constexpr const char* kBuildFolderPrefix = ".leafwright-build-";
// Inside the build folder: the publication, and the files it replaces
// while they are being put aside.
constexpr const char* kBuiltName = "publication/";
constexpr const char* kReplacedName = "replaced/";

// The cause of a write failure as the person is told it.
CString WriteCause(int error) {
  if (error == ENOSPC || error == EDQUOT) return kDiskFull;
  if (error == 0) return CString();
  std::string text = std::strerror(error);
  return CString(text + ".");
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// An empty picture of the box (points) as a Windows metafile file, for a
// body that shows nothing; its extents are the box in 0.01 mm. It starts
// with a placeable header that gives the box at 72 units an inch: a picture
// that draws nothing has no bounds of its own, and the header still gives it
// the box's size (for the page's thumbnail, as the pictures of pages with
// content have).
SavedPicture WriteBlankPicture(const CString& path, float widthPt, float heightPt) {
  SavedPicture picture;
  const int32_t w = std::max(1, TruncPoints(widthPt));
  const int32_t h = std::max(1, TruncPoints(heightPt));
  DeleteFileA(path.GetString());
  HDC dc = CreateMetaFileA(nullptr);
  if (!dc) return picture;
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, w, h, nullptr);
  HMETAFILE metafile = CloseMetaFile(dc);
  if (!metafile) return picture;
  std::vector<uint8_t> bits(GetMetaFileBitsEx(metafile, 0, nullptr));
  const bool read = !bits.empty() && GetMetaFileBitsEx(metafile, static_cast<UINT>(bits.size()), bits.data()) ==
                                         static_cast<UINT>(bits.size());
  DeleteMetaFile(metafile);
  if (!read) return picture;
  std::vector<uint8_t> file;
  if (w <= 0x7FFF && h <= 0x7FFF) {
    // key, handle, left, top, right, bottom, units an inch, reserved, checksum
    uint16_t words[11] = {0xCDD7, 0x9AC6, 0, 0, 0, static_cast<uint16_t>(w), static_cast<uint16_t>(h), 72, 0, 0, 0};
    for (int i = 0; i < 10; ++i) words[10] ^= words[i];
    for (const uint16_t word : words) {
      file.push_back(static_cast<uint8_t>(word & 0xFF));
      file.push_back(static_cast<uint8_t>(word >> 8));
    }
  }
  file.insert(file.end(), bits.begin(), bits.end());
  if (!lw::write_whole_file(path.GetString(), file)) return picture;
  picture.saved = TRUE;
  picture.width = w / 72.0f * 2540.0f;
  picture.height = h / 72.0f * 2540.0f;
  return picture;
}

// A picture file's bytes for the thumbnail queue (empty when unreadable:
// that thumbnail is not made).
std::vector<uint8_t> ReadPicture(const CString& path) {
  std::vector<uint8_t> bytes;
  lw::read_whole_file(path.GetString(), &bytes);
  return bytes;
}

}  // namespace

struct CConversionDriver::PageFiles {
  CString body;    // "drd.ed"
  CString header;  // "drd1.ed"
  CString footer;  // "drd2.ed"
};

// A page's pictures as the word processor made them, with the addresses of
// the page's hyperlinks.
struct CConversionDriver::PagePictures {
  SavedPicture body;
  SavedPicture header;
  SavedPicture footer;
  bool hasHeader = false;
  CStringArray links;
};

CConversionDriver::CConversionDriver(const ConversionOptions& options, const ConversionOptionsBlock& block)
    : m_programFolder(GetProgramFolder()),
      m_options(options),
      m_block(m_result.block),
      m_strInputFile(m_options.inputFile),
      m_strOutputFolder(m_options.outputFolder) {
  m_result.block = block;
  m_result.finishBackground = block.m_crBackground;
}

CConversionDriver::~CConversionDriver() = default;

bool CConversionDriver::ConvertDocument() {
  Outcome outcome = Outcome::kFailed;
  try {
    outcome = Run();
  } catch (CException* e) {
    // An automation call failed (the class library throws its exceptions
    // as pointers): its description is shown.
    outcome = Outcome::kFailed;
    CString description;
    if (auto* dispatch = dynamic_cast<COleDispatchException*>(e)) description = dispatch->m_strDescription;
    if (description.IsEmpty()) {
      char buffer[1024] = {};
      if (e->GetErrorMessage(buffer, sizeof(buffer))) description = buffer;
    }
    e->Delete();
    CString text;
    if (m_currentPage > 0) {
      text.Format(kPageFailed, m_currentPage, description.GetString());
    } else {
      text.Format(kAutomationFailed, description.GetString());
    }
    Fail(text);
  } catch (const std::exception& e) {
    outcome = Outcome::kFailed;
    CString text;
    if (m_currentPage > 0) {
      text.Format(kPageFailed, m_currentPage, e.what());
    } else {
      text.Format(kAutomationFailed, e.what());
    }
    Fail(text);
  } catch (...) {
    outcome = Outcome::kFailed;
    Fail(kConversionFailed);
  }
  // Whatever was built and not put in place goes; the earlier publication
  // stays as it was.
  m_buildFolder.reset();
  // So do the output folders it made for a publication that did not come.
  if (outcome != Outcome::kWritten)
    for (const std::string& folder : m_createdFolders) rmdir(folder.c_str());
  // The progress display ends before a failure is shown.
  if (!m_progressEnded) EndProgress(false);
  if (!m_failure.IsEmpty()) AfxMessageBox(m_failure.GetString(), MB_OK);
  m_result.written = outcome == Outcome::kWritten;
  m_result.cancelled = outcome == Outcome::kCancelled;
  m_result.mainMovie = m_strMainMovie;
  m_result.baseName = m_strBaseName;
  m_result.outputDir = m_strOutputDir;
  return m_result.written;
}

BOOL CConversionDriver::PrepareOutputFolder() {
  m_strOutputDir = NormaliseOutputFolder(m_strOutputFolder);
  if (m_strInputFile.IsEmpty()) {
    Fail(kInvalidInputFile);
    return FALSE;
  }
  // Only a word-processing document is opened, by what it holds; anything
  // else is refused before the word processor is started for it.
  switch (SniffInputDocument(m_strInputFile.str())) {
    case InputKind::kMissing: Fail(kInputMissing); return FALSE;
    case InputKind::kEmpty: Fail(kInputEmpty); return FALSE;
    case InputKind::kOther: Fail(kInputNotAWordDocument); return FALSE;
    case InputKind::kProtected: Fail(kInputProtected); return FALSE;
    case InputKind::kDamaged: Fail(kInputDamaged); return FALSE;
    default: break;
  }
  // The publication's "Files" folder must be one (or be free) where the
  // publication goes.
  const std::string files = (m_strOutputDir + "Files").str();
  struct stat st {};
  const bool filesInTheWay = lstat(files.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  auto build = std::make_unique<lw::WorkFolder>();
  // The folders of the path that are missing now, deepest first.
  for (std::filesystem::path folder = std::filesystem::path(m_strOutputDir.str()).parent_path();
       !folder.empty() && !Exists(folder.string()); folder = folder.parent_path()) {
    m_createdFolders.push_back(folder.string());
    if (folder == folder.parent_path()) break;
  }
  if (m_strOutputDir.IsEmpty() || filesInTheWay || !CreateFolderPath(m_strOutputDir)) {
    Fail(kInvalidDirectoryName);
    return FALSE;
  }
  // Builds that were stopped by the end of their program go first.
  lw::remove_abandoned_work_folders(m_strOutputDir.str(), kBuildFolderPrefix);
  if (!build->create(m_strOutputDir.str(), kBuildFolderPrefix) ||
      !CreateFolderPath(CString(build->path() + kBuiltName + "Files/"))) {
    Fail(kInvalidDirectoryName);
    return FALSE;
  }
  m_strBuildDir = CString(build->path() + kBuiltName);
  m_buildFolder = std::move(build);
  return TRUE;
}

CConversionDriver::Outcome CConversionDriver::Run() {
  // The work folders of conversions that no longer run (a converter that
  // was killed) go first.
  const std::string temp = lw::private_temp_folder();
  if (!temp.empty()) lw::remove_abandoned_work_folders(temp, "");
  if (!PrepareOutputFolder()) return Outcome::kFailed;
  m_block.m_bThumbnails = m_options.thumbnails;

  // The conversion's own work folder: the page pictures, the renderer's
  // images, the office's files and the package archive go there, so two
  // conversions never meet.
  lw::WorkFolder work;
  if (temp.empty() || !work.create(temp, kConversionFolderPrefix)) {
    Fail(kNoTempFolder);
    return Outcome::kFailed;
  }
  const lw::ThreadTempFolder conversionTemp(work.path());
  const CString folder(work.path());
  const PageFiles files{folder + "drd.ed", folder + "drd1.ed", folder + "drd2.ed"};

  std::unique_ptr<WordSession> word = MakeWordSession();
  if (!word || !word->Create()) {
    Fail(kNoWordInstalled);
    return Outcome::kFailed;
  }

  BeginProgress();
  CString parsing;
  parsing.Format("Parsing file %s's data.", m_strInputFile.GetString());
  SetProgressText(parsing);

  int32_t pageCount = 0;
  float width = 0, height = 0;
  Outcome outcome = Outcome::kFailed;
  try {
    outcome = ConvertPages(*word, files, &pageCount, &width, &height);
  } catch (...) {
    // Word goes first, whatever failed; then the error is shown.
    word->Quit();
    throw;
  }
  word->Quit();
  if (outcome != Outcome::kWritten) return outcome;

  SetProgressText("Save the output data.");
  if (!WriteOutputFiles(pageCount, TruncPoints(width), TruncPoints(height))) return Outcome::kFailed;
  if (m_options.packageExe) {
    const CString buildDir = PublicationFolder();
    const CString executable = m_strBaseName + ".exe";
    int packaged = 0;
    errno = 0;
    if (PackageOutput(m_programFolder, buildDir, m_strBaseName, &packaged) && packaged != 0) {
      CString text;
      text.Format(kFileNotWritten, executable.GetString());
      FailWrite(text, errno);
      return Outcome::kFailed;
    }
  }
  if (!PutPublicationInPlace()) return Outcome::kFailed;
  EndProgress(true);
  return Outcome::kWritten;
}

CConversionDriver::Outcome CConversionDriver::ConvertPages(WordSession& word, const PageFiles& files,
                                                           int32_t* pageCount, float* width, float* height) {
  WordDocumentInfo info;
  {
    // The font every page's playback starts with is read meanwhile.
    StockFontPreload preload;
    info = word.Open(m_strInputFile);
  }
  const int32_t n = info.pageCount;
  if (n < 1) {
    Fail(kNoPages);
    return Outcome::kFailed;
  }
  DocumentPageSetup setup = info.setup;
  // Thumbnails are made beside the page loop; what is still queued when the
  // loop fails or stops is dropped with the files already made.
  std::unique_ptr<CThumbnailQueue> thumbnails;
  if (m_block.m_bThumbnails) thumbnails = std::make_unique<CThumbnailQueue>(FolderOf(files.body));
  int32_t made = 0;
  // The publication's page size, taken once the first page made has put
  // right a page setup the word processor gave no size in.
  std::optional<PageSize> publication;
  for (int32_t i = n - 1; i >= 0 && !StopRequested(); --i) {
    const int32_t p = i + 1;
    m_currentPage = p;
    CString progress;
    progress.Format("Converting... page %d of %d.", n - i, n);
    SetProgressText(progress);

    const PageMargins margins = word.ReadMargins();
    const PageLayoutInfo layout = word.ReadPageLayout(p);
    PageGeometry g = ComputePageGeometry(&setup, margins, layout);
    if (!publication) publication = PublicationPageSize(info.pageSizes, {setup.width, setup.height});
    PagePictures pictures = CopyPagePictures(word, p, i > 0, setup.differentFirstPage, g, files);
    if (pictures.body.empty) {
      // A page whose body shows nothing still has its page, header and footer.
      pictures.body = WriteBlankPicture(files.body, g.contentWidth, g.contentHeight);
    }
    if (!pictures.body.saved) {
      Fail(Formatted(kBodyNotSaved, p));
      return Outcome::kFailed;
    }
    if (!Usable(m_document.OpenFile(files.body.GetString()))) {
      Fail(Formatted(kBodyNotLoaded, p));
      return Outcome::kFailed;
    }
    // A page of another size than the publication's is shown whole, fitted
    // and centred; its pictures were asked for at its own size.
    FitPageToPublication(&g, publication->width, publication->height);
    if (thumbnails) thumbnails->Add(ReadPicture(files.body), PageFilePath(p, "jpg"));
    const bool firstPageHeader = setup.differentFirstPage != 0 && i == 0 && pictures.hasHeader;
    if (!WritePageMovie(p, info.version, firstPageHeader, g, pictures, files)) return Outcome::kFailed;
    ++made;
    *width = publication->width;
    *height = publication->height;
  }
  m_currentPage = 0;
  // Pages are made from the last to the first: a stopped publication would
  // miss its first pages.
  if (made < n) return Outcome::kCancelled;
  if (thumbnails && !FinishThumbnails(thumbnails.get())) return Outcome::kFailed;
  *pageCount = n;
  return Outcome::kWritten;
}

CConversionDriver::PagePictures CConversionDriver::CopyPagePictures(WordSession& word, int32_t page, bool deletePage,
                                                                    int32_t differentFirstPage,
                                                                    const PageGeometry& g, const PageFiles& files) {
  PagePictures pictures;
  pictures.body = word.CopyBody(page, differentFirstPage, &pictures.links, files.body,
                                TruncPoints(g.contentWidth), TruncPoints(g.contentHeight));
  pictures.footer = word.CopyFooter(files.footer, TruncPoints(g.footer.width), TruncPoints(g.footer.height));
  pictures.header = word.CopyHeader(files.header, TruncPoints(g.header.width), TruncPoints(g.header.height),
                                    &pictures.hasHeader);
  word.FinishPage(page, deletePage);
  return pictures;
}

bool CConversionDriver::WritePageMovie(int32_t page, float wordVersion, bool firstPageHeader, PageGeometry g,
                                       const PagePictures& pictures, const PageFiles& files) {
  const CString moviePath = PageFilePath(page, "swf");
  DeleteFileA(moviePath.GetString());
  CSwfOutput output;
  output.m_links.Copy(pictures.links);
  output.m_wordVersion = wordVersion;
  output.m_contentWidth = g.contentWidth;
  output.m_contentHeight = g.contentHeight;
  output.m_outputPath = moviePath;
  output.m_pictureWidth = pictures.body.width;
  output.m_pictureHeight = pictures.body.height;
  if (firstPageHeader) ApplyFirstPageHeader(&g, pictures.header.width, pictures.header.height);
  output.BeginPage(&m_document, g.pageWidth, g.pageHeight, g.pageLeft, g.pageTop);
  output.RenderPage();
  output.FillWhiteRect(g.stripX, g.stripY, g.stripWidth, g.stripHeight);
  if (pictures.hasHeader) RenderPageLayer(&output, files.header, pictures.header, g.header);
  RenderPageLayer(&output, files.footer, pictures.footer, g.footer);
  output.EndPage();
  if (!output.m_saved || !FileExists(moviePath.GetString())) {
    FailWrite(Formatted(kPageNotWritten, page), output.m_saveError);
    return false;
  }
  return true;
}

void CConversionDriver::RenderPageLayer(CSwfOutput* output, const CString& file, const SavedPicture& picture,
                                        const LayerBox& box) {
  // A layer whose picture is missing or unreadable is left out of the page.
  if (!picture.saved || !Usable(m_document.OpenFile(file.GetString()))) return;
  output->m_pictureWidth = picture.width;
  output->m_pictureHeight = picture.height;
  output->RenderLayer(&m_document, box.left, box.top, box.width, box.height);
}

bool CConversionDriver::FinishThumbnails(CThumbnailQueue* thumbnails) {
  // A picture that cannot be drawn has no thumbnail, silently; one that
  // cannot be written fails the conversion by name.
  thumbnails->Finish();
  CString failedJpeg;
  const int writeError = thumbnails->WriteError(&failedJpeg);
  if (writeError == 0) return true;
  const std::string jpeg = failedJpeg.GetString();
  CString text;
  text.Format(kFileNotWritten, ("Files/" + jpeg.substr(jpeg.find_last_of('/') + 1)).c_str());
  FailWrite(text, writeError);
  return false;
}

CString CConversionDriver::PublicationFolder() const {
  return m_strBuildDir.IsEmpty() ? m_strOutputDir : m_strBuildDir;
}

CString CConversionDriver::PageFilePath(int32_t page, const char* extension) const {
  CString name;
  name.Format("Files/%d.%s", page, extension);
  return PublicationFolder() + name;
}

bool CConversionDriver::WriteOutputFiles(int32_t pageCount, int32_t width, int32_t height) {
  CopyWriterOptions();
  m_strBaseName = DocumentBaseName(m_strInputFile);

  // Every file goes into the folder the publication is built in.
  const CString F = PublicationFolder();
  const SettingXmlValues values = SettingValues(pageCount, width, height);
  errno = 0;
  if (!WriteSettingXml(F + "setting.xml", values)) {
    FailWrite(kSettingNotWritten, errno);
    return false;
  }

  const CString dataSource = InterfaceDataFile();
  bool called = false;
  errno = 0;
  // Loomwork is asked under the document's name, as the call has always
  // carried it; it takes the folder from that path and writes main.swf there,
  // the movie the viewer opens.
  const int made = CallLoomwork(m_programFolder, m_block.m_b3dFlip, F + m_strBaseName + ".swf", width, height,
                                m_block.m_crBackground, &called);
  // A missing library skips the main movie; one that fails to write it
  // fails the conversion.
  if (called && made < 0) {
    CString text;
    text.Format(kFileNotWritten, "main.swf");
    FailWrite(text, errno);
    return false;
  }
  m_strMainMovie = m_strOutputDir + "main.swf";
  if (!CopyIntoPublication(dataSource, InterfaceDataTargetName(m_block.m_b3dFlip))) return false;
  if (m_options.logoIsPicture && !CopyIntoPublication(m_options.logoPicture, "logo.jpg")) return false;
  if (!m_options.music.IsEmpty() && !CopyIntoPublication(m_options.music, FileNameOf(m_options.music)))
    return false;
  m_result.finishMainMovieSet = true;
  m_result.finishMainMovie = m_strMainMovie;
  return true;
}

void CConversionDriver::CopyWriterOptions() {
  m_block.m_bRightToLeft = m_options.rightToLeft;
  m_block.m_bPrint = m_options.print;
  m_block.m_bShare = m_options.share;
  m_block.m_bAbout = m_options.about;
  m_block.m_crBackground = m_options.background;
  m_block.m_nLanguage = m_options.language;
  m_block.m_bPaperFold = m_options.paperFold;
  m_block.m_bContinuous = m_options.continuous;
  m_block.m_b3dFlip = m_options.flip3d;
}

SettingXmlValues CConversionDriver::SettingValues(int32_t pageCount, int32_t width, int32_t height) const {
  SettingXmlValues values;
  values.pageWidth = width;
  values.pageHeight = height;
  values.pageCount = pageCount;
  values.logoIsPicture = m_options.logoIsPicture;
  values.logoSet = m_options.logoSet;
  values.logoText = m_options.logoText;
  values.flipSound = m_options.flipSound;
  values.music = m_options.music;
  values.rightToLeft = m_block.m_bRightToLeft;
  values.paperFold = m_block.m_bPaperFold;
  values.print = m_block.m_bPrint;
  values.title = m_options.title;
  values.author = m_options.author;
  values.thumbnails = m_block.m_bThumbnails;
  values.continuous = m_block.m_bContinuous;
  values.share = m_block.m_bShare;
  values.about = m_block.m_bAbout;
  values.url = m_options.url;
  return values;
}

bool CConversionDriver::CopyIntoPublication(const CString& source, const CString& name) {
  const CString F = PublicationFolder();
  if (name.IsEmpty() || access(source.GetString(), R_OK) != 0) return true;
  struct stat st {};
  if (stat(source.GetString(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  errno = 0;
  if (CopyFileA(source.GetString(), (F + name).GetString(), FALSE)) return true;
  const int error = errno;
  CString text;
  text.Format(kFileNotWritten, name.GetString());
  FailWrite(text, GetLastError() == ERROR_DISK_FULL ? ENOSPC : error);
  return false;
}

bool CConversionDriver::PutPublicationInPlace() {
  if (m_strBuildDir.IsEmpty() || !m_buildFolder) return true;
  namespace fs = std::filesystem;
  const std::string built = m_strBuildDir.str();
  const std::string target = m_strOutputDir.str();
  const std::string replaced = m_buildFolder->path() + kReplacedName;
  std::error_code ec;
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(built, ec)) names.insert(entry.path().filename().string());
  if (ec || mkdir(replaced.c_str(), 0700) != 0) {
    CString text;
    text.Format(kNotPutInPlace, target.c_str());
    FailWrite(text, ec ? ec.value() : errno);
    return false;
  }
  // The converter's own files of an earlier publication go too, whether
  // this one has them or not (a stale page or data file would mix two
  // publications); anything else in the folder stays.
  std::set<std::string> retired = names;
  for (const char* own : {"Files", "setting.xml", "data.xml", "data2.xml", "logo.jpg", "main.swf"}) retired.insert(own);
  if (!m_strBaseName.IsEmpty()) {
    retired.insert(m_strBaseName.str() + ".swf");
    retired.insert(m_strBaseName.str() + ".exe");
  }
  std::vector<std::string> setAside, placed;
  // On a failure, what was placed goes back into the build and what was set
  // aside comes back, so the folder is as it was.
  auto undo = [&](int error) {
    for (const std::string& name : placed) rename((target + name).c_str(), (built + name).c_str());
    for (const std::string& name : setAside) rename((replaced + name).c_str(), (target + name).c_str());
    CString text;
    text.Format(kNotPutInPlace, target.c_str());
    FailWrite(text, error);
    return false;
  };
  for (const std::string& name : retired) {
    if (!Exists(target + name)) continue;
    if (rename((target + name).c_str(), (replaced + name).c_str()) != 0) return undo(errno);
    setAside.push_back(name);
  }
  for (const std::string& name : names) {
    if (rename((built + name).c_str(), (target + name).c_str()) != 0) return undo(errno);
    placed.push_back(name);
  }
  return true;
}

void CConversionDriver::FailWrite(const CString& text, int error) {
  const CString cause = WriteCause(error);
  Fail(cause.IsEmpty() ? text : text + " " + cause);
}

CString CConversionDriver::InterfaceDataFile() const {
  return m_programFolder + InterfaceDataFileName(m_block.m_nLanguage, m_block.m_b3dFlip);
}

void CConversionDriver::BeginProgress() {
  g_waitDialog.StartWait();
  m_progress = g_waitDialog.Thread();
}

void CConversionDriver::EndProgress(bool success) {
  m_progressEnded = true;
  if (!m_progress || g_waitDialog.Thread() != m_progress) return;
  m_progress->SetFinished();
  m_progress->SetResult(m_strMainMovie, success);
  m_result.finishBackgroundSet = true;
  m_result.finishBackground = m_block.m_crBackground;
  g_waitDialog.StopWait();
}

bool CConversionDriver::StopRequested() const { return m_progress && m_progress->StopRequested(); }

void CConversionDriver::Fail(const CString& text) {
  // The first failure is the one shown, once Word and the progress display
  // have ended.
  if (m_failure.IsEmpty()) m_failure = text;
}
