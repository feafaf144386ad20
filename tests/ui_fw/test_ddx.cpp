// Dialog data exchange: values in and out of controls, and the beep-and-focus of a failure.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QRadioButton>

#include "tests/ui_fw/ui_env.h"
#include "ui/fw/fw.h"

namespace {

// Moves values between variables and the controls of one dialog and checks the variable, the
// control and the number of beeps afterwards. FALSE as the direction writes the variable to the
// control, TRUE reads the control into the variable. The fixture creates the dialog anew for each
// test and puts a counter in place of the beep. The order of this table matters, since a radio
// value is the button's place within its group, and a group runs up to the next WS_GROUP entry.
const FwDlgItem kItems[] = {
    {1000, FW_BUTTON, "&Include", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 7, 80, 10},
    {1001, FW_EDIT, "", ES_AUTOHSCROLL | WS_TABSTOP, 7, 20, 60, 13, WS_EX_CLIENTEDGE},
    {1002, FW_EDIT, "", ES_AUTOHSCROLL | WS_TABSTOP, 7, 36, 60, 13, WS_EX_CLIENTEDGE},
    {1010, FW_BUTTON, "A", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 7, 52, 30, 10},
    {1011, FW_BUTTON, "B", BS_AUTORADIOBUTTON, 40, 52, 30, 10},
    {IDC_STATIC, FW_STATIC, "between", SS_LEFT, 7, 64, 30, 8},
    {1012, FW_BUTTON, "C", BS_AUTORADIOBUTTON, 73, 52, 30, 10},
    {1020, FW_BUTTON, "D", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 7, 76, 30, 10},
    {1021, FW_BUTTON, "E", BS_AUTORADIOBUTTON, 40, 76, 30, 10},
};
const FwDlgTemplate kDdx = {"Data", WS_POPUP | WS_CAPTION, 150, 100, 8, kItems, 9};

int g_beeps = 0;
void CountBeep() { g_beeps++; }

class FwDdx : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTestStart();
    old = FwSetBeepHook(CountBeep);
    g_beeps = 0;
    ASSERT_NE(dlg.Create(nullptr), nullptr);
    dlg.ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    dlg.DestroyWindow();
    FwSetBeepHook(old);
    UiPump();
  }
  // The cast is unchecked, so the id must name a button that exists.
  bool Checked(int id) { return static_cast<QAbstractButton*>(dlg.GetDlgItem(id))->isChecked(); }
  CFwDialog dlg{kDdx};
  FwBeepHook old = nullptr;
};

TEST_F(FwDdx, CheckOutsideItsThreeStatesIsWrittenAsUnchecked) {
  int value = 1;
  ASSERT_TRUE(FwDdxCheck(dlg.m_hWnd, 1000, value, FALSE));
  EXPECT_TRUE(Checked(1000));
  value = 5;
  ASSERT_TRUE(FwDdxCheck(dlg.m_hWnd, 1000, value, FALSE));
  // The variable is passed by reference, and writing corrects it too: 5 becomes 0.
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(Checked(1000));
  // A marker that the read has to overwrite.
  value = 7;
  ASSERT_TRUE(FwDdxCheck(dlg.m_hWnd, 1000, value, TRUE));
  EXPECT_EQ(value, 0);
  EXPECT_EQ(g_beeps, 0);
}

TEST_F(FwDdx, IntegerFailuresBeepAndFocusTheControl) {
  struct Case {
    const char* text;
    BOOL isSigned, range;
    BOOL ok;
    int value;
  };
  // With the range on, 1 to 1000 is accepted, both ends included. Spaces around a number are
  // allowed, trailing letters are not, and 4294967296 is one more than 32 unsigned bits can hold.
  const Case cases[] = {
      {"1001", TRUE, TRUE, FALSE, -1},         {"abc", TRUE, FALSE, FALSE, -1}, {"  250 ", TRUE, TRUE, TRUE, 250},
      {"1000", TRUE, TRUE, TRUE, 1000},        {"0", TRUE, TRUE, FALSE, -1},    {"-5", TRUE, FALSE, TRUE, -5},
      {"-5", FALSE, FALSE, FALSE, -1},         {"12x", TRUE, FALSE, FALSE, -1}, {"", TRUE, FALSE, FALSE, -1},
      {"4294967296", FALSE, FALSE, FALSE, -1},
  };
  for (const Case& c : cases) {
    // The focus starts on the other field, so finding it on 1001 afterwards shows that the failure
    // moved it.
    dlg.GetDlgItem(1002)->setFocus();
    dlg.SetDlgItemText(1001, c.text);
    // Still -1 after a failure, which shows that a refused text leaves the variable alone.
    int value = -1;
    int beeps = g_beeps;
    EXPECT_EQ(FwDdxInt(dlg.m_hWnd, 1001, value, TRUE, c.isSigned, c.range, 1, 1000), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(g_beeps, beeps + (c.ok ? 0 : 1)) << c.text;
    EXPECT_EQ(dlg.m_hWnd->focusWidget(), dlg.GetDlgItem(c.ok ? 1002 : 1001)) << c.text;
  }
  int value = 42;
  ASSERT_TRUE(FwDdxInt(dlg.m_hWnd, 1001, value, FALSE));
  CFwString text;
  dlg.GetDlgItemText(1001, text);
  EXPECT_STREQ(text.c_str(), "42");
}

TEST_F(FwDdx, TextWithAMaximumLengthFailsWhenLonger) {
  CFwString value("C:\\out");
  ASSERT_TRUE(FwDdxText(dlg.m_hWnd, 1001, value, FALSE));
  CFwString back;
  // The text has six characters, so a maximum of 6 passes and the 5 below fails.
  ASSERT_TRUE(FwDdxText(dlg.m_hWnd, 1001, back, TRUE, 6));
  EXPECT_STREQ(back.c_str(), "C:\\out");
  EXPECT_FALSE(FwDdxTextEx(dlg.m_hWnd, 1001, back, TRUE, 5));
  EXPECT_EQ(g_beeps, 1);
  EXPECT_FALSE(FwDdxText(dlg.m_hWnd, 4242, back, TRUE));  // no such control
  EXPECT_EQ(g_beeps, 2);
}

TEST_F(FwDdx, RadioGroupsStopAtTheNextGroupControl) {
  int value = 2;
  ASSERT_TRUE(FwDdxRadio(dlg.m_hWnd, 1010, value, FALSE));
  EXPECT_FALSE(Checked(1010));
  EXPECT_FALSE(Checked(1011));
  EXPECT_TRUE(Checked(1012));  // the static between is not counted
  // Checks a button of the next group, so that any write running past the first group would show.
  dlg.CheckDlgButton(1020, BST_CHECKED);
  value = 7;
  ASSERT_TRUE(FwDdxRadio(dlg.m_hWnd, 1010, value, TRUE));
  EXPECT_EQ(value, 2);
  value = 3;  // past the group: every button of it unchecked, the next group untouched
  ASSERT_TRUE(FwDdxRadio(dlg.m_hWnd, 1010, value, FALSE));
  EXPECT_FALSE(Checked(1012));
  EXPECT_TRUE(Checked(1020));
  ASSERT_TRUE(FwDdxRadio(dlg.m_hWnd, 1010, value, TRUE));
  // With no button of the group checked, the value read is -1.
  EXPECT_EQ(value, -1);
  // Clicking an automatic radio button unchecks the others of its group only.
  static_cast<QAbstractButton*>(dlg.GetDlgItem(1011))->click();
  EXPECT_TRUE(Checked(1011));
  EXPECT_TRUE(Checked(1020));
  ASSERT_TRUE(FwDdxRadio(dlg.m_hWnd, 1020, value, TRUE));
  // Button 1020 is the first of its own group, so the count starts again at 0.
  EXPECT_EQ(value, 0);
}

}  // namespace
