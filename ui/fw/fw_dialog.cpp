// Dialogs made from templates: the window of a dialog, modal and modeless runs, destruction.
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTimerEvent>
#include <QUrl>

#include "fw/fw_module.h"
#include "ui/fw/fw_internal.h"

// Builds a dialog's window from a template, turns Qt events into window messages for it, and takes
// it down again. Create leaves a creation record in g_module, makes the host and its controls, and
// lets the first dispatched message bind the dialog object before WM_INITDIALOG goes out. From
// then on the host passes close, key, timer, drop and paint events to FwDispatch. EndDialog stores
// the result and hides the window; destruction is a separate step, done by FwDestroyTree, which
// DoModal and the destructor call.
LRESULT FwDispatchBound(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, int* handled);
void FwForgetWindow(QWidget* w);

// --- Dialog units --------------------------------------------------------------------------

int FwDialogUnits::X(int du) const { return (int)(((long long)du * baseX + (du >= 0 ? 2 : -2)) / 4); }
// Eight vertical units make one baseY, rounded to nearest with halves away from zero. With baseY
// 13, 9 units give (117 + 4) / 8 = 15 and -9 give -15. The wide type keeps the product from
// overflowing.
int FwDialogUnits::Y(int du) const { return (int)(((long long)du * baseY + (du >= 0 ? 4 : -4)) / 8); }

static QFont DialogFont(int pointSize) {
  QFont f(QStringLiteral("Liberation Sans"));
  // A point size at the 96 dots per inch of a standard Windows display, as a character height.
  int px = (pointSize * 96 + 36) / 72;
  // 8 points give (768 + 36) / 72 = 11 pixels. A size of 0 also ends up at 11, through the
  // fallback.
  f.setPixelSize(px > 0 ? px : 11);
  f.setStyleStrategy(QFont::PreferDefault);
  return f;
}

FwDialogUnits FwDialogUnitsForPointSize(int pointSize) {
  // These values are returned as they are when there is no application to measure fonts with.
  FwDialogUnits u = {6, 13};
  if (!FwEnsureApplication()) return u;
  QFontMetrics fm(DialogFont(pointSize));
  int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The string has 52 letters, so width / 26 is twice the average width, and adding 1 before
  // halving rounds it up. A width of 338 gives 13, then 7.
  u.baseX = (width / 26 + 1) / 2;
  u.baseY = fm.height();
  if (u.baseX <= 0) u.baseX = 6;
  if (u.baseY <= 0) u.baseY = 13;
  return u;
}

// --- The dialog's window -------------------------------------------------------------------

namespace {

class FwDialogHost : public QDialog {
 public:
  FwDialogHost(QWidget* owner, bool child) : QDialog(owner) {
    // Replaces the dialog's window flags, so the page sits inside its owner and is no window of
    // its own.
    if (child) setWindowFlags(Qt::Widget);
  }

  // Qt's own way of cancelling becomes a Cancel command, leaving it to the dialog object whether
  // to end.
  void reject() override { Command(IDCANCEL); }

 protected:
  bool event(QEvent* e) override {
    FwWindowData* d = FwData(this);
    // A forgotten window can still get events until its delayed deletion; they take Qt's plain
    // path.
    if (!d) return QDialog::event(e);
    switch (e->type()) {
      case QEvent::Close:
        // Keeps Qt from closing the window itself; it stays until the dialog object ends or
        // destroys it.
        e->ignore();
        FwLoopNote(WM_CLOSE);
        FwDispatch(this, WM_CLOSE, 0, 0);
        return true;
      case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) break;
        // A child dialog (an options page) leaves Esc and Enter to the dialog around it.
        if ((d->style & WS_CHILD) && (ke->key() == Qt::Key_Escape || ke->key() == Qt::Key_Return ||
                                      ke->key() == Qt::Key_Enter)) {
          e->ignore();
          return false;
        }
        if (ke->key() == Qt::Key_Escape) {
          Command(IDCANCEL);
          return true;
        }
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
          Command(DefaultId(d));
          return true;
        }
        break;
      }
      case QEvent::Timer: {
        // Qt reports its own timer id, while the message carries the framework's. The handler may
        // change the timer map, so the loop returns right after dispatching.
        int qtId = static_cast<QTimerEvent*>(e)->timerId();
        for (auto& t : d->timers) {
          if (t.second == qtId) {
            FwLoopNote(WM_TIMER);
            FwDispatch(this, WM_TIMER, t.first, 0);
            return true;
          }
        }
        break;
      }
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* de = static_cast<QDropEvent*>(e);
        if ((d->exStyle & WS_EX_ACCEPTFILES) && de->mimeData() && de->mimeData()->hasUrls()) {
          de->acceptProposedAction();
          return true;
        }
        break;
      }
      case QEvent::Drop: {
        auto* de = static_cast<QDropEvent*>(e);
        if (!(d->exStyle & WS_EX_ACCEPTFILES) || !de->mimeData()) break;
        // Owns the bytes that ptrs points to, so it has to outlive the FwMakeDrop call.
        std::vector<QByteArray> names;
        for (const QUrl& u : de->mimeData()->urls())
          if (u.isLocalFile()) names.push_back(FwBytes(u.toLocalFile()));
        if (names.empty()) break;
        std::vector<const char*> ptrs;
        for (auto& n : names) ptrs.push_back(n.constData());
        de->acceptProposedAction();
        FwLoopNote(WM_DROPFILES);
        FwDispatch(this, WM_DROPFILES, (WPARAM)FwMakeDrop(ptrs.data(), (int)ptrs.size()), 0);
        return true;
      }
      default:
        break;
    }
    return QDialog::event(e);
  }

  void paintEvent(QPaintEvent* e) override {
    // Qt draws first and the dialog paints over it. The painter goes along in wParam and is valid
    // just for this message.
    QDialog::paintEvent(e);
    if (!FwData(this)) return;
    QPainter p(this);
    FwDispatch(this, WM_PAINT, (WPARAM)&p, 0);
  }

 private:
  void Command(int id) {
    FwWindowData* d = FwData(this);
    if (!d) return;
    HWND control = nullptr;
    for (auto& c : d->controls)
      if (FwWindowData* cd = FwData(c.data()); cd && cd->id == id) control = c.data();
    // A disabled button gives no command, as on Windows.
    if (control && !control->isEnabled()) return;
    FwDispatch(this, WM_COMMAND, MAKEWPARAM((unsigned)id, BN_CLICKED), (LPARAM)control);
  }

  // Enter: the focused push button, else the default push button, else IDOK.
  static int DefaultId(FwWindowData* d) {
    QWidget* focus = QApplication::focusWidget();
    // The focus may lie in another dialog, so the control's host is compared. The type test below
    // leaves out check boxes and other buttons that Enter must not press.
    if (FwWindowData* fd = FwData(focus); fd && fd->dialogHost == d->widget && fd->cls == FW_BUTTON) {
      int type = (int)(fd->style & BS_TYPEMASK);
      if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) return fd->id;
    }
    for (auto& c : d->controls) {
      auto* b = qobject_cast<QPushButton*>(c.data());
      FwWindowData* cd = FwData(c.data());
      if (b && cd && b->isDefault()) return cd->id;
    }
    return IDOK;
  }
};

}  // namespace

// --- Destruction -----------------------------------------------------------------------------

void FwDestroyTree(QWidget* w) {
  FwWindowData* d = FwData(w);
  // A handler that destroys the same window again during its own destruction returns here.
  if (!d || d->destroying) return;
  d->destroying = 1;
  // WM_DESTROY goes to the window, then to its descendants; WM_NCDESTROY to the descendants
  // (innermost last created first) and last to the window.
  std::vector<QPointer<QWidget>> below;
  for (QWidget* c : w->findChildren<QWidget*>())
    if (FwData(c)) below.emplace_back(c);
  FwDispatch(w, WM_DESTROY, 0, 0);
  for (auto& c : below)
    if (c) FwDispatch(c.data(), WM_DESTROY, 0, 0);
  for (auto it = below.rbegin(); it != below.rend(); ++it) {
    if (!*it) continue;
    if (FwWindowData* cd = FwData(it->data())) {
      // Killed before the final message, so no timer fires for a control that has been forgotten.
      for (auto& t : cd->timers) it->data()->killTimer(t.second);
      cd->timers.clear();
    }
    FwDispatch(it->data(), WM_NCDESTROY, 0, 0);
    FwForgetWindow(it->data());
  }
  // The handlers that just ran may have removed the record, so the old pointer is not reused.
  if ((d = FwData(w))) {
    for (auto& t : d->timers) w->killTimer(t.second);
    d->timers.clear();
  }
  FwDispatch(w, WM_NCDESTROY, 0, 0);
  FwForgetWindow(w);
  w->setProperty("fwDestroyed", true);
  w->hide();
  // The widget may be inside one of its own event handlers: deleted when control returns.
  w->deleteLater();
}

// --- CFwDialog -------------------------------------------------------------------------------

CFwDialog::~CFwDialog() {
  // Without this the window's record would keep pointing to the destroyed object.
  if (m_hWnd) FwDestroyTree(m_hWnd);
}

// Returns null if a window already exists, no application can be had, a child has no owner, or the
// item list does not fit its count. The window stays hidden until WM_INITDIALOG has been handled.
HWND CFwDialog::Create(HWND owner, LPARAM initParam) {
  if (m_hWnd || !FwEnsureApplication()) return nullptr;
  const FwDlgTemplate& t = *m_template;
  bool child = (t.style & WS_CHILD) != 0;
  if (child && !owner) return nullptr;
  if (t.itemCount < 0 || (t.itemCount > 0 && !t.items)) return nullptr;
  m_ended = 0;
  m_result = 0;
  // Has to be in place before anything is dispatched to the host, because the first message takes
  // it.
  g_module.AddCreateData(this);
  auto* host = new FwDialogHost(owner, child);
  FwWindowData* d = FwRegister(host);
  d->isDialog = 1;
  d->style = t.style & ~(DWORD)WS_VISIBLE;
  d->exStyle = t.exStyle;
  d->initParam = initParam;
  QFont font = DialogFont(t.pointSize);
  host->setFont(font);
  FwDialogUnits u = FwDialogUnitsForPointSize(t.pointSize);
  d->baseX = u.baseX;
  d->baseY = u.baseY;
  host->setWindowTitle(FwQ(t.caption));
  host->setFixedSize(u.X(t.cx), u.Y(t.cy));
  host->setSizeGripEnabled(false);
  if (t.exStyle & WS_EX_ACCEPTFILES) host->setAcceptDrops(true);
  for (int i = 0; i < t.itemCount; i++) FwCreateControl(host, d, t.items[i]);
  // A label's mnemonic moves the focus to the next control that takes it, as on Windows.
  for (auto& c : d->controls) {
    auto* label = qobject_cast<QLabel*>(c.data());
    FwWindowData* cd = FwData(c.data());
    if (!label || !cd || (cd->style & SS_NOPREFIX) || !label->text().contains('&')) continue;
    QWidget* buddy = nullptr;
    for (HWND n = FwGetNextSibling(label); n && !buddy; n = FwGetNextSibling(n))
      if (n->focusPolicy() != Qt::NoFocus) buddy = n;
    if (buddy)
      label->setBuddy(buddy);
    else
      label->setText(label->text().replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove('&').replace('\x01', '&'));
  }
  // The first message binds the newest creation record of the thread to this window.
  FwDispatch(host, WM_SETFONT, 0, 0);
  // The host was bound to some other object or to none, so it is useless to this one.
  if (d->dialog != this) {
    FwDestroyTree(host);
    return nullptr;
  }
  LRESULT focus = FwDispatch(host, WM_INITDIALOG, 0, initParam);
  if (!m_hWnd) return nullptr;  // destroyed while starting
  // A nonzero answer leaves the focus to the first suitable control; zero means the handler has
  // dealt with it.
  if (focus) {
    for (auto& c : d->controls) {
      QWidget* cw = c.data();
      // The host is not shown yet, so isVisible would be false for all controls; isHidden tells
      // which were hidden on purpose.
      if (cw && cw->isEnabled() && !cw->isHidden() && cw->focusPolicy() == Qt::StrongFocus) {
        cw->setFocus();
        break;
      }
    }
  }
  if ((t.style & WS_VISIBLE) && !m_ended) {
    d->style |= WS_VISIBLE;
    host->show();
  }
  return host;
}

// Returns -1 both when a window already exists and when creation fails, so a dialog that ends with
// -1 looks the same.
INT_PTR CFwDialog::DoModal(HWND owner, LPARAM initParam) {
  if (m_hWnd) return -1;
  // Set before Create, because WM_INITDIALOG may already call EndDialog, which reads it.
  m_modal = 1;
  HWND h = Create(owner, initParam);
  if (!h) {
    m_modal = 0;
    return -1;
  }
  auto* host = static_cast<QDialog*>(h);
  host->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
  FwModalEnter();
  // A dialog that ended or was destroyed while starting must not enter the loop, as nothing would
  // end it.
  if (!m_ended && m_hWnd) {
    if (FwWindowData* d = FwData(h)) d->style |= WS_VISIBLE;
    host->exec();
  }
  FwModalLeave();
  m_modal = 0;
  if (m_hWnd) FwDestroyTree(m_hWnd);
  return m_result;
}

BOOL CFwDialog::EndDialog(int result) {
  if (!m_hWnd) return FALSE;
  m_result = result;
  m_ended = 1;
  if (FwWindowData* d = FwData(m_hWnd)) d->style &= ~(DWORD)WS_VISIBLE;
  // Ending a modal dialog makes exec return in DoModal, which then destroys the window. A modeless
  // one is just hidden and keeps its handle.
  if (m_modal)
    static_cast<QDialog*>(m_hWnd)->done(result);
  else
    m_hWnd->hide();
  return TRUE;
}

BOOL CFwDialog::MapDialogRect(RECT* rect) const {
  FwWindowData* d = FwData(m_hWnd);
  if (!rect || !d) return FALSE;
  // Uses the units measured at creation, the same ones that sized the window. With baseX 6, a
  // right edge of 50 becomes (300 + 2) / 4 = 75.
  FwDialogUnits u = {d->baseX, d->baseY};
  rect->left = u.X(rect->left);
  rect->right = u.X(rect->right);
  rect->top = u.Y(rect->top);
  rect->bottom = u.Y(rect->bottom);
  return TRUE;
}
