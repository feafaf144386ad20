// The options dialog: a catalogue of four pages on the left, the page chosen on the right, and
// OK (the pages copy themselves into the settings) or Cancel (nothing changes). The caller
// loads the settings before and saves the options after an OK.
#pragma once
#include "ui/fw/fw_window.h"
#include "ui/options/directories_page.h"
#include "ui/options/layout_page.h"
#include "ui/options/line_width_page.h"
#include "ui/options/sizes_page.h"

extern const FwDlgTemplate kOptionsDlgTemplate;  // dialog 218

class COptionsDlg : public CFwDialog {
 public:
  COptionsDlg() : CFwDialog(kOptionsDlgTemplate) {}
  BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId = 0) override;

  // The page shown for a catalogue index (1 folders, 2 layout, 3 line width, else sizes).
  CFwDialog& PageAt(int index);

  CSizesColorsPage m_sizesPage;
  CDirectoriesPage m_directoriesPage;
  CLayoutPage m_layoutPage;
  CLineWidthPage m_lineWidthPage;
  int m_skipCatalogNotification = 1;
  int m_currentPage = 0;

 private:
  void OnInitDialog();
  void OnCatalogSelChange();
  void OnOK();
  void DestroyPages();
  void OnPaint(QPainter* p);
};
