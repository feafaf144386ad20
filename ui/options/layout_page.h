// The "Output Layout" page of the options dialog: which layouts are drawn and, for the choice
// by name, the layout's name.
#pragma once
#include "fw/fw_string.h"
#include "ui/fw/fw_window.h"

extern const FwDlgTemplate kLayoutPageTemplate;  // dialog 222

class CLayoutPage : public CFwDialog {
 public:
  CLayoutPage() : CFwDialog(kLayoutPageTemplate) {}
  BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId = 0) override;
  // Copies the page into the settings.
  void Apply();

  int m_layoutOption = 0;
  CFwString m_layoutName;

 private:
  void OnInitDialog();
  void EnableLayoutName();
};
