// The main dialog on Qt's offscreen platform: its template, filling and emptying the list,
// a run on the worker thread with its statuses and files, stopping and closing during a run,
// and the About box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/settings.h"
#include "platform/win/locale.h"
#include "platform/win/sysfiles.h"
#include "tests/support/temp_tree.h"
#include "ui/fw/fw.h"
#include "ui/mainwnd/about_dlg.h"
#include "ui/mainwnd/file_list_view.h"
#include "ui/mainwnd/main_dlg.h"

namespace {

std::string fixture(const char* name) { return std::string(RVX_UI_MAIN_FIXTURES) + "/" + name; }

struct Box {
  std::string text;
  std::string caption;
  UINT type;
};
std::vector<Box> g_boxes;
int g_boxAnswer = IDNO;
// Takes the place of the message box: it keeps what would have been shown and answers at once,
// since a real modal box would block the test.
int recordBox(HWND, const char* text, const char* caption, UINT type) {
  g_boxes.push_back({text ? text : "", caption ? caption : "", type});
  return g_boxAnswer;
}
std::vector<std::string> g_opened;
// Notes the target, so that a test can check it without a browser or file manager being started.
int recordOpen(HWND, const char* target) {
  g_opened.push_back(target ? target : "");
  return 33;
}
std::string g_folderAnswer;
// Answers the folder dialog without showing it. The folder is set both as the directory and as the
// selection, so either way of reading the choice gives it.
int answerFolder(QFileDialog* dialog) {
  dialog->setDirectory(QString::fromStdString(g_folderAnswer));
  dialog->selectFile(QString::fromStdString(g_folderAnswer));
  return QDialog::Accepted;
}

// Runs the user-interface thread's events until the condition holds; false when it never does.
template <class Pred>
bool pumpUntil(Pred pred) {
  // The limit turns a worker that hangs into a failed test. The condition is tested before the
  // time, so a result that is already there counts even after the deadline.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // This returns at once when nothing is waiting, so the short sleep below keeps the loop from
    // taking a whole processor while the worker is busy.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class MainDlg : public ::testing::Test {
 protected:
  // The hooks come first, so a box or link from the dialog is recorded from the start. Each group
  // of settings is set in memory and then saved, so that memory and store agree whichever of them
  // is read, and nothing is left over from an earlier test.
  void SetUp() override {
    ASSERT_TRUE(FwEnsureApplication());
    g_boxes.clear();
    g_opened.clear();
    g_boxAnswer = IDNO;
    oldBox = FwSetMessageBoxHook(recordBox);
    oldOpen = FwSetShellOpenHook(recordOpen);
    s = GetSettings();
    ASSERT_NE(s, nullptr);
    s->GetProfile()->SetPath("QuorvaneSoftware", "RastellePro");
    s->Load();
    // A small page keeps the runs short; one image per drawing.
    s->SetPaperSizeBy(1);
    s->SetPaperSizeUnits(2);
    s->SetPaperSizeWidth(160);
    s->SetPaperSizeHeight(120);
    s->SetOutputLayout(0);
    s->SetOutputPDFFileNameOpt(1);
    s->SaveOptions();
    s->SetOutputFolder(CFwString(""));
    s->SetOutputType(2);
    s->SetTIFFComp(0);
    s->SaveOutputGroup();
    s->SetIncludeSubdir(1);
    s->SaveIncludeSubdir();
  }
  void TearDown() override {
    // The dialog goes while the recording hooks are still in place, so anything it shows or opens
    // as it closes does not reach the real functions.
    dlg.reset();
    FwSetMessageBoxHook(oldBox);
    FwSetShellOpenHook(oldOpen);
  }
  void open() {
    dlg = std::make_unique<CMainDlg>();
    ASSERT_NE(dlg->Create(nullptr), nullptr);
    dlg->ShowWindow(SW_SHOW);
  }
  HWND item(int id) { return dlg->GetDlgItem(id); }
  bool enabled(int id) { return CFwWindow(item(id)).IsWindowEnabled(); }
  // Reads one column from top to bottom: 0 holds the paths and 1 the statuses.
  std::vector<std::string> column(int sub) {
    std::vector<std::string> out;
    CFwListView list = dlg->m_fileList.List();
    for (int i = 0; i < list.GetItemCount(); i++) {
      CFwString t;
      list.GetItemText(i, sub, t);
      out.push_back(t.c_str());
    }
    return out;
  }
  std::string text(int id) {
    CFwString t;
    dlg->GetDlgItemText(id, t);
    return t.c_str();
  }
  void setOutputFolder(const std::string& folder) { dlg->SetDlgItemText(IDC_OUTPUT_FOLDER, folder.c_str()); }
  // The id goes in the low word and the notification code in the high word, as WM_COMMAND expects.
  // The message is sent, not posted, so its handler has finished when this returns.
  void command(int id, int code = BN_CLICKED) { dlg->SendMessage(WM_COMMAND, MAKEWPARAM(id, code), (LPARAM)item(id)); }
  // Both conditions are needed: the dialog must have left its running state and the thread must
  // have ended. The wait has to handle events, because the worker depends on this thread to reach
  // the list.
  bool runEnded() {
    return pumpUntil([this] { return !dlg->m_converting && !dlg->WorkerRunning(); });
  }

  TempTree tree;
  ConvertSettings* s = nullptr;
  std::unique_ptr<CMainDlg> dlg;
  FwMessageBoxHook oldBox = nullptr;
  FwShellOpenHook oldOpen = nullptr;
};

TEST_F(MainDlg, TemplateHoldsTheControlsTextsAndPlaces) {
  const FwDlgTemplate& t = kMainDlgTemplate;
  EXPECT_STREQ(t.caption, "Rastelle Pro");
  EXPECT_EQ(t.cx, 357);
  EXPECT_EQ(t.cy, 290);
  // The template leaves the window hidden, so a caller has to show it, as open() does.
  EXPECT_EQ(t.style & WS_VISIBLE, 0u);
  EXPECT_EQ(t.style & WS_MAXIMIZEBOX & ~WS_MINIMIZEBOX, 0u);
  struct Want {
    int id;
    FwClass cls;
    const char* text;
    short x, y, cx, cy;
  };
  // Places and sizes are in dialog units, not pixels. These 22 numbered controls and the four
  // checked after the loop make up the 26 items of the template.
  const Want want[] = {
      {IDC_FILE_LIST, FW_LISTVIEW, "", 7, 70, 258, 120},
      {IDC_ADD_FILE, FW_BUTTON, "Add a &File...", 269, 70, 81, 14},
      {IDC_ADD_FOLDER, FW_BUTTON, "Add a Fo&lder...", 269, 85, 81, 14},
      {IDC_ADD_FOLDER_DWG, FW_BUTTON, "Add a Folder (*.&dwg)", 269, 100, 81, 14},
      {IDC_ADD_FOLDER_DXF, FW_BUTTON, "Add a Folder (*.d&xf)", 269, 115, 81, 14},
      {IDC_INCLUDE_SUBDIR, FW_BUTTON, "I&nclude subdirectories", 269, 131, 87, 10},
      {IDC_REMOVE_SELECTED, FW_BUTTON, "Re&move Selected", 269, 161, 81, 14},
      {IDC_REMOVE_ALL, FW_BUTTON, "Remo&ve All", 269, 176, 81, 14},
      {IDC_OUTPUT_FORMAT, FW_COMBOBOX, "", 65, 207, 63, 105},
      {IDC_COMPRESSION_LABEL, FW_STATIC, "Compr&ession:", 132, 210, 50, 8},
      {IDC_COMPRESSION, FW_COMBOBOX, "", 184, 207, 81, 83},
      {IDC_OUTPUT_FOLDER_LABEL, FW_STATIC, "Output Folder:", 13, 226, 47, 8},
      {IDC_OUTPUT_FOLDER, FW_EDIT, "", 65, 224, 151, 13},
      {IDC_BROWSE_OUTPUT, FW_BUTTON, "&Browser...", 221, 224, 45, 14},
      {IDC_OPTIONS, FW_BUTTON, "&Options", 284, 205, 50, 34},
      {IDC_HELP, FW_BUTTON, "&Help...", 7, 248, 44, 14},
      {IDC_ABOUT, FW_BUTTON, "Abo&ut...", 55, 248, 44, 14},
      {IDC_CONVERT_NOW, FW_BUTTON, "&Convert Now", 193, 248, 60, 14},
      {IDC_STOP, FW_BUTTON, "&Stop", 257, 248, 44, 14},
      {IDC_EXIT, FW_BUTTON, "&Exit", 306, 248, 44, 14},
      {IDC_HOME_LINK, FW_STATIC, kHomePageLabel, 278, 267, 69, 8},
      {IDC_STATUS, FW_STATIC, "", 0, 280, 357, 10},
  };
  for (const Want& w : want) {
    // The control is looked up by its id, so the order of the table above does not matter. The
    // items without an id of their own are checked by index instead.
    const FwDlgItem* found = nullptr;
    for (int i = 0; i < t.itemCount; i++)
      if (t.items[i].id == w.id) found = &t.items[i];
    ASSERT_NE(found, nullptr) << w.id;
    EXPECT_EQ(found->cls, w.cls) << w.id;
    EXPECT_STREQ(found->text, w.text) << w.id;
    EXPECT_EQ(found->x, w.x) << w.id;
    EXPECT_EQ(found->y, w.y) << w.id;
    EXPECT_EQ(found->cx, w.cx) << w.id;
    EXPECT_EQ(found->cy, w.cy) << w.id;
  }
  // The unnumbered ones, in tab order: banner, instructions, group box and format label.
  ASSERT_EQ(t.itemCount, 26);
  // The low style bits of a static control hold one type number, not separate flags, so they are
  // masked out and compared as a whole. The group box below is checked in the same way.
  EXPECT_EQ(t.items[0].style & SS_TYPEMASK, (DWORD)SS_BITMAP);
  // rfind with position 0 can match just at the start, so a result of 0 means that the text begins
  // with these words.
  EXPECT_EQ(std::string(t.items[1].text).rfind("Please click the \"Add a File\" button", 0), 0u);
  EXPECT_NE(std::string(t.items[1].text).find("drop them on the list below."), std::string::npos);
  EXPECT_STREQ(t.items[10].text, "Options");
  EXPECT_EQ(t.items[10].style & BS_TYPEMASK, (DWORD)BS_GROUPBOX);
  EXPECT_STREQ(t.items[11].text, "Output Form&at:");
  EXPECT_EQ(t.items[2].exStyle & WS_EX_ACCEPTFILES, (DWORD)WS_EX_ACCEPTFILES);
}

TEST_F(MainDlg, ListsColumnsAndFirstState) {
  open();
  EXPECT_EQ(dlg->SendDlgItemMessage(IDC_OUTPUT_FORMAT, CB_GETCOUNT), 9);
  EXPECT_EQ(dlg->SendDlgItemMessage(IDC_COMPRESSION, CB_GETCOUNT), 7);
  char buf[64];
  for (int i = 0; i < 9; i++) {
    // CB_GETLBTEXT takes no buffer size, so buf has to be longer than the longest entry of either
    // list.
    dlg->SendDlgItemMessage(IDC_OUTPUT_FORMAT, CB_GETLBTEXT, i, (LPARAM)buf);
    EXPECT_STREQ(buf, kOutputFormatNames[i]);
  }
  EXPECT_STREQ(kOutputFormatNames[0], "TIFF  (*.TIF)");
  EXPECT_STREQ(kOutputFormatNames[8], "EMF  (*.EMF)");
  dlg->SendDlgItemMessage(IDC_COMPRESSION, CB_GETLBTEXT, 3, (LPARAM)buf);
  EXPECT_STREQ(buf, "modified huffman RLE");
  // A window handle is a Qt widget here, so the column headings can be read from the widget
  // itself.
  auto* tw = qobject_cast<QTreeWidget*>(item(IDC_FILE_LIST));
  ASSERT_NE(tw, nullptr);
  EXPECT_EQ(tw->headerItem()->text(0).toStdString(), "File List");
  EXPECT_EQ(tw->headerItem()->text(1).toStdString(), "Status");
  EXPECT_EQ(dlg->m_fileList.List().GetColumnWidth(1), 70);
  // The path column takes the rest of the list less a scroll bar.
  EXPECT_EQ(dlg->m_fileList.List().GetColumnWidth(0),
            tw->contentsRect().width() - FwGetSystemMetrics(SM_CXVSCROLL) - 70);
  // The check above would also hold for a list that was laid out much too narrow, so a least width
  // is asked for as well.
  EXPECT_GT(dlg->m_fileList.List().GetColumnWidth(0), 200);

  // The stored BMP choice; the compression list only shows for TIFF.
  EXPECT_EQ(dlg->SendDlgItemMessage(IDC_OUTPUT_FORMAT, CB_GETCURSEL), 2);
  EXPECT_TRUE(item(IDC_COMPRESSION)->isHidden());
  EXPECT_TRUE(item(IDC_COMPRESSION_LABEL)->isHidden());
  EXPECT_EQ(dlg->IsDlgButtonChecked(IDC_INCLUDE_SUBDIR), (UINT)BST_CHECKED);

  // The buttons are enabled and disabled in idle time. No message loop runs in these tests, so the
  // idle step is called by hand before the states are read.
  dlg->OnIdle();
  // The list is empty and nothing is running, so there is nothing to remove, convert or stop.
  for (int id : {IDC_REMOVE_ALL, IDC_REMOVE_SELECTED, IDC_CONVERT_NOW, IDC_STOP}) EXPECT_FALSE(enabled(id)) << id;
  EXPECT_TRUE(enabled(IDC_ADD_FILE));
  EXPECT_EQ(text(IDC_STATUS), "");
}

TEST_F(MainDlg, FormatChoiceShowsCompressionOnlyForTiff) {
  open();
  dlg->SendDlgItemMessage(IDC_OUTPUT_FORMAT, CB_SETCURSEL, 0);
  // Setting the selection from code does not announce the change, so the notification that a
  // user's choice would cause is sent separately.
  command(IDC_OUTPUT_FORMAT, CBN_SELCHANGE);
  EXPECT_FALSE(item(IDC_COMPRESSION)->isHidden());
  EXPECT_FALSE(item(IDC_COMPRESSION_LABEL)->isHidden());
  dlg->SendDlgItemMessage(IDC_OUTPUT_FORMAT, CB_SETCURSEL, 4);
  command(IDC_OUTPUT_FORMAT, CBN_SELCHANGE);
  EXPECT_TRUE(item(IDC_COMPRESSION)->isHidden());
}

TEST_F(MainDlg, IncludeSubdirectoriesIsSavedAtEachClick) {
  open();
  dlg->CheckDlgButton(IDC_INCLUDE_SUBDIR, BST_UNCHECKED);
  command(IDC_INCLUDE_SUBDIR);
  // The default of -1 is neither of the two valid values, so an entry that was not written cannot
  // pass for a cleared box.
  EXPECT_EQ(s->GetProfile()->ReadInt("Settings", "IncludeSubdir", -1), 0);
  dlg->CheckDlgButton(IDC_INCLUDE_SUBDIR, BST_CHECKED);
  command(IDC_INCLUDE_SUBDIR);
  EXPECT_EQ(s->GetProfile()->ReadInt("Settings", "IncludeSubdir", -1), 1);
}

// Three characters or fewer are too short. Otherwise the last three letters decide, in any case
// and with no dot needed: "mydwg" is taken, while "plan.dwgx" ends in "wgx" and is refused.
TEST(FileList, KindAndLengthRules) {
  struct Case {
    const char* path;
    int result;
  } cases[] = {{"a.d", FILELIST_TOO_SHORT},         {"dwg", FILELIST_TOO_SHORT},
               {"plan.Dxf", FILELIST_ADDED},        {"plan.dwgx", FILELIST_NOT_A_DRAWING},
               {"plan.dw", FILELIST_NOT_A_DRAWING}, {"/home/x/mydwg", FILELIST_ADDED},
               {"/a/b.DWG", FILELIST_ADDED}};
  for (const Case& c : cases) EXPECT_EQ(FileListKindCheck(c.path), c.result) << c.path;
}

TEST_F(MainDlg, AddingFilesRefusesDuplicatesAndOtherKinds) {
  open();
  CFileListView& list = dlg->m_fileList;
  EXPECT_EQ(list.AddFile(0, CFwString("/data/Plan/a.dwg")), FILELIST_ADDED);
  // The comparison is on the whole path as it is spelled. A refused path leaves the list as it
  // was, which the comparison of the column below confirms.
  EXPECT_EQ(list.AddFile(1, CFwString("/data/Plan/a.dwg")), FILELIST_ALREADY_LISTED);
  // Another letter case is another file (arc.dwg beside ARC.DWG).
  EXPECT_EQ(list.AddFile(1, CFwString("/DATA/plan/A.DWG")), FILELIST_ADDED);
  EXPECT_EQ(list.AddFile(1, CFwString("/data/notes.txt")), FILELIST_NOT_A_DRAWING);
  EXPECT_EQ(list.AddFile(1, CFwString("a.d")), FILELIST_TOO_SHORT);
  dlg->AddChosenFile("/data/b.dxf");
  EXPECT_EQ(column(0), (std::vector<std::string>{"/data/Plan/a.dwg", "/DATA/plan/A.DWG", "/data/b.dxf"}));
  // The first entry is selected although the test selected nothing. That is why Remove Selected is
  // enabled after the idle step.
  EXPECT_EQ(dlg->m_fileList.List().GetNextItem(-1, LVNI_SELECTED), 0);

  dlg->OnIdle();
  EXPECT_TRUE(enabled(IDC_REMOVE_ALL));
  EXPECT_TRUE(enabled(IDC_CONVERT_NOW));
  EXPECT_TRUE(enabled(IDC_REMOVE_SELECTED));
  EXPECT_FALSE(enabled(IDC_STOP));
  EXPECT_EQ(text(IDC_STATUS), "Total 3 file(s)");
}

// The Compression label shows its whole text, colon included, beside its list.
TEST_F(MainDlg, CompressionLabelShowsItsColon) {
  open();
  auto* l = qobject_cast<QLabel*>((QWidget*)item(IDC_COMPRESSION_LABEL));
  ASSERT_NE(l, nullptr);
  QFontMetrics fm(l->font());
  // The ampersand in the label's text marks the shortcut letter and takes no room, so the width is
  // measured without it.
  EXPECT_GE(l->contentsRect().width(), fm.horizontalAdvance(QString("Compression:")));
  EXPECT_LT(l->geometry().right(), ((QWidget*)item(IDC_COMPRESSION))->geometry().left());
}

// Gives each test an open dialog and a small tree with both kinds of drawing at two levels. The
// text file must be passed over, and the upper-case DWG must be found.
class MainDlgFolders : public MainDlg {
 protected:
  void SetUp() override {
    MainDlg::SetUp();
    // The files can be empty because adding goes by their names; their contents matter only to a
    // conversion.
    for (const char* f : {"in/a.dxf", "in/b.dwg", "in/e.txt", "in/sub/c.dxf", "in/sub/d.DWG"}) tree.file(f, "");
    open();
  }
  std::string in(const char* rel) { return tree.at(std::string("in/") + rel); }
};

TEST_F(MainDlgFolders, EachButtonAddsItsKinds) {
  // The expected order comes from one pass for each kind: all DXF files with their subfolders
  // first, then all DWG files. That is why sub/c.dxf stands before b.dwg.
  struct Case {
    int button;
    int subdirs;
    std::vector<std::string> rels;
  } cases[] = {
      {IDC_ADD_FOLDER, 1, {"a.dxf", "sub/c.dxf", "b.dwg", "sub/d.DWG"}},
      {IDC_ADD_FOLDER, 0, {"a.dxf", "b.dwg"}},
      {IDC_ADD_FOLDER_DWG, 1, {"b.dwg", "sub/d.DWG"}},
      {IDC_ADD_FOLDER_DXF, 1, {"a.dxf", "sub/c.dxf"}},
  };
  for (const Case& c : cases) {
    dlg->OnRemoveAll();
    // The box is set without a click, so AddFolderDrawings has to read its state itself. The check
    // of m_includeSubdir below shows that it does.
    dlg->CheckDlgButton(IDC_INCLUDE_SUBDIR, c.subdirs ? BST_CHECKED : BST_UNCHECKED);
    dlg->AddFolderDrawings(tree.at("in").c_str(), c.button);
    std::vector<std::string> want;
    for (const std::string& r : c.rels) want.push_back(in(r.c_str()));
    EXPECT_EQ(column(0), want) << c.button << " " << c.subdirs;
    EXPECT_EQ(dlg->m_includeSubdir, c.subdirs);
    // The same folder again adds nothing.
    dlg->AddFolderDrawings(tree.at("in").c_str(), c.button);
    EXPECT_EQ(column(0), want);
  }
}

TEST_F(MainDlgFolders, TheButtonAsksForTheFolder) {
  g_folderAnswer = tree.at("in/sub");
  // The base fixture does not put this hook back, so it is set for the one command and restored
  // straight after.
  FwCommonDialogHook old = FwSetCommonDialogHook(answerFolder);
  command(IDC_ADD_FOLDER_DWG);
  FwSetCommonDialogHook(old);
  // The folder also holds c.dxf, which the button for DWG files leaves out.
  EXPECT_EQ(column(0), std::vector<std::string>{in("sub/d.DWG")});
}

TEST_F(MainDlgFolders, RemovingSelectedAndAll) {
  dlg->AddFolderDrawings(tree.at("in").c_str(), IDC_ADD_FOLDER);
  CFwListView list = dlg->m_fileList.List();
  // Adding has selected the first row, so that is cleared to keep a.dxf. With rows 1 and 3
  // selected, sub/c.dxf and sub/d.DWG go, and a.dxf and b.dwg remain.
  list.SetItemState(0, 0, LVIS_SELECTED);
  list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  list.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
  command(IDC_REMOVE_SELECTED);
  EXPECT_EQ(column(0), (std::vector<std::string>{in("a.dxf"), in("b.dwg")}));
  // The selected rows are gone, so the selection is placed on the first row again and the button
  // can be used once more.
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
  command(IDC_REMOVE_ALL);
  EXPECT_EQ(list.GetItemCount(), 0);
}

TEST_F(MainDlgFolders, DropsScanFoldersWithSubfoldersAndAreRefusedDuringARun) {
  // The box is cleared on purpose: the drop below still brings in the files of the subfolder, so
  // drops do not follow this setting.
  dlg->CheckDlgButton(IDC_INCLUDE_SUBDIR, BST_UNCHECKED);
  tree.file("other/x.dwg", "");
  // The names array holds pointers into these two strings, so they are kept in variables that
  // outlive the drop.
  std::string folder = tree.at("in");
  std::string file = tree.at("other/x.dwg");
  // A folder, a drawing, an empty name and a file of another kind are dropped together. The last
  // two are passed over and do not spoil the rest.
  const char* names[] = {folder.c_str(), file.c_str(), "", "/nowhere/readme.txt"};
  // Dropped on the list: it reaches the dialog.
  dlg->m_fileList.SendMessage(WM_DROPFILES, (WPARAM)FwMakeDrop(names, 4), 0);
  EXPECT_EQ(column(0), (std::vector<std::string>{in("a.dxf"), in("sub/c.dxf"), in("b.dwg"), in("sub/d.DWG"), file}));

  dlg->OnRemoveAll();
  // The flag alone stands for a run, with no worker started. It is cleared again before the test
  // ends, so the dialog closes as an idle one.
  dlg->m_converting = 1;
  dlg->SendMessage(WM_DROPFILES, (WPARAM)FwMakeDrop(names, 2), 0);
  dlg->m_converting = 0;
  EXPECT_TRUE(column(0).empty());
}

// Runs with the locale variables set to a language, then puts them back.
class ScopedLanguage {
 public:
  explicit ScopedLanguage(const char* lang) {
    const char* old = getenv("LC_ALL");
    had_ = old != nullptr;
    // The value is copied because the pointer from getenv may no longer hold after setenv. had_
    // keeps an unset variable apart from one that is set to nothing.
    if (had_) old_ = old;
    setenv("LC_ALL", lang, 1);
    // The locale has to be worked out anew after the variable changes, here and again in the
    // destructor.
    LocaleReset();
  }
  // Restoring in the destructor also covers a test that an ASSERT ends early, so the language does
  // not reach the tests after it.
  ~ScopedLanguage() {
    if (had_)
      setenv("LC_ALL", old_.c_str(), 1);
    else
      unsetenv("LC_ALL");
    LocaleReset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST_F(MainDlgFolders, ChineseSystemsAddBothKindsAndIgnoreDrops) {
  // The dialog is already open by now, so the language has to be looked up when each action is
  // carried out, not just when the window is created.
  ScopedLanguage zh("zh_CN.UTF-8");
  dlg->CheckDlgButton(IDC_INCLUDE_SUBDIR, BST_UNCHECKED);
  // The kind that was asked for comes last: the DWG button gives a.dxf and then b.dwg, and the DXF
  // button gives them the other way round.
  dlg->AddFolderDrawings(tree.at("in").c_str(), IDC_ADD_FOLDER_DWG);
  EXPECT_EQ(column(0), (std::vector<std::string>{in("a.dxf"), in("b.dwg")}));
  dlg->OnRemoveAll();
  dlg->AddFolderDrawings(tree.at("in").c_str(), IDC_ADD_FOLDER_DXF);
  EXPECT_EQ(column(0), (std::vector<std::string>{in("b.dwg"), in("a.dxf")}));

  std::string folder = tree.at("in/sub");
  const char* names[] = {folder.c_str()};
  dlg->SendMessage(WM_DROPFILES, (WPARAM)FwMakeDrop(names, 1), 0);
  // The two entries from the step before are still there. Accepting the drop would have added the
  // drawings of in/sub.
  EXPECT_EQ(column(0).size(), 2u);

  // The box cannot be cleared there, and nothing is stored.
  command(IDC_INCLUDE_SUBDIR);
  // The box was cleared at the start of this test, so the click is what sets it again. The stored
  // 1 is the value from SetUp.
  EXPECT_EQ(dlg->IsDlgButtonChecked(IDC_INCLUDE_SUBDIR), (UINT)BST_CHECKED);
  EXPECT_EQ(s->GetProfile()->ReadInt("Settings", "IncludeSubdir", -1), 1);
  // The status line is left as it is.
  dlg->SetDlgItemText(IDC_STATUS, "kept");
  dlg->OnIdle();
  EXPECT_EQ(text(IDC_STATUS), "kept");
}

TEST_F(MainDlg, HelpAndHomePageOpenTheirTargets) {
  open();
  command(IDC_HELP);
  EXPECT_EQ(g_opened, std::vector<std::string>{SysModuleFolder() + "help.html"});
  EXPECT_STREQ(dlg->m_homeLink.GetTarget(), kHomePageUrl);
}

// The page the Help button opens is there, beside the program, and is this program's help: an
// HTML page that explains every switch of the usage text.
TEST_F(MainDlg, HelpPageIsInstalledBesideTheProgram) {
  std::string path = SysModuleFolder() + "help.html";
  std::ifstream f(path);
  ASSERT_TRUE(f.good()) << path;
  // The extra brackets around the first argument keep the line from being read as the declaration
  // of a function.
  std::string page((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("<title>"), std::string::npos);
  EXPECT_NE(page.find("</html>"), std::string::npos);
  std::string usage = BuildUsageText().c_str();
  size_t switches = 0;
  // Looks at each slash of the usage text and takes the letters or question mark after it as the
  // switch's name, then searches the page for that word.
  for (size_t at = usage.find('/'); at != std::string::npos; at = usage.find('/', at + 1)) {
    size_t end = at + 1;
    while (end < usage.size() && (std::isalpha((unsigned char)usage[end]) || usage[end] == '?')) ++end;
    // A slash counts when at least one such character follows it and it stands at the start or
    // after a space, a bracket or a new line. In "a/b" the slash follows a letter, so it is passed
    // over.
    if (end - at < 2 || (at > 0 && usage[at - 1] != ' ' && usage[at - 1] != '[' && usage[at - 1] != '\n')) continue;
    std::string word = usage.substr(at, end - at);
    ++switches;
    EXPECT_NE(page.find(word), std::string::npos) << word << " is not explained";
  }
  // Guards the loop itself: if the usage text held no switches, the test would otherwise pass
  // without having compared anything.
  EXPECT_GE(switches, 10u);
  EXPECT_NE(page.find("RVX_KIT_PROGRESS"), std::string::npos);
}

TEST_F(MainDlg, UnusableSettingsStoreEndsTheWindowFace) {
  // A plain file stands where a folder is needed, so the store cannot be made below it, whatever
  // rights the user has.
  tree.file("blocker", "a file where the store's folder should be");
  std::string saved = getenv("RVX_REGISTRY") ? getenv("RVX_REGISTRY") : "";
  setenv("RVX_REGISTRY", tree.at("blocker/registry.ini").c_str(), 1);
  g_boxAnswer = IDYES;
  dlg = std::make_unique<CMainDlg>();
  HWND h = dlg->Create(nullptr);
  // The variable is put back before the first ASSERT, since a failure there would return and leave
  // the later tests with the unusable store.
  setenv("RVX_REGISTRY", saved.c_str(), 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(dlg->StoreRefused(), 1);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "You do not have permission to access the Registry.\n\nDo you want to get help?");
  EXPECT_EQ(g_boxes[0].caption, "You are Limited user or Guest");
  EXPECT_EQ(g_boxes[0].type, (UINT)(MB_ICONQUESTION | MB_YESNO));
  // The help page is opened because the recorded box was answered with IDYES; the fixture's usual
  // answer is IDNO.
  EXPECT_EQ(g_opened, std::vector<std::string>{kRegistryHelpUrl});
}

TEST_F(MainDlg, OptionsSavesTheOutputChoicesBeforeItOpens) {
  open();
  setOutputFolder(tree.at("opt"));
  dlg->SendDlgItemMessage(IDC_OUTPUT_FORMAT, CB_SETCURSEL, 3);
  bool shown = false;
  // The command below does not return while the options dialog is open, so its closing is queued
  // beforehand and carried out by the dialog's own event loop.
  QTimer::singleShot(0, [&shown] {
    QWidget* modal = QApplication::activeModalWidget();
    shown = modal != nullptr;
    if (modal) FwSendMessage(modal, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  command(IDC_OPTIONS);
  EXPECT_TRUE(shown);
  // The options dialog was cancelled, yet the format and the folder are stored, so they were saved
  // apart from its result.
  EXPECT_EQ(s->GetProfile()->ReadInt("Settings", "OutputType", -1), 3);
  EXPECT_EQ(std::string(s->GetProfile()->ReadString("Settings", "OutputFolder", "?")), tree.at("opt"));
}

TEST_F(MainDlg, ConvertNowWithoutOutputFolderAsksForOne) {
  open();
  dlg->AddChosenFile(fixture("square.dxf").c_str());
  // A folder of nothing but spaces is treated like none at all, because the text is trimmed first.
  setOutputFolder("   ");
  command(IDC_CONVERT_NOW);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "Please select the output folder.");
  EXPECT_EQ(g_boxes[0].caption, "Rastelle");
  EXPECT_EQ(g_boxes[0].type, (UINT)MB_ICONERROR);
  EXPECT_EQ(dlg->m_converting, 0);
  EXPECT_FALSE(dlg->WorkerRunning());
  // The focus goes to the field that has to be filled in, so the user can type the folder straight
  // away.
  EXPECT_EQ(dlg->m_hWnd->focusWidget(), item(IDC_OUTPUT_FOLDER));
}

TEST_F(MainDlg, ConvertNowConvertsTheListOnTheWorker) {
  open();
  dlg->AddChosenFile(fixture("square.dxf").c_str());
  dlg->AddChosenFile(fixture("circle.dxf").c_str());
  // A status from an earlier run has to be cleared when a new run starts, or a drawing still
  // waiting would seem to have failed already.
  dlg->m_fileList.List().SetItemText(0, 1, "Failed");  // left from an earlier run
  std::string out = tree.at("out");
  setOutputFolder("  " + out + " ");
  dlg->SendDlgItemMessage(IDC_OUTPUT_FORMAT, CB_SETCURSEL, 4);  // PNG
  g_boxAnswer = IDYES;
  command(IDC_CONVERT_NOW);
  // The command returns while the run is still going. The statuses below are still empty because
  // the worker's reports need this thread, which has not handled events since.
  ASSERT_EQ(dlg->m_converting, 1);
  EXPECT_EQ(column(1), (std::vector<std::string>{"", ""}));

  // While it runs only Stop (and Exit) react.
  dlg->OnIdle();
  for (int id : {IDC_ADD_FILE, IDC_ADD_FOLDER, IDC_REMOVE_ALL, IDC_CONVERT_NOW, IDC_OPTIONS, IDC_OUTPUT_FORMAT,
                 IDC_OUTPUT_FOLDER, IDC_ABOUT, IDC_HELP})
    EXPECT_FALSE(enabled(id)) << id;
  EXPECT_TRUE(enabled(IDC_STOP));
  EXPECT_TRUE(enabled(IDC_EXIT));

  ASSERT_TRUE(runEnded());
  EXPECT_EQ(column(1), (std::vector<std::string>{"Completed", "Completed"}));
  EXPECT_TRUE(std::filesystem::exists(out + "/square.png"));
  EXPECT_TRUE(std::filesystem::exists(out + "/circle.png"));
  // The final message stays until the next idle step, which replaces it with the number of files,
  // as the end of this test shows.
  EXPECT_EQ(text(IDC_STATUS), "Convert done");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "Convert done. Do you want to open the output folder now?\n\nOutput folder:\n" + out);
  EXPECT_EQ(g_boxes[0].caption, "Done");
  EXPECT_EQ(g_boxes[0].type, (UINT)(MB_ICONQUESTION | MB_YESNO));
  // The answer IDYES opens the folder, and its path comes without the spaces that were typed
  // around it.
  EXPECT_EQ(g_opened, std::vector<std::string>{out});

  // The output group was saved, the folder trimmed; the controls are back.
  EXPECT_EQ(s->GetProfile()->ReadInt("Settings", "OutputType", -1), 4);
  EXPECT_EQ(std::string(s->GetProfile()->ReadString("Settings", "OutputFolder", "?")), out);
  // The controls are usable before the idle step is called, so the end of the run restores them
  // itself. Convert Now is checked after it, since it also depends on the list.
  EXPECT_TRUE(enabled(IDC_ADD_FILE));
  EXPECT_FALSE(enabled(IDC_STOP));
  dlg->OnIdle();
  EXPECT_TRUE(enabled(IDC_CONVERT_NOW));
  EXPECT_EQ(text(IDC_STATUS), "Total 2 file(s)");
}

TEST_F(MainDlg, StopEndsTheRunAfterTheDrawingInProgress) {
  open();
  for (const char* f : {"square.dxf", "circle.dxf"}) dlg->AddChosenFile(fixture(f).c_str());
  // The third entry is an empty file. Its status has to stay blank, which shows that the run did
  // not get as far as trying it.
  tree.file("third.dxf", "");
  dlg->AddChosenFile(tree.at("third.dxf").c_str());
  setOutputFolder(tree.at("out"));
  command(IDC_CONVERT_NOW);
  // The worker cannot have finished its first drawing: it needs this thread to read the list.
  command(IDC_STOP);
  ASSERT_TRUE(runEnded());
  EXPECT_EQ(column(1), (std::vector<std::string>{"Completed", "", ""}));
  // The images are BMP files because SetUp stores format 2 and this test leaves it unchanged.
  EXPECT_TRUE(std::filesystem::exists(tree.at("out/square.bmp")));
  EXPECT_FALSE(std::filesystem::exists(tree.at("out/circle.bmp")));
  // Stop ends the run but leaves the window open, unlike closing the dialog during a run.
  EXPECT_TRUE(FwIsWindow(dlg->m_hWnd));
}

TEST_F(MainDlg, ClosingDuringARunStopsThenCloses) {
  open();
  for (const char* f : {"square.dxf", "circle.dxf"}) dlg->AddChosenFile(fixture(f).c_str());
  setOutputFolder(tree.at("out"));
  command(IDC_CONVERT_NOW);
  // Esc is swallowed; the close box stops the run and waits for it.
  MSG esc = {dlg->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0};
  // TRUE means that the key is used up here and does not reach the dialog as a cancel command.
  EXPECT_TRUE(dlg->PreTranslateMessage(&esc));
  command(IDCANCEL);
  EXPECT_TRUE(FwIsWindow(dlg->m_hWnd));
  // The wish to close is just noted at this point. The window stays until the worker has ended,
  // because the worker still reports to it.
  EXPECT_EQ(dlg->m_closeWhenDone, 1);
  ASSERT_TRUE(pumpUntil([this] { return !FwIsWindow(dlg->m_hWnd) && !dlg->WorkerRunning(); }));
  EXPECT_TRUE(std::filesystem::exists(tree.at("out/square.bmp")));
  EXPECT_FALSE(std::filesystem::exists(tree.at("out/circle.bmp")));
  // The question about opening the output folder is left out when the run ends because the dialog
  // is closing.
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_EQ(dlg->m_job, nullptr);
}

TEST_F(MainDlg, DestroyingDuringARunWaitsForTheWorker) {
  open();
  for (const char* f : {"square.dxf", "circle.dxf"}) dlg->AddChosenFile(fixture(f).c_str());
  setOutputFolder(tree.at("out"));
  command(IDC_CONVERT_NOW);
  ASSERT_TRUE(dlg->WorkerRunning());
  // Unlike the close command, this cannot be put off, so the call itself stops the worker and
  // waits for it. The job is released before it returns.
  dlg->DestroyWindow();
  EXPECT_FALSE(dlg->WorkerRunning());
  EXPECT_EQ(dlg->m_job, nullptr);
  EXPECT_EQ(dlg->m_converting, 0);
  EXPECT_FALSE(std::filesystem::exists(tree.at("out/circle.bmp")));
  // Reports left in the queue find the gate closed.
  QCoreApplication::processEvents();
}

TEST_F(MainDlg, ScreenshotShowsTheDialog) {
  open();
  dlg->AddChosenFile(fixture("square.dxf").c_str());
  dlg->OnIdle();
  // The widget is drawn into a picture in memory, so this works without a screen.
  QPixmap shot = dlg->m_hWnd->grab();
  ASSERT_FALSE(shot.isNull());
  QImage img = shot.toImage();
  // The template's 357 by 290 dialog units become pixels through the size of the 8-point dialog
  // font, so the expected size follows the font in use.
  FwDialogUnits u = FwDialogUnitsForPointSize(8);
  EXPECT_EQ(img.width(), u.X(357));
  EXPECT_EQ(img.height(), u.Y(290));
  // The banner is drawn: its top-left is dark blue, unlike the dialog's face below it.
  QColor banner = img.pixelColor(u.X(20), u.Y(5));
  QColor face = img.pixelColor(u.X(150), u.Y(260));
  EXPECT_LT(banner.red(), 80);
  EXPECT_GT(banner.blue(), banner.red());
  EXPECT_NE(banner, face);
  // The picture is kept only when this variable names a folder, for looking at the dialog by eye.
  if (const char* dir = getenv("RVX_SCREENSHOT_DIR")) shot.save(QString(dir) + "/main_dialog.png");
}

TEST_F(MainDlg, AboutBoxShowsItsLinksAndCloses) {
  const FwDlgTemplate& t = kAboutDlgTemplate;
  EXPECT_STREQ(t.caption, "About Rastelle Pro");
  EXPECT_EQ(t.cx, 242);
  EXPECT_EQ(t.cy, 140);
  std::vector<std::string> texts;
  for (int i = 0; i < t.itemCount; i++) texts.push_back(t.items[i].text);
  for (const char* want : {"Rastelle Pro", "Version: 2005.5.5", "Command-Line Support",
                           "Home page:", "Support:", "Report a bug:", "Request a feature:", "&Close"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;

  const int ends[] = {IDOK, IDCANCEL};
  // Both ways of closing are tried, each with a new dialog. DoModal has to return the id of the
  // button that ended it.
  for (int endId : ends) {
    CAboutDlg about;
    // The timer is set before DoModal, which blocks, and fires inside it. The dialog is captured
    // by reference, which holds because DoModal returns before it is destroyed.
    QTimer::singleShot(0, [&about, endId] {
      EXPECT_STREQ(about.m_home.GetTarget(), kAboutLinkTargets[0]);
      EXPECT_EQ(std::string(about.m_support.GetTarget()).rfind("mailto:", 0), 0u);
      EXPECT_EQ(std::string(about.m_bug.GetTarget()).rfind("mailto:", 0), 0u);
      EXPECT_EQ(std::string(about.m_feature.GetTarget()).rfind("mailto:", 0), 0u);
      about.SendMessage(WM_COMMAND, MAKEWPARAM(endId, BN_CLICKED), 0);
    });
    EXPECT_EQ(about.DoModal(nullptr), endId);
  }
}

}  // namespace

// The status line shows a whole line of text in the dialog font: its lower half is not cut off
// by the frame, and a status as long as "Converting <name>" fits its width.
TEST_F(MainDlg, StatusLineShowsItsTextWhole) {
  open();
  auto* l = qobject_cast<QLabel*>((QWidget*)item(IDC_STATUS));
  ASSERT_NE(l, nullptr);
  // A short and a long text are tried: the first is the usual idle message, the second a file name
  // that needs most of the width.
  for (const char* text : {"Total 1 file(s)", "Converting a_drawing_with_quite_a_long_name_(rev 2).dwg"}) {
    dlg->SetDlgItemText(IDC_STATUS, text);
    QFontMetrics fm(l->font());
    // The inner rectangle leaves out the frame, so the text is measured against the room that is
    // really there for it.
    QRect inside = l->contentsRect();
    EXPECT_GE(inside.height(), fm.height()) << text;
    EXPECT_GE(inside.width(), fm.horizontalAdvance(QString::fromUtf8(text))) << text;
    // Within the dialog.
    EXPECT_LE(l->geometry().bottom(), l->parentWidget()->height() - 1);
  }
}
