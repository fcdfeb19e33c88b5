#include "app/core/conversion.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/core/font_preload.h"
#include "app/core/output_paths.h"
#include "app/core/progress.h"
#include "app/core/publication_files.h"
#include "app/core/sibling_calls.h"
#include "app/core/thumbnail_queue.h"
#include "app/core/word_session.h"
#include "pageconv/output/swf_output.h"
#include "pageconv/render/render_objects.h"
#include "platform/com/dispatch_driver.h"
#include "platform/core/files.h"
#include "platform/core/message_box.h"
#include "platform/core/temp_folder.h"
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

// The private temporary folder with its separator; empty when there is no
// safe one.
CString PrivateTempFolder() {
  std::vector<char> buffer(4096);
  const DWORD n = GetTempPathA(static_cast<DWORD>(buffer.size()), buffer.data());
  if (n == 0 || n >= buffer.size()) return CString();
  return CString(std::string(buffer.data(), n));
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
  std::ofstream out(path.GetString(), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  out.close();
  if (out.fail()) return picture;
  picture.saved = TRUE;
  picture.width = w / 72.0f * 2540.0f;
  picture.height = h / 72.0f * 2540.0f;
  return picture;
}

// A picture file's bytes for the thumbnail queue (empty when unreadable:
// that thumbnail is not made).
std::vector<uint8_t> ReadPicture(const CString& path) {
  std::ifstream in(path.GetString(), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

struct CConversionDriver::PageFiles {
  CString body;    // "drd.ed"
  CString header;  // "drd1.ed"
  CString footer;  // "drd2.ed"
};

CConversionDriver::CConversionDriver(const ConversionOptions& options, const ConversionOptionsBlock& block)
    : m_programFolder(GetProgramFolder()),
      m_options(options),
      m_block(m_result.block),
      m_strInputFile(options.inputFile),
      m_strOutputFolder(options.outputFolder) {
  m_result.block = block;
  m_result.finishBackground = block.m_crBackground;
}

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
    text.Format(kAutomationFailed, description.GetString());
    Fail(text);
  } catch (const std::exception& e) {
    outcome = Outcome::kFailed;
    CString text;
    text.Format(kAutomationFailed, e.what());
    Fail(text);
  } catch (...) {
    outcome = Outcome::kFailed;
    Fail(kConversionFailed);
  }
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
  const CString folder = m_strOutputDir + "Files/";
  if (m_strInputFile.IsEmpty()) {
    Fail(kInvalidInputFile);
    return FALSE;
  }
  if (!CreateFolderPath(folder)) {
    Fail(kInvalidDirectoryName);
    return FALSE;
  }
  return TRUE;
}

CConversionDriver::Outcome CConversionDriver::Run() {
  if (!PrepareOutputFolder()) return Outcome::kFailed;
  m_block.m_bThumbnails = m_options.thumbnails;

  const CString temp = PrivateTempFolder();
  if (temp.IsEmpty()) {
    Fail(kNoTempFolder);
    return Outcome::kFailed;
  }
  const PageFiles files{temp + "drd.ed", temp + "drd1.ed", temp + "drd2.ed"};
  DeleteFileA(files.header.GetString());
  DeleteFileA(files.body.GetString());
  DeleteFileA(files.footer.GetString());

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
  if (m_options.packageExe) PackageOutput(m_programFolder, m_strOutputDir, m_strBaseName);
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
  const CString filesFolder = m_strOutputDir + "Files/";
  // Thumbnails are made beside the page loop; what is still queued when the
  // loop fails or stops is dropped with the files already made.
  std::unique_ptr<CThumbnailQueue> thumbnails;
  if (m_block.m_bThumbnails) thumbnails = std::make_unique<CThumbnailQueue>(FolderOf(files.body));
  int32_t made = 0;
  for (int32_t i = n - 1; i >= 0 && !StopRequested(); --i) {
    const int32_t p = i + 1;
    CString progress;
    progress.Format("Converting... page %d of %d.", n - i, n);
    SetProgressText(progress);
    CStringArray links;

    const PageMargins margins = word.ReadMargins();
    const PageLayoutInfo layout = word.ReadPageLayout(p);
    PageGeometry g = ComputePageGeometry(&setup, margins, layout);

    SavedPicture body = word.CopyBody(p, setup.differentFirstPage, &links, files.body,
                                            TruncPoints(g.contentWidth), TruncPoints(g.contentHeight));
    const SavedPicture footer =
        word.CopyFooter(files.footer, TruncPoints(g.footer.width), TruncPoints(g.footer.height));
    bool hasHeader = false;
    const SavedPicture header =
        word.CopyHeader(files.header, TruncPoints(g.header.width), TruncPoints(g.header.height), &hasHeader);
    word.FinishPage(p, i > 0);
    if (body.empty) {
      // A page whose body shows nothing still has its page, header and footer.
      body = WriteBlankPicture(files.body, g.contentWidth, g.contentHeight);
    }
    if (!body.saved) {
      Fail(Formatted(kBodyNotSaved, p));
      return Outcome::kFailed;
    }

    ReleaseSharedFontCollection();
    if (!Usable(m_document.OpenFile(files.body.GetString()))) {
      Fail(Formatted(kBodyNotLoaded, p));
      return Outcome::kFailed;
    }
    ReleaseSharedFontCollection();
    // A page of another size than the publication's is shown whole, fitted
    // and centred; its pictures were asked for at its own size.
    FitPageToPublication(&g, setup.width, setup.height);
    const CString moviePath = filesFolder + Formatted("%d.swf", p);
    const CString thumbnailPath = filesFolder + Formatted("%d.jpg", p);
    if (thumbnails) thumbnails->Add(ReadPicture(files.body), thumbnailPath);
    DeleteFileA(moviePath.GetString());
    {
      CSwfOutput output;
      output.m_links.Copy(links);
      output.m_wordVersion = info.version;
      output.m_contentWidth = g.contentWidth;
      output.m_contentHeight = g.contentHeight;
      output.m_outputPath = moviePath;
      output.m_pictureWidth = body.width;
      output.m_pictureHeight = body.height;
      if (setup.differentFirstPage != 0 && i == 0 && hasHeader) ApplyFirstPageHeader(&g, header.width, header.height);
      output.BeginPage(&m_document, g.pageWidth, g.pageHeight, g.pageLeft, g.pageTop);
      output.RenderPage();
      output.FillWhiteRect(g.stripX, g.stripY, g.stripWidth, g.stripHeight);
      if (hasHeader && header.saved) {
        ReleaseSharedFontCollection();
        if (Usable(m_document.OpenFile(files.header.GetString()))) {
          output.m_pictureWidth = header.width;
          output.m_pictureHeight = header.height;
          output.RenderLayer(&m_document, g.header.left, g.header.top, g.header.width, g.header.height);
        }
      }
      if (footer.saved) {
        ReleaseSharedFontCollection();
        if (Usable(m_document.OpenFile(files.footer.GetString()))) {
          output.m_pictureWidth = footer.width;
          output.m_pictureHeight = footer.height;
          output.RenderLayer(&m_document, g.footer.left, g.footer.top, g.footer.width, g.footer.height);
        }
      }
      output.EndPage();
    }
    if (!FileExists(moviePath.GetString())) {
      Fail(Formatted(kPageNotWritten, p));
      return Outcome::kFailed;
    }
    ++made;
    *width = setup.width;
    *height = setup.height;
  }
  // Pages are made from the last to the first: a stopped publication would
  // miss its first pages.
  if (made < n) return Outcome::kCancelled;
  if (thumbnails) thumbnails->Finish();
  *pageCount = n;
  return Outcome::kWritten;
}

bool CConversionDriver::WriteOutputFiles(int32_t pageCount, int32_t width, int32_t height) {
  m_block.m_bRightToLeft = m_options.rightToLeft;
  m_block.m_bPrint = m_options.print;
  m_block.m_bShare = m_options.share;
  m_block.m_bAbout = m_options.about;
  m_block.m_crBackground = m_options.background;
  m_block.m_nLanguage = m_options.language;
  m_block.m_bPaperFold = m_options.paperFold;
  m_block.m_bContinuous = m_options.continuous;
  m_block.m_b3dFlip = m_options.flip3d;
  m_strBaseName = DocumentBaseName(m_strInputFile);

  const CString& F = m_strOutputDir;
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
  if (!WriteSettingXml(F + "setting.xml", values)) {
    Fail(kSettingNotWritten);
    return false;
  }

  const CString dataSource = InterfaceDataFile();
  CallLoomwork(m_programFolder, m_block.m_b3dFlip, F + m_strBaseName + ".swf", width, height,
               m_block.m_crBackground);
  m_strMainMovie = F + "main.swf";
  CopyFileA(dataSource.GetString(), (F + InterfaceDataTargetName(m_block.m_b3dFlip)).GetString(), FALSE);
  if (m_options.logoIsPicture) CopyFileA(m_options.logoPicture.GetString(), (F + "logo.jpg").GetString(), FALSE);
  if (!m_options.music.IsEmpty())
    CopyFileA(m_options.music.GetString(), (F + FileNameOf(m_options.music)).GetString(), FALSE);
  m_result.finishMainMovieSet = true;
  m_result.finishMainMovie = m_strMainMovie;
  return true;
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
