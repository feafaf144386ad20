// The colour picker: the popup's keyboard walk, its placement, choosing from the palette, the
// "More Colors..." dialog and the notifications that each way of closing sends.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <vector>

#include "tests/ui_options/qt_test_app.h"
#include "ui/controls/colour_picker.h"
#include "ui/controls/colour_picker_popup.h"
#include "ui/options/page_reflect.h"

namespace {

// The 32 cells are numbered 0 to 31 in rows of 8, so a step of 8 is Down and a step of 1 is Right.
// The default entry comes before cell 0 and the custom entry after cell 31, and the walk wraps
// round between the two. From 28 by 8 gives 36, past the last cell, so it lands on the custom
// entry.
TEST(ColourPickerStep, KeyboardWalk) {
  struct {
    int from, delta, hasDefault, hasCustom, want;
  } cases[] = {
      {kPickerItemNone, 8, 1, 1, kPickerItemDefault},     // Down from nothing
      {kPickerItemNone, -1, 1, 1, kPickerItemCustom},     // Left from nothing
      {kPickerItemDefault, 8, 1, 1, 0},                   // second Down
      {kPickerItemDefault, -8, 1, 1, kPickerItemCustom},  // wraps backwards
      {3, -8, 1, 1, kPickerItemDefault},                  // Up out of the top row
      {0, -1, 1, 1, kPickerItemDefault},
      {30, 1, 1, 1, 31},
      {31, 1, 1, 1, kPickerItemCustom},
      {28, 8, 1, 1, kPickerItemCustom},
      {kPickerItemCustom, -1, 1, 1, 31},
      {kPickerItemCustom, 1, 1, 1, kPickerItemDefault},
      {9, 8, 1, 1, 17},
      // Missing entries are skipped in the direction of travel.
      {kPickerItemNone, 8, 0, 1, 0},
      {3, -8, 0, 1, kPickerItemCustom},
      {kPickerItemCustom, 1, 0, 1, 0},
      {31, 1, 1, 0, kPickerItemDefault},
      {31, 1, 0, 0, 0},
      {0, -1, 0, 0, 31},
      {kPickerItemNone, -1, 0, 0, 31},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ColorPickerStep(c.from, c.delta, c.hasDefault, c.hasCustom), c.want)
        << "from " << c.from << " by " << c.delta << " default " << c.hasDefault << " custom " << c.hasCustom;
}

// The popup is placed under the button, so a button at y 100 and 20 high gives y 120. At y 570 it
// would reach 590 + 120 = 710 of 600, so it goes above at 570 - 120 = 450. At x 780 it would reach
// 928 of 800 and is moved back to 800 - 148 = 652.
TEST(ColourPickerPlacement, KeptOnScreen) {
  QRect screen(0, 0, 800, 600);
  QSize popup(148, 120);
  EXPECT_EQ(ColorPickerPopupPosition(QRect(100, 100, 48, 20), popup, screen), QPoint(100, 120));
  // At the bottom of the screen: above the button.
  EXPECT_EQ(ColorPickerPopupPosition(QRect(100, 570, 48, 20), popup, screen), QPoint(100, 450));
  // Past the right edge: moved left; past the left edge: moved right.
  EXPECT_EQ(ColorPickerPopupPosition(QRect(780, 100, 48, 20), popup, screen), QPoint(652, 120));
  EXPECT_EQ(ColorPickerPopupPosition(QRect(-30, 100, 48, 20), popup, screen), QPoint(0, 120));
}

// A small dialog holding the picker's button, reflecting notifications like the option pages.
const FwDlgItem kHostItems[] = {
    {1051, FW_BUTTON, "", BS_OWNERDRAW | WS_TABSTOP, 10, 10, 48, 14},
};
const FwDlgTemplate kHost = {"Host", WS_POPUP | WS_CAPTION, 200, 120, 8, kHostItems, 1};

class PickerHost : public CFwDialog {
 public:
  PickerHost() : CFwDialog(kHost) {}
  // Records the picker's notifications and then reflects each message, recorded or not, so the
  // button's own control still gets it back. The range test relies on the CPN codes lying between
  // CPN_SELCHANGE and CPN_SELENDCANCEL. Every recorded notification must name control 1051 and
  // carry a valid colour.
  BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM w, LPARAM l, LRESULT& r, DWORD) override {
    if (msg == WM_NOTIFY && w == 1051) {
      auto* nm = reinterpret_cast<const NMCOLORPICKER*>(l);
      if (nm->hdr.code >= CPN_SELCHANGE && nm->hdr.code <= CPN_SELENDCANCEL) {
        codes.push_back(nm->hdr.code);
        EXPECT_EQ(nm->hdr.hwndFrom, GetDlgItem(1051));
        EXPECT_EQ(nm->hdr.idFrom, 1051u);
        EXPECT_EQ(nm->colourValid, TRUE);
        lastColour = nm->colour;
      }
    }
    return ReflectNotifications(hWnd, msg, w, l, r);
  }
  std::vector<int> codes;
  COLORREF lastColour = 0;
};

class ColourPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt widgets need the application object, so TestApp comes before Create, and Attach needs the
    // button that Create makes.
    ASSERT_NE(TestApp(), nullptr);
    ASSERT_NE(host.Create(nullptr), nullptr);
    host.ShowWindow(SW_SHOW);
    button = host.GetDlgItem(1051);
    ASSERT_TRUE(picker.Attach(button));
  }
  void TearDown() override { host.DestroyWindow(); }

  // Runs the click with the popup driven by drive(popup) once it is open.
  void ClickWith(std::function<void(CColorPickerPopup*)> drive) {
    bool ran = false;
    // An ASSERT in the lambda leaves only the lambda, so ran stays false and the check after the
    // click fails as well.
    QTimer::singleShot(0, [&] {
      CColorPickerPopup* popup = picker.GetPopup();
      ASSERT_NE(popup, nullptr);
      ASSERT_TRUE(popup->isVisible());
      ran = true;
      drive(popup);
    });
    qobject_cast<QPushButton*>(button)->click();
    EXPECT_TRUE(ran);
    EXPECT_EQ(picker.GetPopup(), nullptr);
  }

  static void SendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton b, QPoint p) {
    // Qt reports the buttons still held apart from the one that caused the event, so a release
    // passes its button with none held.
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), b,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : b, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  static void SendKey(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
  }
  // The move comes first, so the popup has seen the pointer on the item before the button goes
  // down, as with a real mouse.
  static void ClickItem(CColorPickerPopup* popup, int item) {
    QPoint c = popup->ItemRect(item).center();
    SendMouse(popup, QEvent::MouseMove, Qt::NoButton, c);
    SendMouse(popup, QEvent::MouseButtonPress, Qt::LeftButton, c);
    SendMouse(popup, QEvent::MouseButtonRelease, Qt::LeftButton, c);
  }

  PickerHost host;
  HWND button = nullptr;
  CColorPicker picker;
  // These alias the host's records. Members are built in the order of declaration, so host has to
  // stay above them.
  std::vector<int>& codes = host.codes;
  COLORREF& lastColour = host.lastColour;
};

// With the automatic colour set, the default entry is the current item although nothing is
// highlighted yet. Cell 2 is red. The change is reported before the popup closes, and the final OK
// comes last.
TEST_F(ColourPickerTest, ChoosingACellReportsItsColourAndPaintsIt) {
  ASSERT_EQ(picker.GetColor(), kColorAutomatic);
  ClickWith([](CColorPickerPopup* popup) {
    EXPECT_EQ(popup->Highlighted(), kPickerItemNone);
    EXPECT_EQ(popup->CurrentItem(), kPickerItemDefault);
    ClickItem(popup, 2);
  });
  EXPECT_EQ(picker.GetColor(), RGB(255, 0, 0));
  EXPECT_EQ(codes, (std::vector<int>{CPN_DROPDOWN, CPN_SELCHANGE, CPN_CLOSEUP, CPN_SELENDOK}));
  EXPECT_EQ(lastColour, RGB(255, 0, 0));
  // The swatch left of the arrow shows pure red.
  QImage img = button->grab().toImage();
  QColor mid = img.pixelColor(img.width() / 3, img.height() / 2);
  EXPECT_EQ(mid, QColor(255, 0, 0));
}

// Down goes to the default entry and then to cell 0, and three steps right reach cell 3. Up from
// there would be 3 - 8 = -5, which leaves the grid for the default entry. Two more Downs give 0
// and then 8, and Return takes cell 8, a dark red.
TEST_F(ColourPickerTest, KeyboardChoosesAndEscapeCancels) {
  ClickWith([](CColorPickerPopup* popup) {
    SendKey(popup, Qt::Key_Down);
    EXPECT_EQ(popup->Highlighted(), kPickerItemDefault);
    SendKey(popup, Qt::Key_Down);
    EXPECT_EQ(popup->Highlighted(), 0);
    for (int i = 0; i < 3; i++) SendKey(popup, Qt::Key_Right);
    EXPECT_EQ(popup->Highlighted(), 3);
    SendKey(popup, Qt::Key_Up);
    EXPECT_EQ(popup->Highlighted(), kPickerItemDefault);
    SendKey(popup, Qt::Key_Down);
    SendKey(popup, Qt::Key_Down);
    EXPECT_EQ(popup->Highlighted(), 8);
    SendKey(popup, Qt::Key_Return);
  });
  EXPECT_EQ(picker.GetColor(), RGB(128, 0, 0));
  EXPECT_EQ(codes.back(), CPN_SELENDOK);

  // The host goes on appending codes, so the list is emptied before the second run.
  codes.clear();
  ClickWith([](CColorPickerPopup* popup) {
    EXPECT_EQ(popup->CurrentItem(), 8);
    // Moving the highlight alone reports no change, so a cancelled run sends no CPN_SELCHANGE.
    SendKey(popup, Qt::Key_Right);
    SendKey(popup, Qt::Key_Escape);
  });
  EXPECT_EQ(picker.GetColor(), RGB(128, 0, 0));
  EXPECT_EQ(codes, (std::vector<int>{CPN_DROPDOWN, CPN_CLOSEUP, CPN_SELENDCANCEL}));
}

TEST_F(ColourPickerTest, RightClickOrClickOutsideKeepsTheColour) {
  picker.SetColor(RGB(0, 0, 255));
  ClickWith([](CColorPickerPopup* popup) {
    EXPECT_EQ(popup->CurrentItem(), 6);
    // The press lies on the red cell 2, yet the right button closes the popup as a cancel and blue
    // stays.
    SendMouse(popup, QEvent::MouseButtonPress, Qt::RightButton, popup->ItemRect(2).center());
  });
  EXPECT_EQ(picker.GetColor(), RGB(0, 0, 255));
  EXPECT_EQ(codes, (std::vector<int>{CPN_DROPDOWN, CPN_CLOSEUP, CPN_SELENDCANCEL}));

  codes.clear();
  ClickWith([](CColorPickerPopup* popup) {
    // The point is in the popup's own coordinates, 40 pixels beyond its lower right corner.
    QPoint outside(popup->width() + 40, popup->height() + 40);
    SendMouse(popup, QEvent::MouseButtonPress, Qt::LeftButton, outside);
  });
  EXPECT_EQ(picker.GetColor(), RGB(0, 0, 255));
  EXPECT_EQ(codes, (std::vector<int>{CPN_DROPDOWN, CPN_CLOSEUP, CPN_SELENDCANCEL}));
}

TEST_F(ColourPickerTest, MoreColorsRunsTheColourDialog) {
  picker.SetColor(RGB(1, 2, 3));
  // Answers the colour dialog once it runs (the popup's loop may still be ending first).
  std::function<void(bool)> answerDialog = [&answerDialog](bool accept) {
    QTimer::singleShot(0, [&answerDialog, accept] {
      auto* dlg = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
      if (!dlg) {
        answerDialog(accept);
        return;
      }
      EXPECT_EQ(dlg->currentColor(), QColor(1, 2, 3));
      dlg->setCurrentColor(QColor(10, 20, 30));
      if (accept)
        dlg->accept();
      else
        dlg->reject();
    });
  };
  ClickWith([&](CColorPickerPopup* popup) {
    EXPECT_EQ(popup->CurrentItem(), kPickerItemCustom);  // not a table colour
    // Queued before the item is clicked, because the colour dialog then blocks in its own loop
    // until something answers it.
    answerDialog(false);
    ClickItem(popup, kPickerItemCustom);
  });
  // The dialog's colour had been changed to 10, 20, 30 before the reject, and none of that reaches
  // the picker.
  EXPECT_EQ(picker.GetColor(), RGB(1, 2, 3));
  EXPECT_EQ(codes, (std::vector<int>{CPN_DROPDOWN, CPN_CLOSEUP, CPN_SELENDCANCEL}));

  codes.clear();
  ClickWith([&](CColorPickerPopup* popup) {
    answerDialog(true);
    ClickItem(popup, kPickerItemCustom);
  });
  EXPECT_EQ(picker.GetColor(), RGB(10, 20, 30));
  EXPECT_EQ(codes, (std::vector<int>{CPN_DROPDOWN, CPN_SELCHANGE, CPN_CLOSEUP, CPN_SELENDOK}));
}

// An empty default text takes the automatic entry away, leaving it an empty rectangle. Black is
// then cell 0, and one step right reaches white in cell 1, which Space chooses just as Return
// does.
TEST_F(ColourPickerTest, WithoutDefaultTextThereIsNoAutomaticEntry) {
  picker.SetDefaultText("");
  picker.SetColor(RGB(0, 0, 0));
  ClickWith([](CColorPickerPopup* popup) {
    EXPECT_TRUE(popup->ItemRect(kPickerItemDefault).isEmpty());
    EXPECT_EQ(popup->HitTest(popup->ItemRect(0).center()), 0);
    EXPECT_EQ(popup->CurrentItem(), 0);
    SendKey(popup, Qt::Key_Down);  // from nothing straight to the first cell
    EXPECT_EQ(popup->Highlighted(), 0);
    SendKey(popup, Qt::Key_Right);
    SendKey(popup, Qt::Key_Space);
  });
  EXPECT_EQ(picker.GetColor(), RGB(255, 255, 255));
}

// With tracking on, passing over cell 4 already sends a CPN_SELCHANGE for the preview. Escape
// sends a second one that puts black back, before the close and the cancel.
TEST_F(ColourPickerTest, TrackSelectionPreviewsAndRestoresOnCancel) {
  picker.SetTrackSelection(1);
  picker.SetColor(RGB(0, 0, 0));
  ClickWith([](CColorPickerPopup* popup) {
    SendMouse(popup, QEvent::MouseMove, Qt::NoButton, popup->ItemRect(4).center());
    SendKey(popup, Qt::Key_Escape);
  });
  EXPECT_EQ(picker.GetColor(), RGB(0, 0, 0));
  EXPECT_EQ(codes, (std::vector<int>{CPN_DROPDOWN, CPN_SELCHANGE, CPN_SELCHANGE, CPN_CLOSEUP, CPN_SELENDCANCEL}));
}

}  // namespace
