// The "Line Width (Pen Width)" page of the options dialog: how pen widths are chosen, the width
// of each ACI colour (an owner-drawn list of the 256 colours) and the two curve qualities.
#pragma once
#include "fw/fw_string.h"
#include "ui/fw/fw_listview.h"
#include "ui/fw/fw_window.h"
#include "ui/options/options_values.h"

class QObject;

extern const FwDlgTemplate kLineWidthPageTemplate;  // dialog 224

// The message the list sends its page when a row was picked.
constexpr UINT kRowPickedMessage = WM_USER + 4;

// The colour/width list: draws its rows (swatch, name, width) from the reflected WM_DRAWITEM
// and picks a row on a left click.
class CColorWidthList : public CFwWindowImpl {
 public:
  CColorWidthList(const CFwString* names, const int* widths) : m_names(names), m_widths(widths) {}
  ~CColorWidthList() override;
  // Binds the list view and makes its rows owner-drawn.
  BOOL Attach(HWND list);
  BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId = 0) override;
  // The row under a point of the list's viewport picked: selected, remembered, announced.
  void PickAt(int x, int y);
  // The row at a point of the viewport, or -1.
  int HitTest(int x, int y) const;
  void RedrawRows(int first, int last);

  int m_selectedRow = -1;
  int m_pickedWidth = 0;

 private:
  void DrawItem(const DRAWITEMSTRUCT* dis);
  const CFwString* m_names;
  const int* m_widths;
  QObject* m_helper = nullptr;
};

class CLineWidthPage : public CFwDialog {
 public:
  CLineWidthPage();
  BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId = 0) override;
  // Copies the page into the settings.
  void Apply();
  // Exchanges the fields and the radio group (id -1: all); 0 at the first failure.
  BOOL DoDataExchange(BOOL save, int id = -1);

  int m_lineWidthOpt = 0;
  int m_lineWidth = 1;
  int m_currentWidth = 0;
  int m_lineScaleTo = 6;
  int m_arcQuality = 10;
  int m_clipQuality = 10;
  CFwString m_widthList;
  CFwString m_colorNames[kAciCount];
  int m_colorWidths[kAciCount] = {};
  CColorWidthList m_colorList;

 private:
  void OnInitDialog();
  void EnableOptionControls();
  void OnOptionClicked();
  void OnRowPicked();
  void OnModify();
  void OnReset();
  void OnPaint(QPainter* p);
};
