/*
 * Runs the main dialog: it gathers drawings in a list, keeps the output choices in the settings
 * and converts the list on a worker thread. Commands and drops change the list, and OnIdle derives
 * from it and from m_converting which buttons are enabled. OnConvertNow saves the choices, creates
 * the gate, link and job in that order and starts the thread. The worker's end arrives as
 * WM_CONVERT_DONE, and the thread is joined later, once that message has returned. Whichever way a
 * run ends, reapWorker joins the thread before it frees what the thread used.
 */
#include "ui/mainwnd/main_dlg.h"

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <string>
#include <system_error>
#include <vector>

#include "app/folder_scan.h"
#include "app/settings.h"
#include "fw/fw_module.h"
#include "fw/string_ids.h"
#include "platform/win/locale.h"
#include "platform/win/sysfiles.h"
#include "ui/mainwnd/about_dlg.h"
#include "ui/mainwnd/art.h"
#include "ui/mainwnd/worker_link.h"
#include "ui/options/options_dlg.h"

const char kHomePageLabel[] = "www.qv.example";
const char kHomePageUrl[] = "https://www.qv.example/";
const char kRegistryHelpUrl[] = "https://www.qv.example/support/limited-user.html";

namespace {

const DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
const DWORD kDropList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;

// The banner must stay the first item, because OnInitDialog finds it by position. The ids here are
// the ones ProcessWindowMessage dispatches on.
const FwDlgItem kMainItems[] = {
    {IDC_STATIC, FW_STATIC, "", SS_BITMAP, 0, 0, 357, 45},
    {IDC_STATIC, FW_STATIC,
     "Please click the \"Add a File\" button to add a file you want to convert or click the \"Add a Folder\" "
     "button to add some files. You can also drag the files from Explorer and drop them on the list below.",
     SS_LEFT, 7, 46, 343, 23, WS_EX_TRANSPARENT},
    {IDC_FILE_LIST, FW_LISTVIEW, "", LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP, 7,
     70, 258, 120, WS_EX_ACCEPTFILES | WS_EX_CLIENTEDGE},
    {IDC_ADD_FILE, FW_BUTTON, "Add a &File...", kPush, 269, 70, 81, 14},
    {IDC_ADD_FOLDER, FW_BUTTON, "Add a Fo&lder...", kPush, 269, 85, 81, 14},
    {IDC_ADD_FOLDER_DWG, FW_BUTTON, "Add a Folder (*.&dwg)", kPush, 269, 100, 81, 14},
    {IDC_ADD_FOLDER_DXF, FW_BUTTON, "Add a Folder (*.d&xf)", kPush, 269, 115, 81, 14},
    {IDC_INCLUDE_SUBDIR, FW_BUTTON, "I&nclude subdirectories", BS_AUTOCHECKBOX | WS_TABSTOP, 269, 131, 87, 10},
    {IDC_REMOVE_SELECTED, FW_BUTTON, "Re&move Selected", kPush, 269, 161, 81, 14},
    {IDC_REMOVE_ALL, FW_BUTTON, "Remo&ve All", kPush, 269, 176, 81, 14},
    {IDC_STATIC, FW_BUTTON, "Options", BS_GROUPBOX, 7, 197, 343, 45},
    {IDC_STATIC, FW_STATIC, "Output Form&at:", SS_LEFT, 13, 210, 48, 8},
    {IDC_OUTPUT_FORMAT, FW_COMBOBOX, "", kDropList, 65, 207, 63, 105},
    {IDC_COMPRESSION_LABEL, FW_STATIC, "Compr&ession:", SS_LEFT, 132, 210, 50, 8},
    {IDC_COMPRESSION, FW_COMBOBOX, "", kDropList, 184, 207, 81, 83},
    {IDC_OUTPUT_FOLDER_LABEL, FW_STATIC, "Output Folder:", SS_LEFT, 13, 226, 47, 8},
    {IDC_OUTPUT_FOLDER, FW_EDIT, "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 65, 224, 151, 13},
    {IDC_BROWSE_OUTPUT, FW_BUTTON, "&Browser...", kPush, 221, 224, 45, 14},
    {IDC_OPTIONS, FW_BUTTON, "&Options", kPush, 284, 205, 50, 34},
    {IDC_HELP, FW_BUTTON, "&Help...", kPush, 7, 248, 44, 14},
    {IDC_ABOUT, FW_BUTTON, "Abo&ut...", kPush, 55, 248, 44, 14},
    {IDC_CONVERT_NOW, FW_BUTTON, "&Convert Now", kPush, 193, 248, 60, 14},
    {IDC_STOP, FW_BUTTON, "&Stop", kPush, 257, 248, 44, 14},
    {IDC_EXIT, FW_BUTTON, "&Exit", kPush, 306, 248, 44, 14},
    {IDC_HOME_LINK, FW_STATIC, kHomePageLabel, SS_RIGHT, 278, 267, 69, 8},
    {IDC_STATUS, FW_STATIC, "", SS_LEFT, 0, 280, 357, 10, WS_EX_STATICEDGE},
};

// The controls a run disables and its end enables again.
const int kConversionControls[] = {IDC_ADD_FILE,      IDC_ADD_FOLDER,     IDC_ADD_FOLDER_DWG, IDC_ADD_FOLDER_DXF,
                                   IDC_INCLUDE_SUBDIR, IDC_REMOVE_SELECTED, IDC_REMOVE_ALL,     IDC_OUTPUT_FOLDER,
                                   IDC_BROWSE_OUTPUT, IDC_ABOUT,           IDC_HELP,           IDC_CONVERT_NOW,
                                   IDC_OPTIONS,       IDC_COMPRESSION,     IDC_OUTPUT_FORMAT};

// Pairs of description and pattern, each ended by a null character. The literal's own terminator
// follows the last one and makes the double null that closes the list.
const char kFileFilter[] = "AutoCad Drawing (*.dwg;*.dxf)\0*.dwg;*.dxf\0";

CFwString loadText(FwStringId id) { return CFwString(FwStringRef(id)); }

}  // namespace

const FwDlgTemplate kMainDlgTemplate = {"Rastelle Pro", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 357, 290, 8,
                                        kMainItems, (int)(sizeof kMainItems / sizeof kMainItems[0])};

// The position in this table is the number kept in the settings as the output type, so reordering
// would change the meaning of stored choices. Entry 0, TIFF, is also the one that shows the
// compression list. The range check in OnInitDialog must follow the table's length.
const char* const kOutputFormatNames[9] = {"TIFF  (*.TIF)", "JPEG  (*.JPG)", "BMP  (*.BMP)",
                                           "GIF  (*.GIF)",  "PNG  (*.PNG)",  "TGA  (*.TGA)",
                                           "PCX  (*.PCX)",  "WMF  (*.WMF)",  "EMF  (*.EMF)"};
// The position is the stored compression number, as with the formats; OnInitDialog accepts 0 to 6.
const char* const kCompressionNames[7] = {"None", "CCITT Group 3 (fax3)", "CCITT Group 4 (fax4)",
                                          "modified huffman RLE", "LZW", "Deflate", "PackBits"};

CMainDlg::CMainDlg() : CFwDialog(kMainDlgTemplate) {}

// The worker must be joined before m_workerThread is destroyed, since destroying a joinable
// std::thread ends the program. The closing reapWorker call does no harm after OnDestroy has
// already reaped: nothing is joinable and the pointers are null.
CMainDlg::~CMainDlg() {
  // A run still under way is told to stop and waited for; it is never killed.
  if (m_workerThread.joinable()) {
    if (m_job) m_job->m_stop = 1;
    if (m_gate) m_gate->Close();
  }
  if (m_hWnd) DestroyWindow();
  reapWorker();
}

// Returns TRUE for a message handled here and FALSE to leave it to others. WM_COMMAND alone leaves
// the first switch and is sorted by control id in the second.
BOOL CMainDlg::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT& result, DWORD) {
  switch (msg) {
    case WM_INITDIALOG:
      result = OnInitDialog();
      return TRUE;
    case WM_PAINT:
      OnPaint(FwPaintPainter(wParam));
      result = 0;
      return TRUE;
    case WM_DROPFILES:
      OnDropFiles((HDROP)wParam);
      result = 0;
      return TRUE;
    case WM_CONVERT_DONE:
      OnConvertDone();
      result = 0;
      return TRUE;
    // OnConvertDone posts this message before it shows its question, so it can arrive while that
    // box is open and the worker still waits for the reply. Joining then would block both threads
    // for good. A reap skipped for that reason is made up by the next OnConvertNow or by
    // OnDestroy.
    case WM_REAP_WORKER:
      // Only a worker that has reported its end is waited for here.
      if (!m_converting) reapWorker();
      result = 0;
      return TRUE;
    case WM_DESTROY:
      OnDestroy();
      result = 0;
      return TRUE;
    case WM_COMMAND:
      break;
    default:
      return FALSE;
  }
  int id = LOWORD(wParam);
  int code = HIWORD(wParam);
  switch (id) {
    case IDC_ADD_FILE: OnAddFile(); break;
    case IDC_ADD_FOLDER: OnAddFolder(); break;
    case IDC_ADD_FOLDER_DWG: OnAddFolderDwg(); break;
    case IDC_ADD_FOLDER_DXF: OnAddFolderDxf(); break;
    case IDC_REMOVE_SELECTED: OnRemoveSelected(); break;
    case IDC_REMOVE_ALL: OnRemoveAll(); break;
    case IDC_BROWSE_OUTPUT: OnBrowseOutputFolder(); break;
    case IDC_INCLUDE_SUBDIR:
      if (code != BN_CLICKED) return FALSE;
      OnIncludeSubdirClicked();
      break;
    case IDC_OUTPUT_FORMAT:
      // A combo box also reports focus changes and the opening of its list under the same id; only
      // a new selection matters here.
      if (code != CBN_SELCHANGE) return FALSE;
      OnOutputFormatChanged();
      break;
    case IDC_OPTIONS: OnOptions(); break;
    case IDC_HELP: OnHelp(); break;
    case IDC_ABOUT: OnAbout(); break;
    case IDC_CONVERT_NOW: OnConvertNow(); break;
    case IDC_STOP: OnStop(); break;
    case IDC_EXIT: OnExit(); break;
    case IDCANCEL: OnCancel(); break;
    default: return FALSE;
  }
  result = 0;
  return TRUE;
}

// Sees messages before they are dispatched, because OnInitDialog registers the dialog as a filter.
// TRUE means the message is used up.
BOOL CMainDlg::PreTranslateMessage(MSG* msg) {
  // Esc never closes the window.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) return TRUE;
  return IsDialogMessage(msg);
}

// Prepares the controls, loads the settings and shows them. If the settings store cannot be
// written it returns early, before any of this, with m_storeRefused set; OnDestroy then posts no
// quit message.
LRESULT CMainDlg::OnInitDialog() {
  CenterWindow();

  if (!SettingsStoreWritable()) {
    m_storeRefused = 1;
    if (FwMessageBox(m_hWnd, loadText(kStrRegistryDenied), loadText(kStrLimitedUser), MB_ICONQUESTION | MB_YESNO) ==
        IDYES)
      FwShellOpen(m_hWnd, kRegistryHelpUrl);
    return TRUE;
  }

  // SetIcon receives plain pointers, so the dialog keeps both icons in members.
  m_bigIcon = std::make_unique<QIcon>(MakeProgramIcon());
  m_smallIcon = std::make_unique<QIcon>(*m_bigIcon);
  SetIcon(m_bigIcon.get(), TRUE);
  SetIcon(m_smallIcon.get(), FALSE);

  // Registration must be matched by the removal in OnDestroy, or the loop would keep calling a
  // dialog that is gone.
  if (CFwMessageLoop* loop = g_module.GetMessageLoop()) {
    loop->AddMessageFilter(this);
    loop->AddIdleHandler(this);
  }

  // The list must be attached before SetupColumns, which computes the column width from its window
  // and would get 0 without one.
  m_fileList.SubclassWindow(GetDlgItem(IDC_FILE_LIST));
  m_fileList.ModifyStyle(0, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | LVS_SHOWSELALWAYS);
  CFwListView list = m_fileList.List();
  list.SetExtendedListViewStyle(list.GetExtendedListViewStyle() | LVS_EX_FULLROWSELECT);
  m_fileList.SetupColumns();

  m_homeLink.SubclassWindow(GetDlgItem(IDC_HOME_LINK));
  m_homeLink.SetHyperLink(kHomePageUrl);

  if (auto* banner = qobject_cast<QLabel*>(TemplateControl(m_hWnd, IDC_FILE_LIST, 0)))
    banner->setPixmap(MakeBannerPixmap(banner->width(), banner->height()));

  for (const char* name : kOutputFormatNames) SendDlgItemMessage(IDC_OUTPUT_FORMAT, CB_ADDSTRING, 0, (LPARAM)name);
  for (const char* name : kCompressionNames) SendDlgItemMessage(IDC_COMPRESSION, CB_ADDSTRING, 0, (LPARAM)name);

  // The order matters: the path says where the profile is read, Load reads it, and unusable values
  // are replaced before the getters copy them into members. Without a settings object the members
  // keep the values they had.
  if (ConvertSettings* s = GetSettings()) {
    s->GetProfile()->SetPath("QuorvaneSoftware", "RastellePro");
    s->Load();
    s->ReplaceUnusableValues();
    s->GetIncludeSubdir(m_includeSubdir);
    s->GetOutputFolder(m_outputFolder);
    s->GetTIFFComp(m_compressionIndex);
    s->GetOutputType(m_formatIndex);
  }
  // A stored value outside the lists shows their first-run choice instead of no choice.
  if (m_compressionIndex < 0 || m_compressionIndex > 6) m_compressionIndex = 0;
  // A stored format of 9 becomes 2, which is BMP; a stored compression of 7 has become 0, None.
  if (m_formatIndex < 0 || m_formatIndex > 8) m_formatIndex = 2;
  SendDlgItemMessage(IDC_COMPRESSION, CB_SETCURSEL, (WPARAM)m_compressionIndex);
  SendDlgItemMessage(IDC_OUTPUT_FORMAT, CB_SETCURSEL, (WPARAM)m_formatIndex);

  // Same rule as in OnOutputFormatChanged, applied to the format just loaded: the compression
  // controls are visible for TIFF only.
  int showCompression = m_formatIndex == 0 ? SW_SHOW : SW_HIDE;
  CFwWindow(GetDlgItem(IDC_COMPRESSION_LABEL)).ShowWindow(showCompression);
  CFwWindow(GetDlgItem(IDC_COMPRESSION)).ShowWindow(showCompression);

  m_statusText = GetDlgItem(IDC_STATUS);
  ExchangeOutputFolder(FALSE);
  return TRUE;
}

// With save TRUE the controls are read into the members, with FALSE the members are written to the
// controls. An id of -1 covers both fields, another id just its own. A failure on the folder
// returns at once, so the checkbox is then not exchanged.
BOOL CMainDlg::ExchangeOutputFolder(BOOL save, int id) {
  if (id == -1 || id == IDC_OUTPUT_FOLDER)
    if (!FwDdxText(m_hWnd, IDC_OUTPUT_FOLDER, m_outputFolder, save)) return FALSE;
  if (id == -1 || id == IDC_INCLUDE_SUBDIR)
    if (!FwDdxCheck(m_hWnd, IDC_INCLUDE_SUBDIR, m_includeSubdir, save)) return FALSE;
  return TRUE;
}

// Brings buttons and status line in step with the list whenever the message loop is idle, so the
// handlers that change the list need not do it. During a run it holds the conversion controls
// disabled and Stop enabled, and leaves the status text alone.
BOOL CMainDlg::OnIdle() {
  if (!m_hWnd) return FALSE;
  if (!m_converting) {
    CFwListView list = m_fileList.List();
    int n = list.GetItemCount();
    CFwWindow(GetDlgItem(IDC_REMOVE_ALL)).EnableWindow(n > 0);
    CFwWindow(GetDlgItem(IDC_CONVERT_NOW)).EnableWindow(n > 0);
    CFwWindow(GetDlgItem(IDC_REMOVE_SELECTED)).EnableWindow(list.GetNextItem(-1, LVNI_SELECTED) != -1);
    CFwWindow(GetDlgItem(IDC_STOP)).EnableWindow(FALSE);
    CFwString text;
    if (n > 0) {
      // In a Chinese locale the file count is not shown, and the status text stays as it is while
      // the list has entries.
      if (LocaleIsChinese()) return FALSE;
      CFwString count;
      count.Format("%d", n);
      text.Format("%s%s%s", loadText(kStrTotal).c_str(), count.c_str(), loadText(kStrFileCount).c_str());
    }
    // The text is set only when it differs, because this runs at each idle moment and rewriting
    // the same text would cause needless repaints.
    CFwString shown;
    CFwWindow(m_statusText).GetWindowText(shown);
    if (shown.NotEqual(text)) CFwWindow(m_statusText).SetWindowText(text);
  } else {
    for (int id : kConversionControls) CFwWindow(GetDlgItem(id)).EnableWindow(FALSE);
    CFwWindow(GetDlgItem(IDC_STOP)).EnableWindow(TRUE);
  }
  return FALSE;
}

void CMainDlg::selectFirstItem() {
  CFwListView list = m_fileList.List();
  if (list.GetItemCount() > 0) list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
}

// Stop is not in the table, as it is enabled exactly when these are not; callers set it
// separately.
void CMainDlg::setConversionControls(BOOL enable) {
  for (int id : kConversionControls) CFwWindow(GetDlgItem(id)).EnableWindow(enable);
}

void CMainDlg::OnAddFile() {
  CFwFileDialog dlg(TRUE, "DWG", nullptr, OFN_HIDEREADONLY, kFileFilter, m_hWnd);
  if (dlg.DoModal(m_hWnd) != IDOK) return;
  AddChosenFile(dlg.m_szFileName);
}

// Using the item count as index appends the path. The result of AddFile is ignored, so a duplicate
// or a file of another kind leaves the list unchanged without a message.
void CMainDlg::AddChosenFile(const char* path) {
  m_fileList.AddFile(m_fileList.List().GetItemCount(), CFwString(path));
  selectFirstItem();
}

// The button id decides which kinds are collected, and the order of the calls decides their order
// in the list. The DWG button adds DWG files alone, but in a Chinese locale it adds DXF files and
// then DWG files. An unknown id adds nothing.
void CMainDlg::AddFolderDrawings(const char* folder, int buttonId) {
  FwDdxCheck(m_hWnd, IDC_INCLUDE_SUBDIR, m_includeSubdir, TRUE);
  CFwStringArray files;
  int chinese = LocaleIsChinese();
  switch (buttonId) {
    case IDC_ADD_FOLDER:
      CollectDrawingFiles(folder, "DXF", m_includeSubdir, files);
      CollectDrawingFiles(folder, "DWG", m_includeSubdir, files);
      break;
    case IDC_ADD_FOLDER_DWG:
      if (chinese) CollectDrawingFiles(folder, "DXF", m_includeSubdir, files);
      CollectDrawingFiles(folder, "DWG", m_includeSubdir, files);
      break;
    case IDC_ADD_FOLDER_DXF:
      if (chinese) CollectDrawingFiles(folder, "DWG", m_includeSubdir, files);
      CollectDrawingFiles(folder, "DXF", m_includeSubdir, files);
      break;
    default:
      return;
  }
  // The count is read anew for each file, since a refused file does not lengthen the list.
  for (int i = 0; i < files.GetCount(); i++) m_fileList.AddFile(m_fileList.List().GetItemCount(), files[i]);
  selectFirstItem();
}

namespace {

// The folder dialog of the add buttons; empty when cancelled.
CFwString chooseFolder(HWND owner, FwStringId titleId) {
  CFwFolderDialog dlg(owner, loadText(titleId), BIF_RETURNONLYFSDIRS);
  if (dlg.DoModal(owner) != IDOK) return CFwString();
  return CFwString(dlg.GetFolderPath());
}

}  // namespace

void CMainDlg::OnAddFolder() {
  CFwString folder = chooseFolder(m_hWnd, kStrSelectFolderToAdd);
  if (!folder.IsEmpty()) AddFolderDrawings(folder, IDC_ADD_FOLDER);
}

void CMainDlg::OnAddFolderDwg() {
  CFwString folder = chooseFolder(m_hWnd, kStrSelectFolderToAdd);
  if (!folder.IsEmpty()) AddFolderDrawings(folder, IDC_ADD_FOLDER_DWG);
}

void CMainDlg::OnAddFolderDxf() {
  CFwString folder = chooseFolder(m_hWnd, kStrSelectFolderToAdd);
  if (!folder.IsEmpty()) AddFolderDrawings(folder, IDC_ADD_FOLDER_DXF);
}

// Drops are ignored in a Chinese locale and during a run, when the list must not change under the
// worker. Each way out calls FwDragFinish, which releases the drop handle.
void CMainDlg::OnDropFiles(HDROP drop) {
  if (LocaleIsChinese() || m_converting) {
    FwDragFinish(drop);
    return;
  }
  // The index 0xFFFFFFFF asks for the number of dropped files instead of a name.
  UINT count = FwDragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; i++) {
    // A null buffer asks for the length without the terminator, hence the extra byte below: a name
    // of 10 bytes needs a buffer of 11.
    UINT length = FwDragQueryFile(drop, i, nullptr, 0);
    if (length == 0) continue;
    // The whole name is taken: a long path cut short would name another file.
    std::vector<char> name(length + 1, 0);
    FwDragQueryFile(drop, i, name.data(), length + 1);
    if (!name[0]) continue;
    // A dropped folder is searched with its subfolders, whatever the checkbox says.
    if (SysIsDirectory(name.data())) {
      CFwStringArray files;
      CollectDrawingFiles(name.data(), "DXF", 1, files);
      CollectDrawingFiles(name.data(), "DWG", 1, files);
      for (int k = 0; k < files.GetCount(); k++) m_fileList.AddFile(m_fileList.List().GetItemCount(), files[k]);
    } else {
      m_fileList.AddFile(m_fileList.List().GetItemCount(), CFwString(name.data()));
    }
    selectFirstItem();
  }
  FwDragFinish(drop);
}

void CMainDlg::OnRemoveSelected() {
  CFwListView list = m_fileList.List();
  // The search restarts from the top because a deletion shifts later items up. With items 1 and 2
  // selected, deleting 1 moves the other to 1, where the next search finds it. The break prevents
  // an endless loop when an item cannot be deleted.
  for (int i = list.GetNextItem(-1, LVNI_SELECTED); i != -1; i = list.GetNextItem(-1, LVNI_SELECTED))
    if (!list.DeleteItem(i)) break;
  selectFirstItem();
}

void CMainDlg::OnRemoveAll() { m_fileList.List().DeleteAllItems(); }

// The chosen folder goes into the member and the edit field only; OnOptions or OnConvertNow stores
// it in the settings.
void CMainDlg::OnBrowseOutputFolder() {
  CFwString folder = chooseFolder(m_hWnd, kStrOutputFolder);
  if (folder.IsEmpty()) return;
  m_outputFolder = folder;
  ExchangeOutputFolder(FALSE);
}

// In a Chinese locale the box is forced back to checked and nothing is saved. Otherwise the new
// state is saved at once, without waiting for a run.
void CMainDlg::OnIncludeSubdirClicked() {
  if (LocaleIsChinese()) {
    CheckDlgButton(IDC_INCLUDE_SUBDIR, BST_CHECKED);
    return;
  }
  if (ExchangeOutputFolder(TRUE, IDC_OUTPUT_FOLDER)) ExchangeOutputFolder(TRUE, IDC_INCLUDE_SUBDIR);
  if (ConvertSettings* s = GetSettings()) {
    s->SetIncludeSubdir(m_includeSubdir);
    s->SaveIncludeSubdir();
  }
}

void CMainDlg::OnOutputFormatChanged() {
  int show = SendDlgItemMessage(IDC_OUTPUT_FORMAT, CB_GETCURSEL) == 0 ? SW_SHOW : SW_HIDE;
  CFwWindow(GetDlgItem(IDC_COMPRESSION_LABEL)).ShowWindow(show);
  CFwWindow(GetDlgItem(IDC_COMPRESSION)).ShowWindow(show);
}

// The main dialog's choices are saved before the options dialog opens, so they are kept even if
// that dialog is cancelled. SaveOptions runs only after OK.
void CMainDlg::OnOptions() {
  if (ExchangeOutputFolder(TRUE, IDC_OUTPUT_FOLDER)) ExchangeOutputFolder(TRUE, IDC_INCLUDE_SUBDIR);
  ConvertSettings* s = GetSettings();
  if (!s) return;
  s->SetOutputFolder(m_outputFolder);
  m_formatIndex = (int)SendDlgItemMessage(IDC_OUTPUT_FORMAT, CB_GETCURSEL);
  s->SetOutputType(m_formatIndex);
  m_compressionIndex = (int)SendDlgItemMessage(IDC_COMPRESSION, CB_GETCURSEL);
  s->SetTIFFComp(m_compressionIndex);
  s->SaveOutputGroup();
  COptionsDlg options;
  if (options.DoModal(FwGetActiveWindow()) == IDOK) s->SaveOptions();
}

void CMainDlg::OnHelp() {
  // The HTML page installed beside the program, opened by the desktop's browser.
  std::string help = SysProgramDataFolder() + "help.html";
  FwShellOpen(nullptr, help.c_str());
}

void CMainDlg::OnAbout() {
  CAboutDlg about;
  about.DoModal(FwGetActiveWindow());
}

// Starts a run unless one is active. The earlier thread must be joined before m_workerThread is
// assigned again, because assigning to a joinable std::thread ends the program.
void CMainDlg::OnConvertNow() {
  if (m_converting) return;
  // A finished run whose thread has not been joined yet is joined first.
  reapWorker();
  if (ExchangeOutputFolder(TRUE, IDC_OUTPUT_FOLDER)) ExchangeOutputFolder(TRUE, IDC_INCLUDE_SUBDIR);
  // Trimming works on a copy, so a folder of blanks counts as empty while m_outputFolder keeps the
  // text as typed.
  CFwString folder = m_outputFolder;
  folder.TrimLeft();
  folder.TrimRight();
  if (folder.IsEmpty()) {
    FwMessageBox(m_hWnd, loadText(kStrSelectOutputFolder), "Rastelle", MB_ICONERROR);
    CFwWindow(GetDlgItem(IDC_OUTPUT_FOLDER)).SetFocus();
    return;
  }
  // The choices are stored before the job is created; the job itself is given only the link
  // pointers here.
  ConvertSettings* s = GetSettings();
  if (s) {
    s->SetOutputFolder(folder);
    m_formatIndex = (int)SendDlgItemMessage(IDC_OUTPUT_FORMAT, CB_GETCURSEL);
    s->SetOutputType(m_formatIndex);
    m_compressionIndex = (int)SendDlgItemMessage(IDC_COMPRESSION, CB_GETCURSEL);
    s->SetTIFFComp(m_compressionIndex);
    s->SaveOutputGroup();
  }
  // The list should stay fixed during the run. OnStop, OnConvertDone and the failed start below
  // turn dropping on again.
  DragAcceptFiles(FALSE);

  // The gate comes first because the link takes a pointer to it. The dialog owns gate, link and
  // job, and all three must outlive the thread.
  m_gate = std::make_unique<CWorkerGate>();
  m_link = std::make_unique<CWorkerLink>(m_gate.get(), m_hWnd, m_fileList.m_hWnd, m_statusText);
  m_job = new ConvertJob;
  m_job->m_dialog = m_link.get();
  m_job->m_list = m_link.get();
  m_job->m_status = m_link.get();

  CFwListView list = m_fileList.List();
  // Clears the status column, so results of an earlier run are not taken for those of this one.
  for (int i = 0, n = list.GetItemCount(); i < n; i++) list.SetItemText(i, 1, "");
  m_converting = 1;
  // When std::thread throws, m_workerThread stays unjoinable, so reapWorker just frees the job,
  // link and gate.
  try {
    m_workerThread = std::thread(ConvertThreadProc, m_job);
  } catch (const std::system_error&) {
    // No thread: the dialog goes back to idle with nothing converted.
    m_converting = 0;
    reapWorker();
    DragAcceptFiles(TRUE);
  }
}

// Only asks the worker to stop. m_converting stays set until OnConvertDone, so OnDropFiles still
// refuses drops although the window accepts them again.
void CMainDlg::OnStop() {
  DragAcceptFiles(TRUE);
  if (m_job) m_job->m_stop = 1;
}

void CMainDlg::OnExit() { PostMessage(WM_CLOSE); }

// During a run closing is put off: the worker is asked to stop and m_closeWhenDone makes
// OnConvertDone close the window. When idle, the window closes at once with code 2.
void CMainDlg::OnCancel() {
  if (m_converting && m_workerThread.joinable()) {
    OnStop();
    m_closeWhenDone = 1;
    return;
  }
  CloseDialog(2);
}

void CMainDlg::CloseDialog(int code) {
  DestroyWindow();
  FwPostQuitMessage(code);
}

void CMainDlg::OnConvertDone() {
  DragAcceptFiles(TRUE);
  // The worker is still waiting for this message to return: it is joined once it has.
  PostMessage(WM_REAP_WORKER);
  if (m_closeWhenDone) {
    // The user asked to leave: no question, the window closes.
    m_converting = 0;
    // Posted after WM_REAP_WORKER, so the worker is joined before the close is handled.
    PostMessage(WM_CLOSE);
    return;
  }
  CFwString folder;
  // The folder comes from the settings, where OnConvertNow stored the trimmed form used for this
  // run.
  if (ConvertSettings* s = GetSettings()) s->GetOutputFolder(folder);
  if (!folder.IsEmpty()) {
    CFwString text = loadText(kStrOpenOutputFolderAsk) + folder;
    if (FwMessageBox(m_hWnd, text, loadText(kStrDone), MB_ICONQUESTION | MB_YESNO) == IDYES)
      FwShellOpen(m_hWnd, folder);
  }
  // Cleared only after the question is answered, so no new run, drop or reap can get in while the
  // box is open. The next OnIdle then disables again the buttons that do not suit the list.
  m_converting = 0;
  setConversionControls(TRUE);
  CFwWindow(GetDlgItem(IDC_STOP)).EnableWindow(FALSE);
}

void CMainDlg::OnDestroy() {
  if (m_workerThread.joinable()) {
    // Closing during a run: the worker finishes the drawing in progress and ends; its
    // reports to this window are dropped meanwhile.
    if (m_job) m_job->m_stop = 1;
    // The gate must be closed before the join. This thread cannot answer messages while it waits,
    // so a worker still waiting for a reply would never end.
    if (m_gate) m_gate->Close();
    reapWorker();
  }
  m_converting = 0;
  m_statusText = nullptr;
  if (CFwMessageLoop* loop = g_module.GetMessageLoop()) {
    loop->RemoveMessageFilter(this);
    loop->RemoveIdleHandler(this);
  }
  // Ends the message loop only for a top-level window, one with neither the child nor the popup
  // style, and not after a refused settings store.
  if (!m_storeRefused && !(GetStyle() & (WS_CHILD | WS_POPUP))) FwPostQuitMessage(1);
}

// The join comes first because the thread uses the job and the link. The link goes before the gate
// it points to. With no run to clean up, each step does nothing, so it can be called at any time
// on the dialog's thread.
void CMainDlg::reapWorker() {
  if (m_workerThread.joinable()) m_workerThread.join();
  delete m_job;
  m_job = nullptr;
  m_link.reset();
  m_gate.reset();
}

// Draws a gray line around the window, except in a Chinese locale, and another around the file
// list. The painter's state is saved and restored because the painter belongs to the caller.
void CMainDlg::OnPaint(QPainter* painter) {
  if (!painter) return;
  painter->save();
  painter->setPen(QColor(128, 128, 128));
  painter->setBrush(Qt::NoBrush);
  RECT client = {0, 0, 0, 0};
  GetClientRect(&client);
  int chinese = LocaleIsChinese();
  // A one pixel outline covers one pixel more than the width given: for a client 500 wide,
  // drawRect gets 499 and fills columns 0 to 499.
  if (!chinese) painter->drawRect(client.left, client.top, client.right - client.left - 1, client.bottom - client.top - 1);
  RECT rc = {0, 0, 0, 0};
  m_fileList.GetWindowRect(&rc);
  // The list's rectangle is in screen coordinates, but the painter works in those of the client
  // area.
  ScreenToClient(&rc);
  if (chinese) {
    rc.left -= 2;
    rc.top -= 2;
  } else {
    // Moves the frame just outside the list: one spanning 10 to 100 becomes 9 to 101, and the
    // lines fall on columns 9 and 100.
    rc.left -= 1;
    rc.top -= 1;
    rc.right += 1;
    rc.bottom += 1;
  }
  painter->drawRect(rc.left, rc.top, rc.right - rc.left - 1, rc.bottom - rc.top - 1);
  painter->restore();
}
