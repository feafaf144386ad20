// Dialogs from template tables: binding, messages, modal runs, geometry, cross-thread calls.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/ui_fw/ui_env.h"
#include "ui/fw/fw.h"

namespace {

// Builds dialogs from static tables, acts on them through Qt events, clicks and messages, and
// checks what reaches the dialog object. A recording dialog class logs the messages of interest
// and answers a few of them, and the tests read its log, counters and widgets. Modeless tests
// create a dialog, destroy it and then pump the events left over. Modal tests queue their action
// first, because the run blocks. Where a worker thread calls into a live dialog, the main thread
// keeps processing events until the worker is done.
const FwDlgItem kItems[] = {
    {IDC_STATIC, FW_STATIC, "Name:", SS_LEFT, 7, 9, 30, 8},
    {1001, FW_EDIT, "start", ES_AUTOHSCROLL | WS_TABSTOP, 40, 7, 80, 13, WS_EX_CLIENTEDGE},
    {1002, FW_BUTTON, "&Check", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 25, 60, 10},
    {1003, FW_COMBOBOX, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 7, 40, 80, 60},
    {IDOK, FW_BUTTON, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 70, 60, 50, 14},
    {IDCANCEL, FW_BUTTON, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 125, 60, 50, 14},
};
// Later templates reuse kItems with other counts: kItems with 1 gives the label alone, and kItems
// + 1 with 1 gives just the edit field 1001.
const FwDlgTemplate kTest = {"Test", WS_POPUP | WS_CAPTION | WS_SYSMENU, 180, 80, 8, kItems, 6};

struct Msg {
  UINT msg;
  WPARAM w;
  LPARAM l;
};

// A message is logged before it is handled, so it is on record even when the handler ends the
// dialog. The return value tells whether the message was handled, and r carries the answer for the
// sender.
class CRecordDlg : public CFwDialog {
 public:
  explicit CRecordDlg(const FwDlgTemplate& t = kTest) : CFwDialog(t) {}
  BOOL ProcessWindowMessage(HWND h, UINT msg, WPARAM w, LPARAM l, LRESULT& r, DWORD) override {
    if (msg == WM_INITDIALOG || msg == WM_COMMAND || msg == WM_DESTROY || msg == WM_NCDESTROY || msg == WM_CLOSE ||
        msg == WM_TIMER || msg >= WM_USER)
      log.push_back({msg, w, l});
    switch (msg) {
      case WM_INITDIALOG:
        initHwnd = h;
        r = TRUE;
        return TRUE;
      case WM_COMMAND:
        // The id passed on here is what DoModal returns, so IDOK and IDCANCEL serve as the results
        // of a modal run.
        if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) EndDialog(LOWORD(w));
        return TRUE;
      case WM_DROPFILES: {
        HDROP drop = (HDROP)w;
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        UINT n = FwDragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
        for (UINT i = 0; i < n; i++) {
          char name[260];
          FwDragQueryFile(drop, i, name, sizeof name);
          dropped.push_back(name);
        }
        // Comes after the names have been copied, since the handle is done with from here on.
        FwDragFinish(drop);
        return TRUE;
      }
      case WM_PAINT:
        // Counts a paint message only if it brings a usable painter.
        painted += FwPaintPainter(w) != nullptr;
        return TRUE;
      case WM_TIMER:
        // A timer repeats until it is killed; w is its id. Without this the test that expects
        // exactly one WM_TIMER could see more.
        KillTimer(w);
        return TRUE;
      // Notes the thread the handler runs on and answers w + 2, so 1 gives 3 and 5 gives 7; a
      // caller can tell a real answer from a default 0.
      case WM_USER + 2:
        handlerThread = std::this_thread::get_id();
        r = (LRESULT)w + 2;
        return TRUE;
    }
    return FALSE;
  }
  void OnFinalMessage(HWND) override {
    finals++;
    // Notes whether the handle was already cleared when this last call came.
    handleClearedAtFinal = m_hWnd == nullptr;
  }
  int Count(UINT msg) const {
    int n = 0;
    for (auto& m : log) n += m.msg == msg;
    return n;
  }
  // Searches from the newest entry back and gives null if there is none. The pointer goes into the
  // log vector, so the next logged message may invalidate it; fetch it again after each action.
  const Msg* Last(UINT msg) const {
    for (auto it = log.rbegin(); it != log.rend(); ++it)
      if (it->msg == msg) return &*it;
    return nullptr;
  }
  std::vector<Msg> log;
  std::vector<std::string> dropped;
  // The handle seen during WM_INITDIALOG, which shows that the window was bound to this object by
  // then.
  HWND initHwnd = nullptr;
  int finals = 0;
  int painted = 0;
  bool handleClearedAtFinal = false;
  std::thread::id handlerThread;
};

class FwDialog : public ::testing::Test {
 protected:
  void SetUp() override { UiTestStart(); }
};

TEST_F(FwDialog, TemplateDialogGetsInitThenCommandsOfItsControls) {
  CRecordDlg dlg;
  // The 77 has to arrive as the lParam of WM_INITDIALOG.
  HWND h = dlg.Create(nullptr, 77);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(dlg.m_hWnd, h);
  EXPECT_EQ(dlg.initHwnd, h);
  ASSERT_NE(dlg.Last(WM_INITDIALOG), nullptr);
  EXPECT_EQ(dlg.Last(WM_INITDIALOG)->l, 77);

  // Positions in dialog units become pixels with the dialog font's base units.
  FwDialogUnits u = FwDialogUnitsForPointSize(8);
  // A range rather than a value, because the base units depend on the font.
  EXPECT_GE(u.baseX, 5);
  EXPECT_LE(u.baseX, 8);
  EXPECT_GE(u.baseY, 11);
  EXPECT_LE(u.baseY, 16);
  EXPECT_EQ(h->width(), u.X(180));
  EXPECT_EQ(h->height(), u.Y(80));
  HWND ok = dlg.GetDlgItem(IDOK);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->geometry(), QRect(u.X(70), u.Y(60), u.X(50), u.Y(14)));

  HWND check = dlg.GetDlgItem(1002);
  static_cast<QAbstractButton*>(check)->click();
  const Msg* cmd = dlg.Last(WM_COMMAND);
  ASSERT_NE(cmd, nullptr);
  // The low word holds the control's id, the high word the notification code, and lParam the
  // control's handle.
  EXPECT_EQ(LOWORD(cmd->w), 1002);
  EXPECT_EQ(HIWORD(cmd->w), BN_CLICKED);
  EXPECT_EQ((HWND)cmd->l, check);
  EXPECT_EQ(dlg.IsDlgButtonChecked(1002), BST_CHECKED);

  dlg.SetDlgItemText(1001, "changed");
  // Unlike a combo box selection, a text set by the program does report a change. The pointer is
  // fetched anew because the log has grown.
  cmd = dlg.Last(WM_COMMAND);
  EXPECT_EQ(LOWORD(cmd->w), 1001);
  EXPECT_EQ(HIWORD(cmd->w), EN_CHANGE);
  CFwString text;
  EXPECT_TRUE(dlg.GetDlgItemText(1001, text));
  EXPECT_STREQ(text.c_str(), "changed");

  // A selection made by the program gives no CBN_SELCHANGE, as on Windows.
  int commands = dlg.Count(WM_COMMAND);
  EXPECT_EQ(dlg.SendDlgItemMessage(1003, CB_ADDSTRING, 0, (LPARAM) "TIFF"), 0);
  // Index 1 although JPEG sorts before TIFF: without a sort style the strings stay in the order
  // they were added.
  EXPECT_EQ(dlg.SendDlgItemMessage(1003, CB_ADDSTRING, 0, (LPARAM) "JPEG"), 1);
  EXPECT_EQ(dlg.SendDlgItemMessage(1003, CB_SETCURSEL, 1), 1);
  EXPECT_EQ(dlg.SendDlgItemMessage(1003, CB_GETCURSEL), 1);
  EXPECT_EQ(dlg.SendDlgItemMessage(1003, CB_SETCURSEL, 5), CB_ERR);
  EXPECT_EQ(dlg.Count(WM_COMMAND), commands);

  EXPECT_TRUE(dlg.DestroyWindow());
  EXPECT_EQ(dlg.Count(WM_DESTROY), 1);
  EXPECT_EQ(dlg.Count(WM_NCDESTROY), 1);
  EXPECT_EQ(dlg.finals, 1);
  EXPECT_TRUE(dlg.handleClearedAtFinal);
  // The old handle is used here as a value to look up, not as a window.
  EXPECT_FALSE(FwIsWindow(h));
  UiPump();
}

TEST_F(FwDialog, TwoDialogsCreatedOneAfterTheOtherBindToTheirOwnObjects) {
  CRecordDlg a, b;
  HWND ha = a.Create(nullptr);
  // Both dialogs are alive at once, so a handle bound to the wrong object would show in initHwnd
  // and in the message counts.
  HWND hb = b.Create(nullptr);
  ASSERT_NE(ha, nullptr);
  ASSERT_NE(hb, nullptr);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(a.initHwnd, ha);
  EXPECT_EQ(b.initHwnd, hb);
  static_cast<QAbstractButton*>(b.GetDlgItem(1002))->click();
  EXPECT_EQ(b.Count(WM_COMMAND), 1);
  EXPECT_EQ(a.Count(WM_COMMAND), 0);
  EXPECT_EQ(FwSendMessage(ha, WM_USER + 2, 1), 3);
  EXPECT_EQ(a.Count(WM_USER + 2), 1);
  EXPECT_EQ(b.Count(WM_USER + 2), 0);
  // A child template without a parent is refused and leaves no creation record behind.
  const FwDlgTemplate child = {"", WS_CHILD, 50, 50, 8, kItems, 1};
  CRecordDlg c(child);
  EXPECT_EQ(c.Create(nullptr), nullptr);
  // The object whose creation was just refused can be created again, now with a parent.
  HWND hc = c.Create(ha);
  ASSERT_NE(hc, nullptr);
  EXPECT_EQ(c.initHwnd, hc);
  EXPECT_EQ(hc->parentWidget(), ha);
  a.DestroyWindow();  // the page goes with its parent
  // The page's own object gets its final call and loses its handle, though DestroyWindow was
  // called on the parent alone.
  EXPECT_EQ(c.finals, 1);
  EXPECT_EQ(c.m_hWnd, nullptr);
  b.DestroyWindow();
  UiPump();
}

TEST_F(FwDialog, ModalRunEndsWithTheCommandThatEndsIt) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas capture nothing and receive the dialog
    // as an argument.
    void (*act)(CRecordDlg&);
    INT_PTR result;
  };
  const Case cases[] = {
      {"OK button", [](CRecordDlg& d) { static_cast<QAbstractButton*>(d.GetDlgItem(IDOK))->click(); }, IDOK},
      {"Esc key",
       [](CRecordDlg& d) {
         QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(d.m_hWnd, &key);
       },
       IDCANCEL},
      {"close box",
       [](CRecordDlg& d) {
         QCloseEvent close;
         QCoreApplication::sendEvent(d.m_hWnd, &close);
       },
       IDCANCEL},
      {"Enter key (default button)",
       [](CRecordDlg& d) {
         // The focus is in a text field, so the IDOK has to come from the default button and not
         // from a focused one.
         d.GetDlgItem(1001)->setFocus();
         QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
         QCoreApplication::sendEvent(d.m_hWnd, &key);
       },
       IDOK},
  };
  for (const Case& c : cases) {
    CRecordDlg dlg;
    // Queued before DoModal, which blocks; its event loop then runs the action. The references
    // stay valid because both objects outlive the call.
    QTimer::singleShot(0, [&] { c.act(dlg); });
    EXPECT_EQ(dlg.DoModal(nullptr), c.result) << c.name;
    EXPECT_EQ(dlg.m_hWnd, nullptr) << c.name;
    EXPECT_EQ(dlg.finals, 1) << c.name;
    if (std::string(c.name) == "close box") {
      // The close box goes through WM_CLOSE and still ends as IDCANCEL.
      EXPECT_EQ(dlg.Count(WM_CLOSE), 1);
    }
  }
  UiPump();
}

TEST_F(FwDialog, CenterWindowKeepsADialogInsideTheWorkArea) {
  // Meant to be larger than the screen; the check of its width below makes sure of that.
  const FwDlgTemplate huge = {"Huge", WS_POPUP | WS_CAPTION, 2000, 1500, 8, kItems, 1};
  CRecordDlg big(huge);
  ASSERT_NE(big.Create(nullptr), nullptr);
  RECT area = FwGetWorkArea(big.m_hWnd);
  ASSERT_GT(area.right, area.left);
  ASSERT_GT(big.m_hWnd->width(), area.right - area.left);
  EXPECT_TRUE(big.CenterWindow());
  // Centring would put the top left corner off the screen, so the position is held at the corner
  // of the work area.
  EXPECT_EQ(big.m_hWnd->pos(), QPoint(area.left, area.top));

  CRecordDlg small;
  ASSERT_NE(small.Create(nullptr), nullptr);
  EXPECT_TRUE(small.CenterWindow());
  int w = small.m_hWnd->frameGeometry().width(), h = small.m_hWnd->frameGeometry().height();
  // The divisions are whole-number ones and must round as CenterWindow does: for an area from 0 to
  // 1920 and a width of 271, x is 960 - 135 = 825.
  EXPECT_EQ(small.m_hWnd->pos(), QPoint((area.left + area.right) / 2 - w / 2, (area.top + area.bottom) / 2 - h / 2));
  big.DestroyWindow();
  small.DestroyWindow();
  UiPump();
}

TEST_F(FwDialog, AnotherThreadReachesTheDialogThroughBlockingCalls) {
  CRecordDlg dlg;
  HWND h = dlg.Create(nullptr);
  ASSERT_NE(h, nullptr);
  HWND edit = dlg.GetDlgItem(1001);
  // Atomic because both threads use it while running. The two plain results are read after the
  // join, so they need no protection.
  std::atomic<bool> done{false};
  LRESULT result = 0;
  BOOL textSet = FALSE;
  std::thread worker([&] {
    result = FwSendMessage(h, WM_USER + 2, 5, 0);
    textSet = FwSetWindowText(edit, "from the worker");
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Joining before the event loop above has run would hang: the worker waits for this thread to
  // handle its calls.
  worker.join();
  EXPECT_EQ(result, 7);
  // The handler ran on the thread that owns the dialog, not on the caller's.
  EXPECT_EQ(dlg.handlerThread, std::this_thread::get_id());
  EXPECT_TRUE(textSet);
  EXPECT_EQ(static_cast<QLineEdit*>(edit)->text(), QString("from the worker"));

  dlg.DestroyWindow();
  // A window gone answers 0 at once instead of leaving the caller waiting.
  std::thread late([&] { result = FwSendMessage(h, WM_USER + 2, 5, 0); });
  // No events are processed here, so this join returns only because the call doesn't wait. The
  // result was 7 before, so a 0 is a new answer.
  late.join();
  EXPECT_EQ(result, 0);
  UiPump();
}

TEST_F(FwDialog, FilesDroppedOnTheDialogArriveAsDropFiles) {
  const FwDlgTemplate t = {"Drop", WS_POPUP | WS_CAPTION, 100, 50, 8, kItems, 1, WS_EX_ACCEPTFILES};
  CRecordDlg dlg(t);
  ASSERT_NE(dlg.Create(nullptr), nullptr);
  QMimeData mime;
  // One file and one folder; both must arrive as local paths, in this order, not as URLs.
  mime.setUrls({QUrl::fromLocalFile("/tmp/a.dwg"), QUrl::fromLocalFile("/tmp/plans")});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(dlg.m_hWnd, &enter);
  // Qt offers a drop only to a widget that accepted the drag entering it.
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(dlg.m_hWnd, &drop);
  EXPECT_EQ(dlg.dropped, (std::vector<std::string>{"/tmp/a.dwg", "/tmp/plans"}));
  // Without accepting files nothing arrives.
  dlg.DragAcceptFiles(FALSE);
  // Emptied so that the list can show whether the second drop adds anything.
  dlg.dropped.clear();
  QDropEvent again(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(dlg.m_hWnd, &again);
  EXPECT_TRUE(dlg.dropped.empty());
  dlg.DestroyWindow();
  UiPump();
}

TEST_F(FwDialog, PageLeavesEscToTheDialogAroundIt) {
  CRecordDlg outer;
  ASSERT_NE(outer.Create(nullptr), nullptr);
  const FwDlgTemplate page = {"", WS_CHILD | WS_VISIBLE, 60, 30, 8, kItems + 1, 1};
  CRecordDlg inner(page);
  ASSERT_NE(inner.Create(outer.m_hWnd), nullptr);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Sent to the edit field inside the page, so the key has to travel up through the page to the
  // outer dialog.
  QCoreApplication::sendEvent(inner.GetDlgItem(1001), &key);
  ASSERT_NE(outer.Last(WM_COMMAND), nullptr);
  EXPECT_EQ(LOWORD(outer.Last(WM_COMMAND)->w), IDCANCEL);
  // The page must not see the cancel command, or it would end itself instead of the dialog around
  // it.
  for (const Msg& m : inner.log) EXPECT_FALSE(m.msg == WM_COMMAND && LOWORD(m.w) == IDCANCEL);
  outer.DestroyWindow();
  UiPump();
}

TEST_F(FwDialog, LabelMnemonicsFocusTheNextControl) {
  const FwDlgItem items[] = {
      {IDC_STATIC, FW_STATIC, "Output Form&at:", SS_LEFT, 7, 7, 50, 8},
      {1100, FW_COMBOBOX, "", CBS_DROPDOWNLIST | WS_TABSTOP, 60, 5, 60, 80},
      {1101, FW_STATIC, "Tom && Jerry &x", SS_LEFT, 7, 30, 80, 8},
  };
  const FwDlgTemplate t = {"Labels", WS_POPUP | WS_CAPTION, 130, 45, 8, items, 3};
  CRecordDlg dlg(t);
  ASSERT_NE(dlg.Create(nullptr), nullptr);
  // The label is found by its type, as IDC_STATIC is no unique id. value(0) gives null for an
  // empty list, which the next check catches.
  auto* first = qobject_cast<QLabel*>(dlg.m_hWnd->findChildren<QLabel*>().value(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->buddy(), dlg.GetDlgItem(1100));
  // Nothing after it takes the focus: the mnemonic marks are dropped from the text shown.
  EXPECT_EQ(static_cast<QLabel*>(dlg.GetDlgItem(1101))->text(), QString("Tom & Jerry x"));
  dlg.DestroyWindow();
  UiPump();
}

TEST_F(FwDialog, StylesTimersAndPaintReachTheDialog) {
  CRecordDlg dlg;
  ASSERT_NE(dlg.Create(nullptr), nullptr);
  CFwWindow edit(dlg.GetDlgItem(1001));
  // The first argument names styles to remove, the second those to add. The answer is FALSE when
  // nothing changes, as here and when WS_DISABLED is added a second time below.
  EXPECT_FALSE(edit.ModifyStyle(0, 0));
  EXPECT_TRUE(edit.ModifyStyle(0, WS_DISABLED | ES_READONLY));
  EXPECT_FALSE(edit.IsWindowEnabled());
  EXPECT_TRUE(edit.GetStyle() & ES_READONLY);
  EXPECT_FALSE(edit.ModifyStyle(0, WS_DISABLED));
  EXPECT_TRUE(edit.ModifyStyle(WS_DISABLED, 0));
  EXPECT_TRUE(edit.IsWindowEnabled());
  // No timer 3 exists yet, so there is nothing to kill.
  EXPECT_FALSE(dlg.KillTimer(3));
  EXPECT_EQ(dlg.SetTimer(3, 1), 3u);
  // Each round waits for events; the limit of 100 rounds keeps a timer that doesn't fire from
  // looping on through unrelated events.
  for (int i = 0; i < 100 && dlg.Count(WM_TIMER) == 0; i++)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  EXPECT_EQ(dlg.Count(WM_TIMER), 1);
  EXPECT_EQ(dlg.Last(WM_TIMER)->w, 3u);
  // Grabbing renders the dialog, so it gets a paint message without being shown on screen.
  dlg.m_hWnd->grab();
  EXPECT_GE(dlg.painted, 1);
  dlg.DestroyWindow();
  UiPump();
}

const FwDlgItem kListItems[] = {
    {1002, FW_LISTVIEW, "", LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP, 7, 7, 200, 100, WS_EX_CLIENTEDGE},
};
const FwDlgTemplate kList = {"List", WS_POPUP | WS_CAPTION, 220, 120, 8, kListItems, 1};

class CListDlg : public CFwDialog {
 public:
  CListDlg() : CFwDialog(kList) {}
  BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM l, LRESULT&, DWORD) override {
    if (msg == WM_NOTIFY) {
      auto* nm = (NMLISTVIEW*)l;
      // A deselection is also an item change, so the new state is tested and only items becoming
      // selected are recorded.
      if (nm->hdr.code == LVN_ITEMCHANGED && (nm->uNewState & LVIS_SELECTED)) selected.push_back(nm->iItem);
      return TRUE;
    }
    return FALSE;
  }
  std::vector<int> selected;
};

TEST_F(FwDialog, ListViewWrappersWorkFromBothThreads) {
  CListDlg dlg;
  ASSERT_NE(dlg.Create(nullptr), nullptr);
  CFwListView list(dlg.GetDlgItem(1002));
  EXPECT_EQ(list.InsertColumn(0, "File List", LVCFMT_CENTER, 200), 0);
  EXPECT_EQ(list.InsertColumn(1, "Status", LVCFMT_CENTER, 70), 1);
  EXPECT_EQ(list.GetColumnWidth(1), 70);
  EXPECT_EQ(list.InsertItem(0, "C:\\a.dwg"), 0);
  EXPECT_EQ(list.InsertItem(1, "C:\\b.dxf"), 1);
  EXPECT_EQ(list.InsertItem(9, "C:\\c.dxf"), 2);  // past the end: appended
  EXPECT_EQ(list.GetItemCount(), 3);
  EXPECT_TRUE(list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED));
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
  // The search starts after the given index, so from item 1 it finds no further selection.
  EXPECT_EQ(list.GetNextItem(1, LVNI_SELECTED), -1);
  EXPECT_EQ(dlg.selected, std::vector<int>{1});

  std::atomic<bool> done{false};
  std::thread worker([&] {
    // The worker makes its own wrapper around the same window handle.
    CFwListView w(list.m_hWnd);
    char path[260];
    w.GetItemText(2, 0, path, sizeof path);
    // The status text carries the outcome of the read back to the main thread: it says Completed
    // only if the path came across intact.
    w.SetItemText(2, 1, strcmp(path, "C:\\c.dxf") == 0 ? "Completed" : "Failed");
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  CFwString status;
  EXPECT_TRUE(list.GetItemText(2, 1, status));
  EXPECT_STREQ(status.c_str(), "Completed");
  char small[4];
  // The size of 4 includes the terminator, so three characters of the path fit and 3 is returned.
  EXPECT_EQ(list.GetItemText(0, 0, small, sizeof small), 3);
  EXPECT_STREQ(small, "C:\\");

  EXPECT_TRUE(list.DeleteItem(0));
  EXPECT_EQ(list.GetItemCount(), 2);
  // Two items are left, so index 5 names none and the call fails.
  EXPECT_FALSE(list.DeleteItem(5));
  EXPECT_TRUE(list.DeleteAllItems());
  EXPECT_EQ(list.GetItemCount(), 0);
  dlg.DestroyWindow();
  UiPump();
}

}  // namespace
