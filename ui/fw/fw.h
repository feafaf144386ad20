// The window framework: dialogs, controls, messages and data exchange over Qt 6 Widgets.
//
// A dialog is a class derived from CFwDialog with a template table and a message switch:
//
//   static const FwDlgItem kAboutItems[] = {
//     // id, class, text, style, x, y, cx, cy (dialog units), extended style
//     {IDC_STATIC, FW_STATIC, "Version 1.0", SS_LEFT, 7, 7, 100, 8},
//     {1001, FW_EDIT, "", ES_AUTOHSCROLL | WS_TABSTOP, 7, 20, 100, 13, WS_EX_CLIENTEDGE},
//     {1002, FW_BUTTON, "&Enabled", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 36, 60, 10},
//     {1003, FW_BUTTON, "&A", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 7, 50, 30, 10},
//     {1004, FW_BUTTON, "&B", BS_AUTORADIOBUTTON, 40, 50, 30, 10},
//     {IDOK, FW_BUTTON, "OK", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 60, 70, 50, 14},
//     {IDCANCEL, FW_BUTTON, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 115, 70, 50, 14},
//   };
//   static const FwDlgTemplate kAbout = {"About", WS_POPUP | WS_CAPTION | WS_SYSMENU, 172, 90, 8,
//                                        kAboutItems, 7};
//
//   class CAboutDlg : public CFwDialog {
//    public:
//     CAboutDlg() : CFwDialog(kAbout) {}
//     BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM w, LPARAM, LRESULT& r, DWORD) override {
//       switch (msg) {
//         case WM_INITDIALOG: CenterWindow(); FwDdxText(m_hWnd, 1001, m_name, FALSE); r = TRUE; return TRUE;
//         case WM_COMMAND:
//           if (LOWORD(w) == 1002 && HIWORD(w) == BN_CLICKED) { ...; return TRUE; }
//           if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
//             if (LOWORD(w) == IDOK && !FwDdxText(m_hWnd, 1001, m_name, TRUE)) return TRUE;
//             EndDialog(LOWORD(w)); return TRUE;
//           }
//           break;
//       }
//       return FALSE;  // not handled: the default dialog handling
//     }
//     CFwString m_name;
//   };
//
//   CAboutDlg dlg;  INT_PTR r = dlg.DoModal(owner);            // modal: IDOK / IDCANCEL
//   HWND h = page.Create(parentDlg); page.ShowWindow(SW_SHOW); // modeless (DestroyWindow ends it)
//   (a template style with WS_VISIBLE shows it at once; WS_CHILD makes it a page of its parent)
//
// Messages: WM_INITDIALOG (lParam: the init parameter), WM_COMMAND (LOWORD id, HIWORD code:
// BN_CLICKED, EN_CHANGE, EN_SETFOCUS/EN_KILLFOCUS, CBN_SELCHANGE (user choice only, as on
// Windows), CBN_EDITCHANGE, LBN_SELCHANGE, LBN_DBLCLK, LBN_SETFOCUS/LBN_KILLFOCUS; lParam: the
// control), WM_NOTIFY from list views (NMLISTVIEW: NM_CLICK, NM_DBLCLK, LVN_ITEMCHANGED),
// WM_DROPFILES (after DragAcceptFiles, or WS_EX_ACCEPTFILES on the dialog or a list view:
// wParam is an HDROP for FwDragQueryFile/FwDragFinish), WM_CLOSE (close box, Alt+F4; when not
// handled it becomes WM_COMMAND IDCANCEL, as does Esc; Enter is the default button's command,
// else IDOK), WM_TIMER (SetTimer), WM_PAINT (wParam: the QPainter of the paint; handled means
// the painting is done), WM_DESTROY and WM_NCDESTROY (then OnFinalMessage). Messages of
// WM_USER and above come from SendMessage/PostMessage, also from other threads (FwSendMessage
// waits for the handler, like the worker's reports need).
//
// Controls are QWidgets (a HWND is a QWidget*): QPushButton, QCheckBox, QRadioButton,
// QGroupBox, QLabel, QFrame, QLineEdit, QComboBox, QListWidget, QTreeWidget. The usual control
// messages (WM_SETTEXT, BM_SETCHECK, CB_ADDSTRING, LB_SETCURSEL, LVM_*...) work on them
// through SendMessage; a control can be bound to an object with CFwWindowImpl::SubclassWindow.
//
// Tests answer boxes, openers, file dialogs and beeps without showing anything:
// FwSetMessageBoxHook, FwSetShellOpenHook, FwSetCommonDialogHook, FwSetBeepHook.
//
// A loop: CFwMessageLoop loop; g_module.AddMessageLoop(&loop); dlg.Create(nullptr);
// dlg.ShowWindow(SW_SHOW); int code = loop.Run(); g_module.RemoveMessageLoop();
// FwPostQuitMessage(code) ends it.
#pragma once
#include "ui/fw/fw_commdlg.h"
#include "ui/fw/fw_listview.h"
#include "ui/fw/fw_loop.h"
#include "ui/fw/fw_types.h"
#include "ui/fw/fw_window.h"
