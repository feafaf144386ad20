// The hyperlink control, the flat skin and the file and folder dialogs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/win/registry.h"
#include "tests/ui_fw/ui_env.h"
#include "ui/controls/hyperlink.h"
#include "ui/fw/fw.h"
#include "ui/skin/flat_skin.h"

namespace {

// Drives the link control, the skin and the common dialogs with synthetic Qt events, and hooks
// take the place of the desktop opener and of a user's answer. The fixture builds one dialog from
// a template for each of its tests, which fetch controls by id, send events to them and compare
// the outcome or the grabbed pixels. Targets handed to the opener gather in a global list that the
// fixture empties first. Hooks, environment variables and the working folder belong to the whole
// process, so a test that changes one puts it back or clears it.
std::vector<std::string> g_opened;
// With the 42 returned here the link counts as visited after a click, which the hyperlink test
// relies on.
int RecordOpen(HWND, const char* target) {
  g_opened.push_back(target);
  return 42;
}

// The mix of styles matters more than the layout: the owner-drawn button, the group box and the
// simple combo box are there for the skin to leave alone. The four numbers after the style are x,
// y, width and height in dialog units.
const FwDlgItem kItems[] = {
    {1021, FW_STATIC, "www.example.com", SS_RIGHT, 7, 7, 150, 10},
    {1022, FW_STATIC, "", SS_ICON, 7, 20, 20, 20},
    {1003, FW_BUTTON, "Push", BS_PUSHBUTTON | WS_TABSTOP, 7, 45, 60, 14},
    {1004, FW_BUTTON, "", BS_OWNERDRAW | WS_TABSTOP, 70, 45, 30, 14},
    {1005, FW_BUTTON, "Group", BS_GROUPBOX, 7, 62, 100, 30},
    {1006, FW_BUTTON, "Check", BS_AUTOCHECKBOX | WS_TABSTOP, 12, 72, 60, 10},
    {1007, FW_COMBOBOX, "", CBS_SIMPLE | WS_TABSTOP, 110, 45, 50, 40},
    {1008, FW_COMBOBOX, "", CBS_DROPDOWNLIST | WS_TABSTOP, 110, 90, 50, 40},
    {1009, FW_EDIT, "", ES_AUTOHSCROLL | WS_TABSTOP, 7, 95, 60, 13, WS_EX_CLIENTEDGE},
};
// The closing 9 is the number of entries in kItems and has to follow any change to that table.
const FwDlgTemplate kCtl = {"Controls", WS_POPUP | WS_CAPTION, 170, 115, 8, kItems, 9};

class FwControls : public ::testing::Test {
 protected:
  // The list is emptied and the hook set before the window exists, so a test starts with no target
  // left from an earlier one.
  void SetUp() override {
    UiTestStart();
    g_opened.clear();
    oldOpen = FwSetShellOpenHook(RecordOpen);
    ASSERT_NE(dlg.Create(nullptr), nullptr);
    dlg.ShowWindow(SW_SHOW);
  }
  // The dialog is destroyed while the recording hook is still set; the former hook comes back
  // after that.
  void TearDown() override {
    dlg.DestroyWindow();
    FwSetShellOpenHook(oldOpen);
    UiPump();
  }
  // Delivers the event synchronously, so its effect can be checked on the next line. The
  // coordinates are the widget's own, and the global position is derived from them. On a release
  // no button is held any more, hence Qt::NoButton as the state while the left button stays the
  // cause.
  static void Mouse(HWND w, QEvent::Type type, int x, int y) {
    QMouseEvent e(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }
  // Compares without the top byte, because QImage::pixel and qRgb put alpha there. The match is
  // exact, so blended edge pixels don't count, and one pixel of the full colour is enough.
  static bool HasColour(const QImage& img, QRgb c) {
    for (int y = 0; y < img.height(); y++)
      for (int x = 0; x < img.width(); x++)
        if ((img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF)) return true;
    return false;
  }
  // The window lives until TearDown, so it outlasts a CHyperLink declared in a test body and
  // attached to one of its controls.
  CFwDialog dlg{kCtl};
  FwShellOpenHook oldOpen = nullptr;
};

TEST_F(FwControls, HyperlinkClickOpensItsTargetOnceThroughTheHook) {
  CHyperLink link;
  HWND label = dlg.GetDlgItem(1021);
  ASSERT_TRUE(link.SubclassWindow(label));
  EXPECT_STREQ(link.GetLabel(), "www.example.com");
  // No target has been set, so the label text serves as one.
  EXPECT_STREQ(link.GetTarget(), "www.example.com");
  // The template gives this static only SS_RIGHT; attaching the link added SS_NOTIFY, without
  // which a Windows static does not report clicks.
  EXPECT_TRUE(link.GetStyle() & SS_NOTIFY);
  RECT r = link.GetLabelRect();
  ASSERT_GT(r.right, r.left);
  EXPECT_EQ(r.right, label->width());  // right-aligned label
  // The free space left of the text makes x = 1, used below, a point inside the window but off the
  // link.
  EXPECT_GT(r.left, 0);
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;

  // Drawn in the link colour, blue.
  EXPECT_TRUE(HasColour(label->grab().toImage(), qRgb(0, 0, 255)));

  Mouse(label, QEvent::MouseButtonPress, cx, cy);  // released outside: nothing
  Mouse(label, QEvent::MouseButtonRelease, 1, cy);
  Mouse(label, QEvent::MouseButtonPress, 1, cy);  // started outside: nothing
  Mouse(label, QEvent::MouseButtonRelease, cx, cy);
  EXPECT_TRUE(g_opened.empty());
  EXPECT_FALSE(link.IsVisited());

  Mouse(label, QEvent::MouseButtonPress, cx, cy);
  Mouse(label, QEvent::MouseButtonRelease, cx, cy);
  // Comparing the whole list, not its last entry, shows that one click gave exactly one call.
  EXPECT_EQ(g_opened, std::vector<std::string>{"www.example.com"});
  EXPECT_TRUE(link.IsVisited());
  EXPECT_TRUE(HasColour(label->grab().toImage(), qRgb(128, 0, 128)));

  // The new target replaces the one taken from the label; the key press below has to open this
  // one.
  ASSERT_TRUE(link.SetHyperLink("mailto:sales@example.com"));
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QCoreApplication::sendEvent(label, &space);
  // The entry of the earlier click is still in the list, so the last one is looked at.
  EXPECT_EQ(g_opened.back(), "mailto:sales@example.com");
}

// The icon static has an empty text, so the target is given explicitly, and a press and release
// near its corner must be enough to open it.
TEST_F(FwControls, IconHyperlinkKeepsItsPaintingButOpensOnClick) {
  CHyperLink link;
  HWND icon = dlg.GetDlgItem(1022);
  ASSERT_TRUE(link.SubclassWindow(icon));
  EXPECT_FALSE(link.PaintsLabel());
  ASSERT_TRUE(link.SetHyperLink("https://example.com/"));
  Mouse(icon, QEvent::MouseButtonPress, 2, 2);
  Mouse(icon, QEvent::MouseButtonRelease, 2, 2);
  EXPECT_EQ(g_opened, std::vector<std::string>{"https://example.com/"});
}

// The result has red in the low byte, so "1,2,3" gives 0x030201. Numbers above 255 keep their low
// eight bits: 256 becomes 0 and 511 becomes 255, which gives 0xFF0000. Fewer than three numbers
// give -1, a value no colour can have.
TEST(Hyperlink, ParseRgbText) {
  struct Case {
    const char* text;
    long value;
  };
  const Case cases[] = {{"255,0,0", 0x0000FF},
                        {"1,2,3", 0x030201},
                        {"256,0,511", 0xFF0000},
                        {"255,0", -1},
                        {"255", -1},
                        {"0,0,", -1},
                        {"", -1}};
  for (const Case& c : cases) EXPECT_EQ(ParseRgbText(c.text), c.value) << c.text;
}

TEST_F(FwControls, HyperlinkTakesTheBrowserColoursFromTheSettings) {
  // mkdtemp writes the unique name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char dir[] = "/tmp/rvx-uifw-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string store = std::string(dir) + "/registry.ini";
  // Set before the first registry call, so that the values below go into the temporary store.
  setenv("RVX_REGISTRY", store.c_str(), 1);
  const char* key = "Software\\Microsoft\\Internet Explorer\\Settings";
  ASSERT_EQ(RegSetString(key, "Anchor Color", "255,0,0"), REG_OK);
  ASSERT_EQ(RegSetString(key, "Anchor Color Visited", "0,128"), REG_OK);
  CHyperLink link;
  ASSERT_TRUE(link.SubclassWindow(dlg.GetDlgItem(1021)));
  // Red, since the low byte is the red one; the default blue would be 0xFF0000.
  EXPECT_EQ(link.GetLinkColor(), 0x0000FFu);
  EXPECT_EQ(link.GetVisitedColor(), 0x800080u);  // two numbers only: the default stays
  unsetenv("RVX_REGISTRY");
  // rmdir removes empty folders only, so the store file goes first.
  unlink(store.c_str());
  rmdir(dir);
}

// The kind depends on the style as well as on the class: 1003 to 1006 are all buttons, yet two of
// them are refused, and of the two combo boxes only the drop-down list is accepted.
TEST_F(FwControls, SkinClassifiesTheStandardControlsOnly) {
  struct Case {
    int id;
    int kind;
  };
  const Case cases[] = {{1003, SKIN_KIND_PUSH},  {1004, -1}, {1005, -1},
                        {1006, SKIN_KIND_CHECK}, {1007, -1}, {1008, SKIN_KIND_COMBO},
                        {1009, SKIN_KIND_EDIT},  {1021, -1}};
  for (const Case& c : cases) EXPECT_EQ(FlatSkinClassify(dlg.GetDlgItem(c.id)), c.kind) << c.id;
}

TEST_F(FwControls, SkinnedPushButtonPaintsItsFlatFrame) {
  HWND button = dlg.GetDlgItem(1003);
  // Taken before the skin is on, as the reference for both the change and the return to the old
  // look.
  QImage plain = button->grab().toImage();
  ASSERT_EQ(FlatSkinEnable(button, 1), 1);
  QImage skinned = button->grab().toImage();
  ASSERT_EQ(plain.size(), skinned.size());
  EXPECT_NE(plain, skinned);
  int w = skinned.width(), h = skinned.height();
  // From the outside in: the face ring, the 0xBD9E7B ring, then the band of gradient push 4
  // (white at its top) and the inside of gradient push 6.
  EXPECT_EQ(skinned.pixel(w / 2, 1) & 0xFFFFFF, qRgb(0x7B, 0x9E, 0xBD) & 0xFFFFFF);
  // 0xBD9E7B has blue in its high byte, so as a Qt colour it is qRgb(0x7B, 0x9E, 0xBD).
  EXPECT_EQ(skinned.pixel(1, h / 2) & 0xFFFFFF, qRgb(0x7B, 0x9E, 0xBD) & 0xFFFFFF);
  EXPECT_EQ(skinned.pixel(w / 2, 2) & 0xFFFFFF, qRgb(0xFF, 0xFF, 0xFF) & 0xFFFFFF);
  EXPECT_EQ(skinned.pixel(1, 1) & 0xFFFFFF, skinned.pixel(0, 0) & 0xFFFFFF);  // rounded corner
  // Switched off again, it looks as before.
  ASSERT_EQ(FlatSkinEnable(button, 0), 1);
  EXPECT_EQ(button->grab().toImage(), plain);
}

TEST(FlatSkin, GradientRunsFromTheTopColourToTheBottomOne) {
  UiTestStart();
  QImage img(10, 8, QImage::Format_RGB32);
  img.fill(Qt::black);
  QPainter p(&img);
  const COLORREF band[4] = {0xFFFFFF, 0xFFFFFF, 0x000000, 0x000000};
  FlatSkinGradient(&p, QRect(0, 0, 10, 8), band);
  p.end();
  EXPECT_EQ(img.pixel(3, 0) & 0xFFFFFF, 0xFFFFFFu);
  // The last row need not reach pure black, hence a limit of 40 out of 255.
  EXPECT_LT(qRed(img.pixel(3, 7)), 40);
  EXPECT_GT(qRed(img.pixel(3, 3)), qRed(img.pixel(3, 5)));
  EXPECT_EQ(img.pixel(0, 4), img.pixel(9, 4));  // plain rows: a vertical gradient
}

// Answers in place of a shown dialog. The path comes through an environment variable because the
// function has no parameter for it; the folder dialog below uses the same hook with a folder in
// the variable.
int SelectFirstDwg(QFileDialog* d) {
  d->selectFile(QString::fromUtf8(getenv("RVX_UIFW_PICK")));
  return QDialog::Accepted;
}
int Cancel(QFileDialog*) { return QDialog::Rejected; }

TEST(FwCommonDialogs, FileDialogIsSetUpAndAnsweredWithoutShowing) {
  UiTestStart();
  // The filter is a list of name and pattern pairs, each string ended by a zero. The literal's own
  // terminator supplies the second zero that closes the list.
  CFwFileDialog fd(TRUE, "DWG", nullptr, OFN_HIDEREADONLY, "AutoCad Drawing (*.dwg;*.dxf)\0*.dwg;*.dxf\0");
  QFileDialog qd;
  fd.Configure(&qd);
  EXPECT_EQ(qd.acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_EQ(qd.fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(qd.defaultSuffix(), QString("DWG"));
  // Each letter becomes a pair such as [dD], so that names in either case match on a
  // case-sensitive file system, and the semicolon between patterns becomes a space.
  EXPECT_EQ(qd.nameFilters(), QStringList{"AutoCad Drawing (*.dwg;*.dxf) (*.[dD][wW][gG] *.[dD][xX][fF])"});

  char dir[] = "/tmp/rvx-uifw-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/Plan.DWG";
  // The dialog is in existing-file mode, so the file to be picked is created first, empty.
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  setenv("RVX_UIFW_PICK", file.c_str(), 1);
  FwCommonDialogHook old = FwSetCommonDialogHook(SelectFirstDwg);
  EXPECT_EQ(fd.DoModal(), IDOK);
  EXPECT_EQ(std::string(fd.m_szFileName), file);
  // The title is the file name without its folder.
  EXPECT_STREQ(fd.m_szFileTitle, "Plan.DWG");

  CFwFolderDialog folder(nullptr, "Output folder:");
  setenv("RVX_UIFW_PICK", dir, 1);
  EXPECT_EQ(folder.DoModal(), IDOK);
  EXPECT_EQ(std::string(folder.GetFolderPath()), std::string(dir));
  FwSetCommonDialogHook(Cancel);
  CFwFolderDialog cancelled(nullptr, "Output folder:");
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  // A cancelled dialog leaves the path empty.
  EXPECT_STREQ(cancelled.GetFolderPath(), "");
  FwSetCommonDialogHook(old);
  unsetenv("RVX_UIFW_PICK");
  unlink(file.c_str());
  rmdir(dir);
}

}  // namespace

namespace {

// What the desktop opener is given: an existing folder named relative to the working folder
// (an output folder typed as "out") is opened as a file URL of its absolute path, never as
// the web address http://out; addresses and absolute paths keep their meaning.
TEST(FwShellOpenUrl, RelativeFoldersAreFilesNotWebAddresses) {
  char dir[] = "/tmp/rvx-uifw-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string root = dir;
  ASSERT_EQ(mkdir((root + "/out").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/out/sub dir").c_str(), 0755), 0);
  // The relative targets need a known working folder; the present one is kept so that later tests
  // run where they started.
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  struct Case {
    std::string target, url;
  } cases[] = {
      {"out", "file://" + root + "/out"},
      {"./out/sub dir", "file://" + root + "/out/sub%20dir"},
      {"out/../out", "file://" + root + "/out"},
      {root + "/missing", "file://" + root + "/missing"},
      {"www.example.com/help", "http://www.example.com/help"},
      {"https://example.com/a", "https://example.com/a"},
      {"someone@example.com", "mailto:someone@example.com"},
  };
  // A failed EXPECT lets the test go on, so the way back to the old folder and the cleanup below
  // still run.
  for (const Case& c : cases) EXPECT_EQ(FwShellOpenUrl(c.target.c_str()), c.url) << c.target;
  ASSERT_EQ(chdir(here), 0);
  rmdir((root + "/out/sub dir").c_str());
  rmdir((root + "/out").c_str());
  rmdir(dir);
}

}  // namespace
