// The popup palette of CColorPicker: layout, hit test, highlight, keyboard and painting.
#pragma once
#include <QRect>
#include <functional>
#include <QWidget>

#include "ui/controls/colour_picker.h"

class CColorPickerPopup : public QWidget {
 public:
  CColorPickerPopup(CColorPicker* owner, QWidget* parent);

  // Places the popup under the button and shows it.
  void Open();
  int Highlighted() const { return m_highlighted; }
  int CurrentItem() const { return m_currentItem; }
  COLORREF Selection() const { return m_selection; }
  int Chosen() const { return m_chosen; }
  int Ended() const { return m_ended; }
  // The rectangle of an item in the popup's coordinates (empty when it does not exist).
  QRect ItemRect(int item) const;
  int HitTest(const QPoint& p) const;
  // Highlights an item (kPickerItemNone for none) and lets the selection follow.
  void Highlight(int item);

  // Called once when the loop ends.
  void SetOnEnd(std::function<void()> f) { m_onEnd = std::move(f); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void keyReleaseEvent(QKeyEvent*) override;
  void hideEvent(QHideEvent*) override;
  bool event(QEvent*) override;

 private:
  void Layout();
  void End(int chosen);
  void DrawItem(QPainter& p, int item);
  COLORREF ItemColor(int item) const;

  CColorPicker* m_owner;
  int m_hasDefault;
  int m_hasCustom;
  int m_highlighted = kPickerItemNone;
  int m_currentItem = kPickerItemNone;
  COLORREF m_selection;
  int m_chosen = 0;
  int m_ended = 0;
  QRect m_defaultRect;
  QRect m_gridRect;
  QRect m_customRect;
  std::function<void()> m_onEnd;
};
