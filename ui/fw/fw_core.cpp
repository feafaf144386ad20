// The window records, message dispatch, cross-thread calls and the application object.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "fw/fw_module.h"
#include "ui/fw/fw_internal.h"
#include "ui/skin/flat_skin.h"

namespace {

// Guards the window table: the worker asks whether a window still exists before posting.
std::mutex g_windowLock;
// The lock covers the table, not the records: FwData copies a pointer out and its caller uses the
// record unlocked. FwRegister adds entries and Forget takes them out.
std::unordered_map<QWidget*, FwWindowData*> g_windows;

const QEvent::Type kCallEvent = (QEvent::Type)(QEvent::User + 101);
const QEvent::Type kPostEvent = (QEvent::Type)(QEvent::User + 102);

// Shared by the waiting caller and the event, so it lives until both let go. The done flag makes
// an early or spurious wake-up harmless, and result stays 0 when the call never runs.
struct CallSync {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  LRESULT result = 0;
};

// A call from another thread; when it is dropped unrun (window gone, application ending) the
// caller is released with 0.
struct FwCallEvent : QEvent {
  FwCallEvent(QWidget* t, LRESULT (*f)(void*), void* a, std::shared_ptr<CallSync> s)
      : QEvent(kCallEvent), target(t), fn(f), arg(a), sync(std::move(s)) {}
  // Qt deletes a posted event after delivery as well as when it discards it, so releasing the
  // caller here covers both. Setting done under the mutex keeps the waiter from missing the
  // notification.
  ~FwCallEvent() override {
    std::lock_guard<std::mutex> g(sync->m);
    sync->done = true;
    sync->cv.notify_all();
  }
  QWidget* target;
  LRESULT (*fn)(void*);
  // May point into the caller's stack, as it does for FwSendMessage; the caller stays blocked
  // until this event is destroyed.
  void* arg;
  std::shared_ptr<CallSync> sync;
};

// Nobody waits for this one, so whatever wParam or lParam points to must still exist when the
// event is delivered.
struct FwPostEvent : QEvent {
  FwPostEvent(QWidget* t, UINT m, WPARAM w, LPARAM l) : QEvent(kPostEvent), target(t), msg(m), wParam(w), lParam(l) {}
  QWidget* target;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Lives on the application's thread, which is how events posted to it reach that thread. It looks
// each target up again, because the window may have gone while the event was queued.
class FwReceiver : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == kCallEvent) {
      auto* c = static_cast<FwCallEvent*>(e);
      if (FwData(c->target)) {
        // Runs without the mutex, which is taken just to store the result. The guard ends before
        // the event's destructor locks the same mutex.
        LRESULT r = c->fn(c->arg);
        std::lock_guard<std::mutex> g(c->sync->m);
        c->sync->result = r;
      }
      return true;
    }
    if (e->type() == kPostEvent) {
      auto* p = static_cast<FwPostEvent*>(e);
      if (!FwData(p->target)) return true;
      MSG m = {p->target, p->msg, p->wParam, p->lParam};
      // Posted messages pass the loop's note and filter first, and a filter that takes one ends
      // it. Calls through FwCallEvent skip both.
      FwLoopNote(m.message);
      if (!FwLoopFilter(&m)) FwDispatch(m.hwnd, m.message, m.wParam, m.lParam);
      return true;
    }
    return QObject::event(e);
  }
};

FwReceiver* g_receiver = nullptr;
QApplication* g_ownApp = nullptr;

bool OnUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace

QString FwQ(const char* text) { return QString::fromUtf8(text ? text : ""); }
QByteArray FwBytes(const QString& s) { return s.toUtf8(); }

// Null for a null or unknown handle. The record lasts until Forget deletes it, so code that ran
// handlers in between must look it up again.
FwWindowData* FwData(HWND hWnd) {
  if (!hWnd) return nullptr;
  std::lock_guard<std::mutex> g(g_windowLock);
  auto it = g_windows.find(hWnd);
  return it == g_windows.end() ? nullptr : it->second;
}

// Runs both from FwForgetWindow and from the widget's destroyed signal; the second call finds no
// entry and returns. The pointer serves purely as a key, since the widget may already be half
// destroyed.
static void Forget(QWidget* w) {
  FwWindowData* d;
  {
    std::lock_guard<std::mutex> g(g_windowLock);
    auto it = g_windows.find(w);
    if (it == g_windows.end()) return;
    d = it->second;
    g_windows.erase(it);
  }
  // Objects still bound lose their handle; no message reaches them any more.
  for (FwProcNode* n = d->procTop; n;) {
    FwProcNode* prev = n->prev;
    n->impl->m_hWnd = nullptr;
    delete n;
    n = prev;
  }
  if (d->dialog) d->dialog->m_hWnd = nullptr;
  delete d;
}

FwWindowData* FwRegister(QWidget* widget) {
  // Registering twice gives back the first record, so the signal below is connected once per
  // record.
  if (FwWindowData* d = FwData(widget)) return d;
  auto* d = new FwWindowData;
  d->widget = widget;
  {
    std::lock_guard<std::mutex> g(g_windowLock);
    g_windows[widget] = d;
  }
  QObject::connect(widget, &QObject::destroyed, [widget]() { Forget(widget); });
  return d;
}

void FwForgetWindow(QWidget* w) { Forget(w); }

QWidget* FwDialogOf(QWidget* w) {
  FwWindowData* d = FwData(w);
  if (!d) return nullptr;
  return d->isDialog ? w : d->dialogHost;
}

// --- Dispatch ----------------------------------------------------------------------------

struct FwDialogAccess {
  static void Bind(CFwDialog* dlg, HWND h) { dlg->m_hWnd = h; }
};

// Closing turns into a posted Cancel command, so the dialog's own Cancel handler decides, after
// the close event has returned. Without a Cancel control the command still goes out, with a null
// handle.
static LRESULT DefDialogProc(HWND h, FwWindowData* d, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE: {
      HWND cancel = nullptr;
      for (auto& c : d->controls)
        if (FwWindowData* cd = FwData(c.data()); cd && cd->id == IDCANCEL) cancel = c.data();
      FwPostMessage(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)cancel);
      return 0;
    }
    case WM_DROPFILES:
      FwDragFinish((HDROP)wParam);
      return 0;
    default:
      return FwDefControlProc(h, msg, wParam, lParam);
  }
}

static LRESULT DialogProc(HWND h, FwWindowData* d, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!d->dialog) {
    // The first message binds the newest creation record of this thread to the window.
    auto* obj = static_cast<CFwDialog*>(g_module.ExtractCreateData());
    if (!obj) return 0;
    d->dialog = obj;
    FwDialogAccess::Bind(obj, h);
  }
  CFwDialog* obj = d->dialog;
  MSG m = {h, msg, wParam, lParam};
  // A handler can cause further messages to the same object, so the outer message is put back
  // afterwards. It lies on this stack frame and is valid just during the call.
  const MSG* saved = obj->m_currentMsg;
  obj->m_currentMsg = &m;
  LRESULT r = 0;
  BOOL handled = obj->ProcessWindowMessage(h, msg, wParam, lParam, r, 0);
  obj->m_currentMsg = saved;
  if (msg == WM_NCDESTROY) {
    // Both links are cut before OnFinalMessage, and obj is not touched after it.
    d->dialog = nullptr;
    obj->m_hWnd = nullptr;
    obj->OnFinalMessage(h);
    return r;
  }
  if (!handled) r = DefDialogProc(h, d, msg, wParam, lParam);
  return r;
}

// Walking the address of each link treats the top and the middle alike: with C, B, A from the top,
// removing B writes A into C's prev.
static void Unlink(FwWindowData* d, FwProcNode* node) {
  for (FwProcNode** link = &d->procTop; *link; link = &(*link)->prev) {
    if (*link == node) {
      *link = node->prev;
      delete node;
      return;
    }
  }
}

// Offers the message to the newest object, then recursively to older ones until one handles it.
// Without handledOut the chain ends in the control's default handling; with it, the end returns 0
// and leaves the flag unset.
static LRESULT ChainProc(HWND h, FwWindowData* d, FwProcNode* node, UINT msg, WPARAM wParam, LPARAM lParam,
                         int* handledOut) {
  if (!node) return handledOut ? 0 : FwDefControlProc(h, msg, wParam, lParam);
  CFwWindowImpl* obj = node->impl;
  MSG m = {h, msg, wParam, lParam};
  const MSG* saved = obj->m_currentMsg;
  obj->m_currentMsg = &m;
  LRESULT r = 0;
  BOOL handled = obj->ProcessWindowMessage(h, msg, wParam, lParam, r, 0);
  obj->m_currentMsg = saved;
  if (msg == WM_NCDESTROY) {
    // Older objects get their final message first. This must come before Unlink, which deletes the
    // node that prev is read from.
    if (!handled) r = ChainProc(h, d, node->prev, msg, wParam, lParam, handledOut);
    // Unbound whatever sits above it, so no object is left bound to a dead window.
    Unlink(d, node);
    obj->m_hWnd = nullptr;
    obj->OnFinalMessage(h);
    return r;
  }
  if (handled) {
    if (handledOut) *handledOut = 1;
    return r;
  }
  return ChainProc(h, d, node->prev, msg, wParam, lParam, handledOut);
}

LRESULT FwDispatch(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  FwWindowData* d = FwData(h);
  if (!d) return 0;
  if (d->isDialog) return DialogProc(h, d, msg, wParam, lParam);
  return ChainProc(h, d, d->procTop, msg, wParam, lParam, nullptr);
}

// Only the bound objects of a control; *handled says whether one took the message.
LRESULT FwDispatchBound(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, int* handled) {
  *handled = 0;
  FwWindowData* d = FwData(h);
  if (!d) return 0;
  if (d->isDialog) {
    *handled = 1;
    // The dialog's default handling is included, so the message counts as handled either way.
    return DialogProc(h, d, msg, wParam, lParam);
  }
  if (!d->procTop) return 0;
  return ChainProc(h, d, d->procTop, msg, wParam, lParam, handled);
}

// --- CFwWindowImpl ---------------------------------------------------------------------------

CFwWindowImpl::~CFwWindowImpl() {
  // Takes the node out of the chain, which would otherwise keep a pointer to a dead object.
  if (m_hWnd) UnsubclassWindow();
}

// Works on the application's thread alone, and an object can be bound to one window at a time. A
// widget without a record gets one here, together with the adapter.
BOOL CFwWindowImpl::SubclassWindow(HWND hWnd) {
  if (!hWnd || m_hWnd || !OnUiThread()) return FALSE;
  FwWindowData* d = FwData(hWnd);
  if (!d) {
    d = FwRegister(hWnd);
    FwInstallAdapter(hWnd);
  }
  for (FwProcNode* n = d->procTop; n; n = n->prev)
    if (n->impl == this) return FALSE;
  // The new object goes on top and so sees messages before those bound earlier.
  d->procTop = new FwProcNode{this, d->procTop};
  m_hWnd = hWnd;
  return TRUE;
}

HWND CFwWindowImpl::UnsubclassWindow() {
  HWND h = m_hWnd;
  if (FwWindowData* d = FwData(h)) {
    for (FwProcNode* n = d->procTop; n; n = n->prev) {
      if (n->impl == this) {
        Unlink(d, n);
        // Unlink has deleted n, so the loop must not step on to n->prev.
        break;
      }
    }
  }
  m_hWnd = nullptr;
  return h;
}

// Continues below this object, so a handler can call it without getting the same message again.
// The null flag pointer lets the chain run down to the control's default handling.
LRESULT CFwWindowImpl::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  FwWindowData* d = FwData(m_hWnd);
  if (!d) return 0;
  for (FwProcNode* n = d->procTop; n; n = n->prev)
    if (n->impl == this) return ChainProc(m_hWnd, d, n->prev, msg, wParam, lParam, nullptr);
  return FwDefControlProc(m_hWnd, msg, wParam, lParam);
}

LRESULT CFwWindowImpl::DefWindowProc() {
  if (!m_currentMsg) return 0;
  return DefWindowProc(m_currentMsg->message, m_currentMsg->wParam, m_currentMsg->lParam);
}

// --- Cross-thread calls --------------------------------------------------------------------

LRESULT FwCallOnUiThread(QWidget* target, LRESULT (*fn)(void*), void* arg) {
  if (OnUiThread()) return FwData(target) ? fn(arg) : 0;
  if (!g_receiver) return 0;
  auto sync = std::make_shared<CallSync>();
  {
    // Posted under the table lock, so the window cannot be forgotten between test and post;
    // the call itself checks again on the window's thread.
    std::lock_guard<std::mutex> g(g_windowLock);
    if (!g_windows.count(target)) return 0;
    QCoreApplication::postEvent(g_receiver, new FwCallEvent(target, fn, arg, sync));
  }
  // The table lock is released by now; the application's thread needs it in FwData to run the
  // call, so waiting while holding it would deadlock.
  std::unique_lock<std::mutex> lk(sync->m);
  sync->cv.wait(lk, [&] { return sync->done; });
  return sync->result;
}

namespace {
struct SendArgs {
  HWND h;
  UINT msg;
  WPARAM w;
  LPARAM l;
};
LRESULT SendOnThread(void* p) {
  auto* a = static_cast<SendArgs*>(p);
  return FwDispatch(a->h, a->msg, a->w, a->l);
}
}  // namespace

LRESULT FwSendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  SendArgs a = {hWnd, msg, wParam, lParam};
  return FwCallOnUiThread(hWnd, SendOnThread, &a);
}

// TRUE means queued, not handled: the window can still vanish before delivery, and the message is
// then dropped.
BOOL FwPostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!g_receiver) return FALSE;
  std::lock_guard<std::mutex> g(g_windowLock);
  if (!g_windows.count(hWnd)) return FALSE;
  QCoreApplication::postEvent(g_receiver, new FwPostEvent(hWnd, msg, wParam, lParam));
  return TRUE;
}

BOOL FwSetWindowText(HWND hWnd, const char* text) {
  return (BOOL)FwSendMessage(hWnd, WM_SETTEXT, 0, (LPARAM)(text ? text : ""));
}

int FwGetWindowText(HWND hWnd, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Leaves an empty string when the window is gone and nothing gets written.
  buffer[0] = 0;
  return (int)FwSendMessage(hWnd, WM_GETTEXT, (WPARAM)size, (LPARAM)buffer);
}

BOOL FwIsWindow(HWND hWnd) {
  std::lock_guard<std::mutex> g(g_windowLock);
  return g_windows.count(hWnd) ? TRUE : FALSE;
}

// --- Application ---------------------------------------------------------------------------

BOOL FwDisplayAvailable() {
  for (const char* var : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = getenv(var);
    // A variable that is set but empty counts as missing.
    if (v && *v) return TRUE;
  }
  return FALSE;
}

BOOL FwEnsureApplication() {
  if (!QCoreApplication::instance()) {
    // Checked first because QApplication ends the process when it cannot open a display.
    if (!FwDisplayAvailable()) return FALSE;
    // Static, because QApplication keeps referring to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "rvx";
    static char* argv[] = {name, nullptr};
    g_ownApp = new QApplication(argc, argv);
  }
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) return FALSE;
  if (!g_receiver) {
    // Hiding or closing the last dialog must not end the event loop.
    app->setQuitOnLastWindowClosed(false);
    g_receiver = new FwReceiver;
    // The caller may be on another thread than the application; events are delivered on the thread
    // the receiver belongs to.
    g_receiver->moveToThread(app->thread());
    FlatSkinApplyPending();
  }
  return TRUE;
}
