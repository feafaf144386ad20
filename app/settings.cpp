/*
 * Keeps the user settings in memory and moves them between the registry store and the
 * ConvertSettings fields. CProfileStore builds the key paths from the company and product words
 * and reads or writes single values; ConvertSettings uses it for whole groups. The words have to
 * be set with SetPath on GetProfile before Load, otherwise the reads give their defaults and the
 * writes fail. Load takes what the store holds without checking ranges, so ReplaceUnusableValues
 * comes after it. The getters, setters and save groups then work on the fields in memory.
 */
#include "app/settings.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/win/registry.h"

const char kSettingsSection[] = "Settings";
const char kCompanyKey[] = "SOFTWARE\\QuorvaneSoftware";

namespace {

// The copy comes from malloc and has to be released with free. A null text and a failed allocation
// both give null, which the open methods treat as a word that is not set.
char* dupText(const char* s) {
  if (!s) return nullptr;
  size_t n = strlen(s) + 1;
  char* d = static_cast<char*>(malloc(n));
  if (d) memcpy(d, s, n);
  return d;
}

}  // namespace

// ---- CProfileStore ----

CProfileStore::CProfileStore() = default;

CProfileStore::~CProfileStore() {
  free(m_company);
  free(m_product);
}

// May be called again: the earlier copies are released first. If either word ends up null, the
// open methods answer 0.
void CProfileStore::SetPath(const char* company, const char* product) {
  free(m_company);
  free(m_product);
  m_company = dupText(company);
  m_product = dupText(product);
}

// Opening creates the key when it is missing, so a call can change the store. The path is handed
// back only on success, and a caller that needs just the answer may pass null.
int CProfileStore::OpenProductKey(CFwString* keyPath) const {
  if (!m_company || !m_product) return 0;
  CFwString path;
  path.Format("software\\%s\\%s", m_company, m_product);
  if (RegCreateKey(path) != REG_OK) return 0;
  if (keyPath) *keyPath = path;
  return 1;
}

int CProfileStore::OpenSectionKey(const char* section, CFwString* keyPath) const {
  if (!m_company || !m_product || !section) return 0;
  CFwString path;
  path.Format("software\\%s\\%s\\%s", m_company, m_product, section);
  if (RegCreateKey(path) != REG_OK) return 0;
  if (keyPath) *keyPath = path;
  return 1;
}

// The key path of a section, opened for writing when the store allows; a store that can only be
// read is still read (a run that saves nothing needs no more).
int CProfileStore::OpenSectionForReading(const char* section, CFwString* keyPath) const {
  // A key the store already has is read as it is: asking whether it could be written (three
  // more system calls for each value read, a hundred in a run's start) changes nothing here.
  if (m_company && m_product && section && keyPath) {
    keyPath->Format("software\\%s\\%s\\%s", m_company, m_product, section);
    if (RegOpenKeyReadOnly(*keyPath) == REG_OK) return 1;
  }
  // Reached when the key could not be opened for reading. A missing section is created here, so
  // even a read can add a key to a writable store.
  if (OpenSectionKey(section, keyPath)) return 1;
  // When creating fails too, the path is still handed out with 1, and the caller's query decides
  // whether there is a value. Only missing words or a missing section name give 0.
  if (!m_company || !m_product || !section) return 0;
  keyPath->Format("software\\%s\\%s\\%s", m_company, m_product, section);
  return 1;
}

int CProfileStore::ReadInt(const char* section, const char* name, int defaultValue) const {
  CFwString key;
  if (!OpenSectionForReading(section, &key)) return defaultValue;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // The type is not compared here; ReplaceUnusableValues does that later. A value of another size
  // gives the default.
  if (RegQueryValue(key, name, &type, &data) != REG_OK || data.size() != 4) return defaultValue;
  // The lowest byte is stored first: 60 00 00 00 in hexadecimal is 96. The last byte is made
  // unsigned before the shift, because a byte of 80 or more would not fit a signed int there.
  uint32_t v = data[0] | (data[1] << 8) | (data[2] << 16) | ((uint32_t)data[3] << 24);
  return (int)v;
}

CFwString CProfileStore::ReadString(const char* section, const char* name, const char* defaultValue) const {
  CFwString key;
  if (!OpenSectionForReading(section, &key)) return CFwString(defaultValue);
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // The type is not compared here either, so the bytes of a stored number come back as text until
  // ReplaceUnusableValues clears the field.
  if (RegQueryValue(key, name, &type, &data) != REG_OK) return CFwString(defaultValue);
  // The text ends at its first 0, whatever the stored size says.
  size_t n = strnlen(reinterpret_cast<const char*>(data.data()), data.size());
  return CFwString(reinterpret_cast<const char*>(data.data()), (int)n);
}

int CProfileStore::WriteInt(const char* section, const char* name, int value) const {
  CFwString key;
  if (!OpenSectionKey(section, &key)) return 0;
  // A negative number survives the cast, since ReadInt turns the same 32 bits back into an int.
  return RegSetDword(key, name, (uint32_t)value) == REG_OK;
}

int CProfileStore::WriteString(const char* section, const char* name, const char* value) const {
  if (!name) {
    CFwString product;
    // Opens the product key and not the section, so that a missing section is not created just to
    // be deleted.
    if (!OpenProductKey(&product)) return 0;
    CFwString key = product + "\\" + section;
    return RegDeleteKey(key) == REG_OK;
  }
  CFwString key;
  if (!OpenSectionKey(section, &key)) return 0;
  // The section was opened above, so it exists from here on even when there is no value to delete.
  if (!value) return RegDeleteValue(key, name) == REG_OK;
  return RegSetString(key, name, value) == REG_OK;
}

// The test is the creation itself: an answer of 1 leaves the key in the store.
int SettingsStoreWritable() { return RegCreateKey(kCompanyKey) == REG_OK; }

int SettingsStoreReadable() {
  // Only a store that is there: one that cannot even be made has nothing to read.
  std::string path = RegStorePath();
  struct stat st;
  // A folder or a device at the store's path counts as no store.
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  int rc = RegOpenKeyReadOnly(kCompanyKey);
  // A missing key still shows that the store could be read, so it counts as readable.
  return rc == REG_OK || rc == REG_NOT_FOUND;
}

// ---- ConvertSettings ----

ConvertSettings::ConvertSettings() : m_profile(new (std::nothrow) CProfileStore()) {}

ConvertSettings::~ConvertSettings() { delete m_profile; }

// Each default here must equal the fallback of the same name in ReplaceUnusableValues, or an
// absent value and an unusable one would give different runs. Without a profile the fields keep
// what they had.
void ConvertSettings::Load() {
  if (!m_profile) return;
  const CProfileStore& p = *m_profile;
  const char* s = kSettingsSection;
  m_OutputFolder = p.ReadString(s, "OutputFolder", "");
  m_OutputFile = p.ReadString(s, "OutputFile", "");
  m_IncludeSubdir = p.ReadInt(s, "IncludeSubdir", 1);
  m_OutputType = p.ReadInt(s, "OutputType", 2);
  m_TIFFComp = p.ReadInt(s, "TIFFComp", 0);
  m_PaperSizeBy = p.ReadInt(s, "PaperSizeBy", 0);
  // The same row that the page arithmetic takes for a number outside the sheet table.
  m_PaperSizeID = p.ReadInt(s, "PaperSizeID", 4);
  m_PaperSizeWidth = p.ReadInt(s, "PaperSizeWidth", 1024);
  m_PaperSizeHeight = p.ReadInt(s, "PaperSizeHeight", 768);
  m_PaperSizeUnits = p.ReadInt(s, "PaperSizeUnits", 2);
  m_PaperSizeResolution = p.ReadInt(s, "PaperSizeResolution", 96);
  m_PaperSizeMargin = p.ReadInt(s, "PaperSizeMargin", 5);
  m_PaperSizeMarginUnits = p.ReadInt(s, "PaperSizeMarginUnits", 2);
  m_OutputColor = p.ReadInt(s, "OutputColor", 0);
  m_OutputBackground = p.ReadInt(s, "OutputBackground", 0xFFFFFF);
  m_OutputPDFFileNameOpt = p.ReadInt(s, "OutputPDFFileNameOpt", 1);
  m_Shx = p.ReadString(s, "Shx", "");
  m_Xref = p.ReadString(s, "Xref", "");
  m_OutputLayout = p.ReadInt(s, "OutputLayout", 1);
  m_OutputLayoutName = p.ReadString(s, "OutputLayoutName", "");
  m_LineWidthOpt = p.ReadInt(s, "LineWidthOpt", 2);
  m_LineScaleTo = p.ReadInt(s, "LineScaleTo", 6);
  m_LineWidth = p.ReadInt(s, "LineWidth", 1);
  m_LineWidthList = p.ReadString(s, "LineWidthList", "");
  m_ArcInt = p.ReadInt(s, "ArcInt", 10);
  m_ClipBound = p.ReadInt(s, "ClipBound", 10);
}

// The three save groups share no value, so saving one leaves the stored values of the others
// alone. The results of the writes are not passed on.
void ConvertSettings::SaveIncludeSubdir() {
  if (!m_profile) return;
  m_profile->WriteInt(kSettingsSection, "IncludeSubdir", m_IncludeSubdir);
}

// Load has to come first: a field neither loaded nor set would be written as 0 or empty over the
// stored value. OutputFile has no setter, so this normally writes back what Load read.
void ConvertSettings::SaveOutputGroup() {
  if (!m_profile) return;
  const CProfileStore& p = *m_profile;
  const char* s = kSettingsSection;
  p.WriteString(s, "OutputFolder", m_OutputFolder);
  p.WriteString(s, "OutputFile", m_OutputFile);
  p.WriteInt(s, "OutputType", m_OutputType);
  p.WriteInt(s, "TIFFComp", m_TIFFComp);
}

void ConvertSettings::SaveOptions() {
  if (!m_profile) return;
  const CProfileStore& p = *m_profile;
  const char* s = kSettingsSection;
  p.WriteInt(s, "PaperSizeBy", m_PaperSizeBy);
  p.WriteInt(s, "PaperSizeID", m_PaperSizeID);
  p.WriteInt(s, "PaperSizeWidth", m_PaperSizeWidth);
  p.WriteInt(s, "PaperSizeHeight", m_PaperSizeHeight);
  p.WriteInt(s, "PaperSizeUnits", m_PaperSizeUnits);
  p.WriteInt(s, "PaperSizeResolution", m_PaperSizeResolution);
  p.WriteInt(s, "PaperSizeMargin", m_PaperSizeMargin);
  p.WriteInt(s, "PaperSizeMarginUnits", m_PaperSizeMarginUnits);
  p.WriteInt(s, "OutputColor", m_OutputColor);
  p.WriteInt(s, "OutputBackground", m_OutputBackground);
  p.WriteInt(s, "OutputPDFFileNameOpt", m_OutputPDFFileNameOpt);
  p.WriteString(s, "Shx", m_Shx);
  p.WriteString(s, "Xref", m_Xref);
  p.WriteInt(s, "OutputLayout", m_OutputLayout);
  p.WriteString(s, "OutputLayoutName", m_OutputLayoutName);
  p.WriteInt(s, "LineWidthOpt", m_LineWidthOpt);
  p.WriteInt(s, "LineScaleTo", m_LineScaleTo);
  p.WriteInt(s, "LineWidth", m_LineWidth);
  p.WriteString(s, "LineWidthList", m_LineWidthList);
  p.WriteInt(s, "ArcInt", m_ArcInt);
  p.WriteInt(s, "ClipBound", m_ClipBound);
}

namespace {

// A numeric setting's usable values: the choices of its list, or the range its field takes.
struct IntRule {
  const char* name;
  // A pointer to the member lets one loop check and replace fields of different names.
  int ConvertSettings::*field;
  int fallback;  // the default, used instead of an unusable value
  // Both ends are allowed values.
  int minimum, maximum;
  // Ends the message after "is not": "OutputType = 12 is not 0 TIFF to 8 EMF; 2 is used instead".
  const char* meaning;
};

// Made on the first use and kept until the process ends, so repeated loads share it.
std::set<std::string>& notedValues() {
  static std::set<std::string> noted;
  return noted;
}

void noteUnusable(const std::string& what, const std::string& usedInstead) {
  // The whole line is the key of the set, so the same setting with a different bad value is
  // reported again: PaperSizeID = 90 and later 95 give two lines.
  std::string line = "rvx: settings store " + RegStorePath() + ": " + what + "; " + usedInstead + " is used instead";
  // Each load reads the store again (the window, then its options): one line per value.
  if (!notedValues().insert(line).second) return;
  fprintf(stderr, "%s\n", line.c_str());
  fflush(stderr);
}

}  // namespace

// Works on the fields that Load filled and asks the store again only for each value's type. The
// replacements stay in memory; the store keeps its unusable value until a save group writes over
// it.
void ConvertSettings::ReplaceUnusableValues() {
  static const IntRule rules[] = {
      {"IncludeSubdir", &ConvertSettings::m_IncludeSubdir, 1, 0, 1, "0 or 1"},
      {"OutputType", &ConvertSettings::m_OutputType, 2, 0, 8, "0 TIFF to 8 EMF"},
      {"TIFFComp", &ConvertSettings::m_TIFFComp, 0, 0, 6, "a compression from 0 to 6"},
      {"PaperSizeBy", &ConvertSettings::m_PaperSizeBy, 0, 0, 1, "0 standard sheet or 1 custom size"},
      {"PaperSizeID", &ConvertSettings::m_PaperSizeID, 4, 0, 79, "a sheet from 0 to 79"},
      {"PaperSizeWidth", &ConvertSettings::m_PaperSizeWidth, 1024, 1, 1000000, "a width from 1 to 1000000"},
      {"PaperSizeHeight", &ConvertSettings::m_PaperSizeHeight, 768, 1, 1000000, "a height from 1 to 1000000"},
      {"PaperSizeUnits", &ConvertSettings::m_PaperSizeUnits, 2, 0, 2, "0 mm, 1 inches or 2 pixels"},
      {"PaperSizeResolution", &ConvertSettings::m_PaperSizeResolution, 96, 1, 1000, "dots per inch from 1 to 1000"},
      {"PaperSizeMargin", &ConvertSettings::m_PaperSizeMargin, 5, 0, 1000000, "a margin from 0 to 1000000"},
      {"PaperSizeMarginUnits", &ConvertSettings::m_PaperSizeMarginUnits, 2, 0, 2, "0 mm, 1 inches or 2 pixels"},
      {"OutputColor", &ConvertSettings::m_OutputColor, 0, 0, 2, "0 colour, 1 grey scale or 2 black and white"},
      {"OutputBackground", &ConvertSettings::m_OutputBackground, 0xFFFFFF, 0, 0xFFFFFF, "a colour 0x00BBGGRR"},
      {"OutputPDFFileNameOpt", &ConvertSettings::m_OutputPDFFileNameOpt, 1, 0, 1, "0 or 1"},
      {"OutputLayout", &ConvertSettings::m_OutputLayout, 1, 0, 3, "a layout mode from 0 to 3"},
      {"LineWidthOpt", &ConvertSettings::m_LineWidthOpt, 2, 0, 3, "a line width mode from 0 to 3"},
      {"LineScaleTo", &ConvertSettings::m_LineScaleTo, 6, 1, 50, "a scale from 1 to 50"},
      {"LineWidth", &ConvertSettings::m_LineWidth, 1, 1, 50, "a width from 1 to 50"},
      {"ArcInt", &ConvertSettings::m_ArcInt, 10, 1, 50, "a quality from 1 to 50"},
      {"ClipBound", &ConvertSettings::m_ClipBound, 10, 1, 50, "a quality from 1 to 50"},
  };
  // In the same order as textFields below, because one index serves both lists.
  static const char* const texts[] = {"OutputFolder", "OutputFile", "Shx", "Xref", "OutputLayoutName", "LineWidthList"};
  CFwString key;
  // When the section cannot be opened, the type checks are skipped and the range checks still run
  // on the fields.
  bool readable = m_profile && m_profile->OpenSectionForReading(kSettingsSection, &key);
  auto storedType = [&](const char* name, uint32_t* type, size_t* size) {
    std::vector<uint8_t> data;
    // An absent value is no fault to report: Load has already put the default in the field.
    if (!readable || RegQueryValue(key, name, type, &data) != REG_OK) return false;
    *size = data.size();
    return true;
  };
  for (const IntRule& r : rules) {
    int& v = this->*r.field;
    uint32_t type = 0;
    size_t size = 0;
    // The type comes before the range, since ReadInt accepts any 4 bytes and the result could lie
    // in the range by chance. The continue keeps one setting from giving two messages.
    if (storedType(r.name, &type, &size) && type != REG_DWORD) {
      noteUnusable(std::string(r.name) + " is not a number", std::to_string(r.fallback));
      v = r.fallback;
      continue;
    }
    // A stored resolution of 0 becomes 96, and a sheet number of 80 becomes 4, since the table
    // ends at row 79.
    if (v < r.minimum || v > r.maximum) {
      noteUnusable(std::string(r.name) + " = " + std::to_string(v) + " is not " + r.meaning,
                   std::to_string(r.fallback));
      v = r.fallback;
    }
  }
  CFwString ConvertSettings::*textFields[] = {
      &ConvertSettings::m_OutputFolder, &ConvertSettings::m_OutputFile,       &ConvertSettings::m_Shx,
      &ConvertSettings::m_Xref,         &ConvertSettings::m_OutputLayoutName, &ConvertSettings::m_LineWidthList};
  for (size_t i = 0; i < sizeof texts / sizeof texts[0]; i++) {
    uint32_t type = 0;
    size_t size = 0;
    // A number 65 stored under Shx would have been read as the text "A"; the type shows it was
    // never a text, and the field is emptied.
    if (storedType(texts[i], &type, &size) && type != REG_SZ) {
      noteUnusable(std::string(texts[i]) + " is not a text", "\"\"");
      this->*textFields[i] = "";
    }
  }
}

// The language runs this initialisation once, even with several threads. A failed allocation is
// kept as null and not tried again, so callers have to test the pointer. The object is not loaded
// here and is never deleted.
ConvertSettings* GetSettings() {
  static ConvertSettings* settings = new (std::nothrow) ConvertSettings();
  return settings;
}
