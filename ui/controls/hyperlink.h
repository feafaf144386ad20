// CHyperLink: a static control of a dialog turned into a link. The label is drawn underlined in
// the link colour, the pointer is a hand over it, a tooltip shows the target, and a click (or
// Enter or Space with the focus) opens the target with the desktop opener; then the label takes
// the visited colour.
#pragma once
#include "ui/fw/fw_window.h"

class QFont;

// "r,g,b" -> red | green << 8 | blue << 16, each modulo 256; -1 when the text is not of that form.
long ParseRgbText(const char* text);

class CHyperLink : public CFwWindowImpl {
 public:
  CHyperLink();
  ~CHyperLink() override;

  // Binds the control and prepares it (Attach); 0 when that fails.
  BOOL SubclassWindow(HWND hWnd) override;
  // Prepares the bound control: notify style, link font, label, target, tooltip, colours.
  void Attach();
  // Replaces the target (a copy); 0 when memory runs out.
  BOOL SetHyperLink(const char* target);
  // Recomputes the part of the control covered by the label; 0 when the window does not exist
  // or there is neither label nor target.
  BOOL CalcLabelRect();
  BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId) override;

  const char* GetLabel() const { return m_label; }
  const char* GetTarget() const { return m_target; }
  int IsVisited() const { return m_visited; }
  int PaintsLabel() const { return m_paint; }
  RECT GetLabelRect() const { return m_labelRect; }
  COLORREF GetLinkColor() const { return m_linkColor; }
  COLORREF GetVisitedColor() const { return m_visitedColor; }

 private:
  void Open();
  int InLabel(LPARAM lParam) const;
  void DrawLabel(QPainter* painter);

  char* m_label = nullptr;
  char* m_target = nullptr;
  QFont* m_linkFont = nullptr;
  RECT m_labelRect = {0, 0, 0, 0};
  int m_paint = 1;
  int m_visited = 0;
  COLORREF m_linkColor = 0xFF0000;
  COLORREF m_visitedColor = 0x800080;
};
