// The file and folder dialogs, on Qt's QFileDialog. Their settings can be read without showing
// them (Configure), and a hook may answer in place of the dialog (tests).
#pragma once
#include "ui/fw/fw_window.h"

class QFileDialog;

inline constexpr DWORD OFN_READONLY = 0x1;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
inline constexpr DWORD OFN_HIDEREADONLY = 0x4;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x200;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;
inline constexpr DWORD OFN_EXPLORER = 0x80000;
inline constexpr DWORD OFN_ENABLEHOOK = 0x20;
inline constexpr DWORD OFN_ENABLESIZING = 0x800000;
inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x1;

// Runs the configured dialog in place of exec(): its result (QDialog::Accepted or Rejected);
// the hook may select files on the dialog before accepting.
using FwCommonDialogHook = int (*)(QFileDialog* dialog);
FwCommonDialogHook FwSetCommonDialogHook(FwCommonDialogHook hook);

class CFwFileDialog {
 public:
  // filter: pairs of description and pattern list, each ended by '\0', the list by a second
  // '\0' ("AutoCad Drawing (*.dwg;*.dxf)\0*.dwg;*.dxf\0"); null for all files.
  CFwFileDialog(BOOL openFileDialog, const char* defExt = nullptr, const char* fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                HWND parent = nullptr);

  // IDOK with m_szFileName filled, or IDCANCEL.
  INT_PTR DoModal(HWND parent = nullptr);
  // Sets the Qt dialog up as DoModal shows it (patterns match without regard to case).
  void Configure(QFileDialog* dialog) const;
  // The Qt name filters made from the filter pairs.
  static void FiltersToQt(const char* filter, char* out, int size);

  int m_open;
  DWORD m_flags;
  HWND m_parent;
  char m_szFileName[260];
  char m_szFileTitle[256];
  char m_defExt[32];
  const char* m_filter;
};

class CFwFolderDialog {
 public:
  CFwFolderDialog(HWND parent = nullptr, const char* title = nullptr, UINT flags = BIF_RETURNONLYFSDIRS);

  // IDOK with m_szFolderPath (and m_szFolderDisplayName) filled, or IDCANCEL.
  INT_PTR DoModal(HWND parent = nullptr);
  void Configure(QFileDialog* dialog) const;
  const char* GetFolderPath() const { return m_szFolderPath; }

  HWND m_parent;
  UINT m_flags;
  char m_title[260];
  char m_szFolderPath[4096];
  char m_szFolderDisplayName[260];
};
