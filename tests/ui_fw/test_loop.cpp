// The message loop: its quit code, the filters, and when idle handlers run.
#include <gtest/gtest.h>

#include <QTimer>
#include <vector>

#include "fw/fw_module.h"
#include "tests/ui_fw/ui_env.h"
#include "ui/fw/fw.h"

namespace {

const FwDlgItem kItems[] = {{IDOK, FW_BUTTON, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 7, 7, 50, 14}};
const FwDlgTemplate kLoopDlg = {"Loop", WS_POPUP | WS_CAPTION, 80, 40, 8, kItems, 1};

class CQuitDlg : public CFwDialog {
 public:
  CQuitDlg() : CFwDialog(kLoopDlg) {}
  BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM w, LPARAM, LRESULT&, DWORD) override {
    // Messages below WM_USER, such as those sent while the window is created, are left out, so
    // seen can be compared exactly.
    if (msg >= WM_USER) seen.push_back(msg);
    // WM_USER + 9 ends the loop, and its wParam becomes the value that Run returns: posting it
    // with 4 gives a quit code of 4.
    if (msg == WM_USER + 9) {
      FwPostQuitMessage((int)w);
      return TRUE;
    }
    return FALSE;
  }
  std::vector<UINT> seen;
};

class Filter : public CFwMessageFilter {
 public:
  Filter(std::vector<int>* order, int tag, UINT eat) : m_order(order), m_tag(tag), m_eat(eat) {}
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message >= WM_USER) m_order->push_back(m_tag);
    // TRUE means the message is eaten: later filters and the window do not get it. An eat value of
    // 0 lets all the WM_USER messages of these tests through.
    return msg->message == m_eat;
  }
  std::vector<int>* m_order;
  int m_tag;
  UINT m_eat;
};

class Idle : public CFwIdleHandler {
 public:
  BOOL OnIdle() override {
    calls++;
    // FALSE tells the loop that no more idle time is wanted until another message has been noted.
    return FALSE;
  }
  int calls = 0;
};

TEST(FwLoop, RunsFiltersLastFirstAndReturnsTheQuitCode) {
  UiTestStart();
  CFwMessageLoop loop;
  ASSERT_EQ(g_module.AddMessageLoop(&loop), 1);
  EXPECT_EQ(g_module.GetMessageLoop(), &loop);
  std::vector<int> order;
  Filter first(&order, 1, 0), second(&order, 2, WM_USER + 3);
  Idle idle;
  loop.AddMessageFilter(&first);
  loop.AddMessageFilter(&second);
  loop.AddIdleHandler(&idle);
  CQuitDlg dlg;
  ASSERT_NE(dlg.Create(nullptr), nullptr);
  // The timer fires once Run is handling events, so the three messages are posted from inside the
  // running loop.
  QTimer::singleShot(0, [&] {
    dlg.PostMessage(WM_USER + 1);
    dlg.PostMessage(WM_USER + 3);  // eaten by the second filter
    dlg.PostMessage(WM_USER + 9, 4);
  });
  EXPECT_EQ(loop.Run(), 4);
  EXPECT_EQ(dlg.seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 9}));
  // Each posted message asks the filters from the last added to the first; the eaten one
  // stops at the second.
  EXPECT_EQ(order, (std::vector<int>{2, 1, 2, 2, 1}));
  // The number of idle passes depends on how the events arrive, so just a lower bound is checked.
  EXPECT_GE(idle.calls, 1);
  // The module was given the address of a local loop, so the loop is taken out before it goes out
  // of scope.
  EXPECT_EQ(g_module.RemoveMessageLoop(), 1);
  dlg.DestroyWindow();
  UiPump();
}

TEST(FwLoop, IdleRunsAgainOnlyAfterARealMessage) {
  UiTestStart();
  CFwMessageLoop loop;
  Idle idle;
  loop.AddIdleHandler(&idle);
  loop.NoteMessage(WM_KEYDOWN);
  loop.Idle();
  EXPECT_EQ(idle.calls, 1);
  loop.Idle();  // the handlers said stop
  EXPECT_EQ(idle.calls, 1);
  // None of these counts as work: after each one the handler stays at 1 call. WM_USER + 1 below
  // brings it to 2.
  for (UINT m : {WM_MOUSEMOVE, WM_PAINT, 0x0118u}) {
    loop.NoteMessage(m);
    loop.Idle();
  }
  EXPECT_EQ(idle.calls, 1);
  loop.NoteMessage(WM_USER + 1);
  loop.Idle();
  EXPECT_EQ(idle.calls, 2);
  EXPECT_TRUE(loop.RemoveIdleHandler(&idle));
  EXPECT_FALSE(loop.RemoveIdleHandler(&idle));
}

TEST(FwLoop, QuitBeforeTheLoopRunsEndsItAtOnce) {
  UiTestStart();
  CFwMessageLoop loop;
  // No loop is running yet, so the quit code has to be kept until Run looks for it.
  FwPostQuitMessage(9);
  EXPECT_EQ(loop.Run(), 9);
}

}  // namespace
