// Thin wrappers of the list view (a FW_LISTVIEW control: a QTreeWidget in report view). Each
// wrapper is one LVM_* message, so it works through subclassed list views and from the worker
// thread (FwSendMessage) alike.
#pragma once
#include "ui/fw/fw_window.h"

class CFwListView : public CFwWindow {
 public:
  CFwListView(HWND hWnd = nullptr) : CFwWindow(hWnd) {}
  CFwListView& operator=(HWND hWnd) {
    m_hWnd = hWnd;
    return *this;
  }

  int GetItemCount() const;
  BOOL SetItemState(int item, UINT state, UINT mask) const;
  UINT GetItemState(int item, UINT mask) const;
  BOOL SetItemText(int item, int subItem, const char* text) const;
  // Copies at most size - 1 bytes of the text; the length copied.
  int GetItemText(int item, int subItem, char* buffer, int size) const;
  BOOL GetItemText(int item, int subItem, CFwString& text) const;
  BOOL SetItem(UINT mask, int item, int subItem, const char* text, int image, UINT state, UINT stateMask,
               LPARAM param) const;
  DWORD SetExtendedListViewStyle(DWORD style, DWORD mask = 0) const;
  DWORD GetExtendedListViewStyle() const;
  // Width -1 and sub-item -1 are left out, as the system call does.
  int InsertColumn(int index, const char* text, int format = LVCFMT_LEFT, int width = -1, int subItem = -1) const;
  int InsertItem(UINT mask, int item, const char* text, UINT state, UINT stateMask, int image, LPARAM param) const;
  int InsertItem(int item, const char* text) const;
  BOOL DeleteItem(int item) const;
  BOOL DeleteAllItems() const;
  // The next item after start (-1: from the first) with the flags (LVNI_SELECTED); -1 at the end.
  int GetNextItem(int start, UINT flags) const;
  int GetColumnWidth(int column) const;
  BOOL SetColumnWidth(int column, int width) const;
  int GetSelectedCount() const;
};
