#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/win/instance.h"
#include "tests/app/temp_tree.h"

namespace {

const char kUsage[] =
    "Command Line Usage:\n\n* Set options\nrvx.exe /options\n\n\n* Convert a single file:\n"
    "rvx.exe /InFile source-file-name /OutFile destination-image-file-name [/Hide] [/Verbose]\n\n  Parameters:\n"
    "  /InFile\t\tInput file name, e.g. D:\\DWGs\\Building.dwg\n"
    "  /OutFile\t\tOutput file name, e.g. D:\\Images\\Building.jpg\n  /Hide\t\tHide the result window\n"
    "  /Verbose\tShow the progress of drawings read through the DWG kit on standard error\n"
    "\t\t(also when the environment variable RVX_KIT_PROGRESS is 1)\n\n"
    "  Example: Convert sample.dwg to sample.tif\n  rvx.exe /InFile D:\\sample.dwg /OutFile E:\\sample.tif\n\n\n"
    "* Convert a folder:\nrvx.exe /InFolder source-folder /OutFolder destination-folder [/InFormat input-format] "
    "/OutFormat output-format [/IncSubFolder] [/Hide] [/Verbose] [/Jobs number]\n\n  Parameters:\n"
    "  /InFolder\tInput folder name, e.g. D:\\DWGs\n  /OutFolder\tOutput folder name, e.g. D:\\Images\n"
    "  /IncSubFolder\tInclude subdirectories.\n  /InFormat\tInput format, available values:\n"
    "\t\tDWG\tConvert all DWG files\n\t\tDXF\tConvert all DXF files\n"
    "\t\tALL\tConvert all DWG and DXF files (default)\n"
    "  /OutFormat\tOutput format, available values: TIF, JPG, BMP, GIF, PNG, TGA, PCX, WMF, EMF\n"
    "  /Hide\t\tHide the result window\n"
    "  /Verbose\tShow the progress of drawings read through the DWG kit on standard error\n"
    "\t\t(also when the environment variable RVX_KIT_PROGRESS is 1)\n"
    "  /Jobs\t\tNumber of drawings converted at once (default: one per processor core)\n\n"
    "  Example: Convert all dwg and dxf files to jpg files\n"
    "  rvx.exe /InFolder D:\\Drawings\\ /OutFolder F:\\Images\\ /InFormat ALL /OutFormat JPG /IncSubFolder";

class RvxCli : public ::testing::Test {
 protected:
  ProcessResult run(const std::vector<std::string>& args, std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> env = {{"RVX_REGISTRY", tree.at("cfg/registry.ini")},
                                              {"XDG_RUNTIME_DIR", tree.path()},
                                              {"TMPDIR", tree.path()}};
    for (auto& [k, v] : extra) env[k] = v;
    return RunProgram(std::string(RVX_BIN_DIR) + "/rvx", args, env);
  }
  TempTree tree;
};

}  // namespace

TEST_F(RvxCli, HelpPrintsTheUsageExactly) {
  for (auto args : std::vector<std::vector<std::string>>{{"/?"}, {"/InFile", "a.dwg", "/?"}, {"/options", "/?"}}) {
    ProcessResult r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, "");
  }
  // Help needs no settings store.
  tree.file("plain");
  ProcessResult r = run({"/?"}, {{"RVX_REGISTRY", tree.at("plain/registry.ini")}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kUsage);
}

TEST_F(RvxCli, ValidationMessagesGoToStandardErrorWithStatus2) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{""}, "Please specify the input file or folder.\n\n"},
      {{"/InFile", "a.dwg", "/InFolder", "/d"},
       "You can only specify one of the input parameter: /InFile or /InFolder.\n\n"},
      {{"/InFile", "a.dwg", "/OutFile", "a.png", "/OutFolder", "/o"},
       "You can only specify one of the output parameter: /OutFile or /OutFolder.\n\n"},
      {{"/InFile", "a.dwg"}, "Please specify the output file:  /OutFile your-output-image-file-name\n\n"},
      {{"/InFolder", "/d", "/OutFile", "a.png"}, "Please specify the output folder:  /OutFolder your-output-folder\n\n"},
      {{"/InFolder", "/d", "/OutFolder", "/o", "/OutFormat", "jpeg"},
       "Please specify the output format type:  /OutFormat TIF, JPG, BMP, GIF, PNG, TGA, PCX, WMF, or EMF\n\n"},
      {{"/InFolder", "/d", "/OutFolder", "/o", "/OutFormat", "png", "/Jobs", "0"},
       "Please specify how many drawings are converted at once:  /Jobs a number from 1 to 1024\n\n"},
      {{"/InFolder", "/d", "/OutFolder", "/o", "/OutFormat", "png", "/Jobs", "four"},
       "Please specify how many drawings are converted at once:  /Jobs a number from 1 to 1024\n\n"},
      {{"/InFolder", "/d", "/OutFolder", "/o", "/OutFormat", "png", "/JOBS", "1025"},
       "Please specify how many drawings are converted at once:  /Jobs a number from 1 to 1024\n\n"},
  };
  for (const Case& c : cases) {
    ProcessResult r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("Rastelle\n") + c.message + kUsage + "\n");
  }
  // Nothing was created: validation comes before the settings store.
  EXPECT_FALSE(tree.exists("cfg"));
}

TEST_F(RvxCli, UnusableSettingsStoreGivesStatus3) {
  tree.file("plain");
  std::map<std::string, std::string> env = {{"RVX_REGISTRY", tree.at("plain/registry.ini")}};
  const std::string box =
      "You are Limited user or Guest\nYou do not have permission to access the Registry.\n\nDo you want to get help?\n";
  ProcessResult r = run({"/InFile", tree.at("a.dxf"), "/OutFile", tree.at("o/a.png"), "/Hide"}, env);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, box);
  EXPECT_FALSE(tree.exists("o"));
  r = run({"/options"}, env);  // the options switch passes the same gate
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, box);
}

TEST_F(RvxCli, SecondInstanceIsRefusedWithStatus3) {
  setenv("XDG_RUNTIME_DIR", tree.path().c_str(), 1);
  std::string lockPath = InstanceLockPath("RastellePro");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(lockPath, tree.at("RastellePro.lock"));
  int fd = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  ProcessResult r = run({"/?"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("another instance"), std::string::npos);
  close(fd);
  r = run({"/?"});
  EXPECT_EQ(r.status, 0);
}

TEST_F(RvxCli, NoSwitchesWithoutADisplayRefusesTheWindow) {
  // Empty values count as unset: the window face must not try to open a window.
  ProcessResult r = run({}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(r.err.empty());
}

TEST_F(RvxCli, FolderRunReportsTheScanAndLeavesNoTemporaries) {
  tree.file("in/a.dxf", "0\nEOF\n");
  tree.file("in/sub/b.DWG", "");
  tree.file("in/sub/notes.txt", "");
  ProcessResult r = run({"/InFolder", tree.at("in"), "/OutFolder", tree.at("out"), "/OutFormat", "PNG", "/IncSubFolder"});
  EXPECT_EQ(r.out.rfind("Verifying input and output... 2 files\n", 0), 0u) << r.out;
  EXPECT_TRUE(tree.exists("out/sub"));
  EXPECT_NE(r.err.find("Rastelle\nDone! Please click 'OK' to close this window.\n"), std::string::npos) << r.err;
  // The run's private temporary folder is gone.
  int left = 0;
  for (auto& e : std::filesystem::directory_iterator(tree.path()))
    left += e.path().filename().string().rfind("rvx-", 0) == 0;
  EXPECT_EQ(left, 0);

  r = run({"/InFolder", tree.at("in"), "/OutFolder", tree.at("out2"), "/OutFormat", "PNG", "/Hide"});
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(tree.exists("out2"));
  EXPECT_FALSE(tree.exists("out2/sub"));
  EXPECT_EQ(r.err.find("Done!"), std::string::npos);
}

TEST_F(RvxCli, InputFormatChoosesTheDrawings) {
  tree.file("in/a.dxf");
  tree.file("in/b.dwg");
  tree.file("in/c.666");
  struct Case {
    const char* format;
    const char* count;
  } cases[] = {{"ALL", " 2 files\n"}, {"dwg", " 1 files\n"}, {"DXF", " 1 files\n"}, {"xyz", " 2 files\n"}};
  for (const Case& c : cases) {
    ProcessResult r = run({"/InFolder", tree.at("in"), "/OutFolder", tree.at("out"), "/InFormat", c.format,
                           "/OutFormat", "bmp"});
    EXPECT_EQ(r.out.rfind(std::string("Verifying input and output...") + c.count, 0), 0u) << c.format << r.out;
  }
}

TEST_F(RvxCli, FileRunCreatesTheOutputFolder) {
  tree.file("in/My Plan.dxf", "0\nEOF\n");
  ProcessResult r = run({"/InFile", tree.at("in/My"), "Plan.dxf", "/OutFile", tree.at("Out Dir/sub/My Plan.PNG"), "/Hide"});
  EXPECT_TRUE(tree.exists("Out Dir/sub"));  // paths keep their case and blanks
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("Done!"), std::string::npos);
}
