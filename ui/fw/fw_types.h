// Scalar types, message numbers, styles and records of the window framework. The numbers are
// the Windows ones, so dialog code reads as it would there; a window handle is the Qt widget.
#pragma once
#include <cstdint>

#include "platform/win/console.h"  // MB_* box types, IDOK, IDNO
#include "platform/win/wintypes.h"

class QWidget;
class QIcon;
class QPainter;

typedef QWidget* HWND;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef const QIcon* HICON;
struct FwDrop;
typedef FwDrop* HDROP;

constexpr WORD LOWORD(uintptr_t v) { return (WORD)(v & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t v) { return (WORD)((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(unsigned lo, unsigned hi) { return (WPARAM)((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)); }
constexpr LPARAM MAKELPARAM(unsigned lo, unsigned hi) { return (LPARAM)(int32_t)((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)); }
constexpr int GET_X_LPARAM(LPARAM l) { return (int)(int16_t)LOWORD((uintptr_t)l); }
constexpr int GET_Y_LPARAM(LPARAM l) { return (int)(int16_t)HIWORD((uintptr_t)l); }

// The message being handled, as the loop's filters see it.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

enum : int { IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDC_STATIC = -1 };
enum : unsigned { MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_ICONINFORMATION = 0x40 };

// Messages.
enum : UINT {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_MOVE = 0x0003,
  WM_SIZE = 0x0005,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_ENABLE = 0x000A,
  WM_SETTEXT = 0x000C,
  WM_GETTEXT = 0x000D,
  WM_GETTEXTLENGTH = 0x000E,
  WM_PAINT = 0x000F,  // wParam: the QPainter of the paint (see fw_window.h)
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_ERASEBKGND = 0x0014,
  WM_SHOWWINDOW = 0x0018,
  WM_SETCURSOR = 0x0020,
  WM_DRAWITEM = 0x002B,
  WM_SETFONT = 0x0030,
  WM_GETFONT = 0x0031,
  WM_NOTIFY = 0x004E,
  WM_SETICON = 0x0080,
  WM_NCDESTROY = 0x0082,
  WM_GETDLGCODE = 0x0087,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_INITDIALOG = 0x0110,
  WM_COMMAND = 0x0111,
  WM_TIMER = 0x0113,
  WM_CTLCOLORSTATIC = 0x0138,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_RBUTTONDBLCLK = 0x0206,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MBUTTONDBLCLK = 0x0209,
  WM_DROPFILES = 0x0233,
  WM_MOUSELEAVE = 0x02A3,
  WM_PRINTCLIENT = 0x0318,
  WM_USER = 0x0400,
};

// Notification codes of WM_COMMAND (high word of wParam) and WM_NOTIFY (NMHDR::code).
enum : int {
  BN_CLICKED = 0,
  BN_DOUBLECLICKED = 5,
  EN_SETFOCUS = 0x0100,
  EN_KILLFOCUS = 0x0200,
  EN_CHANGE = 0x0300,
  CBN_SELCHANGE = 1,
  CBN_SETFOCUS = 3,
  CBN_KILLFOCUS = 4,
  CBN_EDITCHANGE = 5,
  LBN_SELCHANGE = 1,
  LBN_DBLCLK = 2,
  LBN_SETFOCUS = 4,
  LBN_KILLFOCUS = 5,
  NM_CLICK = -2,
  NM_DBLCLK = -3,
  NM_RCLICK = -5,
  LVN_ITEMCHANGED = -101,
};

// Control messages.
enum : UINT {
  EM_LIMITTEXT = 0x00C5,
  EM_SETREADONLY = 0x00CF,
  BM_GETCHECK = 0x00F0,
  BM_SETCHECK = 0x00F1,
  BM_GETSTATE = 0x00F2,
  BM_SETSTATE = 0x00F3,
  BM_SETSTYLE = 0x00F4,
  BM_CLICK = 0x00F5,
  CB_GETEDITSEL = 0x0140,
  CB_ADDSTRING = 0x0143,
  CB_DELETESTRING = 0x0144,
  CB_GETCOUNT = 0x0146,
  CB_GETCURSEL = 0x0147,
  CB_GETLBTEXT = 0x0148,
  CB_GETLBTEXTLEN = 0x0149,
  CB_INSERTSTRING = 0x014A,
  CB_RESETCONTENT = 0x014B,
  CB_SETCURSEL = 0x014E,
  CB_GETITEMDATA = 0x0150,
  CB_SETITEMDATA = 0x0151,
  LB_ADDSTRING = 0x0180,
  LB_INSERTSTRING = 0x0181,
  LB_DELETESTRING = 0x0182,
  LB_RESETCONTENT = 0x0184,
  LB_SETCURSEL = 0x0186,
  LB_GETCURSEL = 0x0188,
  LB_GETTEXT = 0x0189,
  LB_GETTEXTLEN = 0x018A,
  LB_GETCOUNT = 0x018B,
  LB_GETITEMDATA = 0x0199,
  LB_SETITEMDATA = 0x019A,
  LB_SETITEMHEIGHT = 0x01A0,
  LVM_GETITEMCOUNT = 0x1004,
  LVM_SETITEMA = 0x1006,
  LVM_INSERTITEMA = 0x1007,
  LVM_DELETEITEM = 0x1008,
  LVM_DELETEALLITEMS = 0x1009,
  LVM_GETNEXTITEM = 0x100C,
  LVM_INSERTCOLUMNA = 0x101B,
  LVM_GETCOLUMNWIDTH = 0x101D,
  LVM_SETCOLUMNWIDTH = 0x101E,
  LVM_SETITEMSTATE = 0x102B,
  LVM_GETITEMSTATE = 0x102C,
  LVM_GETITEMTEXTA = 0x102D,
  LVM_SETITEMTEXTA = 0x102E,
  LVM_SETEXTENDEDLISTVIEWSTYLE = 0x1036,
  LVM_GETEXTENDEDLISTVIEWSTYLE = 0x1037,
};

enum : UINT { BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2 };
enum : int { CB_ERR = -1, LB_ERR = -1 };
enum : UINT { DLGC_WANTCHARS = 0x0080, DLGC_RADIOBUTTON = 0x0040, DLGC_BUTTON = 0x2000 };
enum : UINT { MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002 };

// Virtual-key codes the framework produces (letters and digits are their ASCII upper case).
enum : UINT {
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_DELETE = 0x2E,
  VK_F1 = 0x70,
};

// Window styles. WS_GROUP/WS_TABSTOP share their bits with the minimise/maximise boxes, as on
// Windows: the first pair means something on controls, the second on top-level windows.
enum : DWORD {
  WS_OVERLAPPED = 0x00000000,
  WS_POPUP = 0x80000000,
  WS_CHILD = 0x40000000,
  WS_MINIMIZE = 0x20000000,
  WS_VISIBLE = 0x10000000,
  WS_DISABLED = 0x08000000,
  WS_CLIPSIBLINGS = 0x04000000,
  WS_CLIPCHILDREN = 0x02000000,
  WS_CAPTION = 0x00C00000,
  WS_BORDER = 0x00800000,
  WS_DLGFRAME = 0x00400000,
  WS_VSCROLL = 0x00200000,
  WS_HSCROLL = 0x00100000,
  WS_SYSMENU = 0x00080000,
  WS_THICKFRAME = 0x00040000,
  WS_GROUP = 0x00020000,
  WS_TABSTOP = 0x00010000,
  WS_MINIMIZEBOX = 0x00020000,
  WS_MAXIMIZEBOX = 0x00010000,
};
enum : DWORD {
  WS_EX_DLGMODALFRAME = 0x00000001,
  WS_EX_ACCEPTFILES = 0x00000010,
  WS_EX_TRANSPARENT = 0x00000020,
  WS_EX_CLIENTEDGE = 0x00000200,
  WS_EX_CONTROLPARENT = 0x00010000,
  WS_EX_STATICEDGE = 0x00020000,
};
enum : DWORD { DS_MODALFRAME = 0x80, DS_SETFONT = 0x40, DS_CONTROL = 0x400, DS_CENTER = 0x800 };

// Control styles (the low word; their meaning depends on the control's class).
enum : DWORD {
  BS_PUSHBUTTON = 0x0,
  BS_DEFPUSHBUTTON = 0x1,
  BS_CHECKBOX = 0x2,
  BS_AUTOCHECKBOX = 0x3,
  BS_RADIOBUTTON = 0x4,
  BS_3STATE = 0x5,
  BS_AUTO3STATE = 0x6,
  BS_GROUPBOX = 0x7,
  BS_USERBUTTON = 0x8,
  BS_AUTORADIOBUTTON = 0x9,
  BS_OWNERDRAW = 0xB,
  BS_TYPEMASK = 0x1F,
  BS_PUSHLIKE = 0x1000,
  BS_NOTIFY = 0x4000,
  ES_LEFT = 0x0,
  ES_MULTILINE = 0x4,
  ES_AUTOHSCROLL = 0x80,
  ES_READONLY = 0x800,
  ES_NUMBER = 0x2000,
  SS_LEFT = 0x0,
  SS_CENTER = 0x1,
  SS_RIGHT = 0x2,
  SS_ICON = 0x3,
  SS_BLACKRECT = 0x4,
  SS_ETCHEDHORZ = 0x10,
  SS_ETCHEDFRAME = 0x12,
  SS_BITMAP = 0xE,
  SS_TYPEMASK = 0x1F,
  SS_NOTIFY = 0x100,
  SS_SUNKEN = 0x1000,
  CBS_SIMPLE = 0x1,
  CBS_DROPDOWN = 0x2,
  CBS_DROPDOWNLIST = 0x3,
  CBS_SORT = 0x100,
  LBS_NOTIFY = 0x1,
  LBS_SORT = 0x2,
  LBS_NOINTEGRALHEIGHT = 0x100,
  LBS_EXTENDEDSEL = 0x800,
  LVS_REPORT = 0x1,
  LVS_SINGLESEL = 0x4,
  LVS_SHOWSELALWAYS = 0x8,
  LVS_NOSORTHEADER = 0x8000,
};

// List view records and flags.
enum : UINT { LVIF_TEXT = 0x1, LVIF_IMAGE = 0x2, LVIF_PARAM = 0x4, LVIF_STATE = 0x8 };
enum : UINT { LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2 };
enum : UINT { LVNI_ALL = 0x0, LVNI_FOCUSED = 0x1, LVNI_SELECTED = 0x2 };
enum : int { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };
enum : UINT { LVCF_FMT = 0x1, LVCF_WIDTH = 0x2, LVCF_TEXT = 0x4, LVCF_SUBITEM = 0x8 };
enum : DWORD { LVS_EX_GRIDLINES = 0x1, LVS_EX_FULLROWSELECT = 0x20 };

struct LVITEM {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  char* pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};

struct LVCOLUMN {
  UINT mask;
  int fmt;
  int cx;
  char* pszText;
  int cchTextMax;
  int iSubItem;
};

struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  int code;
};

struct NMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
};

// ShowWindow commands.
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOW = 5, SW_MINIMIZE = 6, SW_RESTORE = 9 };
// SetWindowPos flags.
enum : UINT {
  SWP_NOSIZE = 0x1,
  SWP_NOMOVE = 0x2,
  SWP_NOZORDER = 0x4,
  SWP_NOREDRAW = 0x8,
  SWP_NOACTIVATE = 0x10,
  SWP_FRAMECHANGED = 0x20,
};
// GetWindowLong indexes and system metrics.
enum : int { GWL_STYLE = -16, GWL_EXSTYLE = -20, GWL_ID = -12 };
enum : int { SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYVTHUMB = 9, SM_CXICON = 11, SM_CYICON = 12, SM_CXSMICON = 49, SM_CYSMICON = 50 };

// Owner drawing: an owner-drawn button (BS_OWNERDRAW) or list box (LBS_OWNERDRAWFIXED) asks
// its dialog to draw it with WM_DRAWITEM; hDC is the QPainter of the paint.
enum : UINT { ODT_LISTBOX = 2, ODT_BUTTON = 4 };
enum : UINT { ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4 };
enum : UINT { ODS_SELECTED = 0x1, ODS_DISABLED = 0x4, ODS_FOCUS = 0x10 };
enum : DWORD { LBS_OWNERDRAWFIXED = 0x10, LBS_HASSTRINGS = 0x40 };
enum : UINT { WM_MEASUREITEM = 0x002C };
// Messages reflected back to a control by its parent: the message number plus 0x2000.
enum : UINT { OCM__BASE = 0x2000, OCM_COMMAND = OCM__BASE + WM_COMMAND, OCM_DRAWITEM = OCM__BASE + WM_DRAWITEM,
              OCM_NOTIFY = OCM__BASE + WM_NOTIFY };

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

struct MEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  UINT_PTR itemData;
};
