// CAboutDlg: the modal About box of the main dialog, with the product, its version and four
// links (home page, support, bug reports, feature requests).
#pragma once
#include "ui/controls/hyperlink.h"
#include "ui/fw/fw.h"

enum : int { IDC_ABOUT_HOME = 1042, IDC_ABOUT_SUPPORT = 1043, IDC_ABOUT_BUG = 1023, IDC_ABOUT_FEATURE = 1024 };

extern const FwDlgTemplate kAboutDlgTemplate;
// The targets of the four links, in the order 1042, 1043, 1023, 1024.
extern const char* const kAboutLinkTargets[4];

class CAboutDlg : public CFwDialog {
 public:
  CAboutDlg() : CFwDialog(kAboutDlgTemplate) {}

  BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId) override;

  CHyperLink m_home;
  CHyperLink m_support;
  CHyperLink m_bug;
  CHyperLink m_feature;
};
