#include "viewer/control/flash_control.h"

#include <algorithm>

namespace viewer {

namespace {

QString ToQString(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

std::u16string ToU16(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}

// The letters of an alignment in the order the player reads them.
QString AlignLetters(int32_t mode) {
  QString letters;
  if (mode & kAlignTop) letters += 'T';
  if (mode & kAlignBottom) letters += 'B';
  if (mode & kAlignLeft) letters += 'L';
  if (mode & kAlignRight) letters += 'R';
  return letters;
}

}  // namespace

FlashControl::FlashControl(QWidget* parent) : view_(new PlayerView(parent)) {
  view_->setObjectName(QStringLiteral("FlashControl"));
  QObject::connect(view_.data(), &PlayerView::FSCommand, view_.data(),
                   [this](const QString& command, const QString& args) {
                     const std::u16string c = ToU16(command), a = ToU16(args);
                     const std::vector<IShockwaveFlashEvents*> sinks = sinks_;  // a sink may unadvise itself
                     for (IShockwaveFlashEvents* sink : sinks) sink->FSCommand(c, a);
                   });
}

FlashControl::~FlashControl() { delete view_.data(); }

HRESULT FlashControl::put_AllowFullScreen(const std::u16string& value) {
  settings_.allowFullScreen = ToQString(value).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
  return S_OK;
}

HRESULT FlashControl::put_AlignMode(int32_t value) {
  settings_.salign = AlignLetters(value);
  return S_OK;
}

HRESULT FlashControl::put_SAlign(const std::u16string& value) {
  const QString text = ToQString(value).toUpper();
  int32_t mode = 0;
  if (text.contains('T')) mode |= kAlignTop;
  if (text.contains('B')) mode |= kAlignBottom;
  if (text.contains('L')) mode |= kAlignLeft;
  if (text.contains('R')) mode |= kAlignRight;
  settings_.salign = AlignLetters(mode);
  return S_OK;
}

HRESULT FlashControl::put_Scale(const std::u16string& value) {
  const QString scale = ToQString(value).trimmed();
  for (const char* known : {"showAll", "noBorder", "exactFit", "noScale"}) {
    if (scale.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) {
      settings_.scale = QLatin1String(known);
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT FlashControl::put_BackgroundColor(int32_t value) {
  settings_.background = value < 0 ? -1 : (value & 0xFFFFFF);
  if (view_) view_->SetSettings(settings_);
  return S_OK;
}

HRESULT FlashControl::put_Movie(const std::u16string& value) {
  if (!view_) return E_UNEXPECTED;
  view_->SetSettings(settings_);
  view_->Load(ToQString(value));
  return S_OK;
}

HRESULT FlashControl::get_ReadyState(int32_t* value) {
  if (!value) return E_POINTER;
  *value = view_ ? view_->ReadyState() : kReadyStateUninitialized;
  return S_OK;
}

QWidget* FlashControl::Window() { return view_.data(); }

HRESULT FlashControl::Advise(IShockwaveFlashEvents* sink) {
  if (!sink) return E_POINTER;
  sinks_.push_back(sink);
  return S_OK;
}

HRESULT FlashControl::Unadvise(IShockwaveFlashEvents* sink) {
  const auto it = std::find(sinks_.begin(), sinks_.end(), sink);
  if (it == sinks_.end()) return E_INVALIDARG;
  sinks_.erase(it);
  return S_OK;
}

}  // namespace viewer
