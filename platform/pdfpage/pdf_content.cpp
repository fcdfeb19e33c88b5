/*
 * Reads a PDF through qpdf and gives, for one page at a time, the marks it draws or the links laid
 * over it, both in page units. Opening fills a document object that holds the qpdf state, the page
 * list and one font cache; later reads share it, and without a successful open they return false.
 * Page content takes one path, which sets the page size, the starting matrix and the clip, then
 * hands the stream to the interpreter. A lone content stream takes the same path on an empty
 * document. Library exceptions end at the entry points as a false result, a reason or a warning.
 */
#include "platform/pdfpage/pdf_content.h"

#include "platform/core/utf.h"
#include "platform/pdfpage/fonts.h"
#include "platform/pdfpage/interpreter.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace lw::pdf {

namespace {

// The page's space: points from the media box's lower left to page units.
Matrix PageMatrix(double x0, double y1) { return Matrix{kUnitsPerPoint, 0, 0, -kUnitsPerPoint, -x0 * kUnitsPerPoint, y1 * kUnitsPerPoint}; }

}  // namespace

class PdfDocument {
 public:
  QPDF qpdf;
  std::vector<QPDFPageObjectHelper> pages;
  // Backs a document opened from memory: qpdf reads from this buffer without copying it and
  // fetches objects later on demand, so it must stay alive and unchanged while pages are read.
  std::vector<uint8_t> bytes;
  FontCache fonts;
};

// Defined here, where PdfDocument is complete, because the unique_ptr in the header cannot destroy
// a type that is only declared.
PdfPageReader::PdfPageReader() = default;
PdfPageReader::~PdfPageReader() = default;

namespace {

// A null `path` means the document is read from doc->bytes, which must be filled before the call.
// `error` may be null.
bool Load(PdfDocument* doc, const std::string* path, std::string* error) {
  try {
    doc->qpdf.setSuppressWarnings(true);
    if (path) {
      doc->qpdf.processFile(path->c_str());
    } else {
      doc->qpdf.processMemoryFile("page document", reinterpret_cast<const char*>(doc->bytes.data()),
                                  doc->bytes.size());
    }
    doc->pages = QPDFPageDocumentHelper(doc->qpdf).getAllPages();
  } catch (const std::exception& e) {
    if (error) *error = std::string("the PDF cannot be read: ") + e.what();
    return false;
  }
  if (doc->pages.empty()) {
    if (error) *error = "the PDF has no pages";
    return false;
  }
  return true;
}

void Interpret(QPDF* qpdf, QOH content, QOH resources, double x0, double y0, double x1, double y1, FontCache* fonts,
               PageContent* out, const ContentLimits& limits) {
  // The size is set before anything is interpreted, because ReadPage judges by it after an
  // exception whether the page is still usable.
  out->width = (x1 - x0) * kUnitsPerPoint;
  out->height = (y1 - y0) * kUnitsPerPoint;
  Interpreter interpreter(qpdf, limits, out, fonts);
  State start;
  // Turns the y axis over: on a 612 by 792 point page at the origin, the point (72, 720) lands at
  // (2540, 2540), one inch from the left and from the top.
  start.ctm = PageMatrix(x0, y1);
  start.clip = Box{0, 0, out->width, out->height};
  interpreter.base_ = start.ctm;
  interpreter.Run(content, resources, start, 0);
}

}  // namespace

bool PdfPageReader::Open(const std::string& path, std::string* error) {
  doc_ = std::make_unique<PdfDocument>();
  if (Load(doc_.get(), &path, error)) return true;
  // A failed open leaves no document, not even one opened earlier, so PageCount gives 0.
  doc_.reset();
  return false;
}

bool PdfPageReader::OpenMemory(std::vector<uint8_t> bytes, std::string* error) {
  doc_ = std::make_unique<PdfDocument>();
  doc_->bytes = std::move(bytes);
  if (Load(doc_.get(), nullptr, error)) return true;
  doc_.reset();
  return false;
}

int PdfPageReader::PageCount() const { return doc_ ? int(doc_->pages.size()) : 0; }

bool PdfPageReader::ReadPage(int index, PageContent* out, const ContentLimits& limits) {
  *out = PageContent();
  if (!doc_ || index < 0 || index >= PageCount()) return false;
  try {
    QPDFPageObjectHelper& page = doc_->pages[size_t(index)];
    const std::vector<double> box = Numbers(page.getAttribute("/MediaBox", false));
    if (box.size() != 4) return false;
    // The box may name its opposite corners in either order, so they are sorted first.
    const double x0 = std::min(box[0], box[2]), x1 = std::max(box[0], box[2]);
    const double y0 = std::min(box[1], box[3]), y1 = std::max(box[1], box[3]);
    // Written as negated comparisons so that a NaN size is refused too. The upper limit of 14400
    // points is 200 inches a side.
    if (!(x1 - x0 > 0) || !(y1 - y0 > 0) || x1 - x0 > 14400 || y1 - y0 > 14400) return false;
    QOH resources = page.getAttribute("/Resources", false);
    QOH contents = page.getObjectHandle().getKey("/Contents");
    // A page without contents is a valid blank page: it gets its size and no marks.
    if (contents.isStream() || contents.isArray())
      Interpret(&doc_->qpdf, contents, resources, x0, y0, x1, y1, &doc_->fonts, out, limits);
    else {
      out->width = (x1 - x0) * kUnitsPerPoint;
      out->height = (y1 - y0) * kUnitsPerPoint;
    }
    return true;
  } catch (const std::exception& e) {
    // A page whose size was read keeps what was drawn before the fault.
    out->warnings.push_back(std::string("the page cannot be read in full: ") + e.what());
    return out->width > 0 && out->height > 0;
  }
}

namespace {

// A PDF text string as text: UTF-16 with its byte order mark, else one
// character a byte.
std::string TextString(const std::string& bytes) {
  std::u16string units;
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) {
    // High byte first: FE FF 00 41 gives the one unit 0x0041, "A". An odd last byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) units.push_back(char16_t(uint8_t(bytes[i]) << 8 | uint8_t(bytes[i + 1])));
  } else {
    for (const char c : bytes) units.push_back(char16_t(uint8_t(c)));
  }
  return lw::utf16_to_utf8(units);
}

}  // namespace

// A page without links gives true and an empty list. After an exception the result is true only if
// at least one link was already read.
bool PdfPageReader::ReadLinks(int index, std::vector<PageLink>* out) {
  out->clear();
  if (!doc_ || index < 0 || index >= PageCount()) return false;
  try {
    QPDFPageObjectHelper& page = doc_->pages[size_t(index)];
    const std::vector<double> box = Numbers(page.getAttribute("/MediaBox", false));
    if (box.size() != 4) return false;
    // Page units from the media box's top left, as the page's marks.
    const double x0 = box[0], top = box[3];
    QOH annotations = page.getObjectHandle().getKey("/Annots");
    const int count = std::min(ArraySize(annotations), int(kMaxLinks));
    for (int i = 0; i < count; ++i) {
      QOH annotation = annotations.getArrayItem(i);
      if (!annotation.isDictionary() || NameOf(Key(annotation, "/Subtype")) != "/Link") continue;
      const std::vector<double> rect = Numbers(Key(annotation, "/Rect"));
      if (rect.size() != 4) continue;
      PageLink link;
      link.rect.Add(Point{(rect[0] - x0) * kUnitsPerPoint, (top - rect[3]) * kUnitsPerPoint});
      link.rect.Add(Point{(rect[2] - x0) * kUnitsPerPoint, (top - rect[1]) * kUnitsPerPoint});
      QOH action = Key(annotation, "/A");
      if (NameOf(Key(action, "/S")) == "/URI") {
        QOH uri = Key(action, "/URI");
        // Set even when the address is not a string, so a caller can meet has_address with an
        // empty address. A link with another kind of action is kept with has_address false.
        link.has_address = true;
        if (uri.isString()) link.address = TextString(uri.getStringValue());
      }
      out->push_back(std::move(link));
    }
    return true;
  } catch (const std::exception&) {
    // The links read before the fault stay.
    return !out->empty();
  }
}

void InterpretContent(const uint8_t* data, size_t size, double width_pt, double height_pt, PageContent* out,
                      const ContentLimits& limits) {
  *out = PageContent();
  try {
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    qpdf.emptyPDF();
    // A stream object needs a document to own it, hence the empty PDF made above.
    QOH stream = QOH::newStream(&qpdf, std::string(reinterpret_cast<const char*>(data), size));
    FontCache fonts;
    Interpret(&qpdf, stream, QOH::newDictionary(), 0, 0, width_pt, height_pt, &fonts, out, limits);
  } catch (const std::exception& e) {
    out->warnings.push_back(std::string("the content cannot be read: ") + e.what());
  }
}

}  // namespace lw::pdf
