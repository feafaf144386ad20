// File and folder dialogs on QFileDialog.
#include <QFileDialog>
#include <QFileInfo>
#include <cstring>

#include "ui/fw/fw_commdlg.h"
#include "ui/fw/fw_internal.h"

namespace {

FwCommonDialogHook g_hook = nullptr;

// Cuts the text to size - 1 bytes and terminates it: "abcdef" into 4 bytes gives "abc". Null text
// gives an empty string, and size 0 writes nothing.
void CopyZ(char* out, size_t size, const char* text) {
  if (!size) return;
  size_t n = text ? strnlen(text, size - 1) : 0;
  if (n) memcpy(out, text, n);
  out[n] = 0;
}

// A pattern matched without regard to case: "*.dwg" becomes "*.[dD][wW][gG]".
QString CaseFreePattern(const QString& p) {
  QString out;
  for (QChar c : p) {
    // Only characters with two distinct cases are bracketed; a '*' inside brackets would stop
    // being a wildcard.
    if (c.isLetter() && c.toLower() != c.toUpper())
      out += QStringLiteral("[") + c.toLower() + c.toUpper() + QStringLiteral("]");
    else
      out += c;
  }
  return out;
}

QStringList QtFilters(const char* filter) {
  QStringList list;
  if (!filter) return list;
  // Pairs of zero-terminated texts, the list ended by an empty text; at most 64 pairs.
  const char* p = filter;
  for (int pairs = 0; *p && pairs < 64; pairs++) {
    QString name = FwQ(p);
    p += strlen(p) + 1;
    // A name without patterns ends the list and is dropped. Stopping here also keeps p from
    // stepping past the closing empty text.
    if (!*p) break;
    QStringList patterns;
    for (const QString& pat : FwQ(p).split(';', Qt::SkipEmptyParts)) patterns << CaseFreePattern(pat.trimmed());
    p += strlen(p) + 1;
    // The name "Drawings" with "*.dwg;*.dxf" becomes "Drawings (*.[dD][wW][gG] *.[dD][xX][fF])",
    // since Qt expects the patterns in parentheses, separated by spaces.
    list << name + QStringLiteral(" (") + patterns.join(' ') + QStringLiteral(")");
  }
  return list;
}

int RunDialog(QFileDialog* dialog) {
  // A hook replaces exec and the modal enter/leave pair around it. Both DoModal methods compare
  // its result with QDialog::Accepted.
  if (g_hook) return g_hook(dialog);
  FwModalEnter();
  int r = dialog->exec();
  FwModalLeave();
  return r;
}

}  // namespace

// The previous hook is returned so that a caller can put it back; null restores the real dialogs.
FwCommonDialogHook FwSetCommonDialogHook(FwCommonDialogHook hook) {
  FwCommonDialogHook old = g_hook;
  g_hook = hook;
  return old;
}

CFwFileDialog::CFwFileDialog(BOOL openFileDialog, const char* defExt, const char* fileName, DWORD flags,
                             const char* filter, HWND parent)
    : m_open(openFileDialog ? 1 : 0),
      m_flags(flags | OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING),
      m_parent(parent),
      m_filter(filter) {
  CopyZ(m_szFileName, sizeof m_szFileName, fileName);
  m_szFileTitle[0] = 0;
  CopyZ(m_defExt, sizeof m_defExt, defExt);
}

void CFwFileDialog::FiltersToQt(const char* filter, char* out, int size) {
  if (!out || size <= 0) return;
  // Qt separates whole filters with ";;". A result longer than the buffer is cut by CopyZ.
  CopyZ(out, (size_t)size, FwBytes(QtFilters(filter).join(QStringLiteral(";;"))).constData());
}

void CFwFileDialog::Configure(QFileDialog* dialog) const {
  dialog->setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  if (m_open)
    dialog->setFileMode((m_flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  else
    dialog->setFileMode(QFileDialog::AnyFile);
  // With the details hidden, the filter list shows the names without the bracketed patterns.
  dialog->setOption(QFileDialog::HideNameFilterDetails, true);
  // Qt asks before overwriting by default, so this option is the inverse of the flag.
  dialog->setOption(QFileDialog::DontConfirmOverwrite, !(m_flags & OFN_OVERWRITEPROMPT));
  dialog->setOption(QFileDialog::ReadOnly, false);
  QStringList filters = QtFilters(m_filter);
  if (!filters.isEmpty()) dialog->setNameFilters(filters);
  if (m_defExt[0]) dialog->setDefaultSuffix(FwQ(m_defExt));
  if (m_szFileName[0]) dialog->selectFile(FwQ(m_szFileName));
}

INT_PTR CFwFileDialog::DoModal(HWND parent) {
  // Qt needs an application object before any widget, including this dialog, is constructed.
  if (!FwEnsureApplication()) return IDCANCEL;
  QFileDialog dialog(parent ? parent : m_parent);
  Configure(&dialog);
  // The name buffers stay untouched until all the checks have passed, so a cancel keeps the
  // initial file name.
  if (RunDialog(&dialog) != QDialog::Accepted) return IDCANCEL;
  QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return IDCANCEL;
  QByteArray path = FwBytes(files.first());
  // A path that does not fit the 260-character buffer is refused, not cut.
  if (path.size() >= (int)sizeof m_szFileName) return IDCANCEL;
  CopyZ(m_szFileName, sizeof m_szFileName, path.constData());
  CopyZ(m_szFileTitle, sizeof m_szFileTitle, FwBytes(QFileInfo(files.first()).fileName()).constData());
  return IDOK;
}

CFwFolderDialog::CFwFolderDialog(HWND parent, const char* title, UINT flags) : m_parent(parent), m_flags(flags) {
  CopyZ(m_title, sizeof m_title, title);
  // Both results read as empty strings until DoModal first returns IDOK.
  m_szFolderPath[0] = 0;
  m_szFolderDisplayName[0] = 0;
}

void CFwFolderDialog::Configure(QFileDialog* dialog) const {
  dialog->setWindowTitle(FwQ(m_title));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
}

INT_PTR CFwFolderDialog::DoModal(HWND parent) {
  if (!FwEnsureApplication()) return IDCANCEL;
  QFileDialog dialog(parent ? parent : m_parent);
  Configure(&dialog);
  if (RunDialog(&dialog) != QDialog::Accepted) return IDCANCEL;
  QStringList dirs = dialog.selectedFiles();
  if (dirs.isEmpty()) return IDCANCEL;
  QFileInfo info(dirs.first());
  // Only folders of the file system are an answer.
  if (!info.isDir()) return IDCANCEL;
  QByteArray path = FwBytes(info.absoluteFilePath());
  if (path.size() >= (int)sizeof m_szFolderPath) return IDCANCEL;
  CopyZ(m_szFolderPath, sizeof m_szFolderPath, path.constData());
  // fileName() is the part after the last slash, so for the root "/" the display name is empty
  // although the path is not.
  CopyZ(m_szFolderDisplayName, sizeof m_szFolderDisplayName, FwBytes(info.fileName()).constData());
  return IDOK;
}
