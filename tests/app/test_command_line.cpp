/*
 * Turns lists of command words into CommandLineArgs records and checks the fields, the verdict of
 * the validation and the small lookup helpers. The parsing tests go through parse(), which fills a
 * fresh record, so nothing carries over from one case to the next. ValidateCommandLine then reads
 * such a record and answers with a failure number and a message, 0 meaning accepted. The helpers
 * for job counts, formats and file names are called directly, from tables of inputs and results.
 * The tests create no files; the paths are plain text to them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

// The list holds arguments alone, with no program name in front, so its first word is already
// taken as a switch. The vector is gone after the return, but the literals it points to live on.
CommandLineArgs parse(std::vector<const char*> words) {
  CommandLineArgs a;
  ParseCommandLine((int)words.size(), words.data(), &a);
  return a;
}

}  // namespace

TEST(CommandLine, SwitchesMatchInAnyCaseAndValuesKeepTheirs) {
  CommandLineArgs a = parse({"/InFile", "/Data/Plan.DXF", "/OUTFILE", "/Out/My Plan.PNG", "/hide"});
  EXPECT_STREQ(a.inFile, "/Data/Plan.DXF");
  EXPECT_STREQ(a.outFile, "/Out/My Plan.PNG");  // one word, blanks and all
  EXPECT_TRUE(a.unknown.IsEmpty());
  EXPECT_EQ(a.hide, 1);
  EXPECT_TRUE(a.inFolder.IsEmpty());
  // Without /InFormat the field is not empty: it starts as "all", the same value an unknown format
  // gives.
  EXPECT_STREQ(a.inFormat, "all");

  a = parse({"/infolder", "/in", "/OutFolder", "/out", "/InFormat", "DXF", "/OutFormat", "PNG", "/IncSubFolder",
             "/INFOLDER", "/in2"});
  EXPECT_STREQ(a.inFolder, "/in2");  // a later switch replaces the earlier value
  EXPECT_STREQ(a.outFolder, "/out");
  // Format words are stored in lower case, whereas the paths above keep the case they were typed
  // in.
  EXPECT_STREQ(a.inFormat, "dxf");
  EXPECT_STREQ(a.outFormat, "png");
  EXPECT_FALSE(a.incSubFolder.IsEmpty());
  // The earlier /hide left no trace, because the assignment replaced the whole record.
  EXPECT_EQ(a.hide, 0);

  // Words that only start like a switch are values; unknown input formats mean all.
  a = parse({"/InFile", "/InFilex", "/InFormat", "xyz", "/?"});
  EXPECT_STREQ(a.inFile, "/InFilex");
  EXPECT_STREQ(a.inFormat, "all");
  EXPECT_FALSE(a.help.IsEmpty());
  a = parse({"/options"});
  EXPECT_FALSE(a.options.IsEmpty());
  // Blanks around a value are trimmed. A switch at the very end has no next word, so its value
  // stays empty and parsing still succeeds.
  a = parse({"/InFile", "  a.dwg ", "/OutFile"});
  EXPECT_STREQ(a.inFile, "a.dwg");
  EXPECT_TRUE(a.outFile.IsEmpty());
}

// The number names the first rule broken, so the order of the checks matters. /InFile with
// /InFolder and no output at all breaks the output rule too, yet 2 is reported, because the
// conflict of inputs is looked at before the output.
TEST(CommandLine, ValidationOrder) {
  struct Case {
    std::vector<const char*> words;
    int failure;
    // Holds the whole expected message, compared in full below, and labels a failing case.
    const char* start;
  } cases[] = {
      {{""}, 1, "Please specify the input file or folder.\n\n"},
      {{"/hide"}, 1, "Please specify the input file or folder.\n\n"},
      {{"/InFile", "a", "/InFolder", "b"},
       2,
       "You can only specify one of the input parameter: /InFile or /InFolder.\n\n"},
      {{"/InFile", "a", "/OutFile", "x", "/OutFolder", "y"},
       3,
       "You can only specify one of the output parameter: /OutFile or /OutFolder.\n\n"},
      {{"/InFile", "a"}, 4, "Please specify the output file:  /OutFile your-output-image-file-name\n\n"},
      {{"/InFile", "a", "/OutFolder", "y"},
       4,
       "Please specify the output file:  /OutFile your-output-image-file-name\n\n"},
      {{"/InFolder", "a", "/OutFile", "x.png"},
       5,
       "Please specify the output folder:  /OutFolder your-output-folder\n\n"},
      {{"/InFolder", "a", "/OutFolder", "b"},
       6,
       "Please specify the output format type:  /OutFormat TIF, JPG, BMP, GIF, PNG, TGA, PCX, WMF, or EMF\n\n"},
      {{"/InFolder", "a", "/OutFolder", "b", "/OutFormat", "jpeg"},
       6,
       "Please specify the output format type:  /OutFormat TIF, JPG, BMP, GIF, PNG, TGA, PCX, WMF, or EMF\n\n"},
      {{"/InFolder", "a", "/OutFolder", "b", "/OutFormat", "JPG"}, 0, ""},
      {{"/InFile", "a", "/OutFile", "b.whatever"},
       8,
       "Please specify the output file type:  /OutFile name.TIF, JPG, BMP, GIF, PNG, TGA, PCX, WMF, or EMF\n\n"},
      {{"/InFile", "a", "/OutFile", "/o/b.JPEG"}, 0, ""},
      {{"/InFile", "a", "/OutFile", "/o/b.tiff"}, 0, ""},
      {{"/InFolder", "a", "/OutFolder", "b", "/OutFormat", "png", "/Jobs", " 16 "}, 0, ""},
      {{"/InFolder", "a", "/OutFolder", "b", "/OutFormat", "png", "/Jobs", "-2"},
       7,
       "Please specify how many drawings are converted at once:  /Jobs a number from 1 to 1024\n\n"},
      {{"/InFolder", "a", "/OutFolder", "b", "/OutFormat", "png", "/Jobs"}, 0, ""},  // empty: one per core
  };
  for (const Case& c : cases) {
    CommandLineArgs a = parse(c.words);
    CFwString msg;
    EXPECT_EQ(ValidateCommandLine(a, &msg), c.failure) << c.start;
    // The message is compared for refused lines alone; what it holds after a success is left open.
    if (c.failure) {
      EXPECT_STREQ(msg, c.start);
    }
  }
}

TEST(CommandLine, EachValueIsOneWordAndStrayWordsAreKept) {
  struct Case {
    std::vector<const char*> words;
    const char* inFile;
    const char* outFile;
    // The first stray word is the one kept: with "plan.png" and "--quiet" left over, the field
    // holds "plan.png". Blank and empty words do not count as stray.
    const char* unknown;
    bool help;
    int hide;
  } cases[] = {
      // A value is the next word whatever it begins with, a switch word included.
      {{"/InFile", "/InFile", "/OutFile", "/Hide"}, "/InFile", "/Hide", "", false, 0},
      {{"/InFile", "/home/a b.dwg", "/OutFile", "out.png", "/Hide"}, "/home/a b.dwg", "out.png", "", false, 1},
      // The word after a value is no part of it.
      {{"/InFile", "a.dwg", "/OutFile", "out.png", "/Hidden"}, "a.dwg", "out.png", "/Hidden", false, 0},
      {{"/InFile", "a.dwg", "/OutFile", "my", "plan.png", "--quiet"}, "a.dwg", "my", "plan.png", false, 0},
      {{"-h"}, "", "", "", true, 0},
      {{"--help", "/InFile", "a.dwg"}, "a.dwg", "", "", true, 0},
      {{"-?"}, "", "", "", true, 0},
      {{"-H"}, "", "", "", true, 0},
      {{"--HELP"}, "", "", "", true, 0},
      {{"-help"}, "", "", "-help", false, 0},
      {{" ", "/Hide", ""}, "", "", "", false, 1},
  };
  for (const Case& c : cases) {
    CommandLineArgs a = parse(c.words);
    EXPECT_STREQ(a.inFile, c.inFile) << c.words[0];
    EXPECT_STREQ(a.outFile, c.outFile) << c.words[0];
    EXPECT_STREQ(a.unknown, c.unknown) << c.words[0];
    // Help is stored as text, so it is reduced to empty or not before the comparison. "-h", "-?"
    // and "--help" set it in either case, but "-help" with one dash is a stray word.
    EXPECT_EQ(!a.help.IsEmpty(), c.help) << c.words[0];
    EXPECT_EQ(a.hide, c.hide) << c.words[0];
  }
}

// The ending must follow a dot in the last path part, with a name before it. So "/o.png/a" fails
// because its dot belongs to the folder, and "/o/.png" because nothing precedes the dot.
TEST(CommandLine, OutputFileNamesThatNameAFormat) {
  struct Case {
    const char* name;
    int known;
  } cases[] = {{"/o/a.png", 1},  {"a.PNG", 1},     {"/o/a.tiff", 1}, {"/o/a.Jpeg", 1}, {"/o/x.y/a.emf", 1},
               {"/o/a.pdf", 0},  {"/o/a.svg", 0},  {"/o/a", 0},      {"/o.png/a", 0},  {"/o/.png", 0},
               {"/o/a.apng", 0}, {"/o/a.png.", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(IsKnownOutputFileName(c.name), c.known) << c.name;
}

// Plain digits from 1 to 1024 give their value and the other texts here give 0, including a number
// too large for 64 bits. Empty text gives 0 as well, although validation accepts an empty /Jobs,
// so a caller must tell the two apart by the text.
TEST(CommandLine, JobsValues) {
  struct Case {
    const char* text;
    int jobs;
  } cases[] = {{"1", 1}, {"8", 8},   {"1024", 1024}, {"0", 0},   {"1025", 0},
               {"", 0},  {"3.5", 0}, {"+4", 0},      {"4 4", 0}, {"99999999999999999999", 0}};
  for (const Case& c : cases) EXPECT_EQ(JobsFromText(c.text), c.jobs) << c.text;
  CommandLineArgs a = parse({"/InFolder", "a", "/jobs", "12", "/Hide"});
  EXPECT_STREQ(a.jobs, "12");
}

// Type 2 is both the answer for "bmp" and the fallback, so it does not prove that the format was
// recognized. "jpeg" falls back to 2 as a format word but gives 1 as a file ending.
TEST(CommandLine, OutputTypes) {
  struct Case {
    const char* text;
    int type;
  } formats[] = {{"tif", 0}, {"JPG", 1}, {"bmp", 2}, {"gif", 3},  {"png", 4}, {"tga", 5},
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
