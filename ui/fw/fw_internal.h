// What the framework keeps per window, shared by its source files.
#pragma once
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <map>
#include <vector>

#include "ui/fw/fw_loop.h"
#include "ui/fw/fw_window.h"

class CFwDialog;
class CFwWindowImpl;

// One bound object of a control, newest on top.
struct FwProcNode {
  CFwWindowImpl* impl;
  FwProcNode* prev;
};

struct FwWindowData {
  QWidget* widget = nullptr;
  int id = 0;
  FwClass cls = FW_STATIC;
  DWORD style = 0;
  DWORD exStyle = 0;
  int isDialog = 0;             // a dialog's own window
  CFwDialog* dialog = nullptr;  // the bound dialog object (after the first message)
  LPARAM initParam = 0;
  FwProcNode* procTop = nullptr;            // bound control objects
  QWidget* dialogHost = nullptr;            // a control's dialog
  std::vector<QPointer<QWidget>> controls;  // a dialog's controls in template order
  std::map<UINT_PTR, int> timers;           // framework timer id -> Qt timer id
  HICON bigIcon = nullptr;
  HICON smallIcon = nullptr;
  int itemHeight = 0;  // list box item height (LB_SETITEMHEIGHT)
  int suppress = 0;    // programmatic change under way: no notifications
  int destroying = 0;
  int baseX = 6, baseY = 13;  // dialog units
  DWORD lvExStyle = 0;
};

// The record of a window of the framework, or null.
FwWindowData* FwData(HWND hWnd);
FwWindowData* FwRegister(QWidget* widget);
// Dispatches a message on the window's thread (the caller is on it).
LRESULT FwDispatch(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The handling of a control without (or below) its bound objects.
LRESULT FwDefControlProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT FwListViewProc(QWidget* widget, FwWindowData* d, UINT msg, WPARAM wParam, LPARAM lParam, int* handled);
// Sends WM_COMMAND of a control to its dialog.
void FwNotifyCommand(QWidget* control, int code);
void FwNotifyListView(QWidget* control, int code, int item, UINT newState, UINT oldState);
// The dialog of a control, or the window itself when it is a dialog.
QWidget* FwDialogOf(QWidget* w);
// Runs fn on the application's thread and waits (fn runs inline when already there).
LRESULT FwCallOnUiThread(QWidget* target, LRESULT (*fn)(void*), void* arg);
// Creates a control of a template.
QWidget* FwCreateControl(QWidget* host, FwWindowData* hostData, const FwDlgItem& item);
// Destroys a window tree with WM_DESTROY and WM_NCDESTROY, then the widgets.
void FwDestroyTree(QWidget* w);
void FwInstallAdapter(QWidget* w);
QString FwQ(const char* text);
QByteArray FwBytes(const QString& s);
UINT FwVirtualKey(int qtKey);

// The loop machinery's view of messages passing through (idle re-arming, filters).
BOOL FwLoopFilter(MSG* msg);
void FwLoopNote(UINT msg);
void FwModalEnter();
void FwModalLeave();
