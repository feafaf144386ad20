// The flat skin as a proxy style over Fusion: Qt lets each control paint its parts through the
// style, so the skin draws those parts itself and leaves the rest to the base style.
#include "ui/skin/flat_skin.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>

#include "platform/win/locale.h"
#include "ui/fw/fw_window.h"

namespace {

// COLORREF keeps red in its low byte and blue in its high byte, so the tables in this file read
// backwards from HTML colours: 0xBD9E7B is red 0x7B, green 0x9E, blue 0xBD, a greyish blue.
QColor Rgb(COLORREF c) { return QColor((int)(c & 0xFF), (int)((c >> 8) & 0xFF), (int)((c >> 16) & 0xFF)); }
COLORREF Ref(const QColor& c) { return RGB((unsigned)c.red(), (unsigned)c.green(), (unsigned)c.blue()); }
// face - 0x202020 and the like, as one integer subtraction of the colour values.
COLORREF Minus(COLORREF c, COLORREF d) { return (c - d) & 0xFFFFFF; }

// Corner colours in the order FlatSkinGradient takes them: top-left, top-right, bottom-left,
// bottom-right. Rows 0 to 4 are the outer fill for pressed, hot, checked or indeterminate, focused
// or default, and resting; rows 5 and 6 are the inner fill. DrawPushButton picks rows by index, so
// their order must not change.
const COLORREF kPush[7][4] = {
    {0xC1CCD1, 0xC1CCD1, 0xEEF1F2, 0xEEF1F2}, {0xCFF0FF, 0xCFF0FF, 0x0097E5, 0x0097E5},
    {0xBDCBD6, 0xC6CFD6, 0xEFF3F7, 0xEFF3F7}, {0xFFE7CE, 0xFFE7CE, 0xEE8269, 0xEE8269},
    {0xFFFFFF, 0xFFFFFF, 0xD6DFE2, 0xD6DFE2}, {0xDEE3E7, 0xE7E7E7, 0xDEE3E7, 0xDEE3E7},
    {0xFBFCFC, 0xFBFCFC, 0xE6EBEC, 0xE6EBEC},
};
// Rows are pressed, hot and resting. A disabled box is filled plain white and has no row.
const COLORREF kBox[3][4] = {
    {0xA5B2B5, 0xCED7D6, 0xCED7D6, 0xDEEFF7},
    {0xCEF3FF, 0x63CBFF, 0x63CBFF, 0x31B2FF},
    {0xD6DFDE, 0xEFF3F7, 0xEFF3F7, 0xFFFFFF},
};
// The three combo tables share one row index, worked out in DrawComboOver: 0 disabled, 1 pressed,
// 2 hot, 3 resting. A row added to or moved in one table must be matched in the other two.
const COLORREF kComboButton[4][4] = {
    {0xEFF3F7, 0xDEE7E7, 0xDEE3E7, 0xDEE3E7}, {0xDEAEA5, 0xF7CBBD, 0xDE8273, 0xF7C7B5},
    {0xEFC7B5, 0xE7AE94, 0xDEA284, 0xDEA68C}, {0xFFE3D6, 0xF7CBBD, 0xF7C3AD, 0xF7C7B5},
};
const COLORREF kComboInner[4][4] = {
    {0xF7F7F7, 0xE7EFEF, 0xE7EBEF, 0xDEE7E7}, {0xF78E6B, 0xF79684, 0xEF9E8C, 0xEFDFD6},
    {0xFFFFFF, 0xFFE3CE, 0xFFDFC6, 0xFFDBBD}, {0xFFEBE7, 0xFFCFBD, 0xFFCBB5, 0xF7CBAD},
};
// Unlike its neighbours this is no gradient: each value is the colour of one corner pixel of the
// button.
const COLORREF kComboCorner[4][4] = {
    {0xF7F7F7, 0xEFF3F7, 0xEFF3F7, 0xEFF3F7}, {0xDEC3BD, 0xDEB6AD, 0xFFE3DE, 0xF7E3DE},
    {0xEFDBCE, 0xEFCFC6, 0xE7CFC6, 0xE7CBBD}, {0xFFEFE7, 0xFFE7DE, 0xFFE3DE, 0xF7E3DE},
};

const COLORREF kFrame = 0xBD9E7B;

// A one-pixel frame just inside the rectangle.
void Frame(QPainter* p, const QRect& r, COLORREF c) {
  // The strips below have a fixed thickness of one pixel, so without this test a rectangle of zero
  // width would still paint a column.
  if (r.width() <= 0 || r.height() <= 0) return;
  QColor q = Rgb(c);
  p->fillRect(QRect(r.left(), r.top(), r.width(), 1), q);
  p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), q);
  p->fillRect(QRect(r.left(), r.top(), 1, r.height()), q);
  p->fillRect(QRect(r.right(), r.top(), 1, r.height()), q);
}

void Pixel(QPainter* p, int x, int y, COLORREF c) { p->fillRect(QRect(x, y, 1, 1), Rgb(c)); }

// Translates Qt's state into the skin's bits. Hot needs an enabled control, so a disabled one does
// not react to the mouse. Whether a push button is the default one is not a state flag in Qt;
// drawControl passes that separately.
unsigned StateOf(const QStyleOption* opt) {
  unsigned s = 0;
  if (!(opt->state & QStyle::State_Enabled)) s |= SKIN_DISABLED;
  if (opt->state & QStyle::State_Sunken) s |= SKIN_PRESSED;
  if ((opt->state & QStyle::State_MouseOver) && (opt->state & QStyle::State_Enabled)) s |= SKIN_HOT;
  if (opt->state & QStyle::State_HasFocus) s |= SKIN_FOCUSED;
  if (opt->state & QStyle::State_On) s |= SKIN_CHECKED;
  if (opt->state & QStyle::State_NoChange) s |= SKIN_INDETERMINATE;
  if (opt->state & QStyle::State_ReadOnly) s |= SKIN_READONLY;
  return s;
}

// The Active group is read whatever the control's state, so disabled shades come from subtracting
// from this colour and not from the palette's disabled group.
COLORREF Face(const QStyleOption* opt) { return Ref(opt->palette.color(QPalette::Active, QPalette::Button)); }
COLORREF WindowColour(const QStyleOption* opt) { return Ref(opt->palette.color(QPalette::Active, QPalette::Base)); }

// Decides whether a widget's parts are drawn here or by Fusion. Framework controls follow
// FlatSkinClassify, where -1 means Fusion; of the other Qt widgets only flat push buttons are left
// out.
bool Skinned(const QWidget* w) {
  if (!w) return true;  // parts drawn for no particular widget (previews, message boxes)
  HWND h = const_cast<QWidget*>(w);
  if (FwIsWindow(h)) return FlatSkinClassify(h) >= 0;
  if (auto* b = qobject_cast<const QPushButton*>(w)) return !b->isFlat();
  return true;
}

// Paints from the outside in: a ring in the face colour, the border line, the outer fill, the
// inner fill, then the corner pixels. W and H are taken before r shrinks because the corner tables
// count from the full rectangle.
void DrawPushButton(QPainter* p, const QStyleOption* opt, unsigned s, bool isDefault) {
  QRect r = opt->rect;
  int W = r.width(), H = r.height();
  int x0 = r.left(), y0 = r.top();
  COLORREF face = Face(opt);
  bool disabled = s & SKIN_DISABLED;
  Frame(p, r, face);
  r.adjust(1, 1, -1, -1);
  Frame(p, r, disabled ? Minus(face, 0x202020) : kFrame);
  r.adjust(1, 1, -1, -1);
  if (disabled) {
    p->fillRect(r, Rgb(0xEAF4F5));
  } else {
    // The first match wins, so a checked push-like button under the mouse shows the hot colours,
    // and focus shows only when nothing stronger applies.
    int k = (s & SKIN_PRESSED) ? 0 : (s & SKIN_HOT) ? 1 : (s & (SKIN_CHECKED | SKIN_INDETERMINATE)) ? 2
            : ((s & SKIN_FOCUSED) || isDefault) ? 3 : 4;
    FlatSkinGradient(p, r, kPush[k]);
  }
  // Moving in two pixels leaves the outer fill visible as a coloured band. A 75 x 23 button has an
  // outer fill of 71 x 19 and an inner one of 67 x 15. A disabled button that is not checked keeps
  // its single plain colour.
  r.adjust(2, 2, -2, -2);
  if (s & (SKIN_PRESSED | SKIN_CHECKED | SKIN_INDETERMINATE))
    FlatSkinGradient(p, r, kPush[5]);
  else if (!disabled)
    FlatSkinGradient(p, r, kPush[6]);
  COLORREF a = disabled ? Minus(face, 0x151515) : 0xBD9E7B;
  COLORREF b = disabled ? Minus(face, 0x111111) : 0xAD967B;
  // Rounds the corners: the border's own corner pixel goes back to the face colour, the pixel
  // diagonally inside takes the line colour, and its neighbours get a second shade. This must
  // follow the fills, which start at (2, 2) and would cover the inner pixels.
  const int outer[4][2] = {{1, 1}, {1, H - 2}, {W - 2, H - 2}, {W - 2, 1}};
  for (auto& c : outer) Pixel(p, x0 + c[0], y0 + c[1], face);
  const int inner[4][2] = {{2, 2}, {2, H - 3}, {W - 3, H - 3}, {W - 3, 2}};
  for (auto& c : inner) Pixel(p, x0 + c[0], y0 + c[1], a);
  const int side[8][2] = {{1, 2}, {2, 1}, {W - 3, 1}, {W - 2, 2}, {W - 3, H - 2}, {W - 2, H - 3}, {2, H - 2}, {1, H - 3}};
  for (auto& c : side) Pixel(p, x0 + c[0], y0 + c[1], b);
  if (s & SKIN_FOCUSED) {
    QRect f = r.adjusted(-1, -1, 1, 1);
    QPen pen(Qt::black, 1, Qt::DotLine);
    p->save();
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    // With a one-pixel pen drawRect covers one pixel more than the given width and height, hence
    // the reduction by one.
    p->drawRect(f.adjusted(0, 0, -1, -1));
    p->restore();
  }
}

void DrawBox(QPainter* p, const QStyleOption* opt, unsigned s) {
  // The 13 x 13 box at the left of the indicator's rectangle, centred vertically.
  QRect area = opt->rect;
  // Integer division puts the odd pixel below: in an area 20 high the box starts 3 down and leaves
  // 4 under it.
  QRect box(area.left(), area.top() + (area.height() - 13) / 2, 13, 13);
  COLORREF face = Face(opt);
  bool disabled = s & SKIN_DISABLED;
  Frame(p, box, disabled ? Minus(face, 0x202020) : kFrame);
  QRect in = box.adjusted(1, 1, -1, -1);
  if (disabled)
    p->fillRect(in, Qt::white);
  else
    FlatSkinGradient(p, in, kBox[(s & SKIN_PRESSED) ? 0 : (s & SKIN_HOT) ? 1 : 2]);
  // The frame leaves 11 x 11 inside, and the core is the middle 7 x 7. Filling it keeps a
  // two-pixel ring of the gradient visible.
  QRect core = in.adjusted(2, 2, -2, -2);
  if (s & SKIN_INDETERMINATE) {
    COLORREF c = disabled ? 0xBDCBCE : (s & SKIN_PRESSED) ? 0x188A18 : (s & SKIN_HOT) ? 0x21A221 : 0x73C373;
    p->fillRect(core, Rgb(c));
  } else if ((s & SKIN_HOT) && !(s & SKIN_PRESSED)) {
    p->fillRect(core, Rgb((s & SKIN_CHECKED) ? 0xF7F7F7 : 0xE7E7E7));
  }
  if (s & SKIN_CHECKED) {
    // The tick is seven columns, each three pixels high, and this gives the top of each. The
    // lowest column covers rows 4 to 6 and the last one rows 0 to 2, so the tick exactly fits the
    // 7 x 7 core.
    static const int tops[7] = {2, 3, 4, 3, 2, 1, 0};
    QColor c = Rgb(disabled ? 0xBDCBCE : 0x21A221);
    for (int i = 0; i < 7; i++) p->fillRect(QRect(box.left() + 3 + i, box.top() + 3 + tops[i], 1, 3), c);
  }
}

void DrawEditFrame(QPainter* p, const QStyleOption* opt, unsigned s) {
  QRect r = opt->rect;
  COLORREF face = Face(opt);
  bool disabled = s & SKIN_DISABLED;
  Frame(p, r, disabled ? Minus(face, 0x202020) : kFrame);
  r.adjust(1, 1, -1, -1);
  Frame(p, r, (disabled || (s & SKIN_READONLY)) ? face : WindowColour(opt));
}

// Draws only the frame and the drop-down button over what the base style has already painted; the
// field between them is left untouched.
void DrawComboOver(QPainter* p, const QStyleOptionComboBox* opt, unsigned s, int buttonWidth) {
  QRect r = opt->rect;
  COLORREF face = Face(opt);
  bool disabled = s & SKIN_DISABLED;
  COLORREF sys = disabled ? face : WindowColour(opt);
  Frame(p, r, disabled ? Minus(face, 0x202020) : kFrame);
  r.adjust(1, 1, -1, -1);
  Frame(p, r, sys);
  r.adjust(1, 1, -1, -1);
  // QRect::right() is the last pixel inside, hence the + 1. For a combo 100 wide at x = 0, r now
  // ends at 97, and a 16-pixel button covers 82 to 97.
  QRect b(r.right() + 1 - buttonWidth, r.top(), buttonWidth, r.height());
  Frame(p, b, sys);
  // Gives up the leftmost column, which stays in the field's colour as a gap between the field and
  // the button; the gradient then covers the other three sides of that frame.
  b.setLeft(b.left() + 1);
  int k = disabled ? 0 : (s & SKIN_PRESSED) ? 1 : (s & SKIN_HOT) ? 2 : 3;
  FlatSkinGradient(p, b, kComboButton[k]);
  Pixel(p, b.left(), b.top(), kComboCorner[k][0]);
  Pixel(p, b.right(), b.top(), kComboCorner[k][1]);
  Pixel(p, b.left(), b.bottom(), kComboCorner[k][2]);
  Pixel(p, b.right(), b.bottom(), kComboCorner[k][3]);
  QRect in = b.adjusted(1, 1, -1, -1);
  FlatSkinGradient(p, in, kComboInner[k]);
  int cx = in.left() + in.width() / 2, cy = in.top() + in.height() / 2;
  p->save();
  p->setRenderHint(QPainter::Antialiasing, false);
  p->setPen(QPen(Rgb(disabled ? 0xC6CBCE : 0x84614A), 1));
  // Each row is one V of two strokes, given as left end, tip and right end relative to the centre.
  // The tips lie at +2, +1 and 0, so the three together make one thick arrow.
  const int lines[3][6] = {{-4, -2, 0, 2, 5, -3}, {-3, -2, 0, 1, 4, -3}, {-3, -3, 0, 0, 4, -4}};
  for (auto& l : lines) {
    p->drawLine(cx + l[0], cy + l[1], cx + l[2], cy + l[3]);
    p->drawLine(cx + l[2], cy + l[3], cx + l[4], cy + l[5]);
  }
  p->restore();
}

class FlatSkinStyle : public QProxyStyle {
 public:
  // QProxyStyle takes ownership of the base style passed to it.
  FlatSkinStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  void polish(QWidget* w) override {
    QProxyStyle::polish(w);
    // Qt reports the mouse over a widget, and repaints it on entering and leaving, only with this
    // attribute; without it the hot colours would not appear reliably.
    if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w))
      w->setAttribute(Qt::WA_Hover, true);
  }

  int pixelMetric(PixelMetric m, const QStyleOption* opt, const QWidget* w) const override {
    switch (m) {
      case PM_IndicatorWidth:
      case PM_IndicatorHeight:
      case PM_ExclusiveIndicatorWidth:
      case PM_ExclusiveIndicatorHeight:
        // Must equal the fixed box size in DrawBox, since Qt lays out the label from this value.
        return 13;
      case PM_CheckBoxLabelSpacing:
      case PM_RadioButtonLabelSpacing:
        return 5;
      default:
        return QProxyStyle::pixelMetric(m, opt, w);
    }
  }

  void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
    if (!Skinned(w)) return QProxyStyle::drawPrimitive(pe, opt, p, w);
    switch (pe) {
      case PE_IndicatorCheckBox:
      case PE_IndicatorRadioButton:
        // A radio button looks like a check box.
        DrawBox(p, opt, StateOf(opt));
        return;
      case PE_PanelLineEdit: {
        auto* f = qstyleoption_cast<const QStyleOptionFrame*>(opt);
        unsigned s = StateOf(opt);
        if (auto* e = qobject_cast<const QLineEdit*>(w); e && e->isReadOnly()) s |= SKIN_READONLY;
        p->fillRect(opt->rect.adjusted(1, 1, -1, -1), opt->palette.brush(QPalette::Base));
        // A line edit without a frame reports a line width of 0 and gets just the background. The
        // frame comes after the fill, which would otherwise cover its inner ring.
        if (f && f->lineWidth > 0) DrawEditFrame(p, opt, s);
        return;
      }
      case PE_FrameLineEdit: {
        unsigned s = StateOf(opt);
        if (auto* e = qobject_cast<const QLineEdit*>(w); e && e->isReadOnly()) s |= SKIN_READONLY;
        DrawEditFrame(p, opt, s);
        return;
      }
      case PE_FrameFocusRect:
        if (qobject_cast<const QAbstractButton*>(w)) return;  // the skin draws its own
        break;
      default:
        break;
    }
    QProxyStyle::drawPrimitive(pe, opt, p, w);
  }

  void drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
    if (!Skinned(w)) return QProxyStyle::drawControl(ce, opt, p, w);
    if (ce == CE_PushButtonBevel) {
      auto* b = qstyleoption_cast<const QStyleOptionButton*>(opt);
      if (b && !(b->features & QStyleOptionButton::Flat)) {
        p->save();
        p->setRenderHint(QPainter::Antialiasing, false);
        DrawPushButton(p, opt, StateOf(opt), (b->features & QStyleOptionButton::DefaultButton) != 0);
        p->restore();
        return;
      }
    }
    if (ce == CE_PushButtonLabel) {
      if (auto* b = qstyleoption_cast<const QStyleOptionButton*>(opt)) {
        QStyleOptionButton copy = *b;
        unsigned s = StateOf(opt);
        QColor text = (s & (SKIN_DISABLED | SKIN_INDETERMINATE)) ? Rgb(0x94A2A5) : QColor(Qt::black);
        copy.palette.setColor(QPalette::ButtonText, text);
        copy.palette.setColor(QPalette::Disabled, QPalette::ButtonText, text);
        // The label sits one pixel above centre at rest. Pressed, the two shifts add up to (1, 0),
        // one right and one down from the resting place. Clearing State_Sunken below makes the
        // base style draw it as not pressed.
        if (s & SKIN_PRESSED) copy.rect.translate(1, 1);
        copy.rect.translate(0, -1);
        copy.state &= ~State_Sunken;
        return QProxyStyle::drawControl(ce, &copy, p, w);
      }
    }
    QProxyStyle::drawControl(ce, opt, p, w);
  }

  void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                          const QWidget* w) const override {
    // The base style goes first because it paints the whole combo, frame and arrow included, and
    // would cover the skin's parts if called later.
    QProxyStyle::drawComplexControl(cc, opt, p, w);
    if (cc != CC_ComboBox || !Skinned(w)) return;
    auto* c = qstyleoption_cast<const QStyleOptionComboBox*>(opt);
    if (!c || !c->frame) return;
    unsigned s = StateOf(opt);
    if (c->state & State_On) s |= SKIN_PRESSED;  // the list is down
    s &= ~(unsigned)SKIN_CHECKED;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    DrawComboOver(p, c, s, pixelMetric(PM_ScrollBarExtent, opt, w));
    p->restore();
  }
};

// g_wanted is the request and g_on says the style is installed. Wanted without on is the waiting
// state before a QApplication exists; after SwitchOn both are 1.
int g_wanted = 0;
int g_on = 0;
QString g_baseStyle;
QStyle* g_widgetStyle = nullptr;  // the instance lent to single widgets

void SwitchOn() {
  // The name is kept, not the pointer, because QApplication::setStyle deletes the style it
  // replaces. It must be read before the call below.
  g_baseStyle = QApplication::style() ? QApplication::style()->name() : QString();
  QApplication::setStyle(FlatSkinCreateStyle());
  g_on = 1;
}

}  // namespace

QStyle* FlatSkinCreateStyle() { return new FlatSkinStyle; }

void FlatSkinGradient(QPainter* painter, const QRect& rect, const COLORREF c[4]) {
  int w = rect.width(), h = rect.height();
  // An empty rectangle, or one over 4096 pixels either way, draws nothing.
  if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return;
  QImage img(w, h, QImage::Format_RGB32);
  auto chan = [](COLORREF v, int shift) { return (double)((v >> shift) & 0xFF); };
  bool vertical = c[0] == c[1] && c[2] == c[3];
  for (int y = 0; y < h; y++) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; x++) {
      double rgb[3];
      for (int k = 0; k < 3; k++) {
        int sh = k * 8;
        if (vertical) {
          // t stays below 1, so the last row stops short of the bottom colour. From 255 to 226
          // over 4 rows, row 2 has t = 0.5 and gives 240.5, cut to 240.
          double t = (double)y / h;
          rgb[k] = chan(c[0], sh) + (chan(c[2], sh) - chan(c[0], sh)) * t;
        } else {
          double u = (double)x / w, v = (double)y / h;
          // On the diagonal u + v = 1 both formulas reduce to c[1] * u + c[2] * v, so the
          // triangles meet without a seam. The bottom-right colour has no effect on the upper-left
          // half.
          if (u + v <= 1.0)  // triangle top-left, top-right, bottom-left
            rgb[k] = chan(c[0], sh) + (chan(c[1], sh) - chan(c[0], sh)) * u + (chan(c[2], sh) - chan(c[0], sh)) * v;
          else  // triangle bottom-right, top-right, bottom-left
            rgb[k] = chan(c[3], sh) + (chan(c[2], sh) - chan(c[3], sh)) * (1.0 - u) +
                     (chan(c[1], sh) - chan(c[3], sh)) * (1.0 - v);
        }
        if (rgb[k] < 0) rgb[k] = 0;
        if (rgb[k] > 255) rgb[k] = 255;
      }
      line[x] = qRgb((int)rgb[0], (int)rgb[1], (int)rgb[2]);
    }
  }
  painter->drawImage(rect.topLeft(), img);
}

int FlatSkinWanted() { return LocaleIsChinese() ? 0 : 1; }

// A request still waiting for the application object counts as on.
int FlatSkinIsOn() { return g_on || g_wanted; }

int FlatSkinClassify(HWND window) {
  DWORD style = FwGetWindowLong(window, GWL_STYLE);
  if (auto* c = qobject_cast<QComboBox*>(window)) {
    (void)c;
    return (style & 3) == CBS_SIMPLE ? -1 : SKIN_KIND_COMBO;
  }
  if (qobject_cast<QLineEdit*>(window)) return SKIN_KIND_EDIT;
  if (qobject_cast<QAbstractButton*>(window)) {
    // BS_PUSHLIKE lies outside the type mask, so it is tested separately: a check box or radio
    // button with that bit is drawn as a push button.
    int type = (int)(style & BS_TYPEMASK);
    switch (type) {
      case BS_PUSHBUTTON:
      case BS_DEFPUSHBUTTON: return SKIN_KIND_PUSH;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON: return (style & BS_PUSHLIKE) ? SKIN_KIND_PUSH : SKIN_KIND_RADIO;
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE: return (style & BS_PUSHLIKE) ? SKIN_KIND_PUSH : SKIN_KIND_CHECK;
      default: return -1;
    }
  }
  return -1;
}

int FlatSkinEnable(HWND window, int on) {
  if (window) {
    if (!FwEnsureApplication()) return 0;
    if (on) {
      // QWidget::setStyle does not take ownership, so one instance is made on first use and shared
      // by the widgets that ask for it.
      if (!g_widgetStyle) g_widgetStyle = FlatSkinCreateStyle();
      window->setStyle(g_widgetStyle);
    } else {
      // A null style returns the widget to the application's style, which may itself be the skin.
      window->setStyle(nullptr);
    }
    window->update();
    return 1;
  }
  // Here only exactly 1 and 0 are accepted and other values return 0, while the window branch
  // takes any nonzero value as on.
  if (on == 1) {
    if (g_on || g_wanted) return 0;
    g_wanted = 1;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) FlatSkinApplyPending();
    return 1;
  }
  if (on == 0) {
    if (!g_on && !g_wanted) return 0;
    g_wanted = 0;
    // A request that was still waiting has changed no style, so clearing g_wanted is enough.
    if (g_on) {
      QStyle* base = QStyleFactory::create(g_baseStyle.isEmpty() ? QStringLiteral("Fusion") : g_baseStyle);
      if (base) QApplication::setStyle(base);
      g_on = 0;
    }
    return 1;
  }
  return 0;
}

void FlatSkinApplyPending() {
  // Repeated calls do nothing once g_on is set; a second SwitchOn would overwrite the remembered
  // base style. The cast rejects a plain QCoreApplication, which has no widget style.
  if (g_wanted && !g_on && qobject_cast<QApplication*>(QCoreApplication::instance())) SwitchOn();
}
