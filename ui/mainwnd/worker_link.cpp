/*
 * Lets a worker thread run window calls on the thread that built the gate and wait for their
 * outcome. Each link method wraps one window operation in a lambda and passes it to Call, which
 * runs it at once when already on the right thread and otherwise queues it on the context object.
 * The closed flag and each call's done flag share one mutex and condition variable, so Close wakes
 * a waiter just as a finished call does.
 */
#include "ui/mainwnd/worker_link.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include "ui/fw/fw.h"

CWorkerGate::CWorkerGate() : m_state(std::make_shared<State>()), m_context(new QObject) {}

// The worker has been joined by now, so no report can still be on its way in.
CWorkerGate::~CWorkerGate() { delete m_context; }

bool CWorkerGate::Call(const std::function<void()>& fn) {
  std::shared_ptr<State> st = m_state;
  if (QThread::currentThread() == m_context->thread()) {
    if (IsClosed()) return false;
    fn();
    return true;
  }
  // Held by shared pointer because a waiter released by Close may return while the queued lambda
  // still exists.
  auto done = std::make_shared<bool>(false);  // guarded by st->m
  {
    std::lock_guard<std::mutex> lock(st->m);
    if (st->closed) return false;
  }
  QMetaObject::invokeMethod(
      m_context,
      [st, done, fn] {
        {
          std::lock_guard<std::mutex> lock(st->m);
          if (st->closed) return;
        }
        // The mutex is released here, since fn may itself reach IsClosed or Close, which lock the
        // same non-recursive mutex.
        fn();
        {
          std::lock_guard<std::mutex> lock(st->m);
          *done = true;
        }
        st->cv.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(st->m);
  st->cv.wait(lock, [&] { return *done || st->closed; });
  return *done;
}

void CWorkerGate::Close() {
  {
    std::lock_guard<std::mutex> lock(m_state->m);
    m_state->closed = true;
  }
  m_state->cv.notify_all();
}

bool CWorkerGate::IsClosed() const {
  std::lock_guard<std::mutex> lock(m_state->m);
  return m_state->closed;
}

void CWorkerLink::ConvertDone() {
  HWND dialog = m_dialogWnd;
  m_gate->Call([dialog] { FwSendMessage(dialog, WM_USER + 2, 0, 0); });
}

int CWorkerLink::GetItemCount() {
  int count = 0;
  HWND list = m_listWnd;
  m_gate->Call([list, &count] { count = CFwListView(list).GetItemCount(); });
  return count;
}

CFwString CWorkerLink::GetItemText(int item) {
  CFwString text;
  HWND list = m_listWnd;
  m_gate->Call([list, item, &text] { CFwListView(list).GetItemText(item, 0, text); });
  return text;
}

void CWorkerLink::SetItemStatus(int item, const char* text) {
  HWND list = m_listWnd;
  m_gate->Call([list, item, text] { CFwListView(list).SetItemText(item, 1, text); });
}

void CWorkerLink::SetStatusText(const char* text) {
  HWND status = m_statusWnd;
  m_gate->Call([status, text] { FwSetWindowText(status, text); });
}
