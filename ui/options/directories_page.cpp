/*
 * Shows two stored folder lists in two list boxes, lets the user add and remove entries, and
 * writes them back. WM_INITDIALOG splits the settings strings into list entries; from then on the
 * list boxes hold the working data, and the two string members stay empty until Apply reads the
 * boxes back. Both lists share the same add, remove, fill and read methods, which are told by
 * control id which box to work on. Changes reach the settings only through Apply.
 */
#include "ui/options/directories_page.h"

#include <QPainter>
#include <vector>

#include "app/settings.h"
#include "fw/string_ids.h"
#include "platform/win/locale.h"
#include "ui/fw/fw_commdlg.h"
#include "ui/options/control_ids.h"
#include "ui/options/options_values.h"
#include "ui/options/page_reflect.h"

namespace {

const FwDlgItem kItems[] = {
    {IDC_STATIC, FW_STATIC, "Additional support paths for SHX font and XRef.", SS_LEFT | WS_GROUP, 0, 0, 189, 8},
    {IDC_STATIC, FW_STATIC, "&SHX font directories", SS_LEFT | WS_GROUP, 0, 18, 81, 8},
    {IDC_DIRS_SHX_LIST, FW_LISTBOX, "", LBS_NOTIFY | LBS_SORT | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP, 1, 29,
     170, 48},
    {IDC_DIRS_SHX_ADD, FW_BUTTON, "&Add...", BS_PUSHBUTTON | WS_TABSTOP, 175, 29, 50, 14},
    {IDC_DIRS_SHX_REMOVE, FW_BUTTON, "&Remove", BS_PUSHBUTTON | WS_TABSTOP, 175, 45, 50, 14},
    {IDC_STATIC, FW_STATIC, "&XRef directories", SS_LEFT | WS_GROUP, 0, 87, 65, 8},
    {IDC_DIRS_XREF_LIST, FW_LISTBOX, "", LBS_NOTIFY | LBS_SORT | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP, 1, 97,
     170, 48},
    {IDC_DIRS_XREF_ADD, FW_BUTTON, "A&dd...", BS_PUSHBUTTON | WS_TABSTOP, 175, 97, 50, 14},
    {IDC_DIRS_XREF_REMOVE, FW_BUTTON, "Re&move", BS_PUSHBUTTON | WS_TABSTOP, 175, 113, 50, 14},
    {IDC_STATIC, FW_STATIC,
     "Note: if the text quality is not satisfactory, please add the SHX font directories to the above list",
     SS_LEFT | WS_GROUP, 0, 162, 225, 19},
};

// The whole text of list entry i.
CFwString ListText(HWND list, int i) {
  // The length excludes the terminator, so the buffer gets one char more. An error result is
  // negative and is treated like an empty entry.
  int n = (int)FwSendMessage(list, LB_GETTEXTLEN, (WPARAM)i, 0);
  if (n <= 0) return CFwString();
  std::vector<char> buf((size_t)n + 1, 0);
  FwSendMessage(list, LB_GETTEXT, (WPARAM)i, (LPARAM)buf.data());
  return CFwString(buf.data());
}

// Adds a text at its place in alphabetical order (the list is a sorted list).
void AddSorted(HWND list, const CFwString& text) {
  int n = (int)FwSendMessage(list, LB_GETCOUNT, 0, 0);
  int at = n;
  for (int i = 0; i < n; i++) {
    // Only an entry that sorts strictly after the text stops the scan, so a text equal to an entry
    // lands behind it. With A and C in the list, B passes A and stops at C, giving index 1; D
    // stops nowhere and at stays 2, the end.
    if (LocaleCompareNoCase(text, ListText(list, i)) < 0) {
      at = i;
      break;
    }
  }
  FwSendMessage(list, LB_INSERTSTRING, (WPARAM)at, (LPARAM)text.c_str());
}

}  // namespace

const FwDlgTemplate kDirectoriesPageTemplate = {nullptr, WS_CHILD | DS_CONTROL | DS_SETFONT, 225, 219, 8, kItems,
                                                (int)(sizeof kItems / sizeof kItems[0]), WS_EX_CONTROLPARENT};

BOOL CDirectoriesPage::ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                            DWORD) {
  switch (msg) {
    case WM_PAINT:
      OnPaint(FwPaintPainter(wParam));
      result = 0;
      return TRUE;
    case WM_INITDIALOG:
      OnInitDialog();
      result = TRUE;
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_DIRS_SHX_ADD:
          AddFolder(IDC_DIRS_SHX_LIST);
          result = 0;
          return TRUE;
        case IDC_DIRS_SHX_REMOVE:
          RemoveFolder(IDC_DIRS_SHX_LIST);
          result = 0;
          return TRUE;
        case IDC_DIRS_XREF_ADD:
          AddFolder(IDC_DIRS_XREF_LIST);
          result = 0;
          return TRUE;
        case IDC_DIRS_XREF_REMOVE:
          RemoveFolder(IDC_DIRS_XREF_LIST);
          result = 0;
          return TRUE;
        default: break;
      }
      break;
    default:
      break;
  }
  return ReflectNotifications(hWnd, msg, wParam, lParam, result);
}

void CDirectoriesPage::FillList(int listId, CFwString& stored) {
  HWND list = GetDlgItem(listId);
  SplitFolderList(stored, [&](const CFwString& entry) { AddSorted(list, entry); });
  // The entries now live in the list box alone; ReadList builds the string again when the page is
  // applied.
  stored = "";
  FwSendMessage(list, LB_SETCURSEL, 0, 0);
}

void CDirectoriesPage::OnInitDialog() {
  ConvertSettings* s = GetSettings();
  if (s) {
    s->GetShx(m_shx);
    s->GetXref(m_xref);
  }
  FillList(IDC_DIRS_SHX_LIST, m_shx);
  FillList(IDC_DIRS_XREF_LIST, m_xref);
}

void CDirectoriesPage::AddFolder(int listId) {
  CFwString title;
  title.LoadString(kStrSelectFolder);
  CFwFolderDialog dlg(m_hWnd, title, BIF_RETURNONLYFSDIRS);
  if (dlg.DoModal(m_hWnd) != IDOK || !dlg.GetFolderPath()[0]) return;
  HWND list = GetDlgItem(listId);
  // Index -1 appends, so a folder added here stands last whatever its name. It takes its sorted
  // place when a page is next filled from the settings through AddSorted.
  int at = (int)FwSendMessage(list, LB_INSERTSTRING, (WPARAM)-1, (LPARAM)dlg.GetFolderPath());
  if (at >= 0) FwSendMessage(list, LB_SETCURSEL, (WPARAM)at, 0);
}

void CDirectoriesPage::RemoveFolder(int listId) {
  HWND list = GetDlgItem(listId);
  int sel = (int)FwSendMessage(list, LB_GETCURSEL, 0, 0);
  if (sel == LB_ERR) return;
  FwSendMessage(list, LB_DELETESTRING, (WPARAM)sel, 0);
  // Deleting takes the selection with it, so the first entry is selected and Remove can be pressed
  // again.
  FwSendMessage(list, LB_SETCURSEL, 0, 0);
}

CFwString CDirectoriesPage::ReadList(int listId) {
  HWND list = GetDlgItem(listId);
  int n = (int)FwSendMessage(list, LB_GETCOUNT, 0, 0);
  std::vector<CFwString> entries;
  for (int i = 0; i < n; i++) entries.push_back(ListText(list, i));
  return JoinFolderList(entries.data(), (int)entries.size());
}

void CDirectoriesPage::Apply() {
  // The members are refreshed even when there are no settings to store them in.
  m_shx = ReadList(IDC_DIRS_SHX_LIST);
  m_xref = ReadList(IDC_DIRS_XREF_LIST);
  ConvertSettings* s = GetSettings();
  if (!s) return;
  s->SetShx(m_shx);
  s->SetXref(m_xref);
}

void CDirectoriesPage::OnPaint(QPainter* p) {
  if (!p) return;
  const int chinese = LocaleIsChinese();
  for (int id : {IDC_DIRS_SHX_LIST, IDC_DIRS_XREF_LIST}) {
    RECT r;
    CFwWindow list(GetDlgItem(id));
    if (!list.m_hWnd || !list.GetWindowRect(&r)) continue;
    ScreenToClient(&r);
    // The frame: grown by one pixel, or from two pixels up and left to the list's edges.
    QRect frame = chinese ? QRect(QPoint(r.left - 2, r.top - 2), QPoint(r.right - 1, r.bottom - 1))
                          : QRect(QPoint(r.left - 1, r.top - 1), QPoint(r.right, r.bottom));
    p->setPen(QColor(0x80, 0x80, 0x80));
    p->setBrush(Qt::NoBrush);
    // With a one-pixel pen drawRect covers one pixel more than the given size, hence the -1. For a
    // list at 10,20 to 110,60 outside the Chinese locale, frame spans pixels 9 to 110 across and
    // 19 to 60 down; the outline lies on those edge pixels and the white fill takes 10 to 109 and
    // 20 to 59.
    p->drawRect(frame.adjusted(0, 0, -1, -1));
    p->fillRect(frame.adjusted(1, 1, -1, -1), Qt::white);
  }
}
