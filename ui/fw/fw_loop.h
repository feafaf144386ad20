// The message loop of the user-interface thread, with its message filters and idle handlers.
#pragma once
#include <vector>

#include "ui/fw/fw_types.h"

class CFwMessageFilter {
 public:
  virtual ~CFwMessageFilter() = default;
  // TRUE: the message is consumed and goes no further.
  virtual BOOL PreTranslateMessage(MSG* msg) = 0;
};

class CFwIdleHandler {
 public:
  virtual ~CFwIdleHandler() = default;
  virtual BOOL OnIdle() = 0;
};

// Runs Qt's event loop of the thread. Keyboard and mouse input (as WM_KEYDOWN, WM_KEYUP,
// WM_CHAR, WM_*BUTTON*, WM_MOUSEMOVE) and posted messages are first offered to the filters,
// from the last added to the first, unless a modal framework dialog is running. When the
// queue runs empty the idle handlers are called once, and again only after a message other
// than a mouse move, a paint or a caret blink has been handled. Register the loop in the
// module (g_module.AddMessageLoop) so that dialogs can find it.
class CFwMessageLoop {
 public:
  CFwMessageLoop() = default;
  CFwMessageLoop(const CFwMessageLoop&) = delete;
  CFwMessageLoop& operator=(const CFwMessageLoop&) = delete;
  virtual ~CFwMessageLoop();

  BOOL AddMessageFilter(CFwMessageFilter* filter);
  BOOL RemoveMessageFilter(CFwMessageFilter* filter);
  BOOL AddIdleHandler(CFwIdleHandler* handler);
  BOOL RemoveIdleHandler(CFwIdleHandler* handler);

  // Runs until FwPostQuitMessage; returns its code.
  int Run();

  // The filters from the last added to the first; TRUE as soon as one consumes the message.
  virtual BOOL PreTranslateMessage(MSG* msg);
  // Calls every idle handler, first to last, ignoring their results; returns 0.
  virtual BOOL OnIdle(int idleCount);

  // Internal: the loop's reaction to one message (idle re-arming).
  void NoteMessage(UINT message);
  void Idle();
  // The loop running on this thread, innermost first; null when none.
  static CFwMessageLoop* Current();

  MSG m_msg = {};

 private:
  friend struct FwLoopAccess;
  std::vector<CFwMessageFilter*> m_filters;
  std::vector<CFwIdleHandler*> m_idleHandlers;
  void* m_eventLoop = nullptr;  // the QEventLoop while Run runs
  CFwMessageLoop* m_outer = nullptr;
  int m_idleCount = 0;
  int m_idleAllowed = 0;
  int m_quit = 0;
  int m_quitCode = 0;
};

// Modal framework dialogs running on this thread (the filters rest while one runs).
int FwModalDepth();
