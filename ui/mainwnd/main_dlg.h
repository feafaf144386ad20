// CMainDlg: the program's window. It holds the conversion list and the buttons that fill it,
// the output format, TIFF compression and output folder, and the buttons that start and stop
// a run; a run converts the list on a worker thread.
#pragma once
#include <memory>
#include <thread>

#include "app/convert_thread.h"
#include "ui/controls/hyperlink.h"
#include "ui/fw/fw.h"
#include "ui/mainwnd/file_list_view.h"

class QIcon;
class CWorkerGate;
class CWorkerLink;

// Control ids of the main dialog.
enum : int {
  IDC_INCLUDE_SUBDIR = 1000,
  IDC_FILE_LIST = 1002,
  IDC_ADD_FILE = 1003,
  IDC_ADD_FOLDER = 1004,
  IDC_ADD_FOLDER_DWG = 1005,
  IDC_ADD_FOLDER_DXF = 1006,
  IDC_REMOVE_SELECTED = 1007,
  IDC_REMOVE_ALL = 1008,
  IDC_CONVERT_NOW = 1010,
  IDC_STOP = 1011,
  IDC_EXIT = 1012,
  IDC_OUTPUT_FOLDER = 1016,
  IDC_BROWSE_OUTPUT = 1017,
  IDC_STATUS = 1018,
  IDC_HOME_LINK = 1021,
  IDC_HELP = 1022,
  IDC_OPTIONS = 1035,
  IDC_OUTPUT_FOLDER_LABEL = 1076,
  IDC_OUTPUT_FORMAT = 1100,
  IDC_COMPRESSION = 1101,
  IDC_COMPRESSION_LABEL = 1102,
  IDC_ABOUT = 57664,
};

// The worker's report that the run has ended, and the dialog's own note to join the worker
// once that report has returned.
enum : UINT { WM_CONVERT_DONE = WM_USER + 2, WM_REAP_WORKER = WM_USER + 3 };

// Dialog 129 and its lists.
extern const FwDlgTemplate kMainDlgTemplate;
extern const char* const kOutputFormatNames[9];
extern const char* const kCompressionNames[7];
// The maker's addresses.
extern const char kHomePageLabel[];
extern const char kHomePageUrl[];
extern const char kRegistryHelpUrl[];

class CMainDlg : public CFwDialog, public CFwMessageFilter, public CFwIdleHandler {
 public:
  CMainDlg();
  ~CMainDlg() override;

  BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnIdle() override;

  LRESULT OnInitDialog();
  void OnPaint(QPainter* painter);
  void OnDropFiles(HDROP drop);
  void OnConvertDone();
  void OnDestroy();
  void OnAddFile();
  void OnAddFolder();
  void OnAddFolderDwg();
  void OnAddFolderDxf();
  void OnRemoveSelected();
  void OnRemoveAll();
  void OnBrowseOutputFolder();
  void OnIncludeSubdirClicked();
  void OnOutputFormatChanged();
  void OnOptions();
  void OnHelp();
  void OnAbout();
  void OnConvertNow();
  void OnStop();
  void OnExit();
  void OnCancel();
  void CloseDialog(int code);
  BOOL ExchangeOutputFolder(BOOL save, int id = -1);

  // What the add buttons do once their dialog has answered: the chosen file, or the drawings
  // of the chosen folder for one of the buttons 1004, 1005 and 1006.
  void AddChosenFile(const char* path);
  void AddFolderDrawings(const char* folder, int buttonId);

  // Set when the settings store cannot be used: the window face then ends at once.
  int StoreRefused() const { return m_storeRefused; }
  bool WorkerRunning() const { return m_workerThread.joinable(); }

  ConvertJob* m_job = nullptr;
  CFileListView m_fileList;
  int m_converting = 0;
  HWND m_statusText = nullptr;
  std::thread m_workerThread;
  CHyperLink m_homeLink;
  CFwString m_outputFolder;
  int m_includeSubdir = 1;
  int m_closeWhenDone = 0;
  int m_formatIndex = 2;
  int m_compressionIndex = 0;

 private:
  void selectFirstItem();
  void setConversionControls(BOOL enable);
  // Waits for a worker that has ended (or been told to stop) and frees the run's records.
  void reapWorker();

  std::unique_ptr<CWorkerGate> m_gate;
  std::unique_ptr<CWorkerLink> m_link;
  std::unique_ptr<QIcon> m_bigIcon;
  std::unique_ptr<QIcon> m_smallIcon;
  int m_storeRefused = 0;
};
