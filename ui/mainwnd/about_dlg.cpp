/*
 * Lays out the About box as a constant table of controls and completes it when the dialog starts.
 * WM_INITDIALOG turns four plain texts into links, puts the program icon into the first control
 * and centers the window. After that only the OK and Cancel commands are handled, and either one
 * ends the dialog with its own id as the result.
 */
#include "ui/mainwnd/about_dlg.h"

#include <QIcon>
#include <QLabel>

#include "ui/mainwnd/art.h"

namespace {

// The icon static must stay first. It shares IDC_STATIC with the plain texts, so the handler finds
// it by position, not by id.
const FwDlgItem kAboutItems[] = {
    {IDC_STATIC, FW_STATIC, "", SS_ICON, 7, 10, 20, 20},
    {IDC_STATIC, FW_STATIC, "Rastelle Pro", SS_LEFT, 40, 11, 136, 9},
    {IDC_STATIC, FW_STATIC, "Version: 2005.5.5", SS_LEFT, 40, 25, 69, 8},
    {IDC_STATIC, FW_STATIC, "Command-Line Support", SS_LEFT, 112, 25, 81, 8},
    {IDC_STATIC, FW_STATIC, "Copyright (C) 2005 Quorvane Software.", SS_LEFT, 40, 38, 188, 9},
    {IDC_STATIC, FW_STATIC, "All rights reserved.", SS_LEFT, 40, 52, 81, 8},
    {IDC_STATIC, FW_STATIC, "", SS_ETCHEDHORZ, 40, 67, 195, 1},
    {IDC_STATIC, FW_STATIC, "Home page:", SS_LEFT, 39, 72, 41, 8},
    {IDC_ABOUT_HOME, FW_STATIC, "www.qv.example", SS_LEFT, 113, 72, 95, 8},
    {IDC_STATIC, FW_STATIC, "Support:", SS_LEFT, 39, 83, 33, 8},
    {IDC_ABOUT_SUPPORT, FW_STATIC, "help@qv.example", SS_LEFT, 113, 83, 86, 8},
    {IDC_STATIC, FW_STATIC, "Report a bug:", SS_LEFT, 39, 93, 53, 8},
    {IDC_ABOUT_BUG, FW_STATIC, "bug@qv.example", SS_LEFT, 113, 93, 57, 8},
    {IDC_STATIC, FW_STATIC, "Request a feature:", SS_LEFT, 39, 103, 73, 8},
    {IDC_ABOUT_FEATURE, FW_STATIC, "idea@qv.example", SS_LEFT, 113, 103, 73, 8},
    {IDOK, FW_BUTTON, "&Close", BS_DEFPUSHBUTTON | WS_TABSTOP, 185, 119, 50, 14},
};

}  // namespace

const FwDlgTemplate kAboutDlgTemplate = {"About Rastelle Pro", WS_POPUP | WS_CAPTION | WS_SYSMENU, 242, 140, 8,
                                         kAboutItems, (int)(sizeof kAboutItems / sizeof kAboutItems[0]),
                                         WS_EX_DLGMODALFRAME};

// Runs parallel to the links and ids arrays in ProcessWindowMessage: entry 2 belongs to m_bug and
// IDC_ABOUT_BUG. Reordering one list alone would give a link the wrong target.
const char* const kAboutLinkTargets[4] = {"https://www.qv.example/", "mailto:help@qv.example",
                                          "mailto:bug@qv.example", "mailto:idea@qv.example"};

BOOL CAboutDlg::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT& result, DWORD) {
  switch (msg) {
    case WM_INITDIALOG: {
      CHyperLink* links[4] = {&m_home, &m_support, &m_bug, &m_feature};
      const int ids[4] = {IDC_ABOUT_HOME, IDC_ABOUT_SUPPORT, IDC_ABOUT_BUG, IDC_ABOUT_FEATURE};
      for (int i = 0; i < 4; i++) {
        links[i]->SubclassWindow(GetDlgItem(ids[i]));
        links[i]->SetHyperLink(kAboutLinkTargets[i]);
      }
      // IDOK only leads into the row of siblings; index 0 then picks the icon static. The shorter
      // side keeps the picture square: a 40 by 37 label gets 37 by 37.
      if (auto* icon = qobject_cast<QLabel*>(TemplateControl(m_hWnd, IDOK, 0))) {
        int side = icon->width() < icon->height() ? icon->width() : icon->height();
        icon->setPixmap(MakeProgramIcon().pixmap(side, side));
      }
      CenterWindow();
      result = TRUE;
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(LOWORD(wParam));
        result = 0;
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}
