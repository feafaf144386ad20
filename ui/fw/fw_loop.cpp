// The message loop over Qt's event loop: filters see input and posted messages first, idle
// handlers run when the queue has run empty.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>

#include "ui/fw/fw_internal.h"

namespace {

// The innermost loop running on this thread. Run saves the previous value in m_outer and puts it
// back on return, so filters, notes and quit requests go to the nested loop alone while it runs.
thread_local CFwMessageLoop* t_current = nullptr;
// Number of modal dialogs open on this thread; above zero, both the filters and the idle handlers
// rest.
thread_local int t_modal = 0;
// A quit asked for while no loop runs is kept here with its code. The next Run clears it and
// returns that code at once.
thread_local int t_quitPending = 0;
thread_local int t_quitCode = 0;

// Each button has three numbers after WM_MOUSEMOVE (0x0200): down, up, double click. A right
// release gives 0x0200 + 3 + 2 = 0x0205, WM_RBUTTONUP. Other buttons give 0, which the caller
// drops.
UINT MouseMsg(QEvent::Type t, Qt::MouseButton b) {
  int base = b == Qt::LeftButton ? 0 : b == Qt::RightButton ? 3 : b == Qt::MiddleButton ? 6 : -1;
  if (base < 0) return 0;
  int step = t == QEvent::MouseButtonPress ? 1 : t == QEvent::MouseButtonRelease ? 2 : 3;
  return WM_MOUSEMOVE + (UINT)(base + step);
}

// Sees the input of the whole application before the widgets do.
class FwLoopWatcher : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    // Only events from the window system count as input; those the program makes itself pass
    // straight on.
    if (!t_current || !o->isWidgetType() || !e->spontaneous()) return false;
    MSG m = {static_cast<QWidget*>(o), 0, 0, 0};
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        auto* ke = static_cast<QKeyEvent*>(e);
        m.message = e->type() == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP;
        m.wParam = FwVirtualKey(ke->key());
        // A key without a virtual-key code is not offered to the filters, but it still re-arms
        // idling.
        if (!m.wParam) {
          FwLoopNote(m.message);
          return false;
        }
        break;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        m.message = e->type() == QEvent::MouseMove ? WM_MOUSEMOVE : MouseMsg(e->type(), me->button());
        if (!m.message) return false;
        QPoint p = me->position().toPoint();
        m.lParam = MAKELPARAM((unsigned)p.x(), (unsigned)p.y());
        m.wParam = ((me->buttons() & Qt::LeftButton) ? MK_LBUTTON : 0) | ((me->buttons() & Qt::RightButton) ? MK_RBUTTON : 0);
        break;
      }
      case QEvent::Wheel:
        FwLoopNote(0x020A);
        return false;
      default:
        return false;
    }
    FwLoopNote(m.message);
    // Returning true stops the event here, so the widget does not get it.
    return FwLoopFilter(&m) != 0;
  }
};

// Shared by nested loops: the first Run to start installs it and the last to end removes it.
FwLoopWatcher* g_watcher = nullptr;
int g_watchers = 0;

}  // namespace

// Friend of CFwMessageLoop that lets the free functions here reach its private event loop.
struct FwLoopAccess {
  static void* EventLoop(CFwMessageLoop* l) { return l->m_eventLoop; }
};

int FwModalDepth() { return t_modal; }
void FwModalEnter() { t_modal++; }
void FwModalLeave() {
  if (t_modal > 0) t_modal--;
  // WM_NULL is not one of the messages NoteMessage ignores, so the idle handlers run again after
  // the dialog closes.
  FwLoopNote(WM_NULL);
}

BOOL FwLoopFilter(MSG* msg) {
  CFwMessageLoop* loop = t_current;
  if (!loop || t_modal > 0) return FALSE;
  // Stored before the filters run, so they can read the current message from m_msg.
  loop->m_msg = *msg;
  return loop->PreTranslateMessage(msg);
}

void FwLoopNote(UINT msg) {
  if (CFwMessageLoop* loop = t_current) loop->NoteMessage(msg);
}

void FwPostQuitMessage(int exitCode) {
  CFwMessageLoop* loop = t_current;
  if (loop && FwLoopAccess::EventLoop(loop)) {
    static_cast<QEventLoop*>(FwLoopAccess::EventLoop(loop))->exit(exitCode);
    return;
  }
  t_quitPending = 1;
  t_quitCode = exitCode;
}

CFwMessageLoop::~CFwMessageLoop() {
  if (t_current == this) t_current = m_outer;
}

BOOL CFwMessageLoop::AddMessageFilter(CFwMessageFilter* filter) {
  if (!filter) return FALSE;
  // The list holds a bare pointer: remove the filter before it is destroyed. One added twice is
  // called twice, and each removal takes out one entry.
  m_filters.push_back(filter);
  return TRUE;
}

BOOL CFwMessageLoop::RemoveMessageFilter(CFwMessageFilter* filter) {
  auto it = std::find(m_filters.begin(), m_filters.end(), filter);
  if (it == m_filters.end()) return FALSE;
  m_filters.erase(it);
  return TRUE;
}

BOOL CFwMessageLoop::AddIdleHandler(CFwIdleHandler* handler) {
  if (!handler) return FALSE;
  m_idleHandlers.push_back(handler);
  return TRUE;
}

BOOL CFwMessageLoop::RemoveIdleHandler(CFwIdleHandler* handler) {
  auto it = std::find(m_idleHandlers.begin(), m_idleHandlers.end(), handler);
  if (it == m_idleHandlers.end()) return FALSE;
  m_idleHandlers.erase(it);
  return TRUE;
}

BOOL CFwMessageLoop::PreTranslateMessage(MSG* msg) {
  // A filter may remove itself while it runs: walk a copy.
  std::vector<CFwMessageFilter*> filters = m_filters;
  for (auto it = filters.rbegin(); it != filters.rend(); ++it)
    if ((*it)->PreTranslateMessage(msg)) return TRUE;
  return FALSE;
}

BOOL CFwMessageLoop::OnIdle(int) {
  std::vector<CFwIdleHandler*> handlers = m_idleHandlers;
  for (CFwIdleHandler* h : handlers) h->OnIdle();
  return FALSE;
}

void CFwMessageLoop::NoteMessage(UINT message) {
  // Mouse moves, paints and the caret's blink do not start a new idle period.
  if (message == WM_MOUSEMOVE || message == 0x00A0 || message == WM_PAINT || message == 0x0118) return;
  m_idleCount = 0;
  m_idleAllowed = 1;
}

void CFwMessageLoop::Idle() {
  if (!m_idleAllowed || t_modal > 0 || m_quit) return;
  // OnIdle returns FALSE here, which disarms idling until NoteMessage arms it; an override
  // returning TRUE keeps it going.
  m_idleAllowed = OnIdle(m_idleCount++) ? 1 : 0;
  // Going on idling: come back once whatever is queued now has been handled.
  if (m_idleAllowed) QTimer::singleShot(0, QCoreApplication::instance(), [] {});
}

CFwMessageLoop* CFwMessageLoop::Current() { return t_current; }

int CFwMessageLoop::Run() {
  if (!FwEnsureApplication()) return -1;
  if (t_quitPending) {
    t_quitPending = 0;
    return t_quitCode;
  }
  QEventLoop loop;
  m_eventLoop = &loop;
  m_outer = t_current;
  t_current = this;
  m_quit = 0;
  m_idleCount = 0;
  // Starts armed, so the idle handlers run the first time the queue is empty, before any input.
  m_idleAllowed = 1;
  if (g_watchers++ == 0) {
    if (!g_watcher) g_watcher = new FwLoopWatcher;
    qApp->installEventFilter(g_watcher);
  }
  QMetaObject::Connection idle;
  if (QAbstractEventDispatcher* disp = QAbstractEventDispatcher::instance())
    idle = QObject::connect(disp, &QAbstractEventDispatcher::aboutToBlock, &loop, [this] {
      // An outer loop stays connected to the dispatcher while a nested one runs; this test lets
      // only the innermost idle.
      if (t_current == this) Idle();
    });
  int code = loop.exec();
  QObject::disconnect(idle);
  if (--g_watchers == 0) qApp->removeEventFilter(g_watcher);
  m_quit = 1;
  t_current = m_outer;
  m_outer = nullptr;
  m_eventLoop = nullptr;
  return code;
}
