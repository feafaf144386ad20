/*
 * Shows a colour on an owner-drawn button and, on a click, lets the user pick another from a popup
 * of table colours with optional default and custom entries. OnClick() calls TrackPopup(), which
 * runs the popup in a nested event loop until End() quits it, then reads the result before
 * deleting the popup. The popup uses its owner's texts and colour directly. With m_trackSelection
 * set, moving the highlight changes the owner's colour at once, and OnClick() puts the old one
 * back on a cancel. The parent window follows this through WM_NOTIFY messages.
 */
#include "ui/controls/colour_picker.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QColorDialog>
#include <QEvent>
#include <QEventLoop>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolTip>
#include <qdrawutil.h>

#include "ui/controls/colour_picker_popup.h"
#include "ui/fw/fw_window.h"

// The position in the table is the item number used by the popup, filled row by row, so reordering
// entries moves their cells. Where two entries share a colour, the first is the one marked as
// current.
const ColorPickerEntry kColorPickerTable[32] = {
    {0, 0, 0, "Black"},       {255, 255, 255, "White"}, {255, 0, 0, "Red"},   {255, 255, 0, "Yellow"},
    {0, 255, 0, "Green"},     {0, 255, 255, "Skyblue"}, {0, 0, 255, "Blue"},  {255, 0, 255, ""},
    {128, 0, 0, ""},          {128, 0, 128, ""},        {128, 128, 0, ""},    {0, 0, 128, ""},
    {0, 128, 255, ""},        {0, 128, 128, ""},        {128, 128, 128, ""},  {192, 192, 192, ""},
    {255, 104, 32, ""},       {255, 173, 91, ""},       {255, 215, 0, ""},    {255, 255, 224, ""},
    {123, 123, 192, ""},      {125, 158, 192, ""},      {0, 147, 0, ""},      {60, 179, 113, ""},
    {50, 205, 50, ""},        {64, 224, 208, ""},       {127, 255, 212, ""},  {152, 251, 152, " "},
    {210, 180, 140, ""},      {230, 230, 250, ""},      {255, 192, 203, ""},  {255, 228, 225, ""},
};

namespace {

// Fixed sizes of the popup, in pixels.
constexpr int kTextBorder = 3;
constexpr int kTextMargin = 2;
constexpr int kCellBorder = 2;
constexpr int kCellMargin = 0;
constexpr int kCellCore = 14;
// 14 + 2 * 2 + 2 * 0 = 18 pixels, the pitch of the grid for layout, drawing and hit testing alike.
constexpr int kCellSize = kCellCore + 2 * kCellBorder + 2 * kCellMargin;
// Whole rows only: the count must be a multiple of the columns, or the last, partly filled row
// would get no space.
constexpr int kRows = kColorPickerCount / kColorPickerColumns;
// The system's edge size.
constexpr int kEdge = 2;

COLORREF entryColor(int i) {
  const ColorPickerEntry& e = kColorPickerTable[i];
  return RGB(e.r, e.g, e.b);
}

QColor toQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF fromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

// Returns a malloc copy to be released with free(). Null and empty text both give null, which the
// popup takes to mean that the entry does not exist.
char* dupText(const char* s) {
  if (!s || !*s) return nullptr;
  size_t n = strlen(s) + 1;
  char* d = static_cast<char*>(malloc(n));
  if (d) memcpy(d, s, n);
  return d;
}

}  // namespace

// Moves through a ring of default entry, cells and custom entry, skipping text entries that are
// absent. With 32 cells, item 30 and delta 8 give 38, past the end, so the custom entry is next;
// if that is absent the step goes on to the default entry, or to cell 0 when both are.
int ColorPickerStep(int item, int delta, int hasDefault, int hasCustom) {
  const int forward = delta > 0;
  int target;
  if (item == kPickerItemNone) {
    target = forward ? kPickerItemDefault : kPickerItemCustom;
  } else {
    target = item;
    // Take one step, then keep stepping over missing text entries (at most both of them).
    int step = delta;
    for (int guard = 0; guard < 3; guard++) {
      if (target == kPickerItemDefault) {
        target = forward ? 0 : kPickerItemCustom;
      } else if (target == kPickerItemCustom) {
        target = forward ? kPickerItemDefault : kColorPickerCount - 1;
      } else {
        int n = target + step;
        target = n < 0 ? kPickerItemDefault : n >= kColorPickerCount ? kPickerItemCustom : n;
      }
      step = forward ? 1 : -1;
      if ((target == kPickerItemDefault && !hasDefault) || (target == kPickerItemCustom && !hasCustom)) continue;
      return target;
    }
  }
  // The loop returns within its three rounds, so this is reached from kPickerItemNone alone.
  // Forward without a default entry starts at cell 0; backward without a custom entry starts at
  // the last cell.
  if (target == kPickerItemDefault && !hasDefault) target = forward ? 0 : (hasCustom ? kPickerItemCustom : kColorPickerCount - 1);
  if (target == kPickerItemCustom && !hasCustom) target = forward ? (hasDefault ? kPickerItemDefault : 0) : kColorPickerCount - 1;
  return target;
}

// Places the popup under the button with left edges aligned. QRect::bottom() is the last row
// inside, hence the + 1: a button at top 200 and 25 high puts the popup at 225.
QPoint ColorPickerPopupPosition(const QRect& button, const QSize& size, const QRect& screen) {
  int x = button.left();
  int y = button.bottom() + 1;
  if (x + size.width() > screen.right() + 1) x = screen.right() + 1 - size.width();
  // Checked after the right edge, so a popup wider than the screen keeps its left side visible.
  if (x < screen.left()) x = screen.left();
  // Without room below, the popup goes above the button, its bottom edge meeting the button's top,
  // rather than covering it.
  if (y + size.height() > screen.bottom() + 1) y = button.top() - size.height();
  return QPoint(x, y);
}

// ---- CColorPicker ----

CColorPicker::CColorPicker() {
  m_automaticColor = fromQColor(QApplication::palette().color(QPalette::Dark));
  // Copied to the heap even though the text is a literal, because the setters and the destructor
  // release it with free().
  m_defaultText = dupText("Automatic");
  m_customText = dupText("More Colors...");
}

CColorPicker::~CColorPicker() {
  free(m_defaultText);
  free(m_customText);
}

// Takes over an existing button. Owner-draw style is needed for the OCM_DRAWITEM messages that
// paint it, and mouse tracking because Qt otherwise reports moves only while a mouse button is
// down.
BOOL CColorPicker::Attach(HWND button) {
  if (!button || !SubclassWindow(button)) return FALSE;
  if ((GetStyle() & BS_TYPEMASK) != BS_OWNERDRAW) ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
  button->setMouseTracking(true);
  Invalidate();
  return TRUE;
}

// FALSE leaves the message to the button's own handling; TRUE means it was dealt with here and
// result is set.
BOOL CColorPicker::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId) {
  if (mapId != 0) return FALSE;
  switch (msg) {
    case WM_MOUSEMOVE:
      // Hot tracking; the button keeps its own handling of the move.
      if (!m_mouseOver) {
        // Set on the first move after entering, so further moves inside the button cause no
        // repaint.
        m_mouseOver = 1;
        Invalidate();
      }
      return FALSE;
    case WM_MOUSELEAVE:
      m_mouseOver = 0;
      Invalidate();
      return FALSE;
    case OCM_DRAWITEM:
      DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      result = TRUE;
      return TRUE;
    case OCM_COMMAND:
      if (wParam > 0xFFFF) return FALSE;  // only the click (BN_CLICKED, high word 0)
      OnClick();
      result = 0;
      return TRUE;
    default:
      return FALSE;
  }
}

// Sends no notification; code that must tell the parent calls Notify() itself, as Highlight()
// does.
void CColorPicker::SetColor(COLORREF colour) {
  m_color = colour;
  if (m_hWnd) Invalidate();
}

// Null or empty text removes the entry. A popup decides which entries it has when it is
// constructed, so the change takes full effect in the next one.
void CColorPicker::SetDefaultText(const char* text) {
  free(m_defaultText);
  m_defaultText = dupText(text);
}

void CColorPicker::SetCustomText(const char* text) {
  free(m_customText);
  m_customText = dupText(text);
}

// Does nothing without a window or a parent. The structure lives on the stack, so a receiver must
// copy what it wants to keep.
void CColorPicker::Notify(int code, COLORREF colour) {
  if (!m_hWnd) return;
  HWND parent = GetParent();
  if (!parent) return;
  NMCOLORPICKER nm = {};
  nm.hdr.hwndFrom = m_hWnd;
  nm.hdr.idFrom = (UINT_PTR)GetDlgCtrlID();
  nm.hdr.code = code;
  nm.colour = colour;
  nm.colourValid = TRUE;
  FwSendMessage(parent, WM_NOTIFY, nm.hdr.idFrom, (LPARAM)&nm);
}

// Works inwards from the item rectangle: bevel, focus frame, arrow, etched edge, and the swatch in
// what is left. The painter belongs to the caller, so its state is saved and restored.
void CColorPicker::DrawItem(const DRAWITEMSTRUCT* dis) {
  if (!dis || !dis->hDC || !dis->hwndItem) return;
  QWidget* b = dis->hwndItem;
  QPainter& p = *dis->hDC;
  const bool pushed = (dis->itemState & ODS_SELECTED) != 0;
  const bool enabled = (dis->itemState & ODS_DISABLED) == 0;
  const QRect item(dis->rcItem.left, dis->rcItem.top, dis->rcItem.right - dis->rcItem.left,
                   dis->rcItem.bottom - dis->rcItem.top);
  p.save();
  QStyleOptionButton opt;
  opt.initFrom(b);
  opt.rect = item;
  opt.state |= pushed ? QStyle::State_Sunken : QStyle::State_Raised;
  if (m_mouseOver && enabled) opt.state |= QStyle::State_MouseOver;
  b->style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, b);

  QRect r = item.adjusted(kEdge, kEdge, -kEdge, -kEdge);
  // The arrow, edge and swatch are all placed from r, so this one shift moves the whole content
  // when the button is down.
  if (pushed) r.translate(1, 1);
  if (dis->itemState & ODS_FOCUS) {
    QStyleOptionFocusRect fr;
    fr.initFrom(b);
    fr.rect = r.adjusted(1, 1, -1, -1);
    b->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, b);
  }
  r.adjust(kEdge, kEdge, -kEdge, -kEdge);

  // The arrow: a triangle 4 wide and 2 high at the right, centred vertically.
  const int arrowW = 4, arrowH = 2;
  // Measured from the right: for an item 100 wide at x 0, r now spans 4 to 95, so the arrow starts
  // at 91, the etched edge is at 88 and 89, and the swatch ends at 86.
  int ax = r.right() + 1 - arrowW - kEdge / 2;
  int ay = r.top() + (r.height() - arrowH) / 2;
  QColor arrowColour = enabled ? QColor(Qt::black) : b->palette().color(QPalette::Disabled, QPalette::WindowText);
  p.setPen(arrowColour);
  p.setBrush(arrowColour);
  const QPoint tri[3] = {QPoint(ax, ay), QPoint(ax + arrowW, ay), QPoint(ax + arrowW / 2, ay + arrowH)};
  p.drawPolygon(tri, 3);

  // An etched edge between the arrow and the swatch.
  int edgeX = ax - kEdge - kEdge / 2;
  p.setPen(b->palette().color(QPalette::Dark));
  p.drawLine(edgeX, r.top(), edgeX, r.bottom());
  p.setPen(b->palette().color(QPalette::Light));
  p.drawLine(edgeX + 1, r.top(), edgeX + 1, r.bottom());
  r.setRight(edgeX - kEdge);

  if (enabled && r.width() > 0 && r.height() > 0) {
    p.fillRect(r, toQColor(DisplayColor(m_color)));
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's size, so it is
    // reduced by 1 to stay on the swatch.
    p.drawRect(r.adjusted(0, 0, -1, -1));
  }
  p.restore();
}

// Runs one complete pick; a click while the popup is open is ignored. With tracking on, starting
// at red, passing over blue and pressing Escape sends CPN_DROPDOWN red, CPN_SELCHANGE blue,
// CPN_SELCHANGE red, CPN_CLOSEUP red and CPN_SELENDCANCEL red.
void CColorPicker::OnClick() {
  if (!m_hWnd || m_popup) return;
  Invalidate();
  Notify(CPN_DROPDOWN, m_color);
  // Taken after the drop-down message, so a colour the parent sets while handling it counts as the
  // starting one, and before the popup, which may change m_color.
  const COLORREF before = m_color;
  int code;
  if (TrackPopup()) {
    if (m_color != before) Notify(CPN_SELCHANGE, m_color);
    code = CPN_SELENDOK;
  } else {
    if (m_trackSelection && m_color != before) {
      m_color = before;
      Notify(CPN_SELCHANGE, m_color);
    }
    code = CPN_SELENDCANCEL;
  }
  Notify(CPN_CLOSEUP, m_color);
  Notify(code, m_color);
  // Checked again because the window may have gone while the popup ran or the parent handled the
  // messages.
  if (m_hWnd) Invalidate();
}

// Returns 1 with m_color set to the choice, or 0 for no choice. On 0 a tracked preview may still
// be in m_color; OnClick() undoes it.
int CColorPicker::TrackPopup() {
  if (!m_hWnd || m_popup) return 0;
  QEventLoop loop;
  auto* popup = new CColorPickerPopup(this, m_hWnd->window());
  m_popup = popup;
  popup->SetOnEnd([&loop] { loop.quit(); });
  popup->Open();
  // Open() processes events, so the popup can already have ended. Quitting a loop that is not yet
  // running has no effect, and exec() would then wait for an end that has passed.
  if (!popup->Ended()) loop.exec();
  int chosen = popup->Ended() ? popup->Chosen() : 0;  // an application quit counts as no choice
  // The results live in the popup and must be read before it is deleted.
  const int item = popup->Highlighted();
  const COLORREF selection = popup->Selection();
  m_popup = nullptr;
  delete popup;
  if (!chosen) return 0;
  if (item == kPickerItemCustom) {
    COLORREF c = m_color;
    // Cancelling the dialog cancels the whole pick; it does not return to the popup.
    if (!RunColorDialog(&c)) return 0;
    m_color = c;
  } else {
    m_color = selection;
  }
  return 1;
}

// Writes *colour and returns 1 only if the user accepts.
int CColorPicker::RunColorDialog(COLORREF* colour) {
  // The custom colours start white once per process and keep what the user leaves in them.
  static bool customReady = false;
  if (!customReady) {
    for (int i = 0; i < 16; i++) QColorDialog::setCustomColor(i, Qt::white);
    customReady = true;
  }
  // "Automatic" is not a colour the dialog can show: it starts from the colour shown for it.
  COLORREF initial = DisplayColor(*colour);
  QColorDialog dlg(m_hWnd ? m_hWnd->window() : nullptr);
  dlg.setOption(QColorDialog::DontUseNativeDialog, true);
  if (*colour != 0) dlg.setCurrentColor(toQColor(initial));
  else dlg.setCurrentColor(Qt::black);
  if (dlg.exec() != QDialog::Accepted) return 0;
  *colour = fromQColor(dlg.selectedColor());
  return 1;
}

// ---- CColorPickerPopup ----

CColorPickerPopup::CColorPickerPopup(CColorPicker* owner, QWidget* parent)
    : QWidget(parent, Qt::Popup), m_owner(owner) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setMouseTracking(true);
  setFont(QApplication::font("QMenu"));
  // Fixed for the life of the popup; layout, hit testing and key steps all go by these two flags.
  m_hasDefault = owner->m_defaultText != nullptr;
  m_hasCustom = owner->m_customText != nullptr;
  m_selection = owner->m_color;
  // The item of the current colour.
  if (owner->m_color == kColorAutomatic) {
    m_currentItem = m_hasDefault ? kPickerItemDefault : kPickerItemNone;
  } else {
    m_currentItem = kPickerItemNone;
    // The first equal table entry is marked. A colour not in the table is marked on the custom
    // entry, if there is one.
    for (int i = 0; i < kColorPickerCount; i++) {
      if (entryColor(i) == owner->m_color) {
        m_currentItem = i;
        break;
      }
    }
    if (m_currentItem == kPickerItemNone && m_hasCustom) m_currentItem = kPickerItemCustom;
  }
  Layout();
}

// Stacks default entry, grid and custom entry, all as wide as the wider of the grid and the
// longest text. A text 100 wide in a font 16 high needs 100 + 6 + 4 = 110 by 16 + 10 = 26 pixels.
void CColorPickerPopup::Layout() {
  QFontMetrics fm(font());
  int textW = 0, textH = 0;
  for (const char* t : {m_owner->m_defaultText, m_owner->m_customText}) {
    if (!t) continue;
    textW = std::max(textW, fm.horizontalAdvance(QString::fromLocal8Bit(t)));
    textH = std::max(textH, fm.height());
  }
  textW += 2 * kTextBorder + 2 * kTextMargin;
  textH += (kTextMargin + kTextBorder) * 2;
  const int width = std::max(kColorPickerColumns * kCellSize, textW);
  int y = kEdge;
  if (m_hasDefault) {
    m_defaultRect = QRect(kEdge, y, width, textH);
    y += textH;
  }
  // Centres the grid when a text makes the popup wider: a grid of 144 in a width of 200 moves in
  // by 28.
  m_gridRect = QRect(kEdge + (width - kColorPickerColumns * kCellSize) / 2, y, kColorPickerColumns * kCellSize,
                     kRows * kCellSize);
  y += kRows * kCellSize;
  if (m_hasCustom) {
    m_customRect = QRect(kEdge, y, width, textH);
    y += textH;
  }
  setFixedSize(width + 2 * kEdge, y + kEdge);
}

// Works in global coordinates, since the popup is a window of its own. User input is held back
// while pending events, such as the first paint, are processed.
void CColorPickerPopup::Open() {
  QWidget* b = m_owner->m_hWnd;
  QRect buttonGlobal(b->mapToGlobal(QPoint(0, 0)), b->size());
  QScreen* screen = b->screen();
  QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
  move(ColorPickerPopupPosition(buttonGlobal, size(), avail));
  show();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Gives an empty rectangle for an absent entry or a number out of range, which DrawItem() relies
// on to skip it.
QRect CColorPickerPopup::ItemRect(int item) const {
  if (item == kPickerItemDefault) return m_hasDefault ? m_defaultRect : QRect();
  if (item == kPickerItemCustom) return m_hasCustom ? m_customRect : QRect();
  if (item < 0 || item >= kColorPickerCount) return QRect();
  int row = item / kColorPickerColumns, col = item % kColorPickerColumns;
  return QRect(m_gridRect.left() + col * kCellSize, m_gridRect.top() + row * kCellSize, kCellSize, kCellSize);
}

// The reverse of ItemRect(): 40 pixels right and 20 down in the grid is column 40 / 18 = 2, row 20
// / 18 = 1. The frame and the space beside a centred grid give kPickerItemNone.
int CColorPickerPopup::HitTest(const QPoint& p) const {
  if (m_hasDefault && m_defaultRect.contains(p)) return kPickerItemDefault;
  if (m_hasCustom && m_customRect.contains(p)) return kPickerItemCustom;
  if (m_gridRect.contains(p)) {
    int col = (p.x() - m_gridRect.left()) / kCellSize;
    int row = (p.y() - m_gridRect.top()) / kCellSize;
    int item = row * kColorPickerColumns + col;
    if (item >= 0 && item < kColorPickerCount) return item;
  }
  return kPickerItemNone;
}

COLORREF CColorPickerPopup::ItemColor(int item) const {
  if (item >= 0 && item < kColorPickerCount) return entryColor(item);
  return kColorAutomatic;
}

// Repaints just the item left and the item entered. Moving off the items returns early, so the
// last selection and any tracked preview stay as they were.
void CColorPickerPopup::Highlight(int item) {
  if (item == m_highlighted) return;
  const int previous = m_highlighted;
  m_highlighted = item;
  if (previous != kPickerItemNone) update(ItemRect(previous));
  if (item == kPickerItemNone) return;
  update(ItemRect(item));
  COLORREF preview;
  if (item == kPickerItemCustom) {
    preview = m_owner->m_automaticColor;
  } else {
    m_selection = ItemColor(item);
    preview = m_selection;
  }
  if (m_owner->m_trackSelection) {
    m_owner->SetColor(preview);
    m_owner->Notify(CPN_SELCHANGE, preview);
  }
}

// Ends the popup once. m_ended must be set before hide(), because hiding leads to hideEvent(),
// which would otherwise end it again as a cancel and overwrite m_chosen.
void CColorPickerPopup::End(int chosen) {
  if (m_ended) return;
  m_ended = 1;
  m_chosen = chosen;
  hide();
  if (m_onEnd) m_onEnd();
}

void CColorPickerPopup::mouseMoveEvent(QMouseEvent* e) { Highlight(HitTest(e->position().toPoint())); }

void CColorPickerPopup::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    End(0);
    return;
  }
  // A press outside closes the popup (Qt's popup rule), which ends it without a choice.
  QWidget::mousePressEvent(e);
}

void CColorPickerPopup::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  int item = HitTest(e->position().toPoint());
  // Highlights the item under the pointer first, so that Highlighted() and Selection() describe
  // the point of release. Releasing off the items ends without a choice.
  Highlight(item);
  End(item != kPickerItemNone);
}

// Enter and Space accept the highlighted item, or cancel if there is none. Up and Down step by a
// full row, which keeps the column until the step leaves the grid for a text entry.
void CColorPickerPopup::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (m_highlighted != kPickerItemNone) {
        End(1);
      } else {
        m_selection = m_owner->m_color;
        End(0);
      }
      return;
    case Qt::Key_Escape:
      m_selection = m_owner->m_color;
      End(0);
      return;
    case Qt::Key_Left:
      Highlight(ColorPickerStep(m_highlighted, -1, m_hasDefault, m_hasCustom));
      return;
    case Qt::Key_Right:
      Highlight(ColorPickerStep(m_highlighted, 1, m_hasDefault, m_hasCustom));
      return;
    case Qt::Key_Up:
      Highlight(ColorPickerStep(m_highlighted, -kColorPickerColumns, m_hasDefault, m_hasCustom));
      return;
    case Qt::Key_Down:
      Highlight(ColorPickerStep(m_highlighted, kColorPickerColumns, m_hasDefault, m_hasCustom));
      return;
    default:
      return;
  }
}

// Left empty so that the release stays accepted; QWidget's own handler would ignore it and pass it
// on to the parent.
void CColorPickerPopup::keyReleaseEvent(QKeyEvent*) {}

void CColorPickerPopup::hideEvent(QHideEvent*) {
  // Closed from outside (a click elsewhere, the window system): no choice.
  if (!m_ended) End(0);
}

bool CColorPickerPopup::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* he = static_cast<QHelpEvent*>(e);
    int item = HitTest(he->pos());
    // The sign is tested first because text entries have negative item numbers, which must not
    // index the table.
    if (item >= 0 && kColorPickerTable[item].text[0]) {
      QToolTip::showText(he->globalPos(), QString::fromLatin1(kColorPickerTable[item].text), this, ItemRect(item));
    } else {
      QToolTip::hideText();
      e->ignore();
    }
    return true;
  }
  return QWidget::event(e);
}

void CColorPickerPopup::DrawItem(QPainter& p, int item) {
  QRect r = ItemRect(item);
  if (r.isEmpty()) return;
  const bool isText = item < 0;
  r.adjust(isText ? kTextMargin : kCellMargin, isText ? kTextMargin : kCellMargin,
           -(isText ? kTextMargin : kCellMargin), -(isText ? kTextMargin : kCellMargin));
  const QPalette& pal = palette();
  const QColor menu = pal.color(QPalette::Window);
  const QColor highlight = pal.color(QPalette::Highlight);
  // Mixes roughly four parts menu colour with one part highlight: components 240 and 120 give
  // (49680 + 5760) / 256 = 216.
  const QColor picked((menu.red() * 207 + highlight.red() * 48) / 256,
                      (menu.green() * 207 + highlight.green() * 48) / 256,
                      (menu.blue() * 207 + highlight.blue() * 48) / 256);
  QColor text = pal.color(QPalette::WindowText);
  // The highlighted item gets the full highlight colour, the current one the paler mix; an item
  // that is both is drawn as highlighted.
  if (item == m_highlighted || item == m_currentItem) {
    const bool hot = item == m_highlighted;
    p.setPen(highlight);
    p.setBrush(hot ? highlight : picked);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    if (hot) text = pal.color(QPalette::HighlightedText);
  } else {
    p.fillRect(r, menu);
  }
  if (isText) {
    const char* t = item == kPickerItemDefault ? m_owner->m_defaultText : m_owner->m_customText;
    p.setPen(text);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, QString::fromLocal8Bit(t ? t : ""));
  } else {
    // Leaves a 2-pixel ring around the swatch, where the background just drawn shows whether the
    // cell is highlighted or current.
    QRect cell = r.adjusted(kCellBorder, kCellBorder, -kCellBorder, -kCellBorder);
    p.setPen(pal.color(QPalette::Dark));
    p.setBrush(toQColor(entryColor(item)));
    p.drawRect(cell.adjusted(0, 0, -1, -1));
  }
}

void CColorPickerPopup::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  // The background must come before the items, which paint only inside their own rectangles. Those
  // start kEdge in, clear of the 2-pixel panel frame.
  p.fillRect(rect(), pal.color(QPalette::Window));
  qDrawWinPanel(&p, rect(), pal, false);
  DrawItem(p, kPickerItemDefault);
  for (int i = 0; i < kColorPickerCount; i++) DrawItem(p, i);
  DrawItem(p, kPickerItemCustom);
}
