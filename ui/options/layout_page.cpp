/*
 * Offers four output layouts as radio buttons, plus a name field that is enabled only for the
 * choice by name. The stored option and name are loaded on WM_INITDIALOG, each radio click reads
 * the option again and switches the name field, and Apply reads both controls and stores them.
 */
#include "ui/options/layout_page.h"

#include "app/settings.h"
#include "ui/options/control_ids.h"
#include "ui/options/page_reflect.h"

namespace {

// The option value is a button's place in this group, not its id: model space 0, all layouts 1, by
// name 2, all paper spaces 3. Moving a radio row changes the meaning of stored values and of the
// tests for 2 below.
const FwDlgItem kItems[] = {
    {IDC_STATIC, FW_BUTTON, "Output layout", BS_GROUPBOX, 0, 0, 223, 84},
    {IDC_LAYOUT_MODEL, FW_BUTTON, "&Model space", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 5, 11, 60, 10},
    {IDC_LAYOUT_ALL, FW_BUTTON, "&All layouts", BS_AUTORADIOBUTTON, 5, 25, 60, 10},
    {IDC_LAYOUT_BY_NAME, FW_BUTTON, "&Output by layout name", BS_AUTORADIOBUTTON, 5, 39, 100, 10},
    {IDC_LAYOUT_ALL_PAPER, FW_BUTTON, "All &Paper spaces", BS_AUTORADIOBUTTON, 5, 65, 80, 10},
    {IDC_STATIC, FW_STATIC, "Layout &name:", SS_LEFT | WS_GROUP, 17, 52, 49, 8},
    {IDC_LAYOUT_NAME, FW_EDIT, "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 67, 51, 106, 12},
};

}  // namespace

const FwDlgTemplate kLayoutPageTemplate = {nullptr, WS_CHILD | DS_CONTROL | DS_SETFONT, 225, 219, 8, kItems,
                                           (int)(sizeof kItems / sizeof kItems[0]), WS_EX_CONTROLPARENT};

BOOL CLayoutPage::ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD) {
  switch (msg) {
    case WM_INITDIALOG:
      OnInitDialog();
      result = TRUE;
      return TRUE;
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      if (HIWORD(wParam) == BN_CLICKED &&
          (id == IDC_LAYOUT_MODEL || id == IDC_LAYOUT_ALL || id == IDC_LAYOUT_BY_NAME || id == IDC_LAYOUT_ALL_PAPER)) {
        EnableLayoutName();
        result = 0;
        return TRUE;
      }
      break;
    }
    default:
      break;
  }
  return ReflectNotifications(hWnd, msg, wParam, lParam, result);
}

void CLayoutPage::OnInitDialog() {
  ConvertSettings* s = GetSettings();
  if (s) {
    s->GetOutputLayout(m_layoutOption);
    s->GetOutputLayoutName(m_layoutName);
  }
  CFwWindow(GetDlgItem(IDC_LAYOUT_NAME)).EnableWindow(m_layoutOption == 2);
  FwDdxRadio(m_hWnd, IDC_LAYOUT_MODEL, m_layoutOption, FALSE);
  FwDdxText(m_hWnd, IDC_LAYOUT_NAME, m_layoutName, FALSE);
}

void CLayoutPage::EnableLayoutName() {
  // The member still holds the previous choice at this point, so the buttons are read before it is
  // tested.
  FwDdxRadio(m_hWnd, IDC_LAYOUT_MODEL, m_layoutOption, TRUE);
  CFwWindow(GetDlgItem(IDC_LAYOUT_NAME)).EnableWindow(m_layoutOption == 2);
}

void CLayoutPage::Apply() {
  FwDdxRadio(m_hWnd, IDC_LAYOUT_MODEL, m_layoutOption, TRUE);
  FwDdxText(m_hWnd, IDC_LAYOUT_NAME, m_layoutName, TRUE);
  ConvertSettings* s = GetSettings();
  if (!s) return;
  s->SetOutputLayout(m_layoutOption);
  s->SetOutputLayoutName(m_layoutName);
}
