// Windows and dialogs of the framework over Qt Widgets. See ui/fw/fw.h for how a dialog is
// written on it.
#pragma once
#include <string>

#include "fw/fw_string.h"
#include "ui/fw/fw_types.h"

class QPainter;
class CFwDialog;

// Anything that takes messages: a dialog, a subclassed control, a control's owner.
class CFwMessageMap {
 public:
  virtual ~CFwMessageMap() = default;
  // TRUE when the message was handled; lResult is then its result.
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID = 0) = 0;
};

// A window handle with the calls made on it. Holds no ownership.
class CFwWindow {
 public:
  HWND m_hWnd = nullptr;

  CFwWindow(HWND hWnd = nullptr) : m_hWnd(hWnd) {}
  CFwWindow& operator=(HWND hWnd) {
    m_hWnd = hWnd;
    return *this;
  }
  operator HWND() const { return m_hWnd; }
  void Attach(HWND hWnd) { m_hWnd = hWnd; }
  HWND Detach() {
    HWND h = m_hWnd;
    m_hWnd = nullptr;
    return h;
  }

  BOOL IsWindow() const;
  BOOL DestroyWindow();
  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
  BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;

  // Controls by id (the id of the dialog template).
  HWND GetDlgItem(int id) const;
  int GetDlgCtrlID() const;
  BOOL SetDlgItemText(int id, const char* text) const;
  UINT GetDlgItemText(int id, char* buffer, int size) const;
  BOOL GetDlgItemText(int id, CFwString& text) const;
  // Decimal text: leading blanks, an optional sign (signed only), digits, trailing blanks.
  // 0 with *translated FALSE for anything else or a value out of range.
  UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
  BOOL SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE) const;
  BOOL CheckDlgButton(int id, UINT check) const;
  UINT IsDlgButtonChecked(int id) const;
  LRESULT SendDlgItemMessage(int id, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;

  BOOL SetWindowText(const char* text) const;
  int GetWindowText(char* buffer, int size) const;
  BOOL GetWindowText(CFwString& text) const;
  int GetWindowTextLength() const;

  BOOL EnableWindow(BOOL enable = TRUE) const;
  BOOL IsWindowEnabled() const;
  BOOL ShowWindow(int cmdShow) const;
  BOOL IsWindowVisible() const;
  BOOL IsIconic() const;
  HWND SetFocus() const;
  HWND GetParent() const;
  HWND GetTopLevelParent() const;

  BOOL GetClientRect(RECT* rect) const;
  BOOL GetWindowRect(RECT* rect) const;  // screen coordinates
  BOOL ScreenToClient(POINT* point) const;
  BOOL ScreenToClient(RECT* rect) const;
  BOOL ClientToScreen(POINT* point) const;
  BOOL ClientToScreen(RECT* rect) const;
  BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) const;
  BOOL SetWindowPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags) const;
  BOOL Invalidate(BOOL erase = TRUE) const;
  BOOL UpdateWindow() const;

  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  // style := (style without remove) with add; 0 when that changes nothing.
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0) const;
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0) const;

  // Centres on the given window, else the parent (child) or the owner (top level, when shown
  // and not minimised), else the work area; kept inside the area. Position only.
  BOOL CenterWindow(HWND center = nullptr) const;
  // A box owned by this window: IDOK, IDCANCEL, IDYES or IDNO.
  int MessageBox(const char* text, const char* caption = "", UINT type = MB_OK) const;
  // Keeps the icon (big or small) and shows the big one, or the small one when there is no big.
  HICON SetIcon(HICON icon, BOOL big = TRUE) const;

  UINT_PTR SetTimer(UINT_PTR id, UINT elapse) const;
  BOOL KillTimer(UINT_PTR id) const;
  // Files dropped on the window arrive as WM_DROPFILES (FwDragQueryFile, FwDragFinish).
  void DragAcceptFiles(BOOL accept) const;
  // On Qt the dialog navigation (Tab, arrows, mnemonics) is the widgets' own: always FALSE.
  BOOL IsDialogMessage(MSG* msg) const;
};

// A window object bound to an existing control: the control's messages reach this object's
// ProcessWindowMessage first; what it does not handle goes to the control's previous handling.
class CFwWindowImpl : public CFwWindow, public CFwMessageMap {
 public:
  CFwWindowImpl() = default;
  CFwWindowImpl(const CFwWindowImpl&) = delete;
  CFwWindowImpl& operator=(const CFwWindowImpl&) = delete;
  ~CFwWindowImpl() override;

  // 0 when the window does not exist or is already bound to this object.
  virtual BOOL SubclassWindow(HWND hWnd);
  // Gives the control its previous handling back; the handle is returned.
  HWND UnsubclassWindow();
  // Called after the window's last message (WM_NCDESTROY), with the handle already cleared.
  virtual void OnFinalMessage(HWND) {}
  // The previous handling of the message (the control's own, or an older subclass).
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT DefWindowProc();
  const MSG* GetCurrentMessage() const { return m_currentMsg; }

  BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD) override { return FALSE; }

  const MSG* m_currentMsg = nullptr;
};

// Kinds of controls in a dialog template (the Windows class; the style picks the variant).
enum FwClass : int {
  FW_BUTTON,    // push button, default push button, check box, radio, group box, owner-drawn
  FW_STATIC,    // text (left, centre, right), bitmap, icon, frames and etched lines
  FW_EDIT,      // single-line edit (QLineEdit)
  FW_COMBOBOX,  // drop-down list (CBS_DROPDOWNLIST) or editable drop-down (CBS_DROPDOWN)
  FW_LISTBOX,   // list box (QListWidget)
  FW_LISTVIEW,  // list view in report view (QTreeWidget), see CFwListView
};

// One control of a dialog template; positions and sizes in dialog units. A control is created
// visible and enabled unless its style has FW_HIDDEN or WS_DISABLED.
struct FwDlgItem {
  int id;
  FwClass cls;
  const char* text;
  DWORD style;
  short x, y, cx, cy;
  DWORD exStyle = 0;
};
inline constexpr DWORD FW_HIDDEN = 0x01000000;  // item style bit (WS_MAXIMIZE, unused on controls)

// A dialog template. A WS_CHILD style makes a child dialog (an options page), anything else a
// top-level dialog window. The font is Liberation Sans of the given point size.
struct FwDlgTemplate {
  const char* caption;
  DWORD style;
  short cx, cy;
  int pointSize;
  const FwDlgItem* items;
  int itemCount;
  DWORD exStyle = 0;
};

// Dialog-unit conversion of Windows for a font: x pixels = x * baseX / 4, y = y * baseY / 8,
// with baseX the rounded average width of the 52 letters and baseY the font's cell height.
struct FwDialogUnits {
  int baseX;
  int baseY;
  int X(int du) const;
  int Y(int du) const;
};
FwDialogUnits FwDialogUnitsForPointSize(int pointSize);

// A dialog bound to its object through the creation hand-over list of the module. The object
// outlives its window; the window is destroyed by EndDialog (modal), DestroyWindow (modeless) or
// the destructor.
class CFwDialog : public CFwWindow, public CFwMessageMap {
 public:
  explicit CFwDialog(const FwDlgTemplate& tmpl) : m_template(&tmpl) {}
  CFwDialog(const CFwDialog&) = delete;
  CFwDialog& operator=(const CFwDialog&) = delete;
  ~CFwDialog() override;

  // Runs the dialog modally; the EndDialog result, or -1 when it cannot be created.
  INT_PTR DoModal(HWND owner = nullptr, LPARAM initParam = 0);
  // Creates the dialog modeless (hidden unless the template style has WS_VISIBLE); null on
  // failure. A child dialog (WS_CHILD template) needs an owner, its parent.
  HWND Create(HWND owner, LPARAM initParam = 0);
  // Ends a modal run with the result (the window is destroyed when the run returns); on a
  // modeless dialog it only hides it.
  BOOL EndDialog(int result);
  // Dialog units of this dialog to pixels.
  BOOL MapDialogRect(RECT* rect) const;

  virtual void OnFinalMessage(HWND) {}
  BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD) override { return FALSE; }
  const MSG* GetCurrentMessage() const { return m_currentMsg; }
  const FwDlgTemplate& GetTemplate() const { return *m_template; }

  const MSG* m_currentMsg = nullptr;

 private:
  friend struct FwDialogAccess;
  const FwDlgTemplate* m_template;
  int m_modal = 0;
  int m_ended = 0;
  int m_result = 0;
};

// --- Calls on any window handle; safe from any thread ---------------------------------------
// From another thread they run on the window's thread and the caller waits (SendMessage) or
// not (PostMessage), as the worker's reports need. A window gone meanwhile gives 0.
LRESULT FwSendMessage(HWND hWnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
BOOL FwPostMessage(HWND hWnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
BOOL FwSetWindowText(HWND hWnd, const char* text);
int FwGetWindowText(HWND hWnd, char* buffer, int size);
BOOL FwIsWindow(HWND hWnd);

// --- User-interface thread calls ----------------------------------------------------------
// Ends the innermost running CFwMessageLoop of the thread with the code.
void FwPostQuitMessage(int exitCode);
// The active top-level window of the application, or null.
HWND FwGetActiveWindow();
HWND FwGetFocus();
// The next or previous control of a dialog in template order; null at the end.
HWND FwGetNextSibling(HWND hWnd);
HWND FwGetPrevSibling(HWND hWnd);
DWORD FwGetWindowLong(HWND hWnd, int index);
DWORD FwSetWindowLong(HWND hWnd, int index, DWORD value);
int FwGetSystemMetrics(int index);
// The work area of the screen holding the window (the primary screen for null).
RECT FwGetWorkArea(HWND hWnd);
// The paint being done while WM_PAINT is handled (also passed in its wParam).
QPainter* FwPaintPainter(WPARAM wParam);
// The logical mouse capture of the framework (the hyperlink's press-and-release rule).
HWND FwSetCapture(HWND hWnd);
HWND FwGetCapture();
BOOL FwReleaseCapture();
// Dropped files: count for index 0xFFFFFFFF, else the length of name i (copied into the
// buffer when one is given). FwDragFinish frees the drop.
UINT FwDragQueryFile(HDROP drop, UINT index, char* buffer, UINT size);
void FwDragFinish(HDROP drop);
HDROP FwMakeDrop(const char* const* names, int count);  // what a drop of those names delivers

// Beep of a failed field (MessageBeep(-1)); tests may count instead of sounding.
void FwMessageBeep();
using FwBeepHook = void (*)();
FwBeepHook FwSetBeepHook(FwBeepHook hook);
// Message boxes: owner may be null. A hook answers instead of showing a box (tests).
int FwMessageBox(HWND owner, const char* text, const char* caption, UINT type);
using FwMessageBoxHook = int (*)(HWND owner, const char* text, const char* caption, UINT type);
FwMessageBoxHook FwSetMessageBoxHook(FwMessageBoxHook hook);
// Opens a document, folder or address with the desktop opener (never a shell); >32 on success,
// like the shell's open. A hook opens instead (tests never start a browser).
int FwShellOpen(HWND owner, const char* target);
// The address the opener is given for a target: a file URL of the absolute path for an
// existing file or folder (relative ones too) and for an absolute path, the target itself for
// one with a scheme, mailto: for an e-mail address, else a web address.
std::string FwShellOpenUrl(const char* target);
using FwShellOpenHook = int (*)(HWND owner, const char* target);
FwShellOpenHook FwSetShellOpenHook(FwShellOpenHook hook);

// --- Dialog data exchange ----------------------------------------------------------------
// Each takes the dialog, the control id, the variable and the direction (TRUE: control ->
// variable). A failure beeps, puts the focus on the control and returns 0; success 1.
BOOL FwDdxText(HWND dlg, int id, CFwString& value, BOOL save, int maxLength = 0);
BOOL FwDdxTextEx(HWND dlg, int id, CFwString& value, BOOL save, int maxLength = 0);
BOOL FwDdxText(HWND dlg, int id, char* buffer, int size, BOOL save);
BOOL FwDdxCheck(HWND dlg, int id, int& value, BOOL save);
BOOL FwDdxRadio(HWND dlg, int firstId, int& value, BOOL save);
BOOL FwDdxInt(HWND dlg, int id, int& value, BOOL save, BOOL isSigned = TRUE, BOOL rangeCheck = FALSE, int minimum = 0,
              int maximum = 0);
// The beep-and-focus step by itself.
void FwDdxFailed(HWND dlg, int id);
void FwValidationFailed(HWND dlg, int id);

// --- Start of the window face -------------------------------------------------------------
// Whether a display can be opened: TRUE with QT_QPA_PLATFORM set, or a DISPLAY or
// WAYLAND_DISPLAY. Without one Qt would abort, so the callers refuse instead.
BOOL FwDisplayAvailable();
// The application object of the user-interface thread, made on first use; null without a
// display.
BOOL FwEnsureApplication();
