// The "Output Sizes and Colors" page of the options dialog: the page size (a standard sheet or
// a custom size in millimetres, inches or pixels), resolution, margin, colour mode, background
// colour and what happens to an existing output file.
#pragma once
#include "ui/controls/colour_picker.h"
#include "ui/fw/fw_window.h"

extern const FwDlgTemplate kSizesPageTemplate;  // dialog 220

class CSizesColorsPage : public CFwDialog {
 public:
  CSizesColorsPage() : CFwDialog(kSizesPageTemplate) {}
  BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId = 0) override;
  // Copies the page into the settings.
  void Apply();
  // Exchanges the number fields and the radio groups (id -1: all); 0 at the first failure.
  BOOL DoDataExchange(BOOL save, int id = -1);
  // Shows the page size in pixels for what the fields hold now.
  void UpdateCurrentSize();

  int m_sizeBy = 0;
  int m_paperIndex = 0;
  int m_width = 0;
  int m_height = 0;
  int m_units = 0;
  int m_resolution = 0;
  int m_margin = 0;
  int m_marginUnits = 0;
  int m_colorMode = 0;
  int m_background = 0;
  int m_overwriteOption = 0;
  CColorPicker m_colorPicker;
  int m_initialised = 0;

 private:
  void OnInitDialog();
  void OnSizeByClicked();
  void UpdateResolutionState();
};
