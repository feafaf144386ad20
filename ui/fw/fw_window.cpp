// Calls on windows: texts, numbers, states, geometry, styles, boxes, icons, timers, drops.
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QDialog>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/fw/fw_internal.h"

// --- Small global calls ----------------------------------------------------------------------

namespace {
// A hook that is set takes the place of the real beep, message box or opener, so no sound, window
// or outside program is started here.
FwBeepHook g_beepHook = nullptr;
FwMessageBoxHook g_boxHook = nullptr;
FwShellOpenHook g_openHook = nullptr;
// A QPointer turns null when its widget is deleted, so FwGetCapture cannot return a dead window.
QPointer<QWidget> g_capture;
}  // namespace

// Hands back the previous hook so that the caller can restore it, as do the two setters below.
FwBeepHook FwSetBeepHook(FwBeepHook hook) {
  FwBeepHook old = g_beepHook;
  g_beepHook = hook;
  return old;
}

void FwMessageBeep() {
  if (g_beepHook)
    g_beepHook();
  else if (QCoreApplication::instance())
    QApplication::beep();
}

FwMessageBoxHook FwSetMessageBoxHook(FwMessageBoxHook hook) {
  FwMessageBoxHook old = g_boxHook;
  g_boxHook = hook;
  return old;
}

int FwMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  if (g_boxHook) return g_boxHook(owner, text, caption, type);
  if (!FwEnsureApplication()) {
    int r = ConsoleMessageBox(text ? text : "", caption ? caption : "", type);
    return r == IDNO ? IDNO : (type & 0xF) == MB_YESNO ? IDNO : IDOK;
  }
  QMessageBox box(owner);
  box.setWindowTitle(FwQ(caption));
  box.setText(FwQ(text));
  switch (type & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  switch (type & 0xF) {
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MB_YESNOCANCEL: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  // exec runs an event loop of its own. The modal count keeps the outer loop's filters and idle
  // handlers away from it, and must be lowered again on the way out.
  FwModalEnter();
  int r = box.exec();
  FwModalLeave();
  switch (r) {
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    // Reached for OK and for a box closed without one of the answers above. A yes/no box then
    // counts as No and an OK/Cancel box as Cancel; a plain box has only IDOK to give.
    default: return (type & 0xF) == MB_YESNO ? IDNO : (type & 0xF) == MB_OKCANCEL && r != QMessageBox::Ok ? IDCANCEL : IDOK;
  }
}

FwShellOpenHook FwSetShellOpenHook(FwShellOpenHook hook) {
  FwShellOpenHook old = g_openHook;
  g_openHook = hook;
  return old;
}

std::string FwShellOpenUrl(const char* target) {
  if (!target || !*target) return std::string();
  QString t = FwQ(target);
  QUrl url;
  // A path that exists here is a file or folder, relative ones too (an output folder named
  // relative to where the run started): the opener gets it as a file URL of its absolute path,
  // never as a web address.
  QFileInfo local(t);
  if (t.startsWith('/') || (!t.contains(QStringLiteral("://")) && local.exists()))
    url = QUrl::fromLocalFile(QDir::cleanPath(local.absoluteFilePath()));
  else if (t.contains(QStringLiteral("://")) || t.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive))
    url = QUrl(t);
  else if (t.contains('@'))
    url = QUrl(QStringLiteral("mailto:") + t);
  else
    url = QUrl(QStringLiteral("http://") + t);
  // Fully encoded, because FwShellOpen reads the string back with fromEncoded; a space in a path
  // travels as %20.
  return url.toString(QUrl::FullyEncoded).toStdString();
}

int FwShellOpen(HWND owner, const char* target) {
  if (!target || !*target) return 2;  // file not found
  if (g_openHook) return g_openHook(owner, target);
  if (!FwEnsureApplication()) return 31;
  QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(FwShellOpenUrl(target)));
  // The numbers follow ShellExecute, where a result above 32 means success. Failures here give 2
  // or 31.
  return QDesktopServices::openUrl(url) ? 42 : 31;
}

// Records the widget and returns the previous one; no Qt mouse grab is made here.
HWND FwSetCapture(HWND hWnd) {
  HWND old = g_capture.data();
  g_capture = hWnd;
  return old;
}
HWND FwGetCapture() { return g_capture.data(); }
BOOL FwReleaseCapture() {
  g_capture = nullptr;
  return TRUE;
}

QPainter* FwPaintPainter(WPARAM wParam) { return reinterpret_cast<QPainter*>(wParam); }

HWND FwGetActiveWindow() {
  if (!QCoreApplication::instance()) return nullptr;
  QWidget* w = QApplication::activeWindow();
  // A window already destroyed (its widget waiting for deletion) is no owner any more.
  if (w && (w->property("fwDestroyed").toBool() || !w->isVisible())) return nullptr;
  return w;
}
HWND FwGetFocus() { return QCoreApplication::instance() ? QApplication::focusWidget() : nullptr; }

// Walks the host dialog's control list from hWnd in the direction of step. Entries whose widget is
// gone or has no window data are skipped, and the ends do not wrap round: past the last control
// the result is null.
static HWND Sibling(HWND hWnd, int step) {
  FwWindowData* d = FwData(hWnd);
  FwWindowData* hd = d ? FwData(d->dialogHost) : nullptr;
  if (!hd) return nullptr;
  auto& list = hd->controls;
  for (int i = 0; i < (int)list.size(); i++) {
    if (list[i].data() != hWnd) continue;
    for (int j = i + step; j >= 0 && j < (int)list.size(); j += step)
      if (list[j] && FwData(list[j].data())) return list[j].data();
    return nullptr;
  }
  return nullptr;
}
HWND FwGetNextSibling(HWND hWnd) { return Sibling(hWnd, 1); }
HWND FwGetPrevSibling(HWND hWnd) { return Sibling(hWnd, -1); }

// The style with the states Qt keeps itself.
static DWORD CurrentStyle(HWND h, FwWindowData* d) {
  // Qt calls can change these states without touching d->style, so the stored bits are dropped and
  // read again from the widget.
  DWORD s = d->style & ~(DWORD)(WS_VISIBLE | WS_DISABLED);
  // isHidden looks at the widget's own state. A control in a dialog not yet shown still counts as
  // visible, which isVisible would deny.
  if (!h->isHidden()) s |= WS_VISIBLE;
  // This attribute marks a widget disabled in its own right; one that is grey only because its
  // parent is disabled does not get WS_DISABLED.
  if (h->testAttribute(Qt::WA_ForceDisabled)) s |= WS_DISABLED;
  if (d->cls == FW_EDIT) {
    if (static_cast<QLineEdit*>(h)->isReadOnly())
      s |= ES_READONLY;
    else
      s &= ~(DWORD)ES_READONLY;
  }
  return s;
}

// Stores the whole style but touches the widget only for bits that changed. From 0x50010000 to
// 0x58010000 the XOR is 0x08000000, WS_DISABLED, so only setEnabled is called.
static void ApplyStyle(HWND h, FwWindowData* d, DWORD style) {
  // Must be read before d->style is overwritten, as CurrentStyle starts from the stored value.
  DWORD old = CurrentStyle(h, d);
  d->style = style;
  if ((old ^ style) & WS_DISABLED) h->setEnabled(!(style & WS_DISABLED));
  if ((old ^ style) & WS_VISIBLE) h->setVisible((style & WS_VISIBLE) != 0);
  if (d->cls == FW_EDIT && ((old ^ style) & ES_READONLY)) static_cast<QLineEdit*>(h)->setReadOnly((style & ES_READONLY) != 0);
  if (d->cls == FW_BUTTON && ((old ^ style) & BS_TYPEMASK))
    if (auto* b = qobject_cast<QPushButton*>(h)) b->setDefault((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
  if (d->cls == FW_LISTVIEW && ((old ^ style) & LVS_SINGLESEL))
    static_cast<QAbstractItemView*>(h)->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                                                 : QAbstractItemView::ExtendedSelection);
}

static void ApplyExStyle(HWND h, FwWindowData* d, DWORD ex) {
  d->exStyle = ex;
  bool accept = (ex & WS_EX_ACCEPTFILES) != 0;
  h->setAcceptDrops(accept);
  // In a scroll area the viewport is the widget under the mouse, so it needs the flag as well.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(h)) area->viewport()->setAcceptDrops(accept);
}

// 0 stands for a dead window or an unknown index, but can also be a real value.
DWORD FwGetWindowLong(HWND hWnd, int index) {
  FwWindowData* d = FwData(hWnd);
  if (!d) return 0;
  switch (index) {
    case GWL_STYLE: return CurrentStyle(hWnd, d);
    case GWL_EXSTYLE: return d->exStyle;
    case GWL_ID: return (DWORD)d->id;
    default: return 0;
  }
}

DWORD FwSetWindowLong(HWND hWnd, int index, DWORD value) {
  FwWindowData* d = FwData(hWnd);
  if (!d) return 0;
  DWORD old = FwGetWindowLong(hWnd, index);
  if (index == GWL_STYLE) ApplyStyle(hWnd, d, value);
  if (index == GWL_EXSTYLE) ApplyExStyle(hWnd, d, value);
  // GetDlgItem compares this stored id, so the control is found under the new number from now on.
  if (index == GWL_ID) d->id = (int)value;
  return old;
}

int FwGetSystemMetrics(int index) {
  if (!FwEnsureApplication()) return 0;
  QStyle* style = QApplication::style();
  QScreen* screen = QGuiApplication::primaryScreen();
  switch (index) {
    case SM_CXSCREEN: return screen ? screen->geometry().width() : 0;
    case SM_CYSCREEN: return screen ? screen->geometry().height() : 0;
    case SM_CXVSCROLL:
    case SM_CYVTHUMB: return style->pixelMetric(QStyle::PM_ScrollBarExtent);
    case SM_CXICON:
    // Icon sizes are fixed and do not follow the style or the screen's scaling.
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    default: return 0;
  }
}

RECT FwGetWorkArea(HWND hWnd) {
  QScreen* screen = hWnd ? hWnd->screen() : nullptr;
  if (!screen && FwEnsureApplication()) screen = QGuiApplication::primaryScreen();
  if (!screen) return RECT{0, 0, 0, 0};
  QRect r = screen->availableGeometry();
  // Right and bottom lie just outside the area, as in Windows. QRect::right() would be one less:
  // for left 0 and width 1920 it gives 1919, while this gives 1920.
  return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// --- Drops ----------------------------------------------------------------------------------

struct FwDrop {
  std::vector<std::string> names;
};

// Copies the names, so the caller's array may go afterwards. A null name becomes an empty string,
// which keeps the count and the indexes in step. The caller owns the result until FwDragFinish.
HDROP FwMakeDrop(const char* const* names, int count) {
  auto* d = new FwDrop;
  for (int i = 0; i < count; i++) d->names.emplace_back(names[i] ? names[i] : "");
  return d;
}

UINT FwDragQueryFile(HDROP drop, UINT index, char* buffer, UINT size) {
  if (!drop) return 0;
  // Tested before the range check, which would otherwise refuse this index; it asks for the number
  // of names.
  if (index == 0xFFFFFFFFu) return (UINT)drop->names.size();
  if (index >= drop->names.size()) return 0;
  const std::string& n = drop->names[index];
  // Without a buffer the answer is the length without the terminator, so a caller allocates one
  // byte more.
  if (!buffer) return (UINT)n.size();
  if (size == 0) return 0;
  // Leaves room for the terminator: a name of 10 bytes in a buffer of 8 is cut to 7, with the zero
  // at index 7.
  UINT len = (UINT)n.size() < size - 1 ? (UINT)n.size() : size - 1;
  memcpy(buffer, n.data(), len);
  buffer[len] = 0;
  return len;
}

void FwDragFinish(HDROP drop) { delete drop; }

// --- CFwWindow -------------------------------------------------------------------------------

BOOL CFwWindow::IsWindow() const { return FwIsWindow(m_hWnd); }

BOOL CFwWindow::DestroyWindow() {
  if (!FwData(m_hWnd)) return FALSE;
  FwDestroyTree(m_hWnd);
  // Clears only this wrapper; others holding the same handle still point at the destroyed window.
  m_hWnd = nullptr;
  return TRUE;
}

LRESULT CFwWindow::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) const {
  return FwSendMessage(m_hWnd, msg, wParam, lParam);
}
BOOL CFwWindow::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) const {
  return FwPostMessage(m_hWnd, msg, wParam, lParam);
}

// Searches this window's own control list, not the lists of nested dialogs. If an id occurs twice,
// the first control wins.
HWND CFwWindow::GetDlgItem(int id) const {
  FwWindowData* d = FwData(m_hWnd);
  if (!d) return nullptr;
  for (auto& c : d->controls)
    if (FwWindowData* cd = FwData(c.data()); cd && cd->id == id) return c.data();
  return nullptr;
}

int CFwWindow::GetDlgCtrlID() const {
  FwWindowData* d = FwData(m_hWnd);
  return d ? d->id : 0;
}

BOOL CFwWindow::SetDlgItemText(int id, const char* text) const { return FwSetWindowText(GetDlgItem(id), text); }

UINT CFwWindow::GetDlgItemText(int id, char* buffer, int size) const {
  return (UINT)FwGetWindowText(GetDlgItem(id), buffer, size);
}

BOOL CFwWindow::GetDlgItemText(int id, CFwString& text) const { return CFwWindow(GetDlgItem(id)).GetWindowText(text); }

// Accepts blanks, an optional sign, digits and blanks again; anything else fails. The result is 0
// on failure too, so only translated can tell a typed 0 from bad text.
UINT CFwWindow::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const {
  // Cleared first, so each early return below reports failure.
  if (translated) *translated = FALSE;
  HWND h = GetDlgItem(id);
  if (!h) return 0;
  CFwString text;
  if (!CFwWindow(h).GetWindowText(text)) return 0;
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') p++;
  bool negative = false;
  // A minus is taken only for signed values; in an unsigned field "-5" fails at the digit test
  // below.
  if (*p == '-' && isSigned) {
    negative = true;
    p++;
  } else if (*p == '+') {
    p++;
  }
  if (*p < '0' || *p > '9') return 0;
  unsigned long long v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (unsigned)(*p - '0');
    // Checked after each digit: v is at most 0xFFFFFFFF before the next step, so v * 10 + 9 cannot
    // overflow 64 bits.
    if (v > 0xFFFFFFFFull) return 0;
    p++;
  }
  while (*p == ' ' || *p == '\t') p++;
  if (*p) return 0;
  // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
  if (isSigned && v > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
  if (translated) *translated = TRUE;
  // Negated as unsigned, so the lowest value does not overflow. -5 comes back as 0xFFFFFFFB, which
  // the caller casts to int.
  return negative ? (UINT)(0u - (UINT)v) : (UINT)v;
}

BOOL CFwWindow::SetDlgItemInt(int id, UINT value, BOOL isSigned) const {
  // The longest text, "-2147483648", takes 11 characters and a terminator.
  char buf[16];
  if (isSigned)
    snprintf(buf, sizeof buf, "%d", (int)value);
  else
    snprintf(buf, sizeof buf, "%u", value);
  return SetDlgItemText(id, buf);
}

BOOL CFwWindow::CheckDlgButton(int id, UINT check) const {
  HWND h = GetDlgItem(id);
  if (!h) return FALSE;
  FwSendMessage(h, BM_SETCHECK, check, 0);
  // TRUE says only that the control exists; the answer to the message is not looked at.
  return TRUE;
}

UINT CFwWindow::IsDlgButtonChecked(int id) const { return (UINT)FwSendMessage(GetDlgItem(id), BM_GETCHECK, 0, 0); }

LRESULT CFwWindow::SendDlgItemMessage(int id, UINT msg, WPARAM wParam, LPARAM lParam) const {
  return FwSendMessage(GetDlgItem(id), msg, wParam, lParam);
}

BOOL CFwWindow::SetWindowText(const char* text) const { return FwSetWindowText(m_hWnd, text); }
int CFwWindow::GetWindowText(char* buffer, int size) const { return FwGetWindowText(m_hWnd, buffer, size); }
int CFwWindow::GetWindowTextLength() const { return (int)FwSendMessage(m_hWnd, WM_GETTEXTLENGTH, 0, 0); }

// Asks for the length, reads into the string's own buffer, then sets the length really copied. An
// empty text succeeds, with 0 for both numbers.
BOOL CFwWindow::GetWindowText(CFwString& text) const {
  if (!FwIsWindow(m_hWnd)) return FALSE;
  int n = GetWindowTextLength();
  char* buf = text.GetBuffer(n);
  if (!buf) return FALSE;
  // The size passed counts the terminator, hence n + 1.
  int got = FwGetWindowText(m_hWnd, buf, n + 1);
  text.ReleaseBuffer(got);
  // Fewer bytes than announced means FALSE, though whatever was read stays in text.
  return got >= n;
}

BOOL CFwWindow::EnableWindow(BOOL enable) const {
  if (!FwData(m_hWnd)) return FALSE;
  // Returns the state before the call, as Windows does. isEnabled also counts disabled parents, so
  // a control in a disabled dialog reports TRUE.
  BOOL wasDisabled = !m_hWnd->isEnabled();
  m_hWnd->setEnabled(enable != 0);
  return wasDisabled;
}

BOOL CFwWindow::IsWindowEnabled() const { return FwData(m_hWnd) && m_hWnd->isEnabled(); }

BOOL CFwWindow::ShowWindow(int cmdShow) const {
  if (!FwData(m_hWnd)) return FALSE;
  BOOL was = !m_hWnd->isHidden();
  switch (cmdShow) {
    case SW_HIDE: m_hWnd->hide(); break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED: m_hWnd->showMinimized(); break;
    case SW_RESTORE: m_hWnd->showNormal(); m_hWnd->raise(); m_hWnd->activateWindow(); break;
    default: m_hWnd->show(); break;
  }
  // Showing and hiding send events to the window's own code, so its data is looked up again before
  // the style is written.
  if (FwWindowData* d = FwData(m_hWnd)) {
    if (cmdShow == SW_HIDE)
      d->style &= ~(DWORD)WS_VISIBLE;
    else
      d->style |= WS_VISIBLE;
  }
  return was;
}

BOOL CFwWindow::IsWindowVisible() const { return FwData(m_hWnd) && m_hWnd->isVisible(); }
BOOL CFwWindow::IsIconic() const { return FwData(m_hWnd) && m_hWnd->isMinimized(); }

HWND CFwWindow::SetFocus() const {
  // Returned even when this window is dead and the focus stays where it was.
  HWND old = FwGetFocus();
  if (FwData(m_hWnd)) m_hWnd->setFocus(Qt::OtherFocusReason);
  return old;
}

HWND CFwWindow::GetParent() const {
  if (!FwData(m_hWnd)) return nullptr;
  // For a top-level dialog this is its owner, if it has one.
  return m_hWnd->parentWidget();
}

HWND CFwWindow::GetTopLevelParent() const { return FwData(m_hWnd) ? m_hWnd->window() : nullptr; }

BOOL CFwWindow::GetClientRect(RECT* rect) const {
  if (!rect || !FwData(m_hWnd)) return FALSE;
  // A list's client area is inside its frame; Qt lays the viewport out only when shown.
  if (auto* s = qobject_cast<QAbstractScrollArea*>(m_hWnd)) {
    // Inside the frame only: the width of a visible scroll bar is not taken off.
    QRect c = s->contentsRect();
    *rect = RECT{0, 0, c.width(), c.height()};
    return TRUE;
  }
  *rect = RECT{0, 0, m_hWnd->width(), m_hWnd->height()};
  return TRUE;
}

BOOL CFwWindow::GetWindowRect(RECT* rect) const {
  if (!rect || !FwData(m_hWnd)) return FALSE;
  // A top-level window is measured with its title bar and borders, already in screen coordinates.
  // A control has only its own size, and its corner must be mapped to the screen.
  QRect r = m_hWnd->isWindow() ? m_hWnd->frameGeometry() : m_hWnd->rect();
  QPoint tl = m_hWnd->isWindow() ? r.topLeft() : m_hWnd->mapToGlobal(QPoint(0, 0));
  *rect = RECT{tl.x(), tl.y(), tl.x() + r.width(), tl.y() + r.height()};
  return TRUE;
}

BOOL CFwWindow::ScreenToClient(POINT* point) const {
  if (!point || !FwData(m_hWnd)) return FALSE;
  QPoint p = m_hWnd->mapFromGlobal(QPoint(point->x, point->y));
  *point = POINT{p.x(), p.y()};
  return TRUE;
}

BOOL CFwWindow::ScreenToClient(RECT* rect) const {
  if (!rect) return FALSE;
  POINT a = {rect->left, rect->top}, b = {rect->right, rect->bottom};
  // Both corners are converted in local copies first, so a failure leaves the caller's rectangle
  // unchanged.
  if (!ScreenToClient(&a) || !ScreenToClient(&b)) return FALSE;
  *rect = RECT{a.x, a.y, b.x, b.y};
  return TRUE;
}

BOOL CFwWindow::ClientToScreen(POINT* point) const {
  if (!point || !FwData(m_hWnd)) return FALSE;
  QPoint p = m_hWnd->mapToGlobal(QPoint(point->x, point->y));
  *point = POINT{p.x(), p.y()};
  return TRUE;
}

BOOL CFwWindow::ClientToScreen(RECT* rect) const {
  if (!rect) return FALSE;
  POINT a = {rect->left, rect->top}, b = {rect->right, rect->bottom};
  if (!ClientToScreen(&a) || !ClientToScreen(&b)) return FALSE;
  *rect = RECT{a.x, a.y, b.x, b.y};
  return TRUE;
}

BOOL CFwWindow::MoveWindow(int x, int y, int width, int height, BOOL repaint) const {
  if (!FwData(m_hWnd)) return FALSE;
  // Equal minimum and maximum sizes mark a fixed-size window. Qt would hold setGeometry to the old
  // size, so the limits are moved to the new one first.
  if (m_hWnd->isWindow() && m_hWnd->minimumSize() == m_hWnd->maximumSize()) m_hWnd->setFixedSize(width, height);
  m_hWnd->setGeometry(x, y, width, height);
  if (repaint) m_hWnd->update();
  return TRUE;
}

BOOL CFwWindow::SetWindowPos(HWND, int x, int y, int cx, int cy, UINT flags) const {
  if (!FwData(m_hWnd)) return FALSE;
  if (!(flags & SWP_NOMOVE)) m_hWnd->move(x, y);
  if (!(flags & SWP_NOSIZE)) {
    // As in MoveWindow, the limits of a fixed-size window must change before resize can take
    // effect.
    if (m_hWnd->isWindow() && m_hWnd->minimumSize() == m_hWnd->maximumSize()) m_hWnd->setFixedSize(cx, cy);
    m_hWnd->resize(cx, cy);
  }
  if (!(flags & SWP_NOREDRAW)) m_hWnd->update();
  return TRUE;
}

BOOL CFwWindow::Invalidate(BOOL) const {
  if (!FwData(m_hWnd)) return FALSE;
  m_hWnd->update();
  // A scroll area draws its content on the viewport, a widget of its own, which needs its own
  // update.
  if (auto* s = qobject_cast<QAbstractScrollArea*>(m_hWnd)) s->viewport()->update();
  return TRUE;
}

BOOL CFwWindow::UpdateWindow() const {
  if (!FwData(m_hWnd)) return FALSE;
  // Paints before returning, whereas update only queues a paint for later.
  m_hWnd->repaint();
  return TRUE;
}

DWORD CFwWindow::GetStyle() const { return FwGetWindowLong(m_hWnd, GWL_STYLE); }
DWORD CFwWindow::GetExStyle() const { return FwGetWindowLong(m_hWnd, GWL_EXSTYLE); }

BOOL CFwWindow::ModifyStyle(DWORD remove, DWORD add, UINT flags) const {
  FwWindowData* d = FwData(m_hWnd);
  if (!d) return FALSE;
  DWORD style = CurrentStyle(m_hWnd, d);
  // Removal comes first, so a bit named in both arguments ends up set. Remove BS_TYPEMASK and add
  // BS_DEFPUSHBUTTON to replace the button kind in one call.
  DWORD next = (style & ~remove) | add;
  // FALSE therefore also means that there was nothing to change.
  if (next == style) return FALSE;
  ApplyStyle(m_hWnd, d, next);
  if (flags) m_hWnd->update();
  return TRUE;
}

BOOL CFwWindow::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) const {
  FwWindowData* d = FwData(m_hWnd);
  if (!d) return FALSE;
  DWORD next = (d->exStyle & ~remove) | add;
  if (next == d->exStyle) return FALSE;
  ApplyExStyle(m_hWnd, d, next);
  if (flags) m_hWnd->update();
  return TRUE;
}

// Works in the parent's coordinates for a control and in screen coordinates for a top-level
// window. area limits the result and mid is what to centre on; the two are the same when there is
// nothing else to centre on.
BOOL CFwWindow::CenterWindow(HWND center) const {
  if (!FwData(m_hWnd)) return FALSE;
  QWidget* w = m_hWnd;
  bool child = !w->isWindow();
  if (!center) center = w->parentWidget();
  RECT area, mid;
  int width, height;
  if (child) {
    QWidget* parent = w->parentWidget();
    if (!parent) return FALSE;
    area = RECT{0, 0, parent->width(), parent->height()};
    if (center && center != parent) {
      // mapTo climbs from center to parent, so center must be a descendant of this window's
      // parent.
      QPoint tl = center->mapTo(parent, QPoint(0, 0));
      mid = RECT{tl.x(), tl.y(), tl.x() + center->width(), tl.y() + center->height()};
    } else {
      mid = area;
    }
    width = w->width();
    height = w->height();
  } else {
    if (center) center = center->window();
    // A hidden or minimised owner has no useful position, so the window is centred on the work
    // area instead.
    if (center && (!center->isVisible() || center->isMinimized())) center = nullptr;
    area = FwGetWorkArea(center ? center : w);
    if (center) {
      QRect r = center->frameGeometry();
      mid = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    } else {
      mid = area;
    }
    // The outer size, because move places the frame of a top-level window, not its contents.
    width = w->frameGeometry().width();
    height = w->frameGeometry().height();
  }
  // With mid from 100 to 500 and a width of 300, x is 300 - 150 = 150.
  int x = (mid.left + mid.right) / 2 - width / 2;
  int y = (mid.top + mid.bottom) / 2 - height / 2;
  // Keeps the window inside the area: with a right edge of 1920 and a width of 300, an x of 1800
  // becomes 1620.
  if (x < area.left)
    x = area.left;
  else if (x + width > area.right)
    x = area.right - width;
  if (y < area.top)
    y = area.top;
  else if (y + height > area.bottom)
    y = area.bottom - height;
  w->move(x, y);
  return TRUE;
}

int CFwWindow::MessageBox(const char* text, const char* caption, UINT type) const {
  return FwMessageBox(m_hWnd, text, caption, type);
}

HICON CFwWindow::SetIcon(HICON icon, BOOL big) const {
  FwWindowData* d = FwData(m_hWnd);
  if (!d) return nullptr;
  HICON& slot = big ? d->bigIcon : d->smallIcon;
  HICON old = slot;
  slot = icon;
  // Qt has one icon per window: the big one is shown if set, otherwise the small one. Clearing the
  // big icon brings the small one back.
  HICON shown = d->bigIcon ? d->bigIcon : d->smallIcon;
  m_hWnd->setWindowIcon(shown ? *shown : QIcon());
  return old;
}

UINT_PTR CFwWindow::SetTimer(UINT_PTR id, UINT elapse) const {
  FwWindowData* d = FwData(m_hWnd);
  // Id 0 is refused, because 0 is the value that reports failure.
  if (!d || id == 0) return 0;
  auto it = d->timers.find(id);
  // Setting an id again restarts it. Without this the old Qt timer would go on firing with no
  // entry left to stop it by.
  if (it != d->timers.end()) m_hWnd->killTimer(it->second);
  // startTimer takes an int here, so longer periods are cut to INT_MAX rather than turning
  // negative.
  int qtId = m_hWnd->startTimer((int)(elapse > (UINT)INT_MAX ? INT_MAX : elapse));
  if (!qtId) {
    // The timer this entry named was stopped above, so the entry must go as well.
    d->timers.erase(id);
    return 0;
  }
  d->timers[id] = qtId;
  return id;
}

BOOL CFwWindow::KillTimer(UINT_PTR id) const {
  FwWindowData* d = FwData(m_hWnd);
  if (!d) return FALSE;
  auto it = d->timers.find(id);
  if (it == d->timers.end()) return FALSE;
  m_hWnd->killTimer(it->second);
  d->timers.erase(it);
  return TRUE;
}

void CFwWindow::DragAcceptFiles(BOOL accept) const {
  FwWindowData* d = FwData(m_hWnd);
  if (!d) return;
  // Goes through ApplyExStyle to keep the stored bit and the widget's drop setting in step.
  ApplyExStyle(m_hWnd, d, accept ? (d->exStyle | WS_EX_ACCEPTFILES) : (d->exStyle & ~(DWORD)WS_EX_ACCEPTFILES));
}

BOOL CFwWindow::IsDialogMessage(MSG*) const { return FALSE; }

// --- Data exchange -------------------------------------------------------------------------

void FwDdxFailed(HWND dlg, int id) {
  FwMessageBeep();
  HWND control = CFwWindow(dlg).GetDlgItem(id);
  // Moves the focus to the field at fault, so the user can correct it straight away.
  if (control) control->setFocus(Qt::OtherFocusReason);
}

void FwValidationFailed(HWND dlg, int id) { FwDdxFailed(dlg, id); }

// With save set the control's text goes into value, otherwise value goes into the control. A
// maxLength of 0 or less means no limit.
BOOL FwDdxText(HWND dlg, int id, CFwString& value, BOOL save, int maxLength) {
  CFwWindow d(dlg);
  if (save) {
    HWND h = d.GetDlgItem(id);
    // The text is read before its length is tested, so after a failure value may already hold the
    // text that was too long.
    if (!h || !CFwWindow(h).GetWindowText(value) || (maxLength > 0 && value.GetLength() > maxLength)) {
      FwDdxFailed(dlg, id);
      return FALSE;
    }
    return TRUE;
  }
  if (!d.SetDlgItemText(id, value.c_str())) {
    FwDdxFailed(dlg, id);
    return FALSE;
  }
  return TRUE;
}

BOOL FwDdxTextEx(HWND dlg, int id, CFwString& value, BOOL save, int maxLength) {
  return FwDdxText(dlg, id, value, save, maxLength);
}

BOOL FwDdxText(HWND dlg, int id, char* buffer, int size, BOOL save) {
  CFwWindow d(dlg);
  if (!buffer || size <= 0) {
    FwDdxFailed(dlg, id);
    return FALSE;
  }
  if (save) {
    HWND h = d.GetDlgItem(id);
    int length = h ? CFwWindow(h).GetWindowTextLength() : 0;
    int got = h ? FwGetWindowText(h, buffer, size) : 0;
    // A shorter copy means the text was cut. For 12 bytes and a size of 8, got is 7 and the call
    // fails, with the cut text left in the buffer.
    if (!h || got < length) {
      FwDdxFailed(dlg, id);
      return FALSE;
    }
    return TRUE;
  }
  if (!d.SetDlgItemText(id, buffer)) {
    FwDdxFailed(dlg, id);
    return FALSE;
  }
  return TRUE;
}

BOOL FwDdxCheck(HWND dlg, int id, int& value, BOOL save) {
  HWND h = CFwWindow(dlg).GetDlgItem(id);
  if (!h) {
    FwDdxFailed(dlg, id);
    return FALSE;
  }
  if (save) {
    value = (int)FwSendMessage(h, BM_GETCHECK, 0, 0);
  } else {
    // value is a reference, so the caller's variable is corrected as well.
    if (value < 0 || value > 2) value = 0;
    FwSendMessage(h, BM_SETCHECK, (WPARAM)value, 0);
  }
  return TRUE;
}

// Numbers the radio buttons of one group from 0, starting at firstId. With a radio, a label and
// two more radios, checking the one after the label gives 1, since the label is not counted.
BOOL FwDdxRadio(HWND dlg, int firstId, int& value, BOOL save) {
  HWND h = CFwWindow(dlg).GetDlgItem(firstId);
  if (!h) {
    FwDdxFailed(dlg, firstId);
    return FALSE;
  }
  // Stays -1 when no button of the group is checked.
  if (save) value = -1;
  int index = 0;
  for (HWND c = h; c; c = FwGetNextSibling(c)) {
    // The first button usually carries WS_GROUP itself, so it is exempt; the next control with it
    // begins another group.
    if (c != h && (FwGetWindowLong(c, GWL_STYLE) & WS_GROUP)) break;
    if (!(FwSendMessage(c, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) continue;
    if (save) {
      if (FwSendMessage(c, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
    } else {
      // Sets each button in turn, so a value outside the group, such as -1, leaves them all
      // unchecked.
      FwSendMessage(c, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    index++;
  }
  return TRUE;
}

BOOL FwDdxInt(HWND dlg, int id, int& value, BOOL save, BOOL isSigned, BOOL rangeCheck, int minimum, int maximum) {
  CFwWindow d(dlg);
  if (!save) {
    if (!d.SetDlgItemInt(id, (UINT)value, isSigned)) {
      FwDdxFailed(dlg, id);
      return FALSE;
    }
    return TRUE;
  }
  BOOL ok = FALSE;
  UINT v = d.GetDlgItemInt(id, &ok, isSigned);
  if (!ok) {
    FwDdxFailed(dlg, id);
    return FALSE;
  }
  if (rangeCheck) {
    // Both sides are compared with the field's own signedness: 3000000000 in an unsigned field
    // would be negative as an int and fail a minimum of 0.
    bool out = isSigned ? ((int)v < minimum || (int)v > maximum) : (v < (UINT)minimum || v > (UINT)maximum);
    if (out) {
      FwDdxFailed(dlg, id);
      return FALSE;
    }
  }
  // Written only after the checks, so a refused entry leaves the caller's old number in place.
  value = (int)v;
  return TRUE;
}
