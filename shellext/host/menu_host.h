// The file manager's side of a context-menu handler, driven by the
// registry: the handlers registered for the selected files (under "*" and
// under each file's class, each handler once) are made, initialised with
// the selection and asked for their entries; one entry can be run.
#pragma once

#include <string>
#include <vector>

#include "platform/com/menu.h"
#include "platform/com/shell_ext.h"

namespace lw::sidecar {

// The file class of a path: HKCR\<.ext>'s default value, else the Word
// file class for the Word document extensions (which the word processor
// registers where it is installed); empty when there is none.
std::u16string FileClassOf(std::u16string_view path);

// Whether a path names a Word document by its extension (.doc or .docx,
// in any case).
bool HasWordDocumentName(std::u16string_view path);

// The handler CLSIDs registered for a file class (the subkeys of
// HKCR\<file class>\ShellEx\ContextMenuHandlers, in key order): a
// subkey's default value, or its name, when it is a CLSID.
std::vector<CLSID> HandlersOf(std::u16string_view file_class);

// One menu built for a selection. The handlers stay alive as long as the
// menu does (their entries may carry their pictures); everything is given
// back, and unused libraries unloaded, when the object goes.
class ContextMenuHost {
 public:
  // The command IDs the host hands out.
  static constexpr UINT kFirstCommand = 1;
  static constexpr UINT kLastCommand = 0x7FFF;

  struct Entry {
    lw::MenuItemData item;
    std::u16string help;  // the handler's help text; empty when it has none
  };

  ContextMenuHost();
  ~ContextMenuHost();
  ContextMenuHost(const ContextMenuHost&) = delete;
  ContextMenuHost& operator=(const ContextMenuHost&) = delete;

  // Builds the menu for the paths (whole, absolute). A handler that cannot
  // be made, or whose Initialize fails, is dropped. False when the
  // selection could not be handed over at all.
  bool Build(const std::vector<std::u16string>& paths);
  // The menu's items in order, with help texts.
  std::vector<Entry> Entries() const;
  // Runs the string entry with that command ID; E_INVALIDARG when there is
  // none.
  HRESULT Invoke(UINT command);
  HMENU menu() const { return menu_; }

 private:
  struct Handler {
    CLSID clsid;
    IContextMenu* menu = nullptr;
    UINT first = 0;
    UINT count = 0;
  };
  const Handler* HandlerOf(UINT command) const;
  void Clear();

  HMENU menu_ = nullptr;
  std::vector<Handler> handlers_;
  bool initialised_ = false;
};

}  // namespace lw::sidecar
