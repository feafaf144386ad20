// The "SHX and XRef Directories" page of the options dialog: the extra font folders and the
// extra external-reference folders, each a list with Add and Remove.
#pragma once
#include "fw/fw_string.h"
#include "ui/fw/fw_window.h"

extern const FwDlgTemplate kDirectoriesPageTemplate;  // dialog 221

class CDirectoriesPage : public CFwDialog {
 public:
  CDirectoriesPage() : CFwDialog(kDirectoriesPageTemplate) {}
  BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId = 0) override;
  // Copies the page into the settings.
  void Apply();

  CFwString m_shx;
  CFwString m_xref;

 private:
  void OnInitDialog();
  void OnPaint(QPainter* p);
  void AddFolder(int listId);
  void RemoveFolder(int listId);
  void FillList(int listId, CFwString& stored);
  CFwString ReadList(int listId);
};
