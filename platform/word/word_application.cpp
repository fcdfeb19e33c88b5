/*
 * Answers automation calls made to a Word.Application object from a page model that a backend
 * supplies. The class factory makes one Session per application, and the objects handed out share
 * it. A call enters through Invoke, which turns its flags into an Access and passes it to the
 * object's Call; failures travel up as CallError and become a status there. Positions are
 * synthetic: page p starts at p * kPageSpan, so moving, counting and deleting work on whole pages.
 * Documents.Add has to succeed before the document, selection and page members answer. The
 * registration functions at the end tie a backend factory to the class.
 */
#include "platform/word/word_application.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/com/clipboard.h"
#include "platform/com/global_memory.h"
#include "platform/com/object.h"
#include "platform/gdi/gdi_types.h"
#include "platform/metafile/win_metafile.h"
#include "platform/metafile/wmf_records.h"
#include "platform/core/utf.h"
#include "platform/word/libreoffice_backend.h"
#include "platform/word/prepared_layout.h"
#include "platform/word/word_dispids.h"

namespace lw::word {

namespace {

// The bytes D7 CD C6 9A at the start of a placeable metafile, read as a little-endian number.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableHeaderSize = 22;
// 256 << 20 is 268,435,456 bytes, which still fits the UINT size that SetMetaFileBitsEx takes.
constexpr size_t kMaxPictureBytes = size_t{256} << 20;
constexpr const char16_t* kSource = u"Word.Application";
// The version the application reports.
constexpr const char* kVersion = "16.0";
// The server could not be started (CO_E_SERVER_EXEC_FAILURE).
constexpr HRESULT kServerExecFailure = static_cast<HRESULT>(0x80080005u);

// A failed call: a status, and a description when it is a failure the
// application itself reports (DISP_E_EXCEPTION).
struct CallError {
  HRESULT hr;
  // Reaches the caller only when hr is DISP_E_EXCEPTION; FailWith leaves it empty because a plain
  // status carries no text.
  std::string description;
};

[[noreturn]] void Fail(std::string description) { throw CallError{DISP_E_EXCEPTION, std::move(description)}; }
[[noreturn]] void FailWith(HRESULT hr) { throw CallError{hr, {}}; }

// Only failure codes throw; a success code other than S_OK, such as S_FALSE, passes.
void Check(HRESULT hr) {
  if (FAILED(hr)) FailWith(hr);
}

// ---------------------------------------------------------------------------
// The state every object of one application shares.

enum class StoryKind { kMain, kHeader, kFooter };

// Held through a shared_ptr by each object of one application, so it lives until the last of them
// goes, even after the application object itself. It has no lock of its own, so calls on the
// objects of one application must come one at a time.
struct Session {
  std::unique_ptr<WordScript> script;
  std::unique_ptr<WordBackend> backend;
  PageModel model;
  // Set once Documents.Add has a model with at least one page, and cleared by Quit. Deleting pages
  // does not clear it, because the first page always stays.
  bool open = false;
  // Never reset, so an application that has quit cannot open another document.
  bool quit = false;
  BOOL visible = TRUE;
  // The selection: its story, its range in the main story, and the page
  // whose header or footer it is in.
  StoryKind story = StoryKind::kMain;
  // Kept in the order 0 <= start <= end <= document_end(). Both keep their values while the
  // selection is in a header or footer, where story_page tells the page instead.
  int32_t start = 0;
  int32_t end = 0;
  // An index from 0, meaningful only while story is not kMain.
  int32_t story_page = 0;
  LONG seek_view = kSeekMainDocument;
  LONG different_first = -2;  // -2: as the document has it
  std::map<int32_t, float> paragraph_values;  // by the paragraph's start

  int32_t page_count() const { return static_cast<int32_t>(model.pages.size()); }
  // One past the last position: with three pages it is 3 * kPageSpan, a position that belongs to
  // no page by division alone.
  int32_t document_end() const { return page_count() * kPageSpan; }
  int32_t page_of(int32_t position) const {
    if (page_count() == 0) return 0;
    // The clamp makes document_end() belong to the last page: with three pages, 3 * kPageSpan /
    // kPageSpan gives 3, which becomes index 2. Callers index model.pages with the result
    // directly, so it has to stay in range. With no pages the upper bound would be -1, which
    // std::clamp does not allow, hence the early return above.
    return std::clamp(position / kPageSpan, 0, page_count() - 1);
  }
  // Callers rely on this before they index model.pages: after it returns there is at least one
  // page, so page_of gives a valid index. Quit is tested first because it also clears open, and
  // the caller would otherwise be told only that no document is open.
  void require_document() const {
    if (quit) Fail("The application has quit.");
    if (!open || model.pages.empty()) Fail("This command is not available because no document is open.");
  }
  // The page being converted: the last page of the document as it stands.
  const WordPage& current_page() const {
    // back() on an empty vector is undefined, so the check has to come first.
    require_document();
    return model.pages.back();
  }
  void log(const char* object, DISPID dispid, WORD flags, const DISPPARAMS* params) {
    if (script) script->Called(object, dispid, flags, params);
  }
};

using SessionPtr = std::shared_ptr<Session>;

// ---------------------------------------------------------------------------
// Results

void SetEmpty(VARIANT* result) {
  // The result is storage the caller has not filled, so it is initialised rather than cleared;
  // VariantClear would try to free whatever bytes lie there. A null result means that the caller
  // does not want the value.
  if (result) VariantInit(result);
}
void SetI4(VARIANT* result, LONG v) {
  if (!result) return;
  VariantInit(result);
  result->vt = VT_I4;
  result->lVal = v;
}
void SetR4(VARIANT* result, float v) {
  if (!result) return;
  VariantInit(result);
  result->vt = VT_R4;
  result->fltVal = v;
}
void SetBool(VARIANT* result, bool v) {
  if (!result) return;
  VariantInit(result);
  result->vt = VT_BOOL;
  result->boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
}
void SetText(VARIANT* result, std::string_view text) {
  if (!result) return;
  VariantInit(result);
  result->vt = VT_BSTR;
  result->bstrVal = lw::com::bstr_from_utf8(text);
}
// Hands over one reference to the caller.
void SetDispatch(VARIANT* result, IDispatch* object) {
  // The reference is passed in either way, so with nowhere to put it, it has to be released here
  // or the object would leak.
  if (!result) {
    object->Release();
    return;
  }
  VariantInit(result);
  result->vt = VT_DISPATCH;
  result->pdispVal = object;
}

// Indexes count from 0 in the order the call is written: SetRange(start, end) reads start at 0 and
// end at 1. An argument that get_i4 rejects ends the call with its status.
LONG ArgI4(const lw::com::DispatchArgs& args, UINT index) {
  LONG v = 0;
  Check(args.get_i4(index, &v));
  return v;
}

// The member a collection's Item(index) asks for, counted from 0; an index
// outside 1..count fails as Word's collections do.
size_t ItemIndex(const lw::com::DispatchArgs& args, size_t count) {
  const LONG index = ArgI4(args, 0);
  // With three members, 1 gives 0 and 3 gives 2, while 0 and 4 fail. The test for less than 1
  // comes first, so a negative index is never cast to a huge unsigned one.
  if (index < 1 || static_cast<size_t>(index) > count) Fail("The requested member of the collection does not exist.");
  return static_cast<size_t>(index - 1);
}

// ---------------------------------------------------------------------------
// The objects

enum class Access { kGet, kPut, kMethod };

// The dispatch half shared by the objects. Derived supplies kName for the log and a Call that
// either fills the result and returns, or throws CallError. Call is found through the static_cast
// to Derived, so it needs no virtual function.
template <typename Derived>
class WordObject : public lw::com::ComClass<Derived, IDispatch> {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  // Calls are made by dispatch ID only.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }

  // The boundary between COM and the exceptions used inside: CallError and bad_alloc are turned
  // into status codes here and must not pass on to the caller. The session is used at once, so
  // Bind has to come before the first call.
  HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* arg_error) override {
    if (arg_error) *arg_error = 0;
    // Logged before the call runs, so a call that fails, or asks for a member that does not exist,
    // is logged too.
    session_->log(Derived::kName, member, flags, params);
    // Stands in for null params, so that each Call can ask for arguments without testing for them
    // first.
    static const DISPPARAMS kNone{nullptr, nullptr, 0, 0};
    const lw::com::DispatchArgs args(params ? params : &kNone);
    try {
      // The flags are a bit mask and the order of the tests decides. A put wins over the rest, and
      // DISPATCH_METHOD | DISPATCH_PROPERTYGET, which some callers send for a get, arrives as
      // kMethod. A call with none of the three flags finds no member.
      if (flags & DISPATCH_PROPERTYPUT) {
        static_cast<Derived*>(this)->Call(member, Access::kPut, args, result);
      } else if (flags & DISPATCH_METHOD) {
        // A get may come as a method call too; members that are only
        // properties answer it as a get.
        static_cast<Derived*>(this)->Call(member, Access::kMethod, args, result);
      } else if (flags & DISPATCH_PROPERTYGET) {
        static_cast<Derived*>(this)->Call(member, Access::kGet, args, result);
      } else {
        return DISP_E_MEMBERNOTFOUND;
      }
    } catch (const CallError& e) {
      // A plain status goes back as it is; only a failure that the application reports fills
      // EXCEPINFO, which callers read when they see DISP_E_EXCEPTION.
      if (e.hr != DISP_E_EXCEPTION) return e.hr;
      if (exception) {
        const std::u16string text(e.description.begin(), e.description.end());
        lw::com::FillExcepInfo(exception, E_FAIL, kSource, text);
      }
      return DISP_E_EXCEPTION;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  void Bind(SessionPtr session) { session_ = std::move(session); }

 protected:
  SessionPtr session_;
};

// A member that is a property: a method call counts as a get.
bool IsGet(Access a) { return a == Access::kGet || a == Access::kMethod; }

// Makes an object bound to the session and returns it with one reference, which belongs to the
// caller: SetDispatch passes it on, and CreateInstance releases it. It never returns null, since
// failure throws.
template <typename T>
T* Make(const SessionPtr& session) {
  HRESULT hr = S_OK;
  auto* object = lw::com::ComObject<T>::Create(nullptr, &hr);
  // A null object is a failure even when hr still holds a success code, so E_OUTOFMEMORY takes its
  // place then.
  if (!object) FailWith(FAILED(hr) ? hr : E_OUTOFMEMORY);
  object->Bind(session);
  object->AddRef();
  return object;
}

[[noreturn]] void NoMember() { FailWith(DISP_E_MEMBERNOTFOUND); }

// Reads a picture's metafile without a placeable header.
std::vector<uint8_t> PictureBytes(const PagePicture& picture) {
  std::vector<uint8_t> bytes;
  // Bytes held in memory win; the file is read only when there are none. An empty vector stands
  // for every failure, whether the file cannot be opened or the picture is too large, and
  // CopyPicture turns it into an error.
  if (!picture.data.empty()) {
    bytes = picture.data;
  } else {
    std::ifstream in(picture.path, std::ios::binary);
    if (!in) return {};
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (bytes.size() > kMaxPictureBytes) return {};
  uint32_t key = 0;
  // Copied rather than read through a cast pointer, which would need alignment. Data shorter than
  // the header leaves the key at 0, so nothing is cut off.
  if (bytes.size() >= kPlaceableHeaderSize) std::memcpy(&key, bytes.data(), 4);
  // SetMetaFileBitsEx expects the bits to begin at the standard metafile header, so the 22 bytes
  // before it have to go.
  if (key == kPlaceableKey) bytes.erase(bytes.begin(), bytes.begin() + kPlaceableHeaderSize);
  return bytes;
}

// Puts a picture on the clipboard as CF_METAFILEPICT; only a story with
// nothing to show (no picture: the office drew nothing there) leaves the
// clipboard empty. A picture that is there but cannot be read or made
// fails the copy, so it is never taken for an empty page.
void CopyPicture(const PagePicture* picture) {
  if (!OpenClipboard(nullptr)) Fail("The clipboard cannot be opened.");
  // Done before the picture is made, so a failed copy leaves the clipboard empty and not with the
  // picture of an earlier page.
  EmptyClipboard();
  // A picture with a zero width or height counts as nothing to show, the same as no picture, and
  // the copy succeeds with an empty clipboard.
  if (picture && picture->present() && picture->width > 0 && picture->height > 0) {
    const std::vector<uint8_t> bytes = PictureBytes(*picture);
    HMETAFILE metafile =
        bytes.empty() ? nullptr : SetMetaFileBitsEx(static_cast<UINT>(bytes.size()), bytes.data());
    if (!metafile) {
      // Fail throws and nothing closes the clipboard on the way out, so it has to be closed first
      // or it would stay open for everyone.
      CloseClipboard();
      Fail("The page's picture cannot be made (it cannot be read, or it is larger than 256 MiB).");
    }
    if (metafile) {
      HGLOBAL block = GlobalAlloc(GHND, sizeof(METAFILEPICT));
      auto* pict = block ? static_cast<METAFILEPICT*>(GlobalLock(block)) : nullptr;
      if (pict) {
        // In this mapping mode the extents give the suggested size, and the receiver may scale the
        // two axes independently.
        pict->mm = MM_ANISOTROPIC;
        pict->xExt = picture->width;
        pict->yExt = picture->height;
        pict->hMF = metafile;
        // The block has to be unlocked before it is handed over. Once SetClipboardData has taken
        // it, the system owns both the block and the metafile inside it, so neither is freed here.
        GlobalUnlock(block);
        SetClipboardData(CF_METAFILEPICT, block);
      } else {
        // The clipboard has not taken anything on this path, so the block and the metafile are
        // still this function's to free.
        if (block) GlobalFree(block);
        DeleteMetaFile(metafile);
      }
    }
  }
  CloseClipboard();
}

// A run of the main story.
class CHyperlink : public WordObject<CHyperlink> {
 public:
  static constexpr const char* kName = "Hyperlink";
  std::string address;
  void Call(DISPID id, Access a, const lw::com::DispatchArgs&, VARIANT* result) {
    if (id == dispid::hyperlink::kAddress && IsGet(a)) return SetText(result, address);
    NoMember();
  }
};

// A copy of the addresses taken when the collection was asked for; deleting pages later changes
// neither its count nor its items.
class CHyperlinks : public WordObject<CHyperlinks> {
 public:
  static constexpr const char* kName = "Hyperlinks";
  std::vector<std::string> addresses;
  void Call(DISPID id, Access a, const lw::com::DispatchArgs& args, VARIANT* result) {
    if (id == dispid::hyperlinks::kCount && IsGet(a)) return SetI4(result, static_cast<LONG>(addresses.size()));
    if (id == dispid::hyperlinks::kItem && a != Access::kPut) {
      const size_t index = ItemIndex(args, addresses.size());
      auto* link = Make<CHyperlink>(session_);
      link->address = addresses[index];
      return SetDispatch(result, link);
    }
    NoMember();
  }
};

// Holds its own start and end, separate from the selection, so moving one does not move the other.
// The two are not adjusted when pages are deleted; page_of clamps them to the pages that remain.
class CRange : public WordObject<CRange> {
 public:
  static constexpr const char* kName = "Range";
  int32_t start = 0;
  int32_t end = 0;
  void Call(DISPID id, Access a, const lw::com::DispatchArgs& args, VARIANT* result) {
    Session& s = *session_;
    s.require_document();
    switch (id) {
      case dispid::range::kStart:
        if (a == Access::kPut) {
          const VARIANT* v = args.put_value();
          if (!v) FailWith(DISP_E_PARAMNOTFOUND);
          VARIANT converted;
          // VariantChangeType clears its destination before writing, so the variant has to be
          // initialised first. The converted number owns no memory, so nothing is cleared
          // afterwards.
          VariantInit(&converted);
          Check(VariantChangeType(&converted, v, 0, VT_I4));
          start = std::clamp<int32_t>(converted.lVal, 0, s.document_end());
          // Moving the start past the end takes the end along, which keeps start <= end: a range
          // 10..20 whose start is set to 30 becomes 30..30, if the document reaches that far.
          if (end < start) end = start;
          return SetEmpty(result);
        }
        return SetI4(result, start);
      case dispid::range::kEnd:
        // The end can be read but not set; a put falls through to NoMember.
        if (IsGet(a)) return SetI4(result, end);
        break;
      case dispid::range::kWholeStory:
        if (a == Access::kMethod) {
          start = 0;
          end = s.document_end();
          return SetEmpty(result);
        }
        break;
      case dispid::range::kCopy:  // Copy: the body of the page the range starts on
        if (a == Access::kMethod) {
          CopyPicture(&s.model.pages[static_cast<size_t>(s.page_of(start))].picture(Story::kBody));
          return SetEmpty(result);
        }
        break;
      case dispid::range::kHyperlinks:  // Hyperlinks of the pages the range covers
        if (IsGet(a)) {
          auto* links = Make<CHyperlinks>(session_);
          // The end is exclusive, so the last page is that of the position before it. A range
          // 0..kPageSpan covers page 0 only, while page_of(end) would add page 1. An empty range
          // still covers the page it stands on.
          const int32_t last = end > start ? s.page_of(end - 1) : s.page_of(start);
          for (int32_t p = s.page_of(start); p <= last; ++p) {
            const auto& page = s.model.pages[static_cast<size_t>(p)];
            links->addresses.insert(links->addresses.end(), page.links.begin(), page.links.end());
          }
          return SetDispatch(result, links);
        }
        break;
      default: break;
    }
    NoMember();
  }
};

CRange* MakeRange(const SessionPtr& session, int32_t start, int32_t end) {
  auto* r = Make<CRange>(session);
  r->start = start;
  r->end = end;
  return r;
}

// Represents one page's paragraph as a start and an end. The start is also the key of its indent,
// so two objects made for the same start read and write the same value.
class CParagraph : public WordObject<CParagraph> {
 public:
  static constexpr const char* kName = "Paragraph";
  int32_t start = 0;
  int32_t end = 0;
  void Call(DISPID id, Access a, const lw::com::DispatchArgs& args, VARIANT* result) {
    Session& s = *session_;
    if (id == dispid::paragraph::kRange && IsGet(a)) return SetDispatch(result, MakeRange(session_, start, end));
    if (id == dispid::paragraph::kFirstLineIndent) {
      if (a == Access::kPut) {
        FLOAT v = 0;
        const VARIANT* value = args.put_value();
        if (!value) FailWith(DISP_E_PARAMNOTFOUND);
        VARIANT converted;
        VariantInit(&converted);
        Check(VariantChangeType(&converted, value, 0, VT_R4));
        v = converted.fltVal;
        // Kept in the session rather than in this object, because the caller may fetch a new
        // Paragraph before reading the value back. The page model is not touched.
        s.paragraph_values[start] = v;
        return SetEmpty(result);
      }
      const auto it = s.paragraph_values.find(start);
      // A value that was set wins, then the script's, then 0 when there is no script.
      return SetR4(result, it == s.paragraph_values.end() ? (s.script ? s.script->ParagraphValue() : 0.0f) : it->second);
    }
    NoMember();
  }
};

// Treats each page as one paragraph, so the count is the number of pages that the range touches.
class CParagraphs : public WordObject<CParagraphs> {
 public:
  static constexpr const char* kName = "Paragraphs";
  int32_t start = 0;
  int32_t end = 0;
  void Call(DISPID id, Access a, const lw::com::DispatchArgs&, VARIANT* result) {
    Session& s = *session_;
    s.require_document();
    const int32_t first_page = s.page_of(start);
    if (id == dispid::paragraphs::kCount && IsGet(a)) {
      // The end is exclusive here as well: a selection from 0 to 2 * kPageSpan ends on page index
      // 1 and counts 2 paragraphs, not 3.
      const int32_t last_page = end > start ? s.page_of(end - 1) : first_page;
      return SetI4(result, last_page - first_page + 1);
    }
    if (id == dispid::paragraphs::kFirst && IsGet(a)) {
      // The first paragraph of the selection begins before it when the
      // page's first paragraph continues from the page before.
      const auto& page = s.model.pages[static_cast<size_t>(first_page)];
      const int32_t page_start = first_page * kPageSpan;
      int32_t p_start = std::min(start, page_start);
      // One position back is enough to put the paragraph on the page before. If page index 2
      // continues a paragraph and the selection starts at 2 * kPageSpan, the paragraph starts at 2
      // * kPageSpan - 1, which page_of places on page index 1. Only a selection at the very start
      // of the page is treated so; from further inside, the paragraph starts with the page.
      if (start == page_start && page.continues_paragraph && first_page > 0) p_start = page_start - 1;
      auto* paragraph = Make<CParagraph>(session_);
      paragraph->start = p_start;
      paragraph->end = std::min(s.document_end(), page_start + kPageSpan);
      return SetDispatch(result, paragraph);
    }
    NoMember();
  }
};

class CFind : public WordObject<CFind> {
 public:
  static constexpr const char* kName = "Find";
  void Call(DISPID id, Access a, const lw::com::DispatchArgs& args, VARIANT* result) {
    if (id == dispid::find::kClearFormatting && a == Access::kMethod) return SetEmpty(result);
    if (id == dispid::find::kExecute && a == Access::kMethod) {
      // The pictures are made already: the replacement changes nothing the
      // converter can see, so nothing is reported found.
      if (args.count() > 15) FailWith(DISP_E_BADPARAMCOUNT);
      return SetBool(result, false);
    }
    NoMember();
  }
};

// Keeps no state of its own: it reads and moves the selection in the session, so every Selection
// object of one application shows the same one.
class CSelection : public WordObject<CSelection> {
 public:
  static constexpr const char* kName = "Selection";
  void Call(DISPID id, Access a, const lw::com::DispatchArgs& args, VARIANT* result) {
    Session& s = *session_;
    s.require_document();
    switch (id) {
      case dispid::selection::kSetRange:  // SetRange(start, end)
        if (a == Access::kMethod) {
          // Both arguments are read before anything changes, so a bad second argument leaves the
          // selection where it was.
          const LONG from = ArgI4(args, 0), to = ArgI4(args, 1);
          s.story = StoryKind::kMain;
          s.start = std::clamp<int32_t>(from, 0, s.document_end());
          // The lower bound is the start just set, so a reversed pair collapses: SetRange(5, 2)
          // gives 5..5 in a document that is long enough. That start is already within the
          // document, which keeps the bounds of the clamp in order.
          s.end = std::clamp<int32_t>(to, s.start, s.document_end());
          return SetEmpty(result);
        }
        break;
      case dispid::selection::kInformation:  // Information(type)
        if (IsGet(a)) {
          const LONG type = ArgI4(args, 0);
          // The active end is the end of the selection. After WholeStory on three pages the end is
          // 3 * kPageSpan, which page_of clamps to index 2, so the page number is 3.
          const int32_t page = s.story == StoryKind::kMain ? s.page_of(s.end) : s.story_page;
          // This is the number stored with the page, while the next kind counts the page's place
          // from 1; the two differ when numbering does not start at 1.
          if (type == kActiveEndAdjustedPageNumber) return SetI4(result, s.model.pages[static_cast<size_t>(page)].number);
          if (type == kActiveEndPageNumber) return SetI4(result, page + 1);
          if (type == kNumberOfPagesInDocument) return SetI4(result, s.page_count());
          Fail("This kind of information is not available.");
        }
        break;
      case dispid::selection::kGoToNext:  // GoToNext(what): the start of the next page
        if (a == Access::kMethod) {
          if (ArgI4(args, 0) != kGoToPage) Fail("Only pages can be gone to.");
          // On the last page the move stays there and does not fail: with three pages, index 1
          // goes to 2 and 2 stays at 2. A caller that loops over pages has to compare positions or
          // page numbers to find the end.
          const int32_t next = std::min(s.page_of(s.start) + 1, s.page_count() - 1);
          s.story = StoryKind::kMain;
          s.start = s.end = next * kPageSpan;
          return SetDispatch(result, MakeRange(session_, s.start, s.start));
        }
        break;
      // What these change in the document does not reach the pictures the
      // stand-in copies.
      case dispid::selection::kCopyFormat:
      case dispid::selection::kTypeParagraph:
      case dispid::selection::kTypeBackspace:
        if (a == Access::kMethod) return SetEmpty(result);
        break;
      case dispid::selection::kWholeStory:
        if (a == Access::kMethod) {
          // In a header or footer there is nothing to widen, because Text and Copy take the whole
          // story there anyway.
          if (s.story == StoryKind::kMain) {
            s.start = 0;
            s.end = s.document_end();
          }
          return SetEmpty(result);
        }
        break;
      case dispid::selection::kText:
        if (IsGet(a)) {
          // The main story's words are not given, only the paragraph mark.
          if (s.story == StoryKind::kMain) return SetText(result, "\r");
          const auto& page = s.model.pages[static_cast<size_t>(s.story_page)];
          // A story always ends with its paragraph mark.
          return SetText(result, page.text(s.story == StoryKind::kHeader ? Story::kHeader : Story::kFooter) + "\r");
        }
        break;
      case dispid::selection::kCopy:
        if (a == Access::kMethod) {
          if (s.story == StoryKind::kMain) {
            // The unit is the page: the whole body of the page holding the start is copied,
            // however little or much is selected.
            CopyPicture(&s.model.pages[static_cast<size_t>(s.page_of(s.start))].picture(Story::kBody));
          } else {
            const auto& page = s.model.pages[static_cast<size_t>(s.story_page)];
            CopyPicture(&page.picture(s.story == StoryKind::kHeader ? Story::kHeader : Story::kFooter));
          }
          return SetEmpty(result);
        }
        break;
      case dispid::selection::kParagraphs:
        if (IsGet(a)) {
          auto* paragraphs = Make<CParagraphs>(session_);
          paragraphs->start = s.start;
          paragraphs->end = s.end;
          return SetDispatch(result, paragraphs);
        }
        break;
      case dispid::selection::kFind:
        if (IsGet(a)) return SetDispatch(result, Make<CFind>(session_));
        break;
      case dispid::selection::kRange:
        // The new range is a copy of the present positions and does not follow the selection
        // afterwards.
        if (IsGet(a)) return SetDispatch(result, MakeRange(session_, s.start, s.end));
        break;
      case dispid::selection::kDelete:  // Delete(unit, count): a page's whole range deletes the page
        if (a == Access::kMethod) return SetI4(result, DeleteSelection(s));
        break;
      default: break;
    }
    NoMember();
  }

 private:
  // Deletes every page the selection covers whole (all but possibly its
  // last position, where a page break stands); the first page always
  // stays, as a document always keeps its last paragraph. Returns how many
  // units went.
  static LONG DeleteSelection(Session& s) {
    // Only the main story can lose pages, and an empty selection deletes nothing.
    if (s.story != StoryKind::kMain || s.end <= s.start) return 0;
    std::vector<WordPage> kept;
    LONG deleted = 0;
    for (int32_t p = 0; p < s.page_count(); ++p) {
      const int32_t from = p * kPageSpan, to = from + kPageSpan - 1;
      // With three pages and a selection from kPageSpan to 2 * kPageSpan - 1, only page index 1 is
      // covered. Keeping index 0 means that the model never becomes empty, which current_page and
      // the lookups through page_of depend on.
      const bool covered = s.start <= from && s.end >= to && p > 0;
      if (covered) {
        ++deleted;
      } else {
        // Moving a page out leaves the vector's size as it was, so page_count() in the loop
        // condition holds steady. The covered pages are dropped when the kept ones are assigned
        // below.
        kept.push_back(std::move(s.model.pages[static_cast<size_t>(p)]));
      }
    }
    s.model.pages = std::move(kept);
    // Pages after the deleted ones slide down, so the old start now begins the page that followed
    // them. If the last pages went, the start is pulled back to the new end of the document.
    s.start = s.end = std::min(s.start, s.document_end());
    // Reports 1 even when several pages went, and 0 when none did.
    return deleted > 0 ? 1 : 0;
  }
};

class CRectangle : public WordObject<CRectangle> {
 public:
  static constexpr const char* kName = "Rectangle";
  PageRect rect;
  void Call(DISPID id, Access a, const lw::com::DispatchArgs&, VARIANT* result) {
    if (IsGet(a)) {
      switch (id) {
        case dispid::rectangle::kLeft: return SetI4(result, rect.left);
        case dispid::rectangle::kTop: return SetI4(result, rect.top);
        case dispid::rectangle::kWidth: return SetI4(result, rect.width);
        case dispid::rectangle::kHeight: return SetI4(result, rect.height);
        default: break;
      }
    }
    NoMember();
  }
};

// Holds a copy of the page's rectangles, so it stays usable after pages are deleted.
class CRectangles : public WordObject<CRectangles> {
 public:
  static constexpr const char* kName = "Rectangles";
  std::vector<PageRect> rects;
  void Call(DISPID id, Access a, const lw::com::DispatchArgs& args, VARIANT* result) {
    if (id == dispid::rectangles::kCount && IsGet(a)) return SetI4(result, static_cast<LONG>(rects.size()));
    if (id == dispid::rectangles::kItem && a != Access::kPut) {
      const size_t index = ItemIndex(args, rects.size());
      auto* r = Make<CRectangle>(session_);
      r->rect = rects[index];
      return SetDispatch(result, r);
    }
    NoMember();
  }
};

class CPage : public WordObject<CPage> {
 public:
  static constexpr const char* kName = "Page";
  // A place in the model, not a page of its own: it is looked up on each call, and once earlier
  // pages are deleted it gives the page that has moved into that place.
  int32_t index = 0;
  void Call(DISPID id, Access a, const lw::com::DispatchArgs&, VARIANT* result) {
    Session& s = *session_;
    s.require_document();
    // Pages may have been deleted since this object was made, so the index is checked on each call
    // before it is used.
    if (index >= s.page_count()) Fail("The page no longer exists.");
    const WordPage& page = s.model.pages[static_cast<size_t>(index)];
    // Adding a half before the cast rounds to the nearest whole number: 841.9 becomes 842.4 and
    // then 842, while the cast alone would give 841.
    if (id == dispid::page::kHeight && IsGet(a)) return SetI4(result, static_cast<LONG>(page.setup.height + 0.5f));
    if (id == dispid::page::kRectangles && IsGet(a)) {
      auto* rects = Make<CRectangles>(session_);
      rects->rects = page.rects;
      return SetDispatch(result, rects);
    }
    NoMember();
  }
};

class CPages : public WordObject<CPages> {
 public:
  static constexpr const char* kName = "Pages";
  void Call(DISPID id, Access a, const lw::com::DispatchArgs& args, VARIANT* result) {
    Session& s = *session_;
    s.require_document();
    if (id == dispid::pages::kItem && a != Access::kPut) {
      const size_t index = ItemIndex(args, static_cast<size_t>(s.page_count()));
      auto* page = Make<CPage>(session_);
      page->index = static_cast<int32_t>(index);
      return SetDispatch(result, page);
    }
    NoMember();
  }
};

// Moves the selection between the main story and the header or footer of a page. The state is in
// the session, so Selection.Copy and Selection.Text follow the change at once.
class CView : public WordObject<CView> {
 public:
  static constexpr const char* kName = "View";
  void Call(DISPID id, Access a, const lw::com::DispatchArgs& args, VARIANT* result) {
    Session& s = *session_;
    s.require_document();
    if (id != dispid::view::kSeekView) NoMember();
    if (a != Access::kPut) return SetI4(result, s.seek_view);
    const VARIANT* v = args.put_value();
    if (!v) FailWith(DISP_E_PARAMNOTFOUND);
    VARIANT converted;
    VariantInit(&converted);
    Check(VariantChangeType(&converted, v, 0, VT_I4));
    const LONG seek = converted.lVal;
    if (seek == kSeekMainDocument) {
      // Coming back from a header or footer puts an empty selection at the start of that page. A
      // selection already in the main story is left as it is, so setting the main view twice does
      // no harm.
      if (s.story != StoryKind::kMain) {
        s.story = StoryKind::kMain;
        s.start = s.end = s.story_page * kPageSpan;
      }
      s.seek_view = kSeekMainDocument;
      return SetEmpty(result);
    }
    if (seek != kSeekCurrentPageHeader && seek != kSeekCurrentPageFooter) Fail("This view is not available.");
    // When the script says the view does not take, the call succeeds and changes nothing; a caller
    // finds out only by reading SeekView back.
    if (s.script && !s.script->SeekViewTakes()) return SetEmpty(result);
    // The header or footer of the page the selection is on.
    if (s.story == StoryKind::kMain) s.story_page = s.page_of(s.start);
    s.story = seek == kSeekCurrentPageHeader ? StoryKind::kHeader : StoryKind::kFooter;
    s.seek_view = seek;
    return SetEmpty(result);
  }
};

class CPane : public WordObject<CPane> {
 public:
  static constexpr const char* kName = "Pane";
  void Call(DISPID id, Access a, const lw::com::DispatchArgs&, VARIANT* result) {
    if (id == dispid::pane::kView && IsGet(a)) return SetDispatch(result, Make<CView>(session_));
    if (id == dispid::pane::kPages && IsGet(a)) return SetDispatch(result, Make<CPages>(session_));
    NoMember();
  }
};

class CWindow : public WordObject<CWindow> {
 public:
  static constexpr const char* kName = "Window";
  void Call(DISPID id, Access a, const lw::com::DispatchArgs&, VARIANT* result) {
    if (id == dispid::window::kActivePane && IsGet(a)) return SetDispatch(result, Make<CPane>(session_));
    NoMember();
  }
};

// Where sections differ, the values are those of the page being converted
// (the last page of the document as it stands).
class CPageSetup : public WordObject<CPageSetup> {
 public:
  static constexpr const char* kName = "PageSetup";
  void Call(DISPID id, Access a, const lw::com::DispatchArgs& args, VARIANT* result) {
    Session& s = *session_;
    // A reference into the model, good for this call only; current_page also fails the call here
    // when no document is open.
    const PageSetup& setup = s.current_page().setup;
    if (id == dispid::page_setup::kDifferentFirstPageHeaderFooter) {
      if (a == Access::kPut) {
        const VARIANT* v = args.put_value();
        if (!v) FailWith(DISP_E_PARAMNOTFOUND);
        VARIANT converted;
        VariantInit(&converted);
        Check(VariantChangeType(&converted, v, 0, VT_I4));
        // Changes only what later reads return; the page model stays as it was laid out.
        s.different_first = converted.lVal;
        return SetEmpty(result);
      }
      // -2 marks that nothing has been set, so the document's own setting answers, as -1 for true
      // and 0 for false. A value that was set comes back unchanged, so setting 1 reads back as 1.
      const LONG df = s.different_first != -2 ? s.different_first : (setup.different_first ? -1 : 0);
      return SetI4(result, df);
    }
    if (!IsGet(a)) NoMember();
    switch (id) {
      case dispid::page_setup::kTopMargin: return SetR4(result, setup.top);
      case dispid::page_setup::kBottomMargin: return SetR4(result, setup.bottom);
      case dispid::page_setup::kLeftMargin: return SetR4(result, setup.left);
      case dispid::page_setup::kRightMargin: return SetR4(result, setup.right);
      case dispid::page_setup::kPageWidth: return SetR4(result, setup.width);
      case dispid::page_setup::kPageHeight: return SetR4(result, setup.height);
      case dispid::page_setup::kHeaderDistance: return SetR4(result, setup.header_distance);
      case dispid::page_setup::kFooterDistance: return SetR4(result, setup.footer_distance);
      default: NoMember();
    }
  }
};

// Holds no document itself: it answers for the one document open in the session, so every Document
// object of an application is the same document.
class CDocument : public WordObject<CDocument> {
 public:
  static constexpr const char* kName = "Document";
  void Call(DISPID id, Access a, const lw::com::DispatchArgs& args, VARIANT* result) {
    Session& s = *session_;
    s.require_document();
    if (id == dispid::document::kPageSetup && IsGet(a)) return SetDispatch(result, Make<CPageSetup>(session_));
    if (id == dispid::document::kActiveWindow && IsGet(a)) return SetDispatch(result, Make<CWindow>(session_));
    if (id == dispid::document::kRange && a != Access::kPut) {
      // Without arguments the range covers the whole document. A given end is never allowed before
      // the start, so Range(5, 2) gives 5..5 when the document is long enough.
      int32_t from = 0, to = s.document_end();
      if (args.present(0)) from = std::clamp<int32_t>(ArgI4(args, 0), 0, s.document_end());
      if (args.present(1)) to = std::clamp<int32_t>(ArgI4(args, 1), from, s.document_end());
      return SetDispatch(result, MakeRange(session_, from, to));
    }
    NoMember();
  }
};

class CDocuments : public WordObject<CDocuments> {
 public:
  static constexpr const char* kName = "Documents";
  void Call(DISPID id, Access a, const lw::com::DispatchArgs& args, VARIANT* result) {
    Session& s = *session_;
    if (s.quit) Fail("The application has quit.");
    if (id == dispid::documents::kAdd && a == Access::kMethod) {
      std::u16string path;
      if (args.present(0)) Check(args.get_text(0, &path));
      // A missing argument leaves the path empty, so it fails here the same way as an empty text
      // does.
      if (path.empty()) Fail("A new document needs the document it is made from.");
      // A session holds one document for its whole life, because only Quit clears open and after
      // Quit nothing can be added.
      if (s.open) Fail("A document is open already.");
      if (!s.backend) Fail("No word processor is available.");
      std::string error;
      PageModel model;
      const std::string utf8 = lw::utf16_to_utf8(path);
      PreparedResult prepared;
      if (TakePreparedLayout(utf8, &prepared)) {
        // Laid out in the background already: its backend keeps the files
        // (the application's own, unused, goes).
        s.backend = std::move(prepared.backend);
        // Tested after the backend has been taken over, so the prepared one replaces the
        // application's own even when it failed to open the document.
        if (!prepared.opened) Fail("The document cannot be opened: " + prepared.error + ".");
        model = std::move(prepared.model);
      } else if (!s.backend->Open(utf8, &model, &error)) {
        Fail("The document cannot be opened: " + error + ".");
      }
      // The other objects assume at least one page. The model is still local up to this point, so
      // a failure leaves the session without a document and Add can be called again.
      if (model.pages.empty()) Fail("The document has no pages.");
      s.model = std::move(model);
      s.open = true;
      s.story = StoryKind::kMain;
      s.start = s.end = 0;
      return SetDispatch(result, Make<CDocument>(session_));
    }
    NoMember();
  }
};

class CApplication : public WordObject<CApplication> {
 public:
  static constexpr const char* kName = "Application";
  ~CApplication() {
    // The application's last reference going ends the office with it.
    if (session_ && session_->backend && !session_->quit) session_->backend->Close();
  }
  void Call(DISPID id, Access a, const lw::com::DispatchArgs& args, VARIANT* result) {
    Session& s = *session_;
    switch (id) {
      case dispid::application::kVisible:
        if (a == Access::kPut) {
          bool visible = false;
          const VARIANT* v = args.put_value();
          if (!v) FailWith(DISP_E_PARAMNOTFOUND);
          VARIANT converted;
          VariantInit(&converted);
          // Converting to VT_BOOL accepts numbers as well: 1 becomes VARIANT_TRUE. The flag is
          // only stored and read back.
          Check(VariantChangeType(&converted, v, 0, VT_BOOL));
          visible = converted.boolVal != VARIANT_FALSE;
          s.visible = visible ? TRUE : FALSE;
          return SetEmpty(result);
        }
        return SetBool(result, s.visible != FALSE);
      case dispid::application::kVersion:
        if (IsGet(a)) return SetText(result, kVersion);
        break;
      case dispid::application::kDocuments:
        if (IsGet(a)) {
          if (s.quit) Fail("The application has quit.");
          return SetDispatch(result, Make<CDocuments>(session_));
        }
        break;
      case dispid::application::kActiveDocument:
        if (IsGet(a)) {
          s.require_document();
          return SetDispatch(result, Make<CDocument>(session_));
        }
        break;
      case dispid::application::kSelection:
        if (IsGet(a)) {
          s.require_document();
          return SetDispatch(result, Make<CSelection>(session_));
        }
        break;
      case dispid::application::kQuit:  // Quit: the document is dropped unsaved
        if (a == Access::kMethod) {
          // Clearing the flag and the pages makes require_document fail for the objects that
          // callers still hold, so none of them indexes a page that is gone.
          if (s.backend) s.backend->Close();
          s.quit = true;
          s.open = false;
          s.model.pages.clear();
          return SetEmpty(result);
        }
        break;
      default: break;
    }
    NoMember();
  }
};

// ---------------------------------------------------------------------------
// The class factory and its registration

class CWordFactory : public lw::com::ComClass<CWordFactory, IClassFactory> {
 public:
  // Called for each new application, so no two share a backend or a session.
  BackendFactory backends;
  ScriptFactory scripts;
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Aggregation is refused because the application object is not built to defer to an outer
    // object.
    if (outer) return CLASS_E_NOAGGREGATION;
    std::unique_ptr<WordBackend> backend = backends ? backends() : nullptr;
    // No backend means no office to run, reported with the status a client gets when a server
    // cannot start.
    if (!backend) return kServerExecFailure;
    auto session = std::make_shared<Session>();
    if (scripts) session->script = scripts();
    session->backend = std::move(backend);
    try {
      CApplication* app = Make<CApplication>(session);
      const HRESULT hr = app->QueryInterface(iid, object);
      // Drops the reference from Make. If QueryInterface succeeded, the caller holds the remaining
      // one; if it failed, this was the last, and the application is destroyed and closes its
      // backend.
      app->Release();
      return hr;
    } catch (const CallError& e) {
      return e.hr;
    }
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

// Guards g_cookie and g_backends, which have to change together.
std::mutex g_registration_mutex;
// 0 means that nothing is registered.
DWORD g_cookie = 0;
BackendFactory g_backends;  // the registered class's, for the background start

}  // namespace

// Makes the class available in this process and returns its cookie, or 0 on failure. One
// registration stands at a time: an earlier one is revoked first, and it is not restored if the
// new one fails.
DWORD RegisterWordApplication(BackendFactory factory, ScriptFactory script) {
  std::lock_guard<std::mutex> lock(g_registration_mutex);
  if (g_cookie) {
    CoRevokeClassObject(g_cookie);
    g_cookie = 0;
  }
  HRESULT hr = S_OK;
  auto* object = lw::com::ComObject<CWordFactory>::Create(nullptr, &hr);
  if (!object) return 0;
  // Copied, not moved, because the same factory goes to g_backends further down.
  object->backends = factory;
  object->scripts = std::move(script);
  object->AddRef();
  DWORD cookie = 0;
  hr = CoRegisterClassObject(kWordApplicationClsid, static_cast<IClassFactory*>(object), CLSCTX_INPROC_SERVER,
                             REGCLS_MULTIPLEUSE, &cookie);
  // A successful registration holds its own reference to the factory; after a failed one this
  // release destroys it.
  object->Release();
  if (FAILED(hr)) return 0;
  lw::com::RegisterProgID(kWordProgId, kWordApplicationClsid);
  g_cookie = cookie;
  g_backends = std::move(factory);
  // Work prepared earlier may have used the previous factory's backend, so it must not reach an
  // application made by the new one.
  DiscardPreparedLayout();
  return cookie;
}

void RevokeWordApplication(DWORD cookie) {
  std::lock_guard<std::mutex> lock(g_registration_mutex);
  // An outdated cookie does nothing. If a second registration has replaced the first, revoking
  // with the first cookie must not take down the second.
  if (!cookie || cookie != g_cookie) return;
  CoRevokeClassObject(cookie);
  lw::com::RevokeProgID(kWordProgId);
  g_cookie = 0;
  g_backends = nullptr;
  DiscardPreparedLayout();
}

// Starts laying out a document ahead of time; Documents.Add later asks for the result by the same
// UTF-8 path. With nothing registered, the layout is started with a null backend.
void PrepareDocument(const std::string& document) {
  BackendFactory factory;
  {
    std::lock_guard<std::mutex> lock(g_registration_mutex);
    // Only the copy is made under the lock. The factory runs after it is released, since it may be
    // slow, and the mutex is not recursive, so a factory that registered or revoked the class
    // would deadlock.
    factory = g_backends;
  }
  StartPreparedLayout(document, factory ? factory() : nullptr);
}

void DiscardPreparedDocument() { DiscardPreparedLayout(); }

DWORD RegisterLibreOfficeWord() {
  return RegisterWordApplication([]() -> std::unique_ptr<WordBackend> {
    lw::office::OfficeTools tools;
    // The search runs each time a backend is wanted, not at registration. Registering can
    // therefore succeed on a machine without the office, and creating the application then fails
    // with kServerExecFailure.
    if (!lw::office::FindOfficeTools(&tools)) return nullptr;
    return std::make_unique<LibreOfficeBackend>(std::move(tools));
  });
}

}  // namespace lw::word
