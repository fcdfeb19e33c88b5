/*
 * Hosts a PlayerView behind a COM-style control interface. Most setters only fill settings_;
 * put_Movie hands the whole set to the view and then loads, so the appearance has to be put before
 * the movie. The view may be destroyed while the control lives, so methods that need it ask
 * Player() again and handle null.
 */
#include "viewer/control/flash_control.h"

namespace viewer {

namespace {

QString ToQString(BSTR s) {
  const std::u16string text = lw::com::bstr_text(s);
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CComPtr<FlashControl> FlashControl::Create(QWidget* parent) {
  CComPtr<FlashControl> control(lw::com::ComObject<FlashControl>::Create());
  if (!control) return control;
  auto* view = new PlayerView(parent);
  view->setObjectName(QStringLiteral("FlashControl"));
  control->window_ = view;
  // The movie's calls go to the sinks as long as both the view and the
  // control exist (the view is the context of the connection).
  FlashControl* self = control;
  // The lambda holds a bare pointer: a counted one would keep the control alive through its own
  // view, and the destructor that deletes the view would never run.
  QObject::connect(view, &PlayerView::FSCommand, view, [self](const QString& command, const QString& args) {
    self->FireFSCommand(std::u16string(reinterpret_cast<const char16_t*>(command.utf16()), command.size()),
                        std::u16string(reinterpret_cast<const char16_t*>(args.utf16()), args.size()));
  });
  return control;
}

// The view goes with the control unless its container destroyed it first.
FlashControl::~FlashControl() { delete window_.data(); }

HRESULT FlashControl::get_ReadyState(LONG* state) {
  if (!state) return E_POINTER;
  const PlayerView* view = Player();
  *state = view ? view->ReadyState() : kReadyStateUninitialized;
  return S_OK;
}

HRESULT FlashControl::put_Movie(BSTR path) {
  PlayerView* view = Player();
  if (!view) return E_UNEXPECTED;
  view->SetSettings(settings_);
  view->Load(ToQString(path));
  return S_OK;
}

HRESULT FlashControl::put_BackgroundColor(LONG colour) {
  // Any negative colour becomes -1; otherwise the top byte is dropped, so 0x01FF8040 is kept as
  // 0xFF8040.
  settings_.background = colour < 0 ? -1 : (colour & 0xFFFFFF);
  if (PlayerView* view = Player()) view->SetPageColour(settings_.background);
  return S_OK;
}

HRESULT FlashControl::put_AlignMode(int mode) {
  settings_.salign = QString::fromStdU16String(AlignLetters(mode));
  return S_OK;
}

HRESULT FlashControl::put_SAlign(BSTR align) {
  // The round trip through the mode number brings the letters into the same form that
  // put_AlignMode stores.
  settings_.salign = QString::fromStdU16String(AlignLetters(AlignMode(lw::com::bstr_text(align))));
  return S_OK;
}

HRESULT FlashControl::put_Scale(BSTR scale) {
  const QString text = ToQString(scale).trimmed();
  // Case is ignored but the listed spelling is stored: " NOBORDER " becomes noBorder. An unknown
  // word leaves the old scale.
  for (const char* known : {"showAll", "noBorder", "exactFit", "noScale"}) {
    if (text.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) {
      settings_.scale = QLatin1String(known);
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT FlashControl::put_AllowFullScreen(BSTR allow) {
  settings_.allowFullScreen = ToQString(allow).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
  return S_OK;
}

}  // namespace viewer
