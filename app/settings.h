// ConvertSettings: the 26 user settings, read from and saved to the registry store through
// CProfileStore.
#pragma once
#include "fw/fw_string.h"

class CProfileStore {
 public:
  CProfileStore();
  ~CProfileStore();
  CProfileStore(const CProfileStore&) = delete;
  CProfileStore& operator=(const CProfileStore&) = delete;

  // Stores copies of the company and product words.
  void SetPath(const char* company, const char* product);

  // The key path "software\<company>\<product>" and its section below it, each level opened
  // for reading and writing and created when missing; null-like 0 when that fails.
  int OpenProductKey(CFwString* keyPath) const;
  int OpenSectionKey(const char* section, CFwString* keyPath) const;
  // The section's key path for reading: opened as above when the store can be written, else
  // the path as it stands, so that a store that can only be read is still read.
  int OpenSectionForReading(const char* section, CFwString* keyPath) const;

  // Any 4-byte value counts as the number; a missing or unreadable value gives the default.
  int ReadInt(const char* section, const char* name, int defaultValue) const;
  CFwString ReadString(const char* section, const char* name, const char* defaultValue) const;
  // 1 on success. WriteString with a null value deletes the value, with a null name the section.
  int WriteInt(const char* section, const char* name, int value) const;
  int WriteString(const char* section, const char* name, const char* value) const;

 private:
  char* m_company = nullptr;
  char* m_product = nullptr;
};

// The numeric settings, for their getters and setters.
#define RVX_SETTINGS_INTS(X) \
  X(IncludeSubdir)           \
  X(OutputType)              \
  X(TIFFComp)                \
  X(PaperSizeBy)             \
  X(PaperSizeID)             \
  X(PaperSizeWidth)          \
  X(PaperSizeHeight)         \
  X(PaperSizeUnits)          \
  X(PaperSizeResolution)     \
  X(PaperSizeMargin)         \
  X(PaperSizeMarginUnits)    \
  X(OutputColor)             \
  X(OutputBackground)        \
  X(OutputPDFFileNameOpt)    \
  X(OutputLayout)            \
  X(LineWidthOpt)            \
  X(LineScaleTo)             \
  X(LineWidth)               \
  X(ArcInt)                  \
  X(ClipBound)

class ConvertSettings {
 public:
  ConvertSettings();
  ~ConvertSettings();

  CProfileStore* GetProfile() { return m_profile; }

  // Reads the 26 values in order, each with its default when absent or unreadable.
  void Load();
  // Replaces each loaded value that cannot be used (a number of another type or out of its
  // range, a text stored as something else) with its default, and names it once per process on
  // standard error with the value used instead. The runs and the options dialog call it after
  // Load, so that what the dialog shows is what a run uses.
  void ReplaceUnusableValues();
  // The three save groups.
  void SaveIncludeSubdir();
  void SaveOutputGroup();
  void SaveOptions();

#define RVX_DECLARE_INT(name)                            \
  void Get##name(int& value) const { value = m_##name; } \
  void Set##name(int value) { m_##name = value; }
  RVX_SETTINGS_INTS(RVX_DECLARE_INT)
#undef RVX_DECLARE_INT

  void GetOutputFolder(CFwString& value) const { value = m_OutputFolder; }
  void SetOutputFolder(const CFwString& value) { m_OutputFolder = value; }
  void GetShx(CFwString& value) const { value = m_Shx; }
  void SetShx(const CFwString& value) { m_Shx = value; }
  void GetXref(CFwString& value) const { value = m_Xref; }
  void SetXref(const CFwString& value) { m_Xref = value; }
  void GetOutputLayoutName(CFwString& value) const { value = m_OutputLayoutName; }
  void SetOutputLayoutName(const CFwString& value) { m_OutputLayoutName = value; }
  void GetLineWidthList(CFwString& value) const { value = m_LineWidthList; }
  void SetLineWidthList(const CFwString& value) { m_LineWidthList = value; }

 private:
  // Fields in the store's order.
  CFwString m_OutputFolder;
  CFwString m_OutputFile;
  int m_IncludeSubdir = 0;
  int m_OutputType = 0;
  int m_TIFFComp = 0;
  int m_PaperSizeBy = 0;
  int m_PaperSizeID = 0;
  int m_PaperSizeWidth = 0;
  int m_PaperSizeHeight = 0;
  int m_PaperSizeUnits = 0;
  int m_PaperSizeResolution = 0;
  int m_PaperSizeMargin = 0;
  int m_PaperSizeMarginUnits = 0;
  int m_OutputColor = 0;
  int m_OutputBackground = 0;
  int m_OutputPDFFileNameOpt = 0;
  CFwString m_Shx;
  CFwString m_Xref;
  int m_OutputLayout = 0;
  CFwString m_OutputLayoutName;
  int m_LineWidthOpt = 0;
  int m_LineScaleTo = 0;
  int m_LineWidth = 0;
  CFwString m_LineWidthList;
  int m_ArcInt = 0;
  int m_ClipBound = 0;
  CProfileStore* m_profile;
};

// The process's one ConvertSettings, made on the first call; null when that fails.
ConvertSettings* GetSettings();

// The section that holds the settings and the key the process start checks for write access.
extern const char kSettingsSection[];
extern const char kCompanyKey[];
// 1 when "SOFTWARE\QuorvaneSoftware" can be opened or created for writing.
int SettingsStoreWritable();
// 1 when the store's file is there and can be read (it may lack the key).
int SettingsStoreReadable();
