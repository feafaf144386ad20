/*
 * Runs the options dialog: fills the catalogue, creates the four pages in the place of the frame
 * control and shows the one the catalogue selects. PageAt ties a catalogue index to a page member,
 * and m_currentPage remembers the index shown. OK applies the pages and then destroys them, while
 * Cancel destroys them without applying. Since a page may have no window, m_hWnd is tested before
 * a page is shown, applied or destroyed.
 */
#include "ui/options/options_dlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include "fw/string_ids.h"
#include "platform/win/locale.h"
#include "ui/options/control_ids.h"

namespace {

const FwDlgItem kItems[] = {
    {IDC_STATIC, FW_STATIC, "Options catalog:", SS_LEFT | WS_GROUP, 6, 6, 65, 8},
    {IDC_OPTIONS_CATALOG, FW_LISTBOX, "", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP, 6, 19, 95, 219},
    {IDC_OPTIONS_PAGE_FRAME, FW_STATIC, "", SS_LEFT | WS_GROUP, 109, 19, 225, 219},
    {IDC_STATIC, FW_STATIC, "", SS_ETCHEDHORZ, 5, 247, 331, 1, WS_EX_STATICEDGE},
    {IDOK, FW_BUTTON, "OK", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 230, 254, 50, 14},
    {IDCANCEL, FW_BUTTON, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 286, 254, 50, 14},
};

// The order must match PageAt, since a string's position here becomes the list index that picks
// the page: 0 sizes, 1 directories, 2 layout, 3 line width.
const FwStringId kCatalogStrings[4] = {kStrPageSizesTitle, kStrPageDirectoriesTitle, kStrPageLayoutTitle,
                                       kStrPageLineWidthTitle};

}  // namespace

const FwDlgTemplate kOptionsDlgTemplate = {"Options", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                           342, 274, 8, kItems, (int)(sizeof kItems / sizeof kItems[0])};

// An index outside 1..3, including the LB_ERR (-1) of a catalogue without a selection, gives the
// sizes page.
CFwDialog& COptionsDlg::PageAt(int index) {
  switch (index) {
    case 1: return m_directoriesPage;
    case 2: return m_layoutPage;
    case 3: return m_lineWidthPage;
    default: return m_sizesPage;
  }
}

BOOL COptionsDlg::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT& result, DWORD) {
  switch (msg) {
    case WM_PAINT:
      OnPaint(FwPaintPainter(wParam));
      result = 0;
      return TRUE;
    case WM_INITDIALOG:
      OnInitDialog();
      result = FALSE;  // the focus is not set for us
      return TRUE;
    case WM_COMMAND:
      // Just the control id is compared, so every notification code of the catalogue reaches
      // OnCatalogSelChange, which ignores those that leave the selection as it was.
      if (LOWORD(wParam) == IDC_OPTIONS_CATALOG) {
        OnCatalogSelChange();
      } else if (LOWORD(wParam) == IDOK) {
        OnOK();
      } else if (LOWORD(wParam) == IDCANCEL) {
        DestroyPages();
        EndDialog(IDCANCEL);
      } else {
        return FALSE;
      }
      result = 0;
      return TRUE;
    default:
      return FALSE;
  }
}

void COptionsDlg::OnInitDialog() {
  CenterWindow();
  HWND catalog = GetDlgItem(IDC_OPTIONS_CATALOG);
  for (unsigned id : kCatalogStrings) {
    CFwString text;
    text.LoadString(id);
    FwSendMessage(catalog, LB_ADDSTRING, 0, (LPARAM)text.c_str());
  }
  FwSendMessage(catalog, LB_SETITEMHEIGHT, 0, 16);
  FwSendMessage(catalog, LB_SETCURSEL, 0, 0);

  RECT frame = {};
  // GetWindowRect gives screen coordinates, while MoveWindow places a child in its parent's client
  // coordinates, hence the conversion.
  CFwWindow(GetDlgItem(IDC_OPTIONS_PAGE_FRAME)).GetWindowRect(&frame);
  ScreenToClient(&frame);
  for (int i = 0; i < 4; i++) {
    CFwDialog& page = PageAt(i);
    if (!page.Create(m_hWnd)) continue;
    page.ShowWindow(SW_HIDE);  // only the chosen page shows when the dialog does
    page.MoveWindow(frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, FALSE);
  }
  if (m_sizesPage.m_hWnd) m_sizesPage.ShowWindow(SW_SHOW);
}

void COptionsDlg::OnCatalogSelChange() {
  // The flag starts at 1, so the first catalogue notification is swallowed whatever the selection
  // is, and only later ones can switch pages.
  if (m_skipCatalogNotification) {
    m_skipCatalogNotification = 0;
    return;
  }
  int sel = (int)SendDlgItemMessage(IDC_OPTIONS_CATALOG, LB_GETCURSEL, 0, 0);
  if (sel == m_currentPage) return;
  m_currentPage = sel;
  for (int i = 0; i < 4; i++)
    if (PageAt(i).m_hWnd) PageAt(i).ShowWindow(SW_HIDE);
  if (PageAt(sel).m_hWnd) PageAt(sel).ShowWindow(SW_SHOW);
  // A Tab press moves the keyboard focus on from the catalogue.
  if (QWidget* focus = QApplication::focusWidget()) {
    // postEvent takes ownership of the events, so they must be heap objects.
    QApplication::postEvent(focus, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
    QApplication::postEvent(focus, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier));
  }
}

void COptionsDlg::OnOK() {
  // Apply reads the page's controls, so it has to run before DestroyPages.
  if (m_sizesPage.m_hWnd) m_sizesPage.Apply();
  if (m_directoriesPage.m_hWnd) m_directoriesPage.Apply();
  if (m_layoutPage.m_hWnd) m_layoutPage.Apply();
  if (m_lineWidthPage.m_hWnd) m_lineWidthPage.Apply();
  DestroyPages();
  EndDialog(IDOK);
}

void COptionsDlg::DestroyPages() {
  for (int i = 0; i < 4; i++)
    if (PageAt(i).m_hWnd) PageAt(i).DestroyWindow();
}

void COptionsDlg::OnPaint(QPainter* p) {
  if (!p) return;
  const QColor grey(0x80, 0x80, 0x80);
  p->setPen(grey);
  p->setBrush(Qt::NoBrush);
  RECT client = {};
  GetClientRect(&client);
  const int chinese = LocaleIsChinese();
  if (!chinese) p->drawRect(client.left, client.top, client.right - client.left - 1, client.bottom - client.top - 1);
  RECT r = {};
  CFwWindow catalog(GetDlgItem(IDC_OPTIONS_CATALOG));
  if (!catalog.m_hWnd || !catalog.GetWindowRect(&r)) return;
  ScreenToClient(&r);
  // A QRect built from two points includes both, and drawRect paints one pixel beyond the width,
  // hence the adjustment below. A list with left 10 and right 110 gets its vertical lines at x 9
  // and 110, or at 8 and 109 in the Chinese layout.
  QRect frame = chinese ? QRect(QPoint(r.left - 2, r.top - 2), QPoint(r.right - 1, r.bottom - 1))
                        : QRect(QPoint(r.left - 1, r.top - 1), QPoint(r.right, r.bottom));
  p->drawRect(frame.adjusted(0, 0, -1, -1));
}
