// The conversion worker over the application's conversion: statuses per drawing, the status
// line, stopping between drawings and the output names the settings give.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/convert_thread.h"
#include "app/settings.h"
#include "tests/support/temp_tree.h"

namespace {

std::string fixture(const char* name) { return std::string(RVX_UI_MAIN_FIXTURES) + "/" + name; }

// Stands in for the dialog: the list's texts and statuses, the status line's history.
class FakeDialog : public ConvertDialogLink, public ConvertListLink, public ConvertStatusLink {
 public:
  // The paths are moved into items first, and statuses takes its size from items. This relies on
  // items being declared before statuses, because members are initialised in declaration order.
  explicit FakeDialog(std::vector<std::string> paths) : items(std::move(paths)), statuses(items.size()) {}

  int GetItemCount() override {
    std::lock_guard<std::mutex> lock(mutex);
    return (int)items.size();
  }
  CFwString GetItemText(int item) override {
    std::lock_guard<std::mutex> lock(mutex);
    return CFwString(items.at((size_t)item).c_str());
  }
  void SetItemStatus(int item, const char* text) override {
    {
      // The lock ends with the inner block, before onItemStatus is called, so a callback may use
      // the other methods without locking the mutex twice.
      std::lock_guard<std::mutex> lock(mutex);
      statuses.at((size_t)item) = text;
      log.push_back(std::to_string(item) + ":" + text);
    }
    if (onItemStatus) onItemStatus(item, text);
  }
  void SetStatusText(const char* text) override {
    std::lock_guard<std::mutex> lock(mutex);
    statusLine.push_back(text);
  }
  void ConvertDone() override {
    std::lock_guard<std::mutex> lock(mutex);
    doneCalls++;
  }

  // Runs a whole job on a worker thread and waits for it.
  void run() {
    // The one object plays all three parts of the job. The join below means that a test can read
    // the results without the lock once run() has returned.
    job.m_dialog = this;
    job.m_list = this;
    job.m_status = this;
    std::thread worker([this] { ConvertThreadProc(&job); });
    worker.join();
  }

  std::mutex mutex;
  std::vector<std::string> items;
  std::vector<std::string> statuses;
  std::vector<std::string> log;
  std::vector<std::string> statusLine;
  int doneCalls = 0;
  // Called on the worker thread, in the middle of the run, which lets a test set the stop flag at
  // an exact point.
  std::function<void(int, const char*)> onItemStatus;
  ConvertJob job;
};

class ConvertThread : public ::testing::Test {
 protected:
  void SetUp() override {
    s = GetSettings();
    ASSERT_NE(s, nullptr);
    s->GetProfile()->SetPath("QuorvaneSoftware", "RastellePro");
    s->Load();
    // This just names the folder, and nothing here creates it. One test relies on that and puts a
    // plain file in its place.
    s->SetOutputFolder(CFwString(tree.at("out").c_str()));
    s->SetOutputType(4);  // PNG
    s->SetOutputLayout(0);
    // With 1 a taken output name gets a number, as in square_2.png; with 0 the existing file is
    // overwritten.
    s->SetOutputPDFFileNameOpt(1);
    s->SetPaperSizeBy(1);
    s->SetPaperSizeUnits(2);
    s->SetPaperSizeWidth(200);
    s->SetPaperSizeHeight(150);
  }
  bool outputExists(const std::string& name) { return std::filesystem::exists(tree.at("out/" + name)); }

  TempTree tree;
  ConvertSettings* s = nullptr;
};

TEST_F(ConvertThread, EmptyListEndsAtOnce) {
  FakeDialog d({});
  d.run();
  // An empty list still reports its end in both ways, through the status line and through
  // ConvertDone, so the dialog can leave its running state.
  EXPECT_EQ(d.statusLine, std::vector<std::string>{"Convert done"});
  EXPECT_EQ(d.doneCalls, 1);
  EXPECT_TRUE(d.log.empty());
}

TEST_F(ConvertThread, TwoDrawingsAreConvertedWithTheirStatuses) {
  FakeDialog d({fixture("square.dxf"), fixture("circle.dxf")});
  d.run();
  EXPECT_EQ(d.statuses, (std::vector<std::string>{"Completed", "Completed"}));
  // The log keeps the order that the final statuses lose: the first drawing is completed before
  // the second is begun.
  EXPECT_EQ(d.log, (std::vector<std::string>{"0:Converting", "0:Completed", "1:Converting", "1:Completed"}));
  EXPECT_EQ(d.statusLine, (std::vector<std::string>{"Converting square.dxf", "Converting circle.dxf", "Convert done"}));
  EXPECT_EQ(d.doneCalls, 1);
  EXPECT_TRUE(outputExists("square.png"));
  EXPECT_TRUE(outputExists("circle.png"));
}

TEST_F(ConvertThread, UnreadableAndMissingDrawingsAreInvalidAndTheRunGoesOn) {
  // The length is given because the text holds two zero bytes: 6 + 2 + 7 = 15. Without it the
  // string would end after AC1015.
  tree.file("broken.dwg", std::string("AC1015\0\0garbage", 15));
  FakeDialog d({tree.at("broken.dwg"), tree.at("missing.dwg"), fixture("square.dxf")});
  d.run();
  EXPECT_EQ(d.statuses, (std::vector<std::string>{"Invalid file", "Invalid file", "Completed"}));
  EXPECT_EQ(d.statusLine.back(), "Convert done");
  EXPECT_TRUE(outputExists("square.png"));
}

TEST_F(ConvertThread, OutputThatCannotBeWrittenFails) {
  // The output folder cannot be made (a file has its name), so the image goes beside the
  // drawing, where a folder holds the image's name.
  tree.file("out", "a file, not a folder");
  // A folder with the image's own name blocks the write, whatever rights the user running the test
  // has.
  tree.dir("in/square.png");
  std::filesystem::copy_file(fixture("square.dxf"), tree.at("in/square.dxf"));
  // Overwriting is chosen so that the run has to use the blocked name. With numbering it could
  // turn to square_2.png and succeed.
  s->SetOutputPDFFileNameOpt(0);
  FakeDialog d({tree.at("in/square.dxf")});
  d.run();
  EXPECT_EQ(d.statuses, std::vector<std::string>{"Failed"});
  EXPECT_EQ(d.statusLine.back(), "Convert done");
}

TEST_F(ConvertThread, StopEndsTheRunAfterTheDrawingInProgress) {
  FakeDialog d({fixture("square.dxf"), fixture("circle.dxf"), fixture("square.dxf")});
  // Stop arrives while the first drawing is being converted.
  d.onItemStatus = [&d](int item, const char* text) {
    // The flag is set before the first drawing is converted, yet that drawing still ends as
    // Completed, because a stop takes effect between drawings.
    if (item == 0 && std::string(text) == "Converting") d.job.m_stop = 1;
  };
  d.run();
  // An empty status shows that a drawing was not begun, since beginning it would have left at
  // least "Converting" there.
  EXPECT_EQ(d.statuses, (std::vector<std::string>{"Completed", "", ""}));
  EXPECT_EQ(d.statusLine.back(), "Convert done");
  EXPECT_EQ(d.doneCalls, 1);
}

// An invalid entry does not end the run even when the stop flag is already set. The flag is set at
// item 0, item 1 is still converted, and item 2 is left alone.
TEST_F(ConvertThread, StopDuringAnInvalidEntryTakesEffectAfterTheNext) {
  tree.file("junk.dwg", "not a drawing at all");
  FakeDialog d({tree.at("junk.dwg"), fixture("square.dxf"), fixture("circle.dxf")});
  d.onItemStatus = [&d](int item, const char* text) {
    if (item == 0 && std::string(text) == "Converting") d.job.m_stop = 1;
  };
  d.run();
  EXPECT_EQ(d.statuses, (std::vector<std::string>{"Invalid file", "Completed", ""}));
}

TEST_F(ConvertThread, RenameOptionCountsAndReplaceOverwrites) {
  // Each run gets its own dialog and job but shares the output folder, so the files of one run are
  // what the next one finds.
  FakeDialog first({fixture("square.dxf")});
  first.run();
  FakeDialog second({fixture("square.dxf")});
  second.run();
  EXPECT_TRUE(outputExists("square.png"));
  EXPECT_TRUE(outputExists("square_2.png"));
  s->SetOutputPDFFileNameOpt(0);
  FakeDialog third({fixture("square.dxf")});
  third.run();
  EXPECT_EQ(third.statuses, std::vector<std::string>{"Completed"});
  // The third run could have made square_3.png. That it is absent, with the status Completed,
  // shows that an existing file was replaced.
  EXPECT_FALSE(outputExists("square_3.png"));
}

TEST_F(ConvertThread, AllLayoutsWithoutOutputFolderGoBesideTheDrawing) {
  s->SetOutputFolder(CFwString(""));
  // With 1 each layout gives an image of its own, and the layout's name is added to the file name:
  // circle_Model.bmp and circle_Layout1.bmp.
  s->SetOutputLayout(1);
  s->SetOutputType(2);  // BMP
  tree.dir("in");
  // The images go beside the drawing, so a copy is converted to keep them out of the fixtures
  // folder.
  std::filesystem::copy_file(fixture("circle.dxf"), tree.at("in/circle.dxf"));
  FakeDialog d({tree.at("in/circle.dxf")});
  d.run();
  EXPECT_EQ(d.statuses, std::vector<std::string>{"Completed"});
  EXPECT_TRUE(std::filesystem::exists(tree.at("in/circle_Model.bmp")));
  EXPECT_TRUE(std::filesystem::exists(tree.at("in/circle_Layout1.bmp")));
}

TEST(ConvertThreadNames, ExtensionWords) {
  const char* expected[] = {"tif", "jpg", "bmp", "gif", "png", "tga", "pcx", "wmf", "emf"};
  for (int i = 0; i < 9; i++) EXPECT_STREQ(OutputExtensionWord(i), expected[i]);
  // An index past either end of the table gives "bmp" instead of reading outside it.
  EXPECT_STREQ(OutputExtensionWord(9), "bmp");
  EXPECT_STREQ(OutputExtensionWord(-1), "bmp");
}

}  // namespace
