#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

CommandLineArgs parse(std::vector<const char*> words) {
  CommandLineArgs a;
  ParseCommandLine((int)words.size(), words.data(), &a);
  return a;
}

}  // namespace

TEST(CommandLine, SwitchesMatchInAnyCaseAndValuesKeepTheirs) {
  CommandLineArgs a = parse({"/InFile", "/Data/Plan.DXF", "/OUTFILE", "/Out/My", "Plan.PNG", "/hide"});
  EXPECT_STREQ(a.inFile, "/Data/Plan.DXF");
  EXPECT_STREQ(a.outFile, "/Out/My Plan.PNG");  // words up to the next switch, joined by one blank
  EXPECT_EQ(a.hide, 1);
  EXPECT_TRUE(a.inFolder.IsEmpty());
  EXPECT_STREQ(a.inFormat, "all");

  a = parse({"stray", "/infolder", "/in", "/OutFolder", "/out", "/InFormat", "DXF", "/OutFormat", "PNG",
             "/IncSubFolder", "ignored", "/INFOLDER", "/in2"});
  EXPECT_STREQ(a.inFolder, "/in2");  // a later switch replaces the earlier value
  EXPECT_STREQ(a.outFolder, "/out");
  EXPECT_STREQ(a.inFormat, "dxf");
  EXPECT_STREQ(a.outFormat, "png");
  EXPECT_FALSE(a.incSubFolder.IsEmpty());
  EXPECT_EQ(a.hide, 0);

  // Words that only start like a switch are values; unknown input formats mean all.
  a = parse({"/InFile", "/InFilex", "/InFormat", "xyz", "/?"});
  EXPECT_STREQ(a.inFile, "/InFilex");
  EXPECT_STREQ(a.inFormat, "all");
  EXPECT_FALSE(a.help.IsEmpty());
  a = parse({"/options"});
  EXPECT_FALSE(a.options.IsEmpty());
  a = parse({"/InFile", "  a.dwg ", "/OutFile"});
  EXPECT_STREQ(a.inFile, "a.dwg");
  EXPECT_TRUE(a.outFile.IsEmpty());
}

TEST(CommandLine, ValidationOrder) {
  struct Case {
    std::vector<const char*> words;
    int failure;
    const char* start;
  } cases[] = {
      {{""}, 1, "Please specify the input file or folder.\n\n"},
      {{"/hide"}, 1, "Please specify the input file or folder.\n\n"},
      {{"/InFile", "a", "/InFolder", "b"}, 2, "You can only specify one of the input parameter: /InFile or /InFolder.\n\n"},
      {{"/InFile", "a", "/OutFile", "x", "/OutFolder", "y"}, 3,
       "You can only specify one of the output parameter: /OutFile or /OutFolder.\n\n"},
      {{"/InFile", "a"}, 4, "Please specify the output file:  /OutFile your-output-image-file-name\n\n"},
      {{"/InFile", "a", "/OutFolder", "y"}, 4, "Please specify the output file:  /OutFile your-output-image-file-name\n\n"},
      {{"/InFolder", "a", "/OutFile", "x.png"}, 5, "Please specify the output folder:  /OutFolder your-output-folder\n\n"},
      {{"/InFolder", "a", "/OutFolder", "b"}, 6,
       "Please specify the output format type:  /OutFormat TIF, JPG, BMP, GIF, PNG, TGA, PCX, WMF, or EMF\n\n"},
      {{"/InFolder", "a", "/OutFolder", "b", "/OutFormat", "jpeg"}, 6,
       "Please specify the output format type:  /OutFormat TIF, JPG, BMP, GIF, PNG, TGA, PCX, WMF, or EMF\n\n"},
      {{"/InFolder", "a", "/OutFolder", "b", "/OutFormat", "JPG"}, 0, ""},
      {{"/InFile", "a", "/OutFile", "b.whatever"}, 0, ""},  // a file run has no format check
      {{"/InFolder", "a", "/OutFolder", "b", "/OutFormat", "png", "/Jobs", " 16 "}, 0, ""},
      {{"/InFolder", "a", "/OutFolder", "b", "/OutFormat", "png", "/Jobs", "-2"}, 7,
       "Please specify how many drawings are converted at once:  /Jobs a number from 1 to 1024\n\n"},
      {{"/InFolder", "a", "/OutFolder", "b", "/OutFormat", "png", "/Jobs"}, 0, ""},  // empty: one per core
  };
  for (const Case& c : cases) {
    CommandLineArgs a = parse(c.words);
    CFwString msg;
    EXPECT_EQ(ValidateCommandLine(a, &msg), c.failure) << c.start;
    if (c.failure) {
      EXPECT_STREQ(msg, c.start);
    }
  }
}

TEST(CommandLine, JobsValues) {
  struct Case {
    const char* text;
    int jobs;
  } cases[] = {{"1", 1},  {"8", 8},     {"1024", 1024}, {"0", 0},     {"1025", 0},
               {"", 0},   {"3.5", 0},   {"+4", 0},      {"4 4", 0},   {"99999999999999999999", 0}};
  for (const Case& c : cases) EXPECT_EQ(JobsFromText(c.text), c.jobs) << c.text;
  CommandLineArgs a = parse({"/InFolder", "a", "/jobs", "12", "/Hide"});
  EXPECT_STREQ(a.jobs, "12");
}

TEST(CommandLine, OutputTypes) {
  struct Case {
    const char* text;
    int type;
  } formats[] = {{"tif", 0}, {"JPG", 1}, {"bmp", 2}, {"gif", 3}, {"png", 4}, {"tga", 5},
                 {"pcx", 6}, {"wmf", 7}, {"Emf", 8}, {"jpeg", 2}, {"", 2}};
  for (const Case& c : formats) EXPECT_EQ(OutputTypeFromFormat(c.text), c.type) << c.text;
  EXPECT_TRUE(IsKnownOutputFormat("emf"));
  EXPECT_FALSE(IsKnownOutputFormat("EMF"));  // the folder run compares the lower-cased word
  Case names[] = {{"/o/plan.png", 4},  {"/o/PLAN.PNG", 4}, {"/o/plan.jpeg", 1}, {"/o/plan.JPEG", 1},
                  {"/o/plan.tiff", 0}, {"/o/plan.tif", 0}, {"/o/img", 2},       {"/o/plan.wmf", 7},
                  {"/o/plan.emf", 8},  {"x", 2},           {"/o/a.dwg", 2}};
  for (const Case& c : names) EXPECT_EQ(OutputTypeFromFileName(c.text), c.type) << c.text;
  EXPECT_EQ(GetOsVersionCode(), 1);
}
