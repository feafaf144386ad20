/*
 * Makes a bound control act as a link by answering its messages. Attach fills in what is still
 * missing: the label from the window text, the target from the label, and the colours from
 * registry text when the control is self-drawn. CalcLabelRect reduces label and alignment to one
 * rectangle, shared by drawing and hit testing. A click inside it, or Enter or Space, leads to
 * Open, which records a successful visit and so switches the colour.
 */
#include "ui/controls/hyperlink.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win/registry.h"

namespace {

char* Duplicate(const char* text) {
  if (!text) return nullptr;
  size_t n = strlen(text);
  char* p = static_cast<char*>(malloc(n + 1));
  if (p) memcpy(p, text, n + 1);
  return p;
}

QString Text(const char* t) { return QString::fromUtf8(t ? t : ""); }

// One browser colour value: a text of at most 12 bytes in "r,g,b" form.
void ReadColour(const char* name, COLORREF* colour) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (RegQueryValue("Software\\Microsoft\\Internet Explorer\\Settings", name, &type, &data) != REG_OK) return;
  // Twelve bytes hold "255,255,255" (11 characters) and its terminator. An early return leaves
  // *colour as it was, so the members' initial values act as defaults.
  if (type != REG_SZ || data.size() > 12) return;
  std::string text(data.begin(), data.end());
  text = text.c_str();  // up to the terminator
  long v = ParseRgbText(text.c_str());
  if (v >= 0) *colour = (COLORREF)v;
}

int Alignment(DWORD style) {
  int type = (int)(style & SS_TYPEMASK);
  return type == SS_CENTER ? Qt::AlignHCenter : type == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft;
}

}  // namespace

long ParseRgbText(const char* text) {
  if (!text) return -1;
  const char* c1 = strchr(text, ',');
  if (!c1) return -1;
  const char* c2 = strchr(c1 + 1, ',');
  if (!c2 || !c2[1]) return -1;
  // Each part is read as a decimal integer; what follows its digits does not matter.
  long r = strtol(text, nullptr, 10), g = strtol(c1 + 1, nullptr, 10), b = strtol(c2 + 1, nullptr, 10);
  // strtol yields 0 for an empty part, and the mask wraps large values: 300 becomes 44. "0,0,255"
  // gives 0xFF0000; no parsed colour is negative, so -1 stays unambiguous.
  auto byte = [](long v) { return (unsigned long)v & 0xFF; };
  return (long)(byte(r) | byte(g) << 8 | byte(b) << 16);
}

CHyperLink::CHyperLink() = default;

CHyperLink::~CHyperLink() {
  // The binding ends before the strings and the font that the message handlers use are freed.
  if (m_hWnd) {
    m_hWnd->unsetCursor();
    UnsubclassWindow();
  }
  free(m_label);
  free(m_target);
  delete m_linkFont;
}

BOOL CHyperLink::SubclassWindow(HWND hWnd) {
  if (!CFwWindowImpl::SubclassWindow(hWnd)) return FALSE;
  Attach();
  return TRUE;
}

// Can run again, from SubclassWindow or WM_CREATE, so the old font is deleted first and an
// existing label or target is kept.
void CHyperLink::Attach() {
  if (!m_hWnd) return;
  DWORD style = GetStyle();
  if (qobject_cast<QLabel*>(m_hWnd)) {
    ModifyStyle(0, SS_NOTIFY);
    int type = (int)(style & 0xFF);
    // With these styles the control keeps its own painting: no link font is made, paint messages
    // pass through, and the label rectangle is the whole client area.
    if ((type >= 3 && type <= 9) || (type >= 13 && type <= 15)) m_paint = 0;
  }
  if (m_hWnd->focusPolicy() == Qt::NoFocus) m_hWnd->setFocusPolicy(Qt::ClickFocus);
  if (m_paint) {
    delete m_linkFont;
    QWidget* parent = m_hWnd->parentWidget();
    m_linkFont = new QFont(parent ? parent->font() : m_hWnd->font());
    m_linkFont->setUnderline(true);
  }
  if (!m_label) {
    CFwString text;
    if (GetWindowText(text) && !text.IsEmpty()) {
      m_label = Duplicate(text.c_str());
      CalcLabelRect();
    }
  }
  if (!m_target && m_label) m_target = Duplicate(m_label);
  if (m_label || m_target) CalcLabelRect();
  m_hWnd->setToolTip(Text(m_target));
  if (m_paint) {
    ReadColour("Anchor Color", &m_linkColor);
    ReadColour("Anchor Color Visited", &m_visitedColor);
  }
  Invalidate();
}

BOOL CHyperLink::SetHyperLink(const char* target) {
  // Copying before freeing keeps the old target when memory runs out, and lets the argument be
  // GetTarget() itself. Null is stored as an empty text, so Attach will not substitute the label.
  char* copy = Duplicate(target ? target : "");
  if (!copy) return FALSE;
  free(m_target);
  m_target = copy;
  if (m_hWnd) m_hWnd->setToolTip(Text(m_target));
  if (!m_label) CalcLabelRect();
  return TRUE;
}

BOOL CHyperLink::CalcLabelRect() {
  if (!FwIsWindow(m_hWnd) || (!m_label && !m_target)) return FALSE;
  RECT client;
  GetClientRect(&client);
  m_labelRect = client;
  if (m_paint && m_linkFont) {
    QFontMetrics fm(*m_linkFont);
    int width = client.right - client.left;
    int align = Alignment(GetStyle());
    // The large height lets wrapped text grow downwards. With a client 200 wide and text 80 wide,
    // centring gives left = 60 and right alignment 120; wider text is clamped to the client width.
    QRect r = fm.boundingRect(QRect(0, 0, width > 0 ? width : 1, 1 << 16), align | Qt::TextWordWrap,
                              Text(m_label ? m_label : m_target));
    int w = r.width() < width ? r.width() : width;
    int left = align == Qt::AlignHCenter ? (width - w) / 2 : align == Qt::AlignRight ? width - w : 0;
    m_labelRect = RECT{client.left + left, client.top, client.left + left + w, client.top + r.height()};
  }
  return TRUE;
}

int CHyperLink::InLabel(LPARAM lParam) const {
  int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  return x >= m_labelRect.left && x < m_labelRect.right && y >= m_labelRect.top && y < m_labelRect.bottom;
}

void CHyperLink::Open() {
  if (!m_target) return;
  // Results above 32 mean success, as with ShellExecute; a failed open leaves the link unvisited.
  if (FwShellOpen(GetParent(), m_target) > 32) {
    m_visited = 1;
    Invalidate();
  }
}

void CHyperLink::DrawLabel(QPainter* p) {
  COLORREF c = m_visited ? m_visitedColor : m_linkColor;
  p->save();
  p->setPen(QColor((int)(c & 0xFF), (int)((c >> 8) & 0xFF), (int)((c >> 16) & 0xFF)));
  if (m_linkFont) p->setFont(*m_linkFont);
  QRect r(m_labelRect.left, m_labelRect.top, m_labelRect.right - m_labelRect.left, m_labelRect.bottom - m_labelRect.top);
  // Text, font and wrapping must match CalcLabelRect, or the drawn label and the clickable area
  // drift apart.
  p->drawText(r, Alignment(GetStyle()) | Qt::TextWordWrap | Qt::AlignTop, Text(m_label ? m_label : m_target));
  if (m_hWnd->hasFocus()) {
    QStyleOptionFocusRect opt;
    opt.initFrom(m_hWnd);
    opt.rect = r;
    m_hWnd->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, p, m_hWnd);
  }
  p->restore();
}

BOOL CHyperLink::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD) {
  switch (msg) {
    case WM_CREATE:
      Attach();
      result = 0;
      return TRUE;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (!m_paint) return FALSE;
      Invalidate();
      return TRUE;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      if (!m_paint || !FwPaintPainter(wParam)) return FALSE;
      DrawLabel(FwPaintPainter(wParam));
      result = 0;
      return TRUE;
    case WM_GETDLGCODE:
      result = DLGC_WANTCHARS;
      return TRUE;
    case WM_CHAR:
      if (wParam == '\r' || wParam == ' ') {
        Open();
        return TRUE;
      }
      return FALSE;
    case WM_MOUSEMOVE:
      if (m_target && InLabel(lParam)) {
        m_hWnd->setCursor(Qt::PointingHandCursor);
        return TRUE;
      }
      m_hWnd->unsetCursor();
      return FALSE;
    case WM_LBUTTONDOWN:
      if (!InLabel(lParam)) return FALSE;
      SetFocus();
      FwSetCapture(m_hWnd);
      return TRUE;
    case WM_LBUTTONUP: {
      // The capture taken on the press marks the click as started here. It is released first in
      // either case, and a release outside the label cancels the click.
      if (FwGetCapture() != m_hWnd) return FALSE;
      FwReleaseCapture();
      if (InLabel(lParam)) Open();
      return TRUE;
    }
    default:
      return FALSE;
  }
}
