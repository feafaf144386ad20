// Scalar types, message numbers, styles and records of the window framework. The numbers are
// the Windows ones, so dialog code reads as it would there; a window handle is the Qt widget.
#pragma once
#include <cstdint>

#include "platform/win/console.h"  // MB_* box types, IDOK, IDNO
#include "platform/win/wintypes.h"

// Declared but not included: the header uses these types through pointers only.
class QWidget;
class QIcon;
class QPainter;

// A bare pointer that does not turn null when the widget is deleted. Code that keeps a window for
// long needs a QPointer, as the capture in fw_window.cpp has.
typedef QWidget* HWND;
// Wide enough for a pointer, so a message can carry an address: WM_PAINT passes its QPainter this
// way.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
// Points to a QIcon owned elsewhere. CFwWindow::SetIcon keeps the pointer and reads through it
// again later, so the QIcon must outlive its place in the window.
typedef const QIcon* HICON;
struct FwDrop;
// Made by FwMakeDrop and freed by FwDragFinish; its contents are read through FwDragQueryFile.
typedef FwDrop* HDROP;

// For a WM_COMMAND wParam of 0x03000065 this gives 0x0065, the control's id, and HIWORD gives
// 0x0300, the code EN_CHANGE.
constexpr WORD LOWORD(uintptr_t v) { return (WORD)(v & 0xFFFF); }
// Reads bits 16 to 31 only; the upper half of a 64-bit value is ignored.
constexpr WORD HIWORD(uintptr_t v) { return (WORD)((v >> 16) & 0xFFFF); }
// Both halves are masked, so a low value above 0xFFFF cannot spill into the high word.
constexpr WPARAM MAKEWPARAM(unsigned lo, unsigned hi) { return (WPARAM)((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)); }
// Packs two signed 16-bit coordinates. For x = -5 and y = -2 the halves are 0xFFFB and 0xFFFE; the
// int32_t cast then extends the sign, so a 64-bit LPARAM holds -65541, the same number as a 32-bit
// one.
constexpr LPARAM MAKELPARAM(unsigned lo, unsigned hi) {
  return (LPARAM)(int32_t)((lo & 0xFFFF) | ((hi & 0xFFFF) << 16));
}
// The int16_t step keeps positions left of the origin negative: 0xFFFB reads as -5, where LOWORD
// alone would give 65531. Coordinates therefore range from -32768 to 32767.
constexpr int GET_X_LPARAM(LPARAM l) { return (int)(int16_t)LOWORD((uintptr_t)l); }
constexpr int GET_Y_LPARAM(LPARAM l) { return (int)(int16_t)HIWORD((uintptr_t)l); }

// The message being handled, as the loop's filters see it.
struct MSG {
  // For input, the widget the event was sent to, which need not be the dialog itself.
  HWND hwnd;
  UINT message;
  // From the loop's watcher this is the virtual-key code of a key message, or the MK_ bits of the
  // buttons held during a mouse message.
  WPARAM wParam;
  // From the watcher this is the mouse position relative to hwnd, packed by MAKELPARAM; it stays
  // zero for keys.
  LPARAM lParam;
};

// FwMessageBox also answers with these numbers, so a caller compares its result with IDYES or
// IDCANCEL, not with TRUE.
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
// Shared by labels that need no id of their own. CFwWindow::GetDlgItem returns the first match, so
// it cannot tell such labels apart.
inline constexpr int IDC_STATIC = -1;
// The low four bits of a box type choose the buttons and the next four the icon. MB_YESNOCANCEL |
// MB_ICONINFORMATION is 0x43, which FwMessageBox splits with the masks 0xF and 0xF0.
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;  // wParam: the QPainter of the paint (see fw_window.h)
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
// MouseMsg in fw_loop.cpp computes the button messages from this number, so the nine that follow
// must keep their order: left, right, middle, each with down, up and double click.
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_DROPFILES = 0x0233;
inline constexpr UINT WM_MOUSELEAVE = 0x02A3;
inline constexpr UINT WM_PRINTCLIENT = 0x0318;
// By Windows convention, message numbers from here on are free for private use by a window class.
inline constexpr UINT WM_USER = 0x0400;

// Notification codes of WM_COMMAND (high word of wParam) and WM_NOTIFY (NMHDR::code).
inline constexpr int BN_CLICKED = 0;
inline constexpr int BN_DOUBLECLICKED = 5;
inline constexpr int EN_SETFOCUS = 0x0100;
inline constexpr int EN_KILLFOCUS = 0x0200;
inline constexpr int EN_CHANGE = 0x0300;
inline constexpr int CBN_SELCHANGE = 1;
inline constexpr int CBN_SETFOCUS = 3;
inline constexpr int CBN_KILLFOCUS = 4;
// Codes repeat between control classes: 5 is also BN_DOUBLECLICKED and LBN_KILLFOCUS. A handler
// must know which control sent the code before it reads it.
inline constexpr int CBN_EDITCHANGE = 5;
inline constexpr int LBN_SELCHANGE = 1;
inline constexpr int LBN_DBLCLK = 2;
inline constexpr int LBN_SETFOCUS = 4;
inline constexpr int LBN_KILLFOCUS = 5;
// WM_NOTIFY codes are negative, so they cannot be mistaken for the WM_COMMAND codes above.
// NMHDR::code is a signed int to match.
inline constexpr int NM_CLICK = -2;
inline constexpr int NM_DBLCLK = -3;
inline constexpr int NM_RCLICK = -5;
inline constexpr int LVN_ITEMCHANGED = -101;

// Control messages.
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
inline constexpr UINT EM_SETREADONLY = 0x00CF;
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_GETSTATE = 0x00F2;
inline constexpr UINT BM_SETSTATE = 0x00F3;
inline constexpr UINT BM_SETSTYLE = 0x00F4;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr UINT CB_GETEDITSEL = 0x0140;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_INSERTSTRING = 0x0181;
inline constexpr UINT LB_DELETESTRING = 0x0182;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETTEXT = 0x0189;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_GETITEMDATA = 0x0199;
inline constexpr UINT LB_SETITEMDATA = 0x019A;
inline constexpr UINT LB_SETITEMHEIGHT = 0x01A0;
// The list view numbers count up from 0x1000. Names ending in A are the char versions, in line
// with the char* text of LVITEM and LVCOLUMN.
inline constexpr UINT LVM_GETITEMCOUNT = 0x1004;
inline constexpr UINT LVM_SETITEMA = 0x1006;
inline constexpr UINT LVM_INSERTITEMA = 0x1007;
inline constexpr UINT LVM_DELETEITEM = 0x1008;
inline constexpr UINT LVM_DELETEALLITEMS = 0x1009;
inline constexpr UINT LVM_GETNEXTITEM = 0x100C;
inline constexpr UINT LVM_INSERTCOLUMNA = 0x101B;
inline constexpr UINT LVM_GETCOLUMNWIDTH = 0x101D;
inline constexpr UINT LVM_SETCOLUMNWIDTH = 0x101E;
inline constexpr UINT LVM_SETITEMSTATE = 0x102B;
inline constexpr UINT LVM_GETITEMSTATE = 0x102C;
inline constexpr UINT LVM_GETITEMTEXTA = 0x102D;
inline constexpr UINT LVM_SETITEMTEXTA = 0x102E;
inline constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = 0x1036;
inline constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = 0x1037;

inline constexpr UINT BST_UNCHECKED = 0;
// FwDdxCheck moves these states to and from an int, and turns a value outside 0 to 2 into 0 before
// setting it.
inline constexpr UINT BST_CHECKED = 1;
inline constexpr UINT BST_INDETERMINATE = 2;
// Negative, so it cannot be confused with the first item, whose index is 0.
inline constexpr int CB_ERR = -1;
inline constexpr int LB_ERR = -1;
inline constexpr UINT DLGC_WANTCHARS = 0x0080;
// The answer to WM_GETDLGCODE is a set of bits, so test it with &. FwDdxRadio uses this one to
// pick the radio buttons out of a group.
inline constexpr UINT DLGC_RADIOBUTTON = 0x0040;
inline constexpr UINT DLGC_BUTTON = 0x2000;
// Bits that combine: with both buttons held, wParam is 3.
inline constexpr UINT MK_LBUTTON = 0x0001;
inline constexpr UINT MK_RBUTTON = 0x0002;

// Virtual-key codes the framework produces (letters and digits are their ASCII upper case).
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_MENU = 0x12;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_DELETE = 0x2E;
// The other function keys follow in order, so F5 is VK_F1 + 4 = 0x74.
inline constexpr UINT VK_F1 = 0x70;

// Window styles. WS_GROUP/WS_TABSTOP share their bits with the minimise/maximise boxes, as on
// Windows: the first pair means something on controls, the second on top-level windows.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
// Qt keeps the real state of this bit and of WS_DISABLED. Read them through FwGetWindowLong or
// GetStyle, which ask the widget, not from the stored style.
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
// Two bits, WS_BORDER | WS_DLGFRAME. A test for a caption must compare the masked value with
// WS_CAPTION, since a window with only a border also gives a nonzero result.
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
// On a control it starts a new group: FwDdxRadio walks the siblings and stops at the next one that
// has it.
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
// Extended styles are a separate word from the WS_ styles: 0x00010000 is WS_TABSTOP in one and
// WS_EX_CONTROLPARENT in the other. Setting this one through the window calls also switches the
// widget's drops on.
inline constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;
inline constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;
inline constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD DS_SETFONT = 0x40;
inline constexpr DWORD DS_CONTROL = 0x400;
inline constexpr DWORD DS_CENTER = 0x800;

// Control styles (the low word; their meaning depends on the control's class).
inline constexpr DWORD BS_PUSHBUTTON = 0x0;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
inline constexpr DWORD BS_CHECKBOX = 0x2;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x3;
inline constexpr DWORD BS_RADIOBUTTON = 0x4;
inline constexpr DWORD BS_3STATE = 0x5;
inline constexpr DWORD BS_AUTO3STATE = 0x6;
inline constexpr DWORD BS_GROUPBOX = 0x7;
inline constexpr DWORD BS_USERBUTTON = 0x8;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
inline constexpr DWORD BS_OWNERDRAW = 0xB;
// Button kinds are numbers, not flags, so mask the style and compare with ==. A plain & with
// BS_DEFPUSHBUTTON (0x1) would also match BS_AUTORADIOBUTTON (0x9).
inline constexpr DWORD BS_TYPEMASK = 0x1F;
inline constexpr DWORD BS_PUSHLIKE = 0x1000;
inline constexpr DWORD BS_NOTIFY = 0x4000;
inline constexpr DWORD ES_LEFT = 0x0;
inline constexpr DWORD ES_MULTILINE = 0x4;
inline constexpr DWORD ES_AUTOHSCROLL = 0x80;
inline constexpr DWORD ES_READONLY = 0x800;
inline constexpr DWORD ES_NUMBER = 0x2000;
inline constexpr DWORD SS_LEFT = 0x0;
inline constexpr DWORD SS_CENTER = 0x1;
inline constexpr DWORD SS_RIGHT = 0x2;
inline constexpr DWORD SS_ICON = 0x3;
inline constexpr DWORD SS_BLACKRECT = 0x4;
inline constexpr DWORD SS_ETCHEDHORZ = 0x10;
inline constexpr DWORD SS_ETCHEDFRAME = 0x12;
inline constexpr DWORD SS_BITMAP = 0xE;
// As with buttons, the kind is a number: SS_ETCHEDFRAME (0x12) contains the bit of SS_RIGHT (0x2).
inline constexpr DWORD SS_TYPEMASK = 0x1F;
inline constexpr DWORD SS_NOPREFIX = 0x80;
inline constexpr DWORD SS_NOTIFY = 0x100;
inline constexpr DWORD SS_SUNKEN = 0x1000;
inline constexpr DWORD CBS_SIMPLE = 0x1;
inline constexpr DWORD CBS_DROPDOWN = 0x2;
// Equal to CBS_SIMPLE | CBS_DROPDOWN, so the two low bits must be compared as one number.
inline constexpr DWORD CBS_DROPDOWNLIST = 0x3;
inline constexpr DWORD CBS_SORT = 0x100;
inline constexpr DWORD LBS_NOTIFY = 0x1;
inline constexpr DWORD LBS_SORT = 0x2;
inline constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x100;
inline constexpr DWORD LBS_EXTENDEDSEL = 0x800;
inline constexpr DWORD LVS_REPORT = 0x1;
// Changing this bit through the window calls switches the widget between single and extended
// selection at once.
inline constexpr DWORD LVS_SINGLESEL = 0x4;
inline constexpr DWORD LVS_SHOWSELALWAYS = 0x8;
inline constexpr DWORD LVS_NOSORTHEADER = 0x8000;

// List view records and flags.
inline constexpr UINT LVIF_TEXT = 0x1;
inline constexpr UINT LVIF_IMAGE = 0x2;
inline constexpr UINT LVIF_PARAM = 0x4;
inline constexpr UINT LVIF_STATE = 0x8;
inline constexpr UINT LVIS_FOCUSED = 0x1;
inline constexpr UINT LVIS_SELECTED = 0x2;
inline constexpr UINT LVNI_ALL = 0x0;
inline constexpr UINT LVNI_FOCUSED = 0x1;
inline constexpr UINT LVNI_SELECTED = 0x2;
inline constexpr int LVCFMT_LEFT = 0;
inline constexpr int LVCFMT_RIGHT = 1;
inline constexpr int LVCFMT_CENTER = 2;
inline constexpr UINT LVCF_FMT = 0x1;
inline constexpr UINT LVCF_WIDTH = 0x2;
inline constexpr UINT LVCF_TEXT = 0x4;
inline constexpr UINT LVCF_SUBITEM = 0x8;
inline constexpr DWORD LVS_EX_GRIDLINES = 0x1;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x20;

// One record for both setting and reading items. The LVIF_ bits in mask say which members count;
// the others may be left unset.
struct LVITEM {
  UINT mask;
  int iItem;
  int iSubItem;
  // Only the bits named in stateMask are meant. State LVIS_SELECTED with a stateMask of
  // LVIS_SELECTED | LVIS_FOCUSED selects the item and takes the focus from it.
  UINT state;
  UINT stateMask;
  char* pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};

// The column's counterpart of LVITEM, with LVCF_ bits in mask.
struct LVCOLUMN {
  UINT mask;
  int fmt;
  int cx;
  char* pszText;
  int cchTextMax;
  int iSubItem;
};

// Stands first in a notification record, so a WM_NOTIFY handler can read lParam as an NMHDR, look
// at code, and only then cast to the larger type.
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  int code;
};

struct NMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  // Compare with uOldState to see a change: an item has just been selected when LVIS_SELECTED is
  // set here and clear there.
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
};

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
// ShowWindow treats this and SW_SHOWNORMAL alike: both reach the plain show().
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;
// SetWindowPos flags.
inline constexpr UINT SWP_NOSIZE = 0x1;
// These flags switch parts of the call off. With 0, SetWindowPos moves, resizes and repaints; with
// SWP_NOSIZE | SWP_NOMOVE (0x3) it only repaints.
inline constexpr UINT SWP_NOMOVE = 0x2;
inline constexpr UINT SWP_NOZORDER = 0x4;
inline constexpr UINT SWP_NOREDRAW = 0x8;
inline constexpr UINT SWP_NOACTIVATE = 0x10;
inline constexpr UINT SWP_FRAMECHANGED = 0x20;
// GetWindowLong indexes and system metrics.
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWL_ID = -12;
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYVTHUMB = 9;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;

// Owner drawing: an owner-drawn button (BS_OWNERDRAW) or list box (LBS_OWNERDRAWFIXED) asks
// its dialog to draw it with WM_DRAWITEM; hDC is the QPainter of the paint.
inline constexpr UINT ODT_LISTBOX = 2;
inline constexpr UINT ODT_BUTTON = 4;
// The ODA_ bits say why drawing is asked for; the ODS_ bits say what state to draw the item in.
inline constexpr UINT ODA_DRAWENTIRE = 1;
inline constexpr UINT ODA_SELECT = 2;
inline constexpr UINT ODA_FOCUS = 4;
inline constexpr UINT ODS_SELECTED = 0x1;
inline constexpr UINT ODS_DISABLED = 0x4;
inline constexpr UINT ODS_FOCUS = 0x10;
inline constexpr DWORD LBS_OWNERDRAWFIXED = 0x10;
inline constexpr DWORD LBS_HASSTRINGS = 0x40;
inline constexpr UINT WM_MEASUREITEM = 0x002C;
// Messages reflected back to a control by its parent: the message number plus 0x2000.
inline constexpr UINT OCM__BASE = 0x2000;
// 0x2000 + 0x0111 = 0x2111, so a control can tell its own reflected notification from a WM_COMMAND
// sent by its children.
inline constexpr UINT OCM_COMMAND = OCM__BASE + WM_COMMAND;
inline constexpr UINT OCM_DRAWITEM = OCM__BASE + WM_DRAWITEM;
inline constexpr UINT OCM_NOTIFY = OCM__BASE + WM_NOTIFY;

// hDC belongs to the paint in progress, so a handler must not keep it after it returns.
struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  QPainter* hDC;
  RECT rcItem;
  UINT_PTR itemData;
};

// The handler answers by filling in itemWidth and itemHeight.
struct MEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  UINT_PTR itemData;
};
