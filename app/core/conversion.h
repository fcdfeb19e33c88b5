// The conversion driver: from a Word document to a publication folder.
//
// The GUI takes a snapshot of every option the driver and the writers read
// (ConversionOptions, on the GUI thread), runs ConvertDocument on one
// worker thread and, after joining it, applies the results
// (ConversionResult) to the wizard. Word objects, the metafile document and
// the page conversion live on the worker only.
//
// ConvertDocument reports whether it wrote the publication. It does not
// when a check fails, Word cannot be started, an automation call fails
// (Word is quit and the error's description shown), the document has no
// pages, a body picture cannot be saved or loaded, a file of the
// publication is not written whole, or Stop was pressed.
//
// The publication is built in a folder of its own inside the output folder
// and put in place only when every file of it is written: a failed,
// stopped or killed conversion leaves the earlier publication as it was,
// and a successful one replaces the converter's own files (Files/,
// setting.xml, data files, main movie, logo, music, package) and nothing
// else of the folder. Every temporary file of a conversion lives in a work
// folder of its own inside the private temporary folder, removed at the
// end; those of conversions that no longer run are removed at the next
// start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/page_geometry.h"
#include "pageconv/document/emf_document.h"
#include "platform/core/cstring.h"
#include "platform/core/win_types.h"

inline constexpr COLORREF kDefaultBackground = 0x888888;

// Texts the driver shows.
inline constexpr const char* kInvalidInputFile = "Invalid input file.";
inline constexpr const char* kInvalidDirectoryName = "Invalid directory name.";
inline constexpr const char* kNoWordInstalled =  // string 114
    "There is no Microsoft word installed on this computer,\r\n so that no swf document will be created, \r\n please "
    "install Microsoft word and re-run Word to PDF program.";
inline constexpr const char* kInputMissing = "The input Word file or output folder does not exist.";
inline constexpr const char* kInputEmpty = "Invalid input file: the file is empty.";
inline constexpr const char* kInputNotAWordDocument =
    "Invalid input file: it is not a Word document (.doc, .docx, .rtf or .odt).";
inline constexpr const char* kInputDamaged = "The document is damaged and cannot be read.";
inline constexpr const char* kInputProtected =
    "The document is protected by a password; a protected document cannot be converted.";
inline constexpr const char* kNoTempFolder = "No private temporary folder can be used for the page pictures.";
inline constexpr const char* kNoPages = "The document has no pages.";
inline constexpr const char* kBodyNotSaved = "Page %d: the page picture could not be made.";
inline constexpr const char* kBodyNotLoaded = "Page %d: the page picture could not be read.";
inline constexpr const char* kPageNotWritten = "Page %d: the page movie could not be written.";
inline constexpr const char* kSettingNotWritten = "The publication description setting.xml could not be written.";
inline constexpr const char* kFileNotWritten = "The file %s could not be written.";
inline constexpr const char* kNotPutInPlace = "The publication could not be put in place in %s.";
inline constexpr const char* kDiskFull = "The disk is full.";
inline constexpr const char* kAutomationFailed = "The conversion failed: %s";
inline constexpr const char* kPageFailed = "The conversion failed on page %d: %s";
inline constexpr const char* kConversionFailed = "The conversion failed.";

// Every option of the wizard's pages that the driver and the writers read,
// as it stood when the conversion started.
struct ConversionOptions {
  CString inputFile;
  CString outputFolder;
  // Reading page.
  BOOL flip3d = TRUE;
  BOOL continuous = FALSE;
  BOOL flipSound = TRUE;
  BOOL paperFold = TRUE;
  // Options page.
  int language = 0;
  int logoSet = 0;
  BOOL logoIsPicture = FALSE;
  CString logoText;
  CString logoPicture;
  CString music;
  COLORREF background = kDefaultBackground;
  BOOL rightToLeft = FALSE;
  BOOL print = TRUE;
  BOOL share = TRUE;
  BOOL about = TRUE;
  BOOL thumbnails = TRUE;
  BOOL packageExe = TRUE;
  CString title;
  CString author;
  CString url;
};

// The main dialog's conversion options block.
struct ConversionOptionsBlock {
  BOOL m_bRightToLeft = FALSE;
  BOOL m_bPaperFold = FALSE;
  BOOL m_bPrint = FALSE;
  BOOL m_bShare = FALSE;
  BOOL m_bAbout = FALSE;
  BOOL m_bThumbnails = FALSE;
  BOOL m_bContinuous = FALSE;
  BOOL m_b3dFlip = TRUE;
  COLORREF m_crBackground = kDefaultBackground;
  int m_nLanguage = 0;
};

// The options and the block as the main dialog holds it before the
// conversion (the block keeps the last conversion's values when this one
// ends early).
// What the GUI applies after the worker has ended.
struct ConversionResult {
  bool written = false;    // the publication was written
  bool cancelled = false;  // Stop ended it
  ConversionOptionsBlock block;
  CString mainMovie;   // m_strMainMovie
  CString baseName;    // m_strBaseName
  CString outputDir;   // m_strOutputDir
  // The finish page's fields, when the conversion set them.
  bool finishBackgroundSet = false;
  COLORREF finishBackground = kDefaultBackground;
  bool finishMainMovieSet = false;
  CString finishMainMovie;
};

namespace lw {
class WorkFolder;
}

class CConversionDriver {
 public:
  CConversionDriver(const ConversionOptions& options, const ConversionOptionsBlock& block);
  ~CConversionDriver();
  CConversionDriver(const CConversionDriver&) = delete;
  CConversionDriver& operator=(const CConversionDriver&) = delete;

  // The whole conversion; true when the publication was written. Nothing
  // escapes it: automation errors are caught, shown and end it.
  bool ConvertDocument();
  const ConversionResult& Result() const { return m_result; }

  // Checks the input, creates the output folder and, inside it, the folder
  // the publication is built in with its "Files" folder.
  BOOL PrepareOutputFolder();
  // Writes setting.xml and has the main movie made; copies the data file,
  // logo and music, into the folder the publication is built in. False
  // when a file was not written whole.
  bool WriteOutputFiles(int32_t pageCount, int32_t width, int32_t height);
  // The interface data file in the program folder for the options.
  CString InterfaceDataFile() const;

  // The program folder the libraries and data files are taken from.
  CString m_programFolder;

 private:
  enum class Outcome { kWritten, kFailed, kCancelled };
  struct PageFiles;
  struct PagePictures;
  Outcome Run();
  // The page loop; n and the page size for the writers.
  Outcome ConvertPages(class WordSession& word, const PageFiles& files, int32_t* pageCount, float* width,
                       float* height);
  // The word processor's part of a page: its body, footer and header into
  // their picture files, then the page is done with (deleted from the
  // working copy when `deletePage`).
  PagePictures CopyPagePictures(class WordSession& word, int32_t page, bool deletePage, int32_t differentFirstPage,
                                const PageGeometry& g, const PageFiles& files);
  // The page's movie from its pictures: the output controller set up for the
  // page, the body, the white strip under the footer, the header and footer
  // layers. False (and the failure noted) when the movie is not written.
  bool WritePageMovie(int32_t page, float wordVersion, bool firstPageHeader, PageGeometry g,
                      const PagePictures& pictures, const PageFiles& files);
  void RenderPageLayer(class CSwfOutput* output, const CString& file, const struct SavedPicture& picture,
                       const LayerBox& box);
  // Waits for the queued thumbnails; false (and the failure noted) when one
  // could not be written.
  bool FinishThumbnails(class CThumbnailQueue* thumbnails);
  // The folder the publication is built in (the output folder itself when
  // none was prepared), and a page's file in its "Files" folder.
  CString PublicationFolder() const;
  CString PageFilePath(int32_t page, const char* extension) const;
  // Puts the built publication in place of the converter's own files in
  // the output folder; false (and the folder as it was) on failure.
  bool PutPublicationInPlace();
  // Fails with the text and the cause of a write failure (an errno value).
  void FailWrite(const CString& text, int error);
  // Copies a file the person chose into the publication; a source that
  // cannot be read is left out silently, a copy that cannot be written
  // fails the conversion.
  bool CopyIntoPublication(const CString& source, const CString& name);
  // The options the writers read into the main dialog's options block
  // (all but m_bThumbnails, which the conversion takes at its start).
  void CopyWriterOptions();
  // setting.xml's values from the options and the block.
  struct SettingXmlValues SettingValues(int32_t pageCount, int32_t width, int32_t height) const;
  void BeginProgress();
  void EndProgress(bool success);
  bool StopRequested() const;
  void Fail(const CString& text);

  ConversionOptions m_options;
  ConversionResult m_result;
  ConversionOptionsBlock& m_block;
  const CString& m_strInputFile;     // the options' input file
  const CString& m_strOutputFolder;  // the options' output folder, as typed
  CString m_strOutputDir;     // normalised: the publication's place
  CString m_strBuildDir;      // where the publication is built (inside m_strOutputDir)
  std::unique_ptr<lw::WorkFolder> m_buildFolder;
  std::vector<std::string> m_createdFolders;  // output folders this conversion made, deepest first
  int32_t m_currentPage = 0;  // the page being made, for the failure text
  CString m_strMainMovie;
  CString m_strBaseName;
  CEmfDocument m_document;
  std::shared_ptr<class cWaitDlgThread> m_progress;
  bool m_progressEnded = false;
  CString m_failure;  // the text shown when the conversion ends
};
