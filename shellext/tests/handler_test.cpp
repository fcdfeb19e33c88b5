// The handler as a file manager drives it through the library's exports:
// the class factory and object lifetime, the selection test, the menu, the
// help text and the command (with launches recorded, nothing started).
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/menu.h"
#include "platform/core/process.h"
#include "platform/gdi/gdi.h"
#include "sidecar_test_util.h"

namespace {

using lw::test::BrokenDataObject;
using lw::test::DropListObject;
using lw::test::kHelpText;
using lw::test::kMenuText;
using lw::test::LoadedSidecar;
using lw::test::RawDropObject;

// An outer object for aggregation: counts its references.
class Outer final : public IUnknown {
 public:
  // The outer object answers IUnknown itself, so a caller that asks an aggregated interface for
  // its identity gets this object. Other interfaces are looked up in the inner object, and a query
  // before inner is set ends in E_NOINTERFACE with the pointer nulled.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown)) {
      *object = this;
      AddRef();
      return S_OK;
    }
    if (inner) return inner->QueryInterface(iid, object);
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Reaching zero deletes nothing: the test keeps this object on its stack and reads refs as a
  // plain number.
  ULONG Release() override { return --refs; }
  // Starts at one for the test's own reference, so what lies above one was taken through the
  // aggregated interfaces.
  ULONG refs = 1;
  // Borrowed and not counted here. The test that sets it holds the inner reference and releases it
  // itself.
  IUnknown* inner = nullptr;
};

// Each test gets its own loaded library. The helpers cover the usual path: Initialised makes a
// handler and hands it a drop list, and LaunchesOf runs its command and returns what would have
// been started.
class SidecarHandlerTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests can use sidecar_
  // without checking it again.
  void SetUp() override { ASSERT_TRUE(sidecar_.ok()); }

  // A handler initialised with the paths; the result of Initialize in *hr.
  CComPtr<IContextMenu> Initialised(const std::vector<std::u16string>& paths, HRESULT* hr = nullptr) {
    // The object is created through IShellExtInit, and the menu interface is then queried from
    // that same object, so the returned pointer keeps the initialised handler alive after init
    // goes. The menu comes back even when Initialize failed; callers that care must look at *hr.
    CComPtr<IShellExtInit> init;
    init.Attach(sidecar_.Create<IShellExtInit>());
    EXPECT_TRUE(init);
    if (!init) return {};
    IDataObject* data = DropListObject(paths);
    const HRESULT result = init->Initialize(nullptr, data, nullptr);
    // The fixture drops its reference as soon as Initialize returns. A handler that wants the path
    // later must have copied it or hold a reference of its own.
    data->Release();
    if (hr) *hr = result;
    CComPtr<IContextMenu> menu;
    init->QueryInterface(&menu);
    return menu;
  }

  // What InvokeCommand(0) launches for a handler: the records made.
  static std::vector<lw::LaunchRecord> LaunchesOf(IContextMenu* menu, HRESULT* hr = nullptr) {
    // The recorder must exist before InvokeCommand runs. Being new for each call, it returns the
    // records of this one command and none from earlier calls.
    lw::LaunchRecorder recorder;
    CMINVOKECOMMANDINFO info{};
    info.cbSize = sizeof info;
    info.lpVerb = nullptr;  // verb 0
    info.nShow = SW_SHOWNORMAL;
    const HRESULT result = menu->InvokeCommand(&info);
    if (hr) *hr = result;
    return recorder.records();
  }

  // The name is appended without a separator, so program_folder() has to end in a slash.
  std::string ConverterPath() const { return lw::test::program_folder() + "Leafwright.exe"; }

  // As a fixture member this outlives the locals of a test body, so smart pointers held there
  // release their objects before the library wrapper is destroyed.
  LoadedSidecar sidecar_;
};

TEST_F(SidecarHandlerTest, TheFactoryServesItsOneClass) {
  IClassFactory* factory = nullptr;
  EXPECT_EQ(sidecar_->get_class_object(IID_IUnknown, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(factory, nullptr);
  EXPECT_EQ(sidecar_->get_class_object(LIBID_SidecarLib, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(sidecar_->get_class_object(CLSID_Scavenger, IID_IClassFactory, nullptr), E_POINTER);
  ASSERT_EQ(sidecar_->get_class_object(CLSID_Scavenger, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IContextMenu, nullptr), E_POINTER);
  // A non-null start value makes the clearing visible: a failed CreateInstance must null the
  // pointer, not leave it as it was.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  // Aggregation: only the inner unknown may be asked for; the interfaces
  // then count on the outer object.
  Outer outer;
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IContextMenu, &object), CLASS_E_NOAGGREGATION);
  IUnknown* inner = nullptr;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  outer.inner = inner;
  IContextMenu* menu = nullptr;
  ASSERT_EQ(inner->QueryInterface(&menu), S_OK);
  // One reference of the test's own plus one for menu: the AddRef on the aggregated interface
  // lands on the outer object, not on the inner one.
  EXPECT_EQ(outer.refs, 2u);
  IUnknown* identity = nullptr;
  ASSERT_EQ(menu->QueryInterface(&identity), S_OK);
  // Asked for IUnknown, the aggregated menu must pass the question outwards. Answering with the
  // inner unknown would give one object two identities.
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
  identity->Release();
  menu->Release();
  EXPECT_EQ(outer.refs, 1u);
  // The outer count is back at one, yet the inner object still lives on the reference in inner, so
  // the module has to stay.
  EXPECT_EQ(sidecar_->can_unload_now(), S_FALSE);
  // The inner unknown keeps its own count apart from the outer one. This release ends the object,
  // and the module is free although the factory is still held.
  inner->Release();
  EXPECT_EQ(sidecar_->can_unload_now(), S_OK);
  factory->Release();
}

TEST_F(SidecarHandlerTest, InterfacesInTheirOrderWithOneIdentity) {
  IScavenger* scavenger = sidecar_.Create<IScavenger>();
  ASSERT_NE(scavenger, nullptr);
  IUnknown* unknown = nullptr;
  IShellExtInit* init = nullptr;
  IContextMenu* menu = nullptr;
  IScavenger* again = nullptr;
  ASSERT_EQ(scavenger->QueryInterface(&unknown), S_OK);
  ASSERT_EQ(scavenger->QueryInterface(&init), S_OK);
  ASSERT_EQ(scavenger->QueryInterface(&menu), S_OK);
  ASSERT_EQ(menu->QueryInterface(&again), S_OK);
  // IUnknown is answered by the first interface of the map.
  EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(scavenger));
  EXPECT_EQ(again, scavenger);
  IUnknown* from_init = nullptr;
  ASSERT_EQ(init->QueryInterface(&from_init), S_OK);
  // COM compares objects by their IUnknown pointer, so the query must give the same address
  // whichever interface it starts from.
  EXPECT_EQ(from_init, unknown);
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(scavenger->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(scavenger->QueryInterface(IID_IDataObject, &other), E_NOINTERFACE);
  EXPECT_EQ(scavenger->QueryInterface(IID_IContextMenu, nullptr), E_POINTER);

  // Test ignores its argument.
  BSTR text = SysAllocString(u"anything");
  EXPECT_EQ(scavenger->Test(text), S_OK);
  EXPECT_EQ(scavenger->Test(nullptr), S_OK);
  SysFreeString(text);

  // Create gave one reference and the five successful queries five more. Releasing those five
  // leaves one, so the last Release below returns 0; a failed query that had added a reference
  // would show up there.
  for (IUnknown* p : {static_cast<IUnknown*>(unknown), static_cast<IUnknown*>(init),
                      static_cast<IUnknown*>(menu), static_cast<IUnknown*>(again), from_init}) {
    p->Release();
  }
  EXPECT_EQ(scavenger->Release(), 0u);
}

TEST_F(SidecarHandlerTest, TheModuleCanGoOnlyWithoutObjectsAndLocks) {
  EXPECT_EQ(sidecar_->can_unload_now(), S_OK);
  IUnknown* first = sidecar_.Create<IUnknown>();
  IUnknown* second = sidecar_.Create<IUnknown>();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(sidecar_->can_unload_now(), S_FALSE);
  first->Release();
  // One of two objects is gone; the answer has to follow a count, not a flag cleared by the first
  // release.
  EXPECT_EQ(sidecar_->can_unload_now(), S_FALSE);
  second->Release();
  EXPECT_EQ(sidecar_->can_unload_now(), S_OK);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(sidecar_->get_class_object(CLSID_Scavenger, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  // A factory alone holds no lock; LockServer does.
  EXPECT_EQ(sidecar_->can_unload_now(), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(sidecar_->can_unload_now(), S_FALSE);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(sidecar_->can_unload_now(), S_OK);
  factory->Release();
}

TEST_F(SidecarHandlerTest, TheSelectionNeedsExactlyOneDocument) {
  // The folder is 8 + 300 + 1 = 309 characters, so with "Report.doc" the path has 319. A fixed
  // buffer of 260 would cut it or refuse it.
  const std::u16string long_folder = u"/home/u/" + std::u16string(300, u'x') + u"/";
  struct Case {
    const char* name;
    std::vector<std::u16string> paths;
    bool accepted;
    std::u16string kept;
  };
  // The accepted rows fix a loose match: case is ignored, and ".doc" may stand in a folder name or
  // before a trailing blank. The dot and all three letters are needed, as "doc.pdf" and "b.do" do
  // not count. A change to a strict test of the extension would break several rows.
  const Case cases[] = {
      {"one .doc", {u"/home/u/Report.doc"}, true, u"/home/u/Report.doc"},
      {"upper case", {u"/home/u/REPORT.DOC"}, true, u"/home/u/REPORT.DOC"},
      {".docx", {u"/home/u/Report.docx"}, true, u"/home/u/Report.docx"},
      {"folder named x.doc", {u"/home/u/x.doc/notes.txt"}, true, u"/home/u/x.doc/notes.txt"},
      {"trailing blank", {u"/home/u/Report.doc "}, true, u"/home/u/Report.doc "},
      {"one among others", {u"/home/u/a.txt", u"/home/u/b.Doc", u"/home/u/c.png"}, true, u"/home/u/b.Doc"},
      {"longer than 260", {long_folder + u"Report.doc"}, true, long_folder + u"Report.doc"},
      {"two documents", {u"/home/u/a.doc", u"/home/u/b.doc"}, false, u""},
      {"two among others", {u"/home/u/a.txt", u"/home/u/b.doc", u"/home/u/c.png", u"/home/u/d.DOCX"}, false, u""},
      {"no document", {u"/home/u/a.txt", u"/home/u/doc.pdf", u"/home/u/b.do"}, false, u""},
      {"zero files", {}, false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HRESULT hr = E_FAIL;
    CComPtr<IContextMenu> menu = Initialised(c.paths, &hr);
    ASSERT_TRUE(menu);
    // The refused rows return E_INVALIDARG for too many documents as well as for none; the caller
    // cannot tell the two apart.
    EXPECT_EQ(hr, c.accepted ? S_OK : E_INVALIDARG);
    if (!c.accepted) continue;
    const auto launches = LaunchesOf(menu);
    ASSERT_EQ(launches.size(), 1u);
    // The path must arrive whole and unaltered: no quotes added, no case changed and the trailing
    // blank kept.
    EXPECT_EQ(launches[0].parameters, lw::utf16_to_utf8(c.kept));
  }
}

TEST_F(SidecarHandlerTest, AnUnreadableSelectionIsRefused) {
  CComPtr<IShellExtInit> init;
  init.Attach(sidecar_.Create<IShellExtInit>());
  ASSERT_TRUE(init);
  EXPECT_EQ(init->Initialize(nullptr, nullptr, nullptr), E_INVALIDARG);
  for (auto fault : {BrokenDataObject::Fault::kGetDataFails, BrokenDataObject::Fault::kWrongMedium,
                     BrokenDataObject::Fault::kDeadHandle}) {
    BrokenDataObject data(fault);
    EXPECT_EQ(init->Initialize(nullptr, &data, nullptr), E_INVALIDARG);
    // The handler asks for the data once and gives up on a failure, without trying a second time.
    EXPECT_EQ(data.get_data_calls, 1);
  }

  // Drop lists that fail their checks: an offset past the block, a list
  // not terminated inside it, a header cut short.
  const std::u16string path = u"/home/u/Report.doc";
  // The path has 18 characters and two more units are reserved, 40 bytes after the header. The
  // zero fill supplies both terminators: one ends the path, the other the list.
  std::vector<uint8_t> good(sizeof(DROPFILES) + (path.size() + 2) * sizeof(char16_t), 0);
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.fWide = TRUE;
  std::memcpy(good.data(), &header, sizeof header);
  std::memcpy(good.data() + sizeof header, path.data(), path.size() * sizeof(char16_t));
  {
    // The sound block has to pass first. That ties the refusals below to the one thing changed in
    // each copy.
    IDataObject* data = RawDropObject(good);
    EXPECT_EQ(init->Initialize(nullptr, data, nullptr), S_OK);
    data->Release();
  }
  std::vector<uint8_t> far = good;
  // The offset points 100 bytes beyond the end of the block, so following it without a range check
  // would read foreign memory.
  header.pFiles = static_cast<DWORD>(good.size() + 100);
  std::memcpy(far.data(), &header, sizeof header);
  // Four bytes are the two closing char16_t zeros. The path then runs right up to the end of the
  // block, and a scan for the terminator must stop there.
  std::vector<uint8_t> unterminated(good.begin(), good.end() - 4);
  std::vector<uint8_t> short_header(good.begin(), good.begin() + 8);
  for (const auto* bytes : {&far, &unterminated, &short_header}) {
    IDataObject* data = RawDropObject(*bytes);
    EXPECT_EQ(init->Initialize(nullptr, data, nullptr), E_INVALIDARG);
    data->Release();
  }
}

TEST_F(SidecarHandlerTest, EachInitializeStartsAfresh) {
  HRESULT hr = E_FAIL;
  CComPtr<IContextMenu> menu = Initialised({u"/home/u/First.doc"}, &hr);
  ASSERT_EQ(hr, S_OK);
  // This is a second interface on the same handler, so the calls below initialise again the very
  // object that menu shows.
  CComPtr<IShellExtInit> init;
  ASSERT_EQ(menu.QueryInterface(&init), S_OK);

  // Another document replaces the first.
  IDataObject* data = DropListObject({u"/home/u/Second.doc"});
  EXPECT_EQ(init->Initialize(nullptr, data, nullptr), S_OK);
  data->Release();
  auto launches = LaunchesOf(menu);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].parameters, "/home/u/Second.doc");

  // A selection without a document, or one that cannot be read, leaves
  // nothing: no entry and no launch.
  data = DropListObject({u"/home/u/notes.txt"});
  EXPECT_EQ(init->Initialize(nullptr, data, nullptr), E_INVALIDARG);
  data->Release();
  HMENU popup = CreatePopupMenu();
  EXPECT_EQ(menu->QueryContextMenu(popup, 0, 1, 100, CMF_NORMAL), 0);
  EXPECT_EQ(GetMenuItemCount(popup), 0);
  EXPECT_TRUE(LaunchesOf(menu).empty());

  // A good document goes in first so that the failing read has something to clear; otherwise a
  // handler that kept the old path would pass unnoticed.
  data = DropListObject({u"/home/u/Third.doc"});
  EXPECT_EQ(init->Initialize(nullptr, data, nullptr), S_OK);
  data->Release();
  BrokenDataObject broken(BrokenDataObject::Fault::kGetDataFails);
  EXPECT_EQ(init->Initialize(nullptr, &broken, nullptr), E_INVALIDARG);
  EXPECT_EQ(menu->QueryContextMenu(popup, 0, 1, 100, CMF_NORMAL), 0);
  EXPECT_TRUE(LaunchesOf(menu).empty());
  DestroyMenu(popup);
}

TEST_F(SidecarHandlerTest, TheMenuGetsSeparatorEntrySeparatorAtTheIndex) {
  HRESULT hr = E_FAIL;
  CComPtr<IContextMenu> handler = Initialised({u"/home/u/Report.doc"}, &hr);
  ASSERT_EQ(hr, S_OK);
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 1, u"Open");
  AppendMenuW(menu, MF_STRING, 2, u"Properties");

  // Default action only, or no room for an ID: nothing.
  EXPECT_EQ(handler->QueryContextMenu(menu, 1, 100, 200, CMF_DEFAULTONLY), 0);
  EXPECT_EQ(handler->QueryContextMenu(menu, 1, 201, 200, CMF_NORMAL), 0);
  EXPECT_EQ(GetMenuItemCount(menu), 2);

  // First and last ID are both 100, which is just enough room: the separators use no command ID.
  // The code 1 in the result is the number of IDs used, from which the caller works out where the
  // next handler may start.
  EXPECT_EQ(handler->QueryContextMenu(menu, 1, 100, 100, CMF_NORMAL), MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, 1));
  const auto items = lw::menu_items(menu);
  // The two items already there plus three new ones. Inserting at index 1 pushes "Properties" from
  // place 1 to place 4.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].text, u"Open");
  EXPECT_EQ(items[1].type, lw::MenuItemType::kSeparator);
  EXPECT_EQ(items[2].type, lw::MenuItemType::kString);
  EXPECT_EQ(items[2].id, 100u);
  EXPECT_EQ(items[2].text, kMenuText);
  EXPECT_EQ(items[2].checked_bitmap, nullptr);
  EXPECT_EQ(items[3].type, lw::MenuItemType::kSeparator);
  EXPECT_EQ(items[4].text, u"Properties");

  // The picture: 14 by 14, right side up (the arrow's red at the left, the
  // turned corner's blue at the top right, the menu's grey in the corner).
  const HBITMAP picture = items[2].unchecked_bitmap;
  ASSERT_NE(picture, nullptr);
  BITMAP bm{};
  ASSERT_EQ(GetObjectW(picture, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 14);
  EXPECT_EQ(bm.bmHeight, 14);
  lw::gdi::DibImage image;
  ASSERT_TRUE(lw::gdi::GetBitmapImage(picture, &image));
  // Rows are 14 pixels wide and counted from the top, so (10, 1) is element 24. The mask drops the
  // high byte, which is not part of the colour compared.
  const auto pixel = [&](int x, int y) { return image.pixels[static_cast<size_t>(y * 14 + x)] & 0xFFFFFFu; };
  EXPECT_EQ(pixel(0, 0), 0xC0C0C0u);
  EXPECT_EQ(pixel(0, 10), 0xFF0000u);
  EXPECT_EQ(pixel(10, 1), 0x0000FFu);
  EXPECT_EQ(pixel(4, 2), 0x000000u);

  // The handler owns its picture: it goes with the handler.
  handler.Release();
  // Type 0 means the handle no longer names an object. A menu that still shows the entry must
  // therefore not outlive the handler in use.
  EXPECT_EQ(GetObjectType(picture), 0u);
  DestroyMenu(menu);
}

TEST_F(SidecarHandlerTest, HelpTextWithinTheBufferGiven) {
  // The handler is never initialised here: the help text does not depend on a selection.
  CComPtr<IContextMenu> menu;
  menu.Attach(sidecar_.Create<IContextMenu>());
  ASSERT_TRUE(menu);
  const std::u16string help(kHelpText);
  const std::string help_narrow = lw::utf16_to_utf8(help);

  // Unicode and ANSI, with buffers of every size around the text's; one
  // guard unit after the buffer must stay as it was.
  for (UINT size = 1; size <= help.size() + 2; ++size) {
    SCOPED_TRACE(size);
    auto wide = std::make_unique<char16_t[]>(size + 1);
    std::fill_n(wide.get(), size + 1, u'#');
    // The size counts characters, not bytes, although the wide buffer is passed as LPSTR. Reading
    // it as bytes would fill half the buffer.
    ASSERT_EQ(menu->GetCommandString(0, GCS_HELPTEXTW, nullptr, reinterpret_cast<LPSTR>(wide.get()), size), S_OK);
    // One unit is kept for the terminator. At size 1 this gives 0, so an empty string is expected,
    // and from help.size() + 1 upwards the text is whole.
    const size_t n = std::min<size_t>(help.size(), size - 1);
    EXPECT_EQ(std::u16string(wide.get()), help.substr(0, n));
    EXPECT_EQ(wide[size], u'#');

    auto narrow = std::make_unique<char[]>(size + 1);
    std::fill_n(narrow.get(), size + 1, '#');
    ASSERT_EQ(menu->GetCommandString(0, GCS_HELPTEXTA, nullptr, narrow.get(), size), S_OK);
    EXPECT_EQ(std::string(narrow.get()), help_narrow.substr(0, std::min<size_t>(help_narrow.size(), size - 1)));
    EXPECT_EQ(narrow[size], '#');
  }
  char16_t five[6];
  std::fill_n(five, 6, u'#');
  // Five units hold four characters and the terminator.
  ASSERT_EQ(menu->GetCommandString(0, GCS_HELPTEXTW, nullptr, reinterpret_cast<LPSTR>(five), 5), S_OK);
  EXPECT_EQ(std::u16string(five), u"Orva");

  // Nothing to write into, another request, another command: refused and
  // nothing written.
  char untouched[8] = "#######";
  EXPECT_EQ(menu->GetCommandString(0, GCS_HELPTEXTA, nullptr, untouched, 0), E_INVALIDARG);
  EXPECT_EQ(menu->GetCommandString(0, GCS_HELPTEXTW, nullptr, nullptr, 64), E_INVALIDARG);
  for (UINT request : {GCS_VERBA, GCS_VERBW, GCS_VALIDATEA, GCS_VALIDATEW, 0x10u}) {
    EXPECT_EQ(menu->GetCommandString(0, request, nullptr, untouched, 8), E_INVALIDARG) << request;
  }
  EXPECT_EQ(menu->GetCommandString(1, GCS_HELPTEXTA, nullptr, untouched, 8), E_INVALIDARG);
  // The low 16 bits of 0x10000 are zero, so a handler that cut the command down to a word would
  // take it for command 0.
  EXPECT_EQ(menu->GetCommandString(0x10000, GCS_HELPTEXTW, nullptr, untouched, 4), E_INVALIDARG);
  EXPECT_STREQ(untouched, "#######");
}

TEST_F(SidecarHandlerTest, OnlyTheNumericVerbZeroLaunches) {
  HRESULT hr = E_FAIL;
  CComPtr<IContextMenu> menu = Initialised({u"/home/u/Report.doc"}, &hr);
  ASSERT_EQ(hr, S_OK);

  lw::LaunchRecorder recorder;
  EXPECT_EQ(menu->InvokeCommand(nullptr), E_INVALIDARG);

  // A text verb whose address has zero in bits 0 to 15 is still text.
  void* aligned = mmap(nullptr, 0x20000, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(aligned, MAP_FAILED);
  // Adding 0xFFFF and clearing the low 16 bits rounds up: 0x12345000 becomes 0x12350000, and an
  // address already on a boundary stays.
  char* text_at_64k = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(aligned) + 0xFFFF) & ~uintptr_t{0xFFFF});
  std::strcpy(text_at_64k, "open");
  // Text and numbers are mixed on purpose. 0xFFFF is the largest numeric verb and 0x10000 the
  // first value that counts as text. The latter is a bare number, so the handler should refuse it
  // without relying on readable text there.
  const LPCSTR refused[] = {"open", "", text_at_64k, reinterpret_cast<LPCSTR>(uintptr_t{1}),
                            reinterpret_cast<LPCSTR>(uintptr_t{0xFFFF}), reinterpret_cast<LPCSTR>(uintptr_t{0x10000})};
  for (LPCSTR verb : refused) {
    CMINVOKECOMMANDINFO info{};
    info.cbSize = sizeof info;
    info.lpVerb = verb;
    info.nShow = SW_SHOWNORMAL;
    // The verb is printed as a number because streaming it as a char pointer would read the
    // address, which for the numeric ones is no string.
    EXPECT_EQ(menu->InvokeCommand(&info), E_INVALIDARG) << reinterpret_cast<uintptr_t>(verb);
  }
  munmap(aligned, 0x20000);
  EXPECT_TRUE(recorder.records().empty());

  // nShow is left at zero here, yet the record below expects SW_SHOWNORMAL: the window state comes
  // from the handler, not from the caller.
  CMINVOKECOMMANDINFO info{};
  info.cbSize = sizeof info;
  info.lpVerb = nullptr;
  EXPECT_EQ(menu->InvokeCommand(&info), S_OK);
  const auto records = recorder.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].verb.has_value());
  EXPECT_EQ(records[0].file, ConverterPath());
  EXPECT_EQ(records[0].parameters, "/home/u/Report.doc");
  EXPECT_FALSE(records[0].folder.has_value());
  EXPECT_EQ(records[0].show, SW_SHOWNORMAL);

  // Without a document kept, the command starts nothing (and says S_OK).
  CComPtr<IContextMenu> fresh;
  fresh.Attach(sidecar_.Create<IContextMenu>());
  // Drops the launch recorded above, so that an empty list speaks for the fresh handler alone.
  recorder.clear();
  EXPECT_EQ(fresh->InvokeCommand(&info), S_OK);
  EXPECT_TRUE(recorder.records().empty());
}

}  // namespace
