// CColorPicker: turns a push button into a colour chooser. The button shows the current colour
// with a drop-down arrow; a click opens a popup palette ("Automatic", 32 colours, "More
// Colors...") that runs its own loop until a choice or a cancel, and the control reports to its
// owner through notifications.
#pragma once
#include "ui/fw/fw_window.h"

class QPoint;
class QRect;
class QSize;
class CColorPickerPopup;

// The current colour that stands for "automatic".
constexpr COLORREF kColorAutomatic = 0xFF000000;

// Notification codes (WM_NOTIFY to the button's parent).
enum : int {
  CPN_SELCHANGE = 0x8000,
  CPN_DROPDOWN = 0x8001,
  CPN_CLOSEUP = 0x8002,
  CPN_SELENDOK = 0x8003,
  CPN_SELENDCANCEL = 0x8004,
};

struct NMCOLORPICKER {
  NMHDR hdr;  // the button, its id, the code
  COLORREF colour;
  BOOL colourValid;
};

// Popup items: 0..31 the cells, and these.
enum : int { kPickerItemNone = -1, kPickerItemCustom = -2, kPickerItemDefault = -3 };

struct ColorPickerEntry {
  unsigned char r, g, b;
  const char* text;
};
extern const ColorPickerEntry kColorPickerTable[32];
constexpr int kColorPickerColumns = 8;
constexpr int kColorPickerCount = 32;

// The button's parent must reflect WM_DRAWITEM and WM_COMMAND back to it (message + 0x2000).
class CColorPicker : public CFwWindowImpl {
 public:
  CColorPicker();
  ~CColorPicker() override;

  // Binds the button (which must be owner-drawn); 0 when it cannot be bound.
  BOOL Attach(HWND button);
  BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId = 0) override;

  COLORREF GetColor() const { return m_color; }
  // Sets the current colour and repaints the button when it exists.
  void SetColor(COLORREF colour);
  COLORREF GetAutomaticColor() const { return m_automaticColor; }
  void SetAutomaticColor(COLORREF colour) { m_automaticColor = colour; }
  // A null or empty text removes that popup entry.
  void SetDefaultText(const char* text);
  void SetCustomText(const char* text);
  const char* GetDefaultText() const { return m_defaultText; }
  const char* GetCustomText() const { return m_customText; }
  void SetTrackSelection(int on) { m_trackSelection = on ? 1 : 0; }
  int GetMouseOver() const { return m_mouseOver; }

  // The click: drop-down, popup, close-up and the closing notification.
  void OnClick();
  // Runs the popup until a choice or a cancel; non-zero when a colour was chosen.
  int TrackPopup();
  // The popup while it runs (null otherwise).
  CColorPickerPopup* GetPopup() const { return m_popup; }

  // The colour shown for a current colour (the automatic colour for kColorAutomatic).
  COLORREF DisplayColor(COLORREF c) const { return c == kColorAutomatic ? m_automaticColor : c; }

 private:
  friend class CColorPickerPopup;
  void Notify(int code, COLORREF colour);
  void DrawItem(const DRAWITEMSTRUCT* dis);
  int RunColorDialog(COLORREF* colour);

  COLORREF m_color = kColorAutomatic;
  COLORREF m_automaticColor;
  char* m_defaultText = nullptr;
  char* m_customText = nullptr;
  int m_trackSelection = 0;
  int m_mouseOver = 0;
  CColorPickerPopup* m_popup = nullptr;
};

// The next highlighted item for an arrow key: delta -1, +1, -8 or +8.
int ColorPickerStep(int item, int delta, int hasDefault, int hasCustom);
// Where the popup goes: under the button at its left, kept inside the screen, above the
// button when it would leave the bottom.
QPoint ColorPickerPopupPosition(const QRect& buttonGlobal, const QSize& popupSize, const QRect& screen);
