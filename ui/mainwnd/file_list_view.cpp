#include "ui/mainwnd/file_list_view.h"

#include <cstring>

#include <QWidget>

#include "platform/win/locale.h"

int FileListKindCheck(const char* path) {
  CFwString p(path ? path : "");
  if (p.GetLength() <= 3) return FILELIST_TOO_SHORT;
  CFwString tail = p.Right(3);
  // Only the last three characters count: no dot is needed before them.
  if (tail.CompareNoCase("DWG") != 0 && tail.CompareNoCase("DXF") != 0) return FILELIST_NOT_A_DRAWING;
  return FILELIST_ADDED;
}

void CFileListView::SetupColumns() {
  CFwListView list(m_hWnd);
  // The client width inside the frame: the scroll area's viewport is not laid out before the
  // window is first shown.
  int width = m_hWnd ? m_hWnd->contentsRect().width() - FwGetSystemMetrics(SM_CXVSCROLL) - 70 : 0;
  if (width < 0) width = 0;
  list.InsertColumn(0, "File List", LVCFMT_CENTER, width, -1);
  list.InsertColumn(1, "Status", LVCFMT_CENTER, 70, -1);
  DragAcceptFiles(TRUE);
}

int CFileListView::AddFile(int index, CFwString path) {
  int kind = FileListKindCheck(path);
  if (kind != FILELIST_ADDED) return kind;
  CFwListView list(m_hWnd);
  int count = list.GetItemCount();
  for (int i = 0; i < count; i++) {
    // The whole text is compared: a long path cut short could match a different drawing.
    CFwString text;
    if (!list.GetItemText(i, 0, text)) continue;
    // Names differing only in letter case are two files on Linux.
    if (strcmp(text, path) == 0) return FILELIST_ALREADY_LISTED;
  }
  list.InsertItem(LVIF_TEXT, index, path, 0, 0, 0, 0);
  return FILELIST_ADDED;
}

BOOL CFileListView::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD) {
  if (msg != WM_DROPFILES) return FALSE;
  CFwWindow(GetParent()).SendMessage(WM_DROPFILES, wParam, lParam);
  result = 0;
  return TRUE;
}
