// How the conversion worker reaches the main dialog: every report runs on the dialog's
// thread while the worker waits for it. Once the gate is closed (the dialog goes away during
// a run) reports are dropped and a waiting worker is let go, so the dialog's thread can join
// the worker without both waiting on each other.
#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "app/convert_thread.h"
#include "ui/fw/fw_types.h"

class QObject;

class CWorkerGate {
 public:
  // Made on the dialog's thread, whose event loop carries the reports.
  CWorkerGate();
  ~CWorkerGate();
  CWorkerGate(const CWorkerGate&) = delete;
  CWorkerGate& operator=(const CWorkerGate&) = delete;

  // Runs fn on the dialog's thread and waits for it; false when the gate was closed first.
  bool Call(const std::function<void()>& fn);
  // Dialog's thread: drops the waiting and later reports.
  void Close();
  bool IsClosed() const;

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
  };
  std::shared_ptr<State> m_state;
  QObject* m_context;
};

// The dialog's side of a ConvertJob: the list view 1002, the status line 1018 and the
// dialog, which gets message 1026 when the run ends.
class CWorkerLink : public ConvertDialogLink, public ConvertListLink, public ConvertStatusLink {
 public:
  CWorkerLink(CWorkerGate* gate, HWND dialog, HWND list, HWND status)
      : m_gate(gate), m_dialogWnd(dialog), m_listWnd(list), m_statusWnd(status) {}

  void ConvertDone() override;
  int GetItemCount() override;
  CFwString GetItemText(int item) override;
  void SetItemStatus(int item, const char* text) override;
  void SetStatusText(const char* text) override;

 private:
  CWorkerGate* m_gate;
  HWND m_dialogWnd;
  HWND m_listWnd;
  HWND m_statusWnd;
};
