// CFileListView: the conversion list of the main dialog. Column 0 holds each drawing's full
// path, column 1 its status; files dropped on the list are handed to the dialog.
#pragma once
#include "fw/fw_string.h"
#include "ui/fw/fw.h"

enum FileListAddResult {
  FILELIST_ADDED = 0,
  FILELIST_TOO_SHORT = 1,
  FILELIST_NOT_A_DRAWING = 2,
  FILELIST_ALREADY_LISTED = 3,
};

// The kind test of a path: 1 when it is long enough and ends in DWG or DXF (any case, no dot
// needed); otherwise the refusal of AddFile.
int FileListKindCheck(const char* path);

class CFileListView : public CFwWindowImpl {
 public:
  // Inserts the two columns and lets the list accept dropped files.
  void SetupColumns();
  // Inserts the path at the index: FILELIST_ADDED, or why it was refused. Paths already
  // listed are found without regard to case.
  int AddFile(int index, CFwString path);

  // Dropped files go on to the dialog; everything else is the list's own.
  BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId) override;

  CFwListView List() const { return CFwListView(m_hWnd); }
};
