// "Word.Application": the automation objects of the word-processor
// stand-in. They answer, by dispatch ID, the calls the converter makes of a
// word processor (application, documents, document, page setup, window,
// pane, view, pages, rectangles, selection, ranges, paragraphs, find,
// hyperlinks) from a page model that a backend lays out when a document is
// added. Copying a page's body, header or footer puts its picture on the
// process's clipboard as CF_METAFILEPICT (MM_ANISOTROPIC, 0.01 mm).
//
// Character positions are the stand-in's own, page by page: page i (from
// 0) of the document as it stands holds positions [i * kPageSpan,
// (i + 1) * kPageSpan) and the document ends at count * kPageSpan. Going
// to the next page, the page information of the selection and deleting a
// page's range behave for the converter as a word processor's do.
//
// A failing call answers DISP_E_EXCEPTION with a description, which the
// dispatch driver raises as its dispatch exception; nothing here ends the
// process.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/automation.h"
#include "platform/com/guid.h"
#include "platform/word/backend.h"

namespace lw::word {

inline constexpr const char16_t* kWordProgId = u"Word.Application";
// The stand-in's own class.
inline constexpr CLSID kWordApplicationClsid = lw::com::make_guid("6C1E7A52-3B1F-4D0E-9A41-5F2B8C7D0E18");
inline constexpr int32_t kPageSpan = 1000;

// What a scripted word processor may change of the objects' answers (the
// tests' fake has one); without one they answer as a word processor does.
class WordScript {
 public:
  virtual ~WordScript() = default;
  // Told of every call as it arrives, before it is answered.
  virtual void Called(const char* /*object*/, DISPID /*dispid*/, WORD /*flags*/, const DISPPARAMS* /*params*/) {}
  // Whether a put of SeekView to a header or footer takes (a word
  // processor sometimes needs the second).
  virtual bool SeekViewTakes() { return true; }
  // The value of a paragraph's first-line indent (0x6C) before anyone sets it.
  virtual float ParagraphValue() { return 0.0f; }
};

// Makes the script of one application object.
using ScriptFactory = std::function<std::unique_ptr<WordScript>()>;

// Makes the backend for one application object; null refuses creation.
using BackendFactory = std::function<std::unique_ptr<WordBackend>()>;

// Puts "Word.Application" in the process's class table, made with the
// factory's backend (and script, when one is given). Returns a cookie for
// RevokeWordApplication (0 on failure). One registration at a time: a new
// one replaces the old.
DWORD RegisterWordApplication(BackendFactory factory, ScriptFactory script = nullptr);
void RevokeWordApplication(DWORD cookie);

// The background start: the backend of the registered "Word.Application"
// lays the document out on a thread of its own, and the next Documents.Add
// of the same, unchanged document takes that layout (see
// prepared_layout.h). Nothing happens without a registration or when the
// document cannot be found. Discard ends the preparation, and whatever its
// backend still runs; a new registration discards it too.
void PrepareDocument(const std::string& document);
void DiscardPreparedDocument();

// "Word.Application" over LibreOffice: creation fails when soffice is not
// on PATH, the office lacks its python script support or the helper script
// is missing.
DWORD RegisterLibreOfficeWord();

}  // namespace lw::word
