// The widget classes behind the window classes of the layer.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "platform/ui/window_internal.h"

namespace lw::ui::detail {

// A window that paints nothing of its own (its procedure paints it).
class GenericWidget : public WindowWidget<QWidget> {
 public:
  using WindowWidget<QWidget>::WindowWidget;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// A dialog: the button face behind its controls.
class DialogWidget : public WindowWidget<QWidget> {
 public:
  explicit DialogWidget(QWidget* parent, Qt::WindowFlags flags);
};

// Push buttons, owner-drawn ones included: an owner-drawn button asks its
// parent to draw it (WM_DRAWITEM) whenever it is painted.
class PushButtonWidget : public WindowWidget<QPushButton> {
 public:
  explicit PushButtonWidget(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// Check boxes; an automatic one toggles on a click, a plain one only
// reports the click.
class CheckBoxWidget : public WindowWidget<QCheckBox> {
 public:
  explicit CheckBoxWidget(QWidget* parent);

 protected:
  void nextCheckState() override;
};

// Radio buttons; an automatic one checks itself and clears the others of
// its group (the span of siblings between WS_GROUP controls).
class RadioButtonWidget : public WindowWidget<QRadioButton> {
 public:
  explicit RadioButtonWidget(QWidget* parent);

 protected:
  void nextCheckState() override;
};

class GroupBoxWidget : public WindowWidget<QGroupBox> {
 public:
  explicit GroupBoxWidget(QWidget* parent);
};

// Static controls: text, pictures, frames, rectangles and etched lines,
// drawn as the platform draws them. With SS_NOTIFY a click is reported.
class StaticWidget : public WindowWidget<QWidget> {
 public:
  explicit StaticWidget(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
};

// Edit controls. A single-line edit keeps pasted text up to its first line
// break, as the platform's edit control does.
class EditWidget : public WindowWidget<QLineEdit> {
 public:
  explicit EditWidget(QWidget* parent);
  void PasteFirstLine();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
};

class ComboBoxWidget : public WindowWidget<QComboBox> {
 public:
  explicit ComboBoxWidget(QWidget* parent);
};

// The text a single-line edit keeps of pasted text.
QString FirstLine(const QString& text);

}  // namespace lw::ui::detail
