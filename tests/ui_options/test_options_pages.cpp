// The options dialog and its pages driven through their controls: loading the settings into
// the controls, OK copying them back, Cancel leaving them, the field checks and corrections,
// the unit switch of the sizes page, the catalogue and the /options entry.
#include <gtest/gtest.h>

#include "platform/win/registry.h"

#include <QApplication>
#include <QImage>
#include <QFileDialog>
#include <QMouseEvent>
#include <QTimer>
#include <QComboBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTreeWidget>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/settings.h"
#include "app/ui_entry.h"
#include "platform/win/locale.h"
#include "tests/ui_options/qt_test_app.h"
#include "ui/controls/colour_picker_popup.h"
#include "ui/fw/fw_commdlg.h"
#include "ui/options/options_dlg.h"

namespace {

// Counts the beeps while SetUp's hook is installed. The tests take a beep as the sign that a field
// was refused.
int g_beeps = 0;
void CountBeep() { g_beeps++; }

ConvertSettings& Settings() { return *GetSettings(); }

// The settings hand out values through a reference parameter. This turns such a getter into an
// expression that fits in one EXPECT line.
int GetInt(void (ConvertSettings::*get)(int&) const) {
  int v = 0;
  (Settings().*get)(v);
  return v;
}
// Returns a copy, because the CFwString holding the text ends with this call.
std::string GetStr(void (ConvertSettings::*get)(CFwString&) const) {
  CFwString v;
  (Settings().*get)(v);
  return v.c_str();
}

class OptionsTest : public ::testing::Test {
 protected:
  // The settings object is shared by the whole process, so values of the previous test would
  // remain in it. Emptying the store before Load brings it back to the defaults, and only then
  // does the test set its own values.
  void SetUp() override {
    ASSERT_NE(TestApp(), nullptr);
    ClearTestSettings();
    Settings().GetProfile()->SetPath("QuorvaneSoftware", "RastellePro");
    Settings().Load();
    g_beeps = 0;
    oldBeep = FwSetBeepHook(CountBeep);
  }
  // OK or Cancel may have ended the window already, and a test may have deleted the dialog and set
  // dlg to null, so both are checked. The hook is put back last, after the dialog has gone.
  void TearDown() override {
    if (dlg && dlg->m_hWnd) dlg->DestroyWindow();
    delete dlg;
    FwSetBeepHook(oldBeep);
  }

  // The settings the loading tests start from: none of them the default.
  void StoreSample() {
    ConvertSettings& s = Settings();
    s.SetPaperSizeBy(1);
    s.SetPaperSizeID(8);
    s.SetPaperSizeWidth(10);
    s.SetPaperSizeHeight(8);
    s.SetPaperSizeUnits(1);
    s.SetPaperSizeResolution(96);
    s.SetPaperSizeMargin(3);
    s.SetPaperSizeMarginUnits(0);
    s.SetOutputColor(1);
    s.SetOutputBackground(0x0000FF);
    s.SetOutputPDFFileNameOpt(0);
    s.SetShx("D:\\Fonts|C:\\Fonts");
    s.SetXref("x||b");
    s.SetOutputLayout(2);
    s.SetOutputLayoutName("Sheet1");
    s.SetLineWidthOpt(3);
    s.SetLineScaleTo(7);
    s.SetLineWidth(2);
    s.SetLineWidthList("3|0|7");
    s.SetArcInt(20);
    s.SetClipBound(30);
  }

  // Creates the dialog without a modal loop, so the test goes on and can work the controls
  // directly. It overwrites dlg, so a test that opens twice has to delete the first dialog itself.
  void Open() {
    dlg = new COptionsDlg;
    ASSERT_NE(dlg->Create(nullptr), nullptr);
    dlg->ShowWindow(SW_SHOW);
  }
  // Sends the command the button would send. The message is handled before the call returns, so
  // the settings can be read on the next line.
  void Ok() { FwSendMessage(dlg->m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)dlg->GetDlgItem(IDOK)); }
  void Cancel() {
    FwSendMessage(dlg->m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)dlg->GetDlgItem(IDCANCEL));
  }

  static std::string Text(CFwDialog& page, int id) {
    CFwString t;
    page.GetDlgItemText(id, t);
    return t.c_str();
  }
  static void Type(CFwDialog& page, int id, const char* text) { page.SetDlgItemText(id, text); }
  // Serves any list or combo query that takes no parameters, such as the selection or the count.
  static int Sel(CFwDialog& page, int id, UINT msg) { return (int)page.SendDlgItemMessage(id, msg, 0, 0); }
  static bool Enabled(CFwDialog& page, int id) { return CFwWindow(page.GetDlgItem(id)).IsWindowEnabled() != 0; }
  static bool Checked(CFwDialog& page, int id) { return page.IsDlgButtonChecked(id) == BST_CHECKED; }
  static void Click(CFwDialog& page, int id) { page.SendDlgItemMessage(id, BM_CLICK, 0, 0); }
  // A choice in a drop-down list as the user makes it.
  static void Choose(CFwDialog& page, int id, int index) {
    page.SendDlgItemMessage(id, CB_SETCURSEL, (WPARAM)index, 0);
    FwSendMessage(page.m_hWnd, WM_COMMAND, MAKEWPARAM((unsigned)id, CBN_SELCHANGE), (LPARAM)page.GetDlgItem(id));
  }
  static std::string ListText(CFwDialog& page, int id, int i) {
    // LB_GETTEXT is given no buffer size, so an entry must fit in 299 characters and the
    // terminator.
    char buf[300] = {};
    page.SendDlgItemMessage(id, LB_GETTEXT, (WPARAM)i, (LPARAM)buf);
    return buf;
  }
  // Clicks a row of the colour/width list.
  void PickRow(int row) {
    auto* tree = qobject_cast<QTreeWidget*>(dlg->m_lineWidthPage.GetDlgItem(1098));
    ASSERT_NE(tree, nullptr);
    tree->scrollToItem(tree->topLevelItem(row));
    QPoint c = tree->visualItemRect(tree->topLevelItem(row)).center();
    dlg->m_lineWidthPage.m_colorList.PickAt(c.x(), c.y());
  }

  COptionsDlg* dlg = nullptr;
  FwBeepHook oldBeep = nullptr;
};

// Opens the dialog on the sample and compares each page with it. With a custom size the sheet list
// is off and the size fields are on. With line width option 3 the colour list is on, and the
// single width and scale fields are off.
TEST_F(OptionsTest, PagesShowTheStoredSettings) {
  StoreSample();
  Open();
  CSizesColorsPage& sz = dlg->m_sizesPage;
  EXPECT_TRUE(Checked(sz, 1047));
  EXPECT_FALSE(Checked(sz, 1056));
  EXPECT_EQ(Sel(sz, 1049, CB_GETCURSEL), 8);
  EXPECT_EQ(Sel(sz, 1049, CB_GETCOUNT), 80);
  EXPECT_EQ(Text(sz, 1057), "10");
  EXPECT_EQ(Text(sz, 1058), "8");
  EXPECT_EQ(Sel(sz, 1055, CB_GETCURSEL), 1);
  EXPECT_EQ(Text(sz, 1084), "96");
  EXPECT_EQ(Text(sz, 1059), "3");
  EXPECT_EQ(Sel(sz, 1085, CB_GETCURSEL), 0);
  EXPECT_EQ(Sel(sz, 1050, CB_GETCURSEL), 1);
  EXPECT_EQ(sz.m_colorPicker.GetColor(), 0x0000FFu);
  EXPECT_EQ(sz.m_colorPicker.GetDefaultText(), nullptr);  // no "Automatic" entry
  EXPECT_TRUE(Checked(sz, 1082));
  EXPECT_EQ(Text(sz, 1086), "960 x 768 px");
  EXPECT_FALSE(Enabled(sz, 1049));
  EXPECT_TRUE(Enabled(sz, 1057) && Enabled(sz, 1058) && Enabled(sz, 1055) && Enabled(sz, 1084));

  CDirectoriesPage& dir = dlg->m_directoriesPage;
  ASSERT_EQ(Sel(dir, 1061, LB_GETCOUNT), 2);
  EXPECT_EQ(ListText(dir, 1061, 0), "C:\\Fonts");  // sorted
  EXPECT_EQ(ListText(dir, 1061, 1), "D:\\Fonts");
  // "x||b" holds an empty entry between its bars. It is kept as an entry of its own and sorts to
  // the top.
  ASSERT_EQ(Sel(dir, 1062, LB_GETCOUNT), 3);
  EXPECT_EQ(ListText(dir, 1062, 0), "");

  CLayoutPage& lay = dlg->m_layoutPage;
  EXPECT_TRUE(Checked(lay, 1068));
  EXPECT_TRUE(Enabled(lay, 1069));
  EXPECT_EQ(Text(lay, 1069), "Sheet1");

  CLineWidthPage& lw = dlg->m_lineWidthPage;
  EXPECT_TRUE(Checked(lw, 1088));
  EXPECT_EQ(Text(lw, 1089), "7");
  EXPECT_EQ(Text(lw, 1074), "2");
  EXPECT_EQ(Text(lw, 1093), "20");
  EXPECT_EQ(Text(lw, 1094), "30");
  EXPECT_EQ(Text(lw, 1091), "0");
  EXPECT_TRUE(Enabled(lw, 1098) && Enabled(lw, 1091) && Enabled(lw, 1092) && Enabled(lw, 1099));
  EXPECT_FALSE(Enabled(lw, 1074) || Enabled(lw, 1089));
  // One row for each of the 256 colours, although the stored list names just three.
  EXPECT_EQ(CFwListView(lw.GetDlgItem(1098)).GetItemCount(), 256);
  EXPECT_EQ(lw.m_colorWidths[0], 3);
  EXPECT_EQ(lw.m_colorWidths[2], 7);
  EXPECT_STREQ(lw.m_colorNames[8].c_str(), "989898");

  // Only the sizes page is shown.
  EXPECT_TRUE(sz.IsWindowVisible());
  EXPECT_FALSE(dir.IsWindowVisible() || lay.IsWindowVisible() || lw.IsWindowVisible());
  EXPECT_EQ(g_beeps, 0);
}

// Values of the store that cannot be used show as the values a run uses instead: the colour
// mode's list has its choice and the page's size is the default's, not "0 x 0 px".
TEST_F(OptionsTest, UnusableStoredValuesShowAsTheValuesUsed) {
  // Written straight into the store, past the setters. Colour mode 7 lies outside the list's three
  // choices and comes back as 0. The size 0 x 0 in unit 2 (pixels) comes back as 1024 x 768.
  const char* key = "software\\QuorvaneSoftware\\RastellePro\\Settings";
  RegSetDword(key, "OutputColor", 7);
  RegSetDword(key, "PaperSizeBy", 1);
  RegSetDword(key, "PaperSizeUnits", 2);
  RegSetDword(key, "PaperSizeWidth", 0);
  RegSetDword(key, "PaperSizeHeight", 0);
  Settings().Load();
  Settings().ReplaceUnusableValues();
  Open();
  CSizesColorsPage& sz = dlg->m_sizesPage;
  EXPECT_EQ(Sel(sz, 1050, CB_GETCURSEL), 0);
  EXPECT_EQ(Text(sz, 1057), "1024");
  EXPECT_EQ(Text(sz, 1086), "1024 x 768 px");
  EXPECT_EQ(GetInt(&ConvertSettings::GetOutputColor), 0);
}

// The same changes are made twice, first ended by Cancel, then by OK. After Cancel the settings
// still hold the sample. After OK they hold the changed values, while fields that were not touched
// keep theirs.
TEST_F(OptionsTest, OkAppliesEveryPageCancelNothing) {
  StoreSample();
  Open();
  // Changes on every page, most of them on pages never shown.
  Type(dlg->m_sizesPage, 1059, "12");
  Choose(dlg->m_sizesPage, 1050, 2);
  Click(dlg->m_sizesPage, 1083);
  Click(dlg->m_layoutPage, 1065);
  EXPECT_FALSE(Enabled(dlg->m_layoutPage, 1069));  // disabled, text kept
  Type(dlg->m_lineWidthPage, 1074, "4");
  Click(dlg->m_lineWidthPage, 1071);
  EXPECT_TRUE(Enabled(dlg->m_lineWidthPage, 1074));
  EXPECT_FALSE(Enabled(dlg->m_lineWidthPage, 1098));
  Cancel();
  EXPECT_EQ(GetInt(&ConvertSettings::GetPaperSizeMargin), 3);
  EXPECT_EQ(GetInt(&ConvertSettings::GetOutputColor), 1);
  EXPECT_EQ(GetInt(&ConvertSettings::GetOutputPDFFileNameOpt), 0);
  EXPECT_EQ(GetInt(&ConvertSettings::GetOutputLayout), 2);
  EXPECT_EQ(GetInt(&ConvertSettings::GetLineWidth), 2);
  EXPECT_EQ(GetInt(&ConvertSettings::GetLineWidthOpt), 3);
  EXPECT_EQ(GetStr(&ConvertSettings::GetLineWidthList), "3|0|7");
  EXPECT_EQ(GetStr(&ConvertSettings::GetShx), "D:\\Fonts|C:\\Fonts");
  EXPECT_EQ(dlg->m_sizesPage.m_hWnd, nullptr);  // the pages went with the dialog's end
  // Open makes a new dialog and overwrites the pointer, so the old one is deleted here.
  delete dlg;
  dlg = nullptr;

  Open();
  Type(dlg->m_sizesPage, 1059, "12");
  Choose(dlg->m_sizesPage, 1050, 2);
  Click(dlg->m_sizesPage, 1083);
  Click(dlg->m_layoutPage, 1065);
  Type(dlg->m_lineWidthPage, 1074, "4");
  Click(dlg->m_lineWidthPage, 1071);
  // The background through the picker's popup: green, the fifth cell (no "Automatic" entry).
  QTimer::singleShot(0, [this] {
    CColorPickerPopup* popup = dlg->m_sizesPage.m_colorPicker.GetPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->ItemRect(kPickerItemDefault).isEmpty());
    QPoint c = popup->ItemRect(4).center();
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(c), QPointF(popup->mapToGlobal(c)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(popup, &release);
  });
  Click(dlg->m_sizesPage, 1051);
  EXPECT_EQ(dlg->m_sizesPage.m_colorPicker.GetColor(), 0x00FF00u);
  Ok();
  EXPECT_EQ(g_beeps, 0);
  EXPECT_EQ(GetInt(&ConvertSettings::GetPaperSizeBy), 1);
  EXPECT_EQ(GetInt(&ConvertSettings::GetPaperSizeID), 8);
  EXPECT_EQ(GetInt(&ConvertSettings::GetPaperSizeWidth), 10);
  EXPECT_EQ(GetInt(&ConvertSettings::GetPaperSizeHeight), 8);
  EXPECT_EQ(GetInt(&ConvertSettings::GetPaperSizeUnits), 1);
  EXPECT_EQ(GetInt(&ConvertSettings::GetPaperSizeResolution), 96);
  EXPECT_EQ(GetInt(&ConvertSettings::GetPaperSizeMargin), 12);
  EXPECT_EQ(GetInt(&ConvertSettings::GetPaperSizeMarginUnits), 0);
  EXPECT_EQ(GetInt(&ConvertSettings::GetOutputColor), 2);
  EXPECT_EQ(GetInt(&ConvertSettings::GetOutputBackground), 0x00FF00);
  EXPECT_EQ(GetInt(&ConvertSettings::GetOutputPDFFileNameOpt), 1);
  // The lists are written back in the sorted order the page shows. "x||b" becomes "|b|x", where
  // the leading bar stands for the empty entry.
  EXPECT_EQ(GetStr(&ConvertSettings::GetShx), "C:\\Fonts|D:\\Fonts");
  EXPECT_EQ(GetStr(&ConvertSettings::GetXref), "|b|x");
  EXPECT_EQ(GetInt(&ConvertSettings::GetOutputLayout), 0);
  EXPECT_EQ(GetStr(&ConvertSettings::GetOutputLayoutName), "Sheet1");
  EXPECT_EQ(GetInt(&ConvertSettings::GetLineWidthOpt), 2);
  EXPECT_EQ(GetInt(&ConvertSettings::GetLineWidth), 4);
  EXPECT_EQ(GetInt(&ConvertSettings::GetLineScaleTo), 7);
  EXPECT_EQ(GetInt(&ConvertSettings::GetArcInt), 20);
  EXPECT_EQ(GetInt(&ConvertSettings::GetClipBound), 30);
  // OK writes all 256 widths, each followed by a bar: the three of the sample and then 253 zeros.
  std::string want = "3|0|7|";
  for (int i = 3; i < 256; i++) want += "0|";
  EXPECT_EQ(GetStr(&ConvertSettings::GetLineWidthList), want);
}

// One text typed into one field. The members stored and want give the value the settings must hold
// after OK, and beeps tells whether OK has to object. Only whether it beeped is compared, not how
// often.
struct FieldCase {
  const char* what;
  int page;  // 0 sizes, 3 line width
  int id;
  const char* text;
  int (*stored)();
  int want;
  bool beeps;
};

// GetInt needs a member pointer as its argument, so these small wrappers give the table plain
// functions to point at.
int StoredResolution() { return GetInt(&ConvertSettings::GetPaperSizeResolution); }
int StoredWidth() { return GetInt(&ConvertSettings::GetPaperSizeWidth); }
int StoredMargin() { return GetInt(&ConvertSettings::GetPaperSizeMargin); }
int StoredLineWidth() { return GetInt(&ConvertSettings::GetLineWidth); }
int StoredScale() { return GetInt(&ConvertSettings::GetLineScaleTo); }
int StoredArc() { return GetInt(&ConvertSettings::GetArcInt); }
int StoredClip() { return GetInt(&ConvertSettings::GetClipBound); }

TEST_F(OptionsTest, FieldChecksAndCorrectionsOnOk) {
  // Both ends of a range are accepted: 1000 is kept as a resolution and 1001 becomes 96, while 50
  // is kept as a width and 51 becomes 1. A scale of 51 becomes 6, and unusable arc and clip
  // qualities become 10. Text is taken whole, so "12a" is refused and not read as 12, but blanks
  // around a number are allowed.
  const FieldCase cases[] = {
      {"resolution 0", 0, 1084, "0", StoredResolution, 96, true},
      {"resolution 1001", 0, 1084, "1001", StoredResolution, 96, true},
      {"resolution 1000 kept", 0, 1084, "1000", StoredResolution, 1000, false},
      {"resolution not a number", 0, 1084, "12a", StoredResolution, 96, true},
      {"resolution with blanks", 0, 1084, " 300 ", StoredResolution, 300, false},
      {"negative width", 0, 1057, "-5", StoredWidth, 0, true},
      {"empty width", 0, 1057, "", StoredWidth, 0, true},
      {"margin", 0, 1059, "25", StoredMargin, 25, false},
      {"width 50 kept", 3, 1074, "50", StoredLineWidth, 50, false},
      {"width 51", 3, 1074, "51", StoredLineWidth, 1, true},
      {"scale 50 kept", 3, 1089, "50", StoredScale, 50, false},
      {"scale 51", 3, 1089, "51", StoredScale, 6, true},
      {"arc quality 0", 3, 1093, "0", StoredArc, 10, true},
      {"clip quality text", 3, 1094, "x", StoredClip, 10, true},
      {"clip quality 50", 3, 1094, "50", StoredClip, 50, false},
  };
  for (const FieldCase& c : cases) {
    // OK changes the shared settings, so each case starts again from an empty store; otherwise the
    // value of one case would show up in the next.
    ClearTestSettings();
    Settings().Load();
    g_beeps = 0;
    Open();
    CFwDialog& page = c.page == 0 ? (CFwDialog&)dlg->m_sizesPage : (CFwDialog&)dlg->m_lineWidthPage;
    Type(page, c.id, c.text);
    g_beeps = 0;  // typing in the sizes page checks the fields as they change
    Ok();
    EXPECT_EQ(c.stored(), c.want) << c.what;
    EXPECT_EQ(g_beeps > 0, c.beeps) << c.what;
    delete dlg;
    dlg = nullptr;
  }
}

// The displayed size is computed anew after each change and cut to whole pixels, not rounded. In
// unit 0 (millimetres) 10 is 10 / 25.4 * 96 = 37.8, shown as 37, and 8 is 30.2, shown as 30.
TEST_F(OptionsTest, SizesPageUnitSwitchAndCurrentSize) {
  Settings().SetPaperSizeBy(1);
  Settings().SetPaperSizeWidth(10);
  Settings().SetPaperSizeHeight(8);
  Settings().SetPaperSizeUnits(1);
  Settings().SetPaperSizeResolution(96);
  Open();
  CSizesColorsPage& sz = dlg->m_sizesPage;
  EXPECT_EQ(Text(sz, 1086), "960 x 768 px");
  // The numbers stay; the unit decides what they mean.
  Choose(sz, 1055, 2);
  EXPECT_EQ(Text(sz, 1086), "10 x 8 px");
  EXPECT_FALSE(Enabled(sz, 1084));  // pixels need no resolution
  EXPECT_EQ(Text(sz, 1057), "10");
  Choose(sz, 1055, 0);
  EXPECT_EQ(Text(sz, 1086), "37 x 30 px");
  EXPECT_TRUE(Enabled(sz, 1084));
  Choose(sz, 1055, 2);
  Type(sz, 1057, "1024");
  Type(sz, 1058, "768");
  Type(sz, 1084, "300");
  EXPECT_EQ(Text(sz, 1086), "1024 x 768 px");
  EXPECT_EQ(g_beeps, 0);

  // Back to a standard sheet: the list on, the custom fields off; A4 at 96 and 300 dpi.
  Click(sz, 1056);
  EXPECT_TRUE(Enabled(sz, 1049));
  EXPECT_FALSE(Enabled(sz, 1057) || Enabled(sz, 1058) || Enabled(sz, 1055));
  EXPECT_TRUE(Enabled(sz, 1084));
  // Row 8 is A4. At 300 dpi its 210 mm are 2480.3 and its 297 mm are 3507.9 pixels, shown as 2480
  // and 3507. At 96 dpi they are 793.7 and 1122.5, shown as 793 and 1122.
  Choose(sz, 1049, 8);
  EXPECT_EQ(Text(sz, 1086), "2480 x 3507 px");
  Type(sz, 1084, "96");
  EXPECT_EQ(Text(sz, 1086), "793 x 1122 px");

  // Custom again, the width emptied while typing: a beep, and a width of 0 shown.
  Click(sz, 1047);
  Type(sz, 1057, "");
  // No beep had been counted up to the check above, so one now comes from the clicks and typing
  // since then, before any OK.
  EXPECT_GT(g_beeps, 0);
  EXPECT_EQ(Text(sz, 1086), "0 x 768 px");
}

// The list has 80 rows, so a stored 90 selects none. The displayed size is what 420 x 594 mm gives
// at 96 dpi.
TEST_F(OptionsTest, SheetNotOfferedKeepsTheStoredRow) {
  Settings().SetPaperSizeID(90);
  Open();
  EXPECT_EQ(Sel(dlg->m_sizesPage, 1049, CB_GETCURSEL), CB_ERR);
  EXPECT_EQ(Text(dlg->m_sizesPage, 1086), "1587 x 2245 px");  // the fallback sheet
  // With no row selected, OK leaves the stored 90 as it is and does not write CB_ERR over it.
  Ok();
  EXPECT_EQ(GetInt(&ConvertSettings::GetPaperSizeID), 90);
}

// Under this locale the list has 68 rows, numbered 0 to 67, instead of 80. A stored 68 is
// therefore the first number past the end and selects nothing.
TEST_F(OptionsTest, ChineseSystemOffersNoUsSheets) {
  const char* old = getenv("LC_ALL");
  // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  std::string saved = old ? old : "";
  setenv("LC_ALL", "zh_CN.GBK", 1);
  // Follows each change of LC_ALL, so that the pages built afterwards go by the new locale.
  LocaleReset();
  Settings().SetPaperSizeID(68);
  Settings().SetPaperSizeBy(0);
  Open();
  EXPECT_EQ(Sel(dlg->m_sizesPage, 1049, CB_GETCOUNT), 68);
  EXPECT_EQ(Sel(dlg->m_sizesPage, 1049, CB_GETCURSEL), CB_ERR);
  // Every control stays enabled.
  EXPECT_TRUE(Enabled(dlg->m_sizesPage, 1057) && Enabled(dlg->m_sizesPage, 1049));
  EXPECT_TRUE(Enabled(dlg->m_lineWidthPage, 1098) && Enabled(dlg->m_lineWidthPage, 1074));
  // The dialog is closed while its locale is still in force; the environment is put back after
  // that for the tests that follow.
  dlg->DestroyWindow();
  if (old)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
  LocaleReset();
}

// A stored 5 matches none of the four buttons, so none is checked and the name field stays off. OK
// then stores -1, not the old 5. In the second run the button 1104 is stored as 3, and an empty
// name is accepted.
TEST_F(OptionsTest, LayoutOutsideTheChoicesChecksNothing) {
  Settings().SetOutputLayout(5);
  Open();
  CLayoutPage& lay = dlg->m_layoutPage;
  for (int id : {1065, 1067, 1068, 1104}) EXPECT_FALSE(Checked(lay, id)) << id;
  EXPECT_FALSE(Enabled(lay, 1069));
  Ok();
  EXPECT_EQ(GetInt(&ConvertSettings::GetOutputLayout), -1);

  delete dlg;
  dlg = nullptr;
  Open();
  Click(dlg->m_layoutPage, 1104);  // the fourth choice, below the name edit
  Type(dlg->m_layoutPage, 1069, "");
  Ok();
  EXPECT_EQ(GetInt(&ConvertSettings::GetOutputLayout), 3);
  EXPECT_EQ(GetStr(&ConvertSettings::GetOutputLayoutName), "");
}

// Modify and Reset work on the picked row, and without one the widths stay untouched. The typed
// width is brought into range: 60 becomes 50 for colour 2, unlike the page's single width field,
// where 51 turns into 1.
TEST_F(OptionsTest, LineWidthRowsModifyAndReset) {
  Settings().SetLineWidthOpt(3);
  Settings().SetLineWidthList("3|0|7");
  Open();
  CLineWidthPage& lw = dlg->m_lineWidthPage;
  // Without a picked row: Modify stores nothing, Reset only clears the edit.
  Type(lw, 1091, "9");
  Click(lw, 1092);
  // Typed again, so that the 0 checked below is the work of Reset and not left over from Modify.
  Type(lw, 1091, "9");
  Click(lw, 1099);
  EXPECT_EQ(Text(lw, 1091), "0");
  for (int i = 0; i < 256; i++) ASSERT_EQ(lw.m_colorWidths[i], i == 0 ? 3 : i == 2 ? 7 : 0) << i;

  PickRow(2);
  EXPECT_EQ(lw.m_colorList.m_selectedRow, 2);
  EXPECT_EQ(Text(lw, 1091), "7");
  Type(lw, 1091, "60");
  Click(lw, 1092);
  EXPECT_EQ(lw.m_colorWidths[2], 50);
  PickRow(0);
  EXPECT_EQ(Text(lw, 1091), "3");
  // With a row picked, Reset sets its width to 0 at once, here colour 0 from 3 to 0.
  Click(lw, 1099);
  EXPECT_EQ(lw.m_colorWidths[0], 0);
  PickRow(200);
  Type(lw, 1091, "5");
  Click(lw, 1092);
  Ok();
  std::string want;
  // After OK colour 2 has 50, colour 200 has 5 and the rest have 0, including the 3 that was
  // reset.
  for (int i = 0; i < 256; i++) want += std::to_string(i == 2 ? 50 : i == 200 ? 5 : 0) + "|";
  EXPECT_EQ(GetStr(&ConvertSettings::GetLineWidthList), want);
}

TEST_F(OptionsTest, ColourRowsDrawTheirSwatchNameAndWidth) {
  Settings().SetLineWidthOpt(3);
  Settings().SetLineWidthList("0|9");
  Open();
  // The line width page is hidden until the catalogue selects it, so it is shown here before its
  // list is drawn.
  dlg->m_lineWidthPage.ShowWindow(SW_SHOW);
  auto* tree = qobject_cast<QTreeWidget*>(dlg->m_lineWidthPage.GetDlgItem(1098));
  ASSERT_NE(tree, nullptr);
  QImage img = tree->viewport()->grab().toImage();
  QRect row = tree->visualItemRect(tree->topLevelItem(1));
  // The swatch of ACI 1 is pure red, left of the name; the rest of the row has ink (name, width).
  EXPECT_EQ(img.pixelColor(row.left() + 6, row.top() + 5), QColor(255, 0, 0));
  int ink = 0;
  // Starts 16 pixels in, past the swatch, so just the text is counted. Dark means a lightness
  // under 100 of 255, and more than 20 such pixels prove that something was written.
  for (int x = row.left() + 16; x < img.width(); x++)
    for (int y = row.top(); y <= row.bottom(); y++)
      if (img.pixelColor(x, y).lightness() < 100) ink++;
  EXPECT_GT(ink, 20);
}

TEST_F(OptionsTest, CatalogueSwitchesPages) {
  Open();
  // As in Choose, the selection is set first and the notification sent by hand, because the dialog
  // switches pages on the notification.
  auto select = [&](int i) {
    dlg->SendDlgItemMessage(1037, LB_SETCURSEL, (WPARAM)i, 0);
    FwSendMessage(dlg->m_hWnd, WM_COMMAND, MAKEWPARAM(1037, LBN_SELCHANGE), (LPARAM)dlg->GetDlgItem(1037));
  };
  EXPECT_EQ(Sel(*dlg, 1037, LB_GETCOUNT), 4);
  EXPECT_EQ(ListText(*dlg, 1037, 0), " Output Sizes and Colors");
  EXPECT_EQ(ListText(*dlg, 1037, 3), " Line Width (Pen Width)");
  // The very first notification is ignored.
  select(2);
  EXPECT_EQ(dlg->m_currentPage, 0);
  EXPECT_TRUE(dlg->m_sizesPage.IsWindowVisible());
  select(2);
  EXPECT_EQ(dlg->m_currentPage, 2);
  EXPECT_TRUE(dlg->m_layoutPage.IsWindowVisible());
  EXPECT_FALSE(dlg->m_sizesPage.IsWindowVisible());
  select(1);
  EXPECT_TRUE(dlg->m_directoriesPage.IsWindowVisible());
  EXPECT_FALSE(dlg->m_layoutPage.IsWindowVisible());
  select(1);  // the page already shown: nothing changes
  EXPECT_TRUE(dlg->m_directoriesPage.IsWindowVisible());
  select(3);
  EXPECT_TRUE(dlg->m_lineWidthPage.IsWindowVisible());
  // The pages sit on the frame.
  RECT frame, page;
  // Both rectangles come from GetWindowRect, so they can be compared directly; only the upper left
  // corner has to agree.
  CFwWindow(dlg->GetDlgItem(1039)).GetWindowRect(&frame);
  dlg->m_lineWidthPage.GetWindowRect(&page);
  EXPECT_EQ(page.left, frame.left);
  EXPECT_EQ(page.top, frame.top);
}

// The list shows a, b, c, so row 1 is b. After a removal the selection falls on a remaining row,
// which lets the next click remove another without picking one. Two clicks empty the list and a
// further one has no effect.
TEST_F(OptionsTest, DirectoriesRemoveAndEmpty) {
  Settings().SetShx("b|a|c");
  Open();
  CDirectoriesPage& dir = dlg->m_directoriesPage;
  dir.SendDlgItemMessage(1061, LB_SETCURSEL, 1, 0);
  Click(dir, 1064);
  EXPECT_EQ(Sel(dir, 1061, LB_GETCOUNT), 2);
  EXPECT_EQ(Sel(dir, 1061, LB_GETCURSEL), 0);
  Click(dir, 1064);
  Click(dir, 1064);
  Click(dir, 1064);  // nothing left to remove
  Ok();
  EXPECT_EQ(GetStr(&ConvertSettings::GetShx), "");
  EXPECT_EQ(GetStr(&ConvertSettings::GetXref), "");
}

// Stands in for the user in the folder dialog: it selects the test's own folder, which is known to
// exist, and returns the result the dialog would give.
int AcceptTestFolder(QFileDialog* d) {
  d->selectFile(QString::fromLocal8Bit(TestConfigDir()));
  return QDialog::Accepted;
}
int RejectFolder(QFileDialog*) { return QDialog::Rejected; }

// Button 1065 adds to the list 1062 and button 1063 to the list 1061. On the layout page 1065 is a
// radio button, so an id has a meaning only together with its page. A rejected dialog adds
// nothing.
TEST_F(OptionsTest, DirectoriesAddAppendsAtTheEnd) {
  Settings().SetXref("b|a");
  Open();
  CDirectoriesPage& dir = dlg->m_directoriesPage;
  FwCommonDialogHook old = FwSetCommonDialogHook(RejectFolder);
  Click(dir, 1065);
  EXPECT_EQ(Sel(dir, 1062, LB_GETCOUNT), 2);
  FwSetCommonDialogHook(AcceptTestFolder);
  Click(dir, 1065);
  Click(dir, 1063);
  // Put back before the ASSERT below, which could leave the test early and would then leave the
  // hook installed for later tests.
  FwSetCommonDialogHook(old);
  ASSERT_EQ(Sel(dir, 1062, LB_GETCOUNT), 3);
  EXPECT_EQ(ListText(dir, 1062, 2), TestConfigDir());  // at the end, not sorted in
  EXPECT_EQ(Sel(dir, 1062, LB_GETCURSEL), 2);
  Ok();
  // The two loaded entries were sorted to a, b when the page was filled, and the new folder
  // follows them in the order shown.
  EXPECT_EQ(GetStr(&ConvertSettings::GetXref), std::string("a|b|") + TestConfigDir());
  EXPECT_EQ(GetStr(&ConvertSettings::GetShx), TestConfigDir());
}

// Answers the modal options dialog once it runs.
void DriveOptionsDialog(std::function<void(HWND)> drive) {
  QTimer::singleShot(0, [drive] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !CFwWindow(modal).GetDlgItem(1037)) {
      DriveOptionsDialog(drive);
      return;
    }
    drive(modal);
  });
}

// Searches all levels, because the fields lie on pages inside the dialog. The first match is
// returned, so it suits ids that occur on a single page, and it gives null if there is none.
HWND FindControl(HWND root, int id) {
  for (QWidget* w : root->findChildren<QWidget*>())
    if (CFwWindow(w).GetDlgCtrlID() == id) return w;
  return nullptr;
}

// Runs the dialog modally through the application's entry. A resolution of 150 is typed both
// times: after Cancel the store still gives 96, after OK it gives 150. The return value is 0 in
// both cases.
TEST_F(OptionsTest, OptionsEntrySavesOnOkOnly) {
  Settings().SetPaperSizeResolution(96);
  // Puts 96 into the store, so that the Load after Cancel has a known value to bring back.
  Settings().SaveOptions();
  DriveOptionsDialog([](HWND options) {
    HWND res = FindControl(options, 1084);
    ASSERT_NE(res, nullptr);
    FwSetWindowText(res, "150");
    FwSendMessage(CFwWindow(options).GetDlgItem(IDCANCEL), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(RunOptionsDialog(), 0);
  Settings().Load();
  EXPECT_EQ(GetInt(&ConvertSettings::GetPaperSizeResolution), 96);

  DriveOptionsDialog([](HWND options) {
    FwSetWindowText(FindControl(options, 1084), "150");
    FwSetWindowText(FindControl(options, 1069), "Layout2");
    FwSendMessage(CFwWindow(options).GetDlgItem(IDOK), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(RunOptionsDialog(), 0);
  // Read back from the store, not from memory.
  Settings().SetPaperSizeResolution(0);
  Settings().Load();
  EXPECT_EQ(GetInt(&ConvertSettings::GetPaperSizeResolution), 150);
  EXPECT_EQ(GetStr(&ConvertSettings::GetOutputLayoutName), "Layout2");
  // The output group is not part of the options.
  EXPECT_EQ(GetInt(&ConvertSettings::GetOutputType), 2);
}

}  // namespace

namespace {

// The width the combo box gives the text of its current item.
int comboTextWidth(QComboBox* c) {
  // The full width of the box includes the frame and the arrow, so the style is asked for the part
  // left for text.
  QStyleOptionComboBox opt;
  opt.initFrom(c);
  opt.rect = QRect(0, 0, c->width(), c->height());
  return c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width();
}

}  // namespace

// Texts are sized to the dialog font: every colour mode fits the colour-mode list, and every
// option of the layout page (the first one too) shows its whole label.
TEST_F(OptionsTest, TextsFitTheirControls) {
  Open();
  auto* colours = qobject_cast<QComboBox*>((QWidget*)dlg->m_sizesPage.GetDlgItem(1050));
  ASSERT_NE(colours, nullptr);
  ASSERT_EQ(colours->count(), 3);
  QFontMetrics fm(colours->font());
  for (int i = 0; i < colours->count(); ++i)
    EXPECT_GE(comboTextWidth(colours), fm.horizontalAdvance(colours->itemText(i)))
        << colours->itemText(i).toStdString();
  for (int id : {1065, 1067, 1068, 1104}) {
    auto* option = qobject_cast<QRadioButton*>((QWidget*)dlg->m_layoutPage.GetDlgItem(id));
    ASSERT_NE(option, nullptr) << id;
    // The size hint is the width Qt needs for the button and its whole label; anything narrower
    // would cut the text.
    EXPECT_GE(option->width(), option->sizeHint().width()) << option->text().toStdString();
    // Inside the group's frame with room to spare: the frame's line is the box's last rows.
    QWidget* frame = nullptr;
    for (QWidget* w : ((QWidget*)dlg->m_layoutPage.m_hWnd)->findChildren<QWidget*>())
      if (w->inherits("QGroupBox")) frame = w;
    ASSERT_NE(frame, nullptr);
    EXPECT_LE(option->geometry().bottom() + 4, frame->geometry().bottom()) << option->text().toStdString();
  }
  // Pictures of two pages are saved only when the variable names a folder, and no check depends on
  // them.
  if (const char* dir = getenv("RVX_SCREENSHOT_DIR")) {
    QWidget* page = (QWidget*)dlg->m_sizesPage.m_hWnd;
    page->grab().save(QString(dir) + "/sizes_page.png");
    ((QWidget*)dlg->m_layoutPage.m_hWnd)->grab().save(QString(dir) + "/layout_page.png");
  }
}
