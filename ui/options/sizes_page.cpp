/*
 * Edits the page size, resolution, margin, colours and overwrite choice of the settings.
 * OnInitDialog copies the settings into members and controls and then sets m_initialised, which
 * lets UpdateCurrentSize work. From then on a change to the size, units or resolution makes
 * UpdateCurrentSize read the controls back and show the new pixel size. Apply reads the controls
 * once more and writes everything to the settings object. Messages the page does not handle are
 * reflected to the child they came from.
 */
#include "ui/options/sizes_page.h"

#include "app/settings.h"
#include "platform/win/locale.h"
#include "ui/options/control_ids.h"
#include "ui/options/options_values.h"
#include "ui/options/page_ddx.h"
#include "ui/options/page_reflect.h"

namespace {

// Order matters for the radio buttons: WS_GROUP opens a group and the next radio button belongs to
// it, so Standard and Custom become 0 and 1 in m_sizeBy, and Replace and Rename 0 and 1 in
// m_overwriteOption. A combo box height includes its dropped-down list, which is why those numbers
// are so much larger than the edit fields'.
const FwDlgItem kItems[] = {
    {IDC_STATIC, FW_BUTTON, "Sizes", BS_GROUPBOX, 0, 0, 225, 108},
    {IDC_SIZES_STANDARD, FW_BUTTON, "&Standard:", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 7, 12, 52, 10},
    {IDC_SIZES_PAPER, FW_COMBOBOX, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 60, 10, 158, 227},
    {IDC_SIZES_CUSTOM, FW_BUTTON, "&Custom:", BS_AUTORADIOBUTTON, 7, 28, 44, 10},
    {IDC_STATIC, FW_STATIC, "&Width:", SS_LEFT | WS_GROUP, 60, 29, 25, 8},
    {IDC_SIZES_WIDTH, FW_EDIT, "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 86, 27, 37, 12},
    {IDC_STATIC, FW_STATIC, "&Height:", SS_LEFT | WS_GROUP, 140, 28, 29, 8},
    {IDC_SIZES_HEIGHT, FW_EDIT, "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 170, 27, 37, 12},
    {IDC_STATIC, FW_STATIC, "&Units:", SS_LEFT | WS_GROUP, 60, 45, 25, 8},
    {IDC_SIZES_UNITS, FW_COMBOBOX, "", CBS_DROPDOWNLIST | WS_TABSTOP, 86, 43, 37, 63},
    {IDC_STATIC, FW_STATIC, "R&esolution:", SS_LEFT | WS_GROUP, 8, 63, 45, 8},
    {IDC_SIZES_RESOLUTION, FW_EDIT, "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 61, 20, 12},
    {IDC_STATIC, FW_STATIC, "DPI", SS_LEFT | WS_GROUP, 82, 63, 13, 8},
    {IDC_STATIC, FW_STATIC, "&Margin:", SS_LEFT | WS_GROUP, 8, 78, 29, 8},
    {IDC_SIZES_MARGIN, FW_EDIT, "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 76, 20, 12},
    {IDC_SIZES_MARGIN_UNITS, FW_COMBOBOX, "", CBS_DROPDOWNLIST | WS_TABSTOP, 86, 76, 37, 51},
    {IDC_STATIC, FW_STATIC, "Current size:", SS_LEFT | WS_GROUP, 8, 95, 53, 8},
    {IDC_SIZES_CURRENT_SIZE, FW_STATIC, "800 x 600 px", SS_LEFT | WS_GROUP, 61, 95, 105, 8},
    {IDC_STATIC, FW_BUTTON, "Colors", BS_GROUPBOX, 0, 113, 225, 44},
    {IDC_STATIC, FW_STATIC, "&Output color:", SS_LEFT | WS_GROUP, 8, 125, 53, 8},
    {IDC_SIZES_COLOR_MODE, FW_COMBOBOX, "", CBS_DROPDOWNLIST | WS_TABSTOP, 77, 123, 90, 66},
    {IDC_STATIC, FW_STATIC, "Background color:", SS_LEFT | WS_GROUP, 8, 141, 69, 8},
    {IDC_SIZES_BACKGROUND, FW_BUTTON, "", BS_OWNERDRAW | WS_TABSTOP, 77, 139, 48, 14},
    {IDC_STATIC, FW_BUTTON, "Overwrite existing", BS_GROUPBOX, 0, 162, 225, 38},
    {IDC_SIZES_REPLACE, FW_BUTTON, "&Replace original", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 7, 174, 80, 10},
    {IDC_SIZES_RENAME, FW_BUTTON, "Re&name (automatically increment the filename)", BS_AUTORADIOBUTTON, 7, 186, 184,
     10},
};

// A select value beyond the entries leaves the list without a selection, for example a stored
// sheet 70 in the 68-row Chinese list.
void FillCombo(HWND combo, const char* const* texts, int count, int select) {
  for (int i = 0; i < count; i++) FwSendMessage(combo, CB_ADDSTRING, 0, (LPARAM)texts[i]);
  FwSendMessage(combo, CB_SETCURSEL, (WPARAM)select, 0);
}

// Gives CB_ERR (-1) when nothing is selected, so callers test for sel >= 0 before they overwrite a
// stored value.
int ComboSelection(HWND combo) { return (int)FwSendMessage(combo, CB_GETCURSEL, 0, 0); }

}  // namespace

// The size equals that of the frame control in the options dialog, where the page is placed.
// WS_EX_CONTROLPARENT lets the Tab key move from the dialog into the page's own controls.
const FwDlgTemplate kSizesPageTemplate = {nullptr, WS_CHILD | DS_CONTROL | DS_SETFONT, 225, 219, 8, kItems,
                                          (int)(sizeof kItems / sizeof kItems[0]), WS_EX_CONTROLPARENT};

BOOL CSizesColorsPage::ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                            DWORD) {
  switch (msg) {
    case WM_INITDIALOG:
      OnInitDialog();
      result = TRUE;
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      if ((id == IDC_SIZES_STANDARD || id == IDC_SIZES_CUSTOM) && code == BN_CLICKED) {
        OnSizeByClicked();
      } else if (id == IDC_SIZES_PAPER && code == CBN_SELCHANGE) {
        UpdateCurrentSize();
      } else if (id == IDC_SIZES_UNITS && code == CBN_SELCHANGE) {
        // The units decide whether the resolution field is enabled, so both its state and the size
        // text have to follow a new choice.
        UpdateResolutionState();
        UpdateCurrentSize();
      } else if ((id == IDC_SIZES_WIDTH || id == IDC_SIZES_HEIGHT || id == IDC_SIZES_RESOLUTION) && code == EN_CHANGE) {
        UpdateCurrentSize();
      } else {
        // Other commands leave the switch and are reflected, which is how a click on the
        // background button gets back to the colour picker attached to it.
        break;
      }
      result = 0;
      return TRUE;
    }
    default:
      break;
  }
  return ReflectNotifications(hWnd, msg, wParam, lParam, result);
}

// Stops at the first number field that fails, so with id -1 the radio groups are exchanged only
// after all four fields succeeded. A radio group is addressed by the id of its first button.
BOOL CSizesColorsPage::DoDataExchange(BOOL save, int id) {
  struct Field {
    int id;
    int* value;
    BOOL isSigned, range;
  } fields[] = {
      {IDC_SIZES_WIDTH, &m_width, FALSE, FALSE},
      {IDC_SIZES_HEIGHT, &m_height, FALSE, FALSE},
      {IDC_SIZES_MARGIN, &m_margin, FALSE, FALSE},
      {IDC_SIZES_RESOLUTION, &m_resolution, TRUE, TRUE},
  };
  for (const Field& f : fields) {
    if (id != -1 && id != f.id) continue;
    // The range 1..1000 is checked for the resolution alone, and only when reading, so an
    // out-of-range stored value can still be displayed.
    if (!PageDdxInt(m_hWnd, f.id, *f.value, save, f.isSigned, f.range && save, 1, 1000)) return FALSE;
  }
  if (id == -1 || id == IDC_SIZES_STANDARD) FwDdxRadio(m_hWnd, IDC_SIZES_STANDARD, m_sizeBy, save);
  if (id == -1 || id == IDC_SIZES_REPLACE) FwDdxRadio(m_hWnd, IDC_SIZES_REPLACE, m_overwriteOption, save);
  return TRUE;
}

void CSizesColorsPage::OnInitDialog() {
  ConvertSettings* s = GetSettings();
  // Without settings the members keep the values they already have, and the controls are filled
  // from those.
  if (s) {
    s->GetPaperSizeBy(m_sizeBy);
    s->GetPaperSizeID(m_paperIndex);
    s->GetPaperSizeWidth(m_width);
    s->GetPaperSizeHeight(m_height);
    s->GetPaperSizeUnits(m_units);
    s->GetPaperSizeResolution(m_resolution);
    s->GetPaperSizeMargin(m_margin);
    s->GetPaperSizeMarginUnits(m_marginUnits);
    s->GetOutputColor(m_colorMode);
    s->GetOutputBackground(m_background);
    s->GetOutputPDFFileNameOpt(m_overwriteOption);
  }
  const int chinese = LocaleIsChinese();
  FillCombo(GetDlgItem(IDC_SIZES_PAPER), kPaperSizeNames, PaperListCount(chinese), m_paperIndex);
  FillCombo(GetDlgItem(IDC_SIZES_UNITS), kUnitNames, 3, m_units);
  // On Chinese systems this is skipped, as are the later state changes in OnSizeByClicked and
  // UpdateResolutionState, so these controls stay enabled.
  if (!chinese) {
    // The resolution is switched off in one case only, a custom size given in pixels (units index
    // 2). The members are used because the radio buttons have not been set yet.
    CFwWindow(GetDlgItem(IDC_SIZES_RESOLUTION)).EnableWindow(!(m_sizeBy == 1 && m_units == 2));
    CFwWindow(GetDlgItem(IDC_SIZES_PAPER)).EnableWindow(m_sizeBy == 0);
    for (int id : {IDC_SIZES_WIDTH, IDC_SIZES_HEIGHT, IDC_SIZES_UNITS})
      CFwWindow(GetDlgItem(id)).EnableWindow(m_sizeBy == 1);
  }
  FillCombo(GetDlgItem(IDC_SIZES_MARGIN_UNITS), kUnitNames, 3, m_marginUnits);
  FillCombo(GetDlgItem(IDC_SIZES_COLOR_MODE), kColorModeNames, 3, m_colorMode);

  m_colorPicker.Attach(GetDlgItem(IDC_SIZES_BACKGROUND));
  m_colorPicker.SetColor((COLORREF)m_background);
  m_colorPicker.SetDefaultText("");

  // The chain ends at the first field that cannot be written, and the radio buttons are then left
  // unset.
  if (PageDdxInt(m_hWnd, IDC_SIZES_WIDTH, m_width, FALSE, FALSE) &&
      PageDdxInt(m_hWnd, IDC_SIZES_HEIGHT, m_height, FALSE, FALSE) &&
      PageDdxInt(m_hWnd, IDC_SIZES_MARGIN, m_margin, FALSE, FALSE) &&
      PageDdxInt(m_hWnd, IDC_SIZES_RESOLUTION, m_resolution, FALSE, TRUE)) {
    FwDdxRadio(m_hWnd, IDC_SIZES_STANDARD, m_sizeBy, FALSE);
    FwDdxRadio(m_hWnd, IDC_SIZES_REPLACE, m_overwriteOption, FALSE);
  }
  // Must come after the fields are filled. An EN_CHANGE raised while the width is being written
  // would otherwise make UpdateCurrentSize read the still empty height, set m_height to 0 and lose
  // the loaded value.
  m_initialised = 1;
  UpdateCurrentSize();
}

void CSizesColorsPage::OnSizeByClicked() {
  if (LocaleIsChinese()) return;
  // m_sizeBy has to be read from the buttons first, because the enabling below and the size text
  // depend on it.
  FwDdxRadio(m_hWnd, IDC_SIZES_STANDARD, m_sizeBy, TRUE);
  CFwWindow(GetDlgItem(IDC_SIZES_PAPER)).EnableWindow(m_sizeBy == 0);
  for (int id : {IDC_SIZES_WIDTH, IDC_SIZES_HEIGHT, IDC_SIZES_UNITS})
    CFwWindow(GetDlgItem(id)).EnableWindow(m_sizeBy == 1);
  UpdateResolutionState();
  UpdateCurrentSize();
}

void CSizesColorsPage::UpdateResolutionState() {
  if (LocaleIsChinese()) return;
  // Reads the controls rather than m_sizeBy and m_units, since m_units is still the old value when
  // a units change calls this.
  const BOOL custom = CFwWindow(m_hWnd).IsDlgButtonChecked(IDC_SIZES_CUSTOM) == BST_CHECKED;
  CFwWindow(GetDlgItem(IDC_SIZES_RESOLUTION))
      .EnableWindow(!(custom && ComboSelection(GetDlgItem(IDC_SIZES_UNITS)) == 2));
}

void CSizesColorsPage::UpdateCurrentSize() {
  if (!m_initialised) return;
  // Each field is read on its own; a failed one beeps and takes the focus, its value is used.
  FwDdxRadio(m_hWnd, IDC_SIZES_STANDARD, m_sizeBy, TRUE);
  PageDdxInt(m_hWnd, IDC_SIZES_WIDTH, m_width, TRUE, FALSE);
  PageDdxInt(m_hWnd, IDC_SIZES_HEIGHT, m_height, TRUE, FALSE);
  // A resolution of 1500 fails the check but stays in m_resolution, so the size is shown for 1500
  // until Apply stores 96 in its place.
  PageDdxInt(m_hWnd, IDC_SIZES_RESOLUTION, m_resolution, TRUE, TRUE, TRUE, 1, 1000);
  PagePixels px;
  if (m_sizeBy == 1) {
    int sel = ComboSelection(GetDlgItem(IDC_SIZES_UNITS));
    if (sel >= 0) m_units = sel;
    px = CurrentPagePixels(1, 0, m_width, m_height, m_units, m_resolution);
  } else {
    // A sheet that the list does not offer shows the sheet the drivers fall back to.
    int sel = ComboSelection(GetDlgItem(IDC_SIZES_PAPER));
    if (sel >= 0) m_paperIndex = sel;
    // Passes sel and not m_paperIndex. With a stored sheet 70 and no selection, the text shows the
    // fallback sheet for -1, while m_paperIndex stays 70 and is written back by Apply.
    px = CurrentPagePixels(0, sel, 0, 0, 0, m_resolution);
  }
  SetDlgItemText(IDC_SIZES_CURRENT_SIZE, CurrentSizeText(px));
}

void CSizesColorsPage::Apply() {
  // A field that fails does not prevent the storing below. Its own member holds what was read, and
  // the fields after it, like the radio groups, keep the values their members had before.
  if (DoDataExchange(TRUE, IDC_SIZES_WIDTH) && DoDataExchange(TRUE, IDC_SIZES_HEIGHT) &&
      DoDataExchange(TRUE, IDC_SIZES_MARGIN) && DoDataExchange(TRUE, IDC_SIZES_RESOLUTION)) {
    FwDdxRadio(m_hWnd, IDC_SIZES_STANDARD, m_sizeBy, TRUE);
    FwDdxRadio(m_hWnd, IDC_SIZES_REPLACE, m_overwriteOption, TRUE);
  }
  ConvertSettings* s = GetSettings();
  if (!s) return;
  s->SetPaperSizeBy(m_sizeBy);
  // With no entry selected (a stored sheet that is not offered) the stored sheet stays.
  int sel = ComboSelection(GetDlgItem(IDC_SIZES_PAPER));
  if (sel >= 0) m_paperIndex = sel;
  s->SetPaperSizeID(m_paperIndex);
  s->SetPaperSizeWidth(m_width);
  s->SetPaperSizeHeight(m_height);
  // A list without a selection (a stored value it does not offer) keeps the stored value.
  auto listValue = [this](int id, int stored) {
    int sel = ComboSelection(GetDlgItem(id));
    return sel >= 0 ? sel : stored;
  };
  // These lists are read into members here, outside DoDataExchange, so they are stored even when a
  // number field has failed.
  m_units = listValue(IDC_SIZES_UNITS, m_units);
  m_marginUnits = listValue(IDC_SIZES_MARGIN_UNITS, m_marginUnits);
  m_colorMode = listValue(IDC_SIZES_COLOR_MODE, m_colorMode);
  s->SetPaperSizeUnits(m_units);
  // The correction applies to the stored value only, not to m_resolution: 0 or 1500 is stored as
  // 96, while 1 and 1000 pass unchanged.
  s->SetPaperSizeResolution(CorrectResolution(m_resolution));
  s->SetPaperSizeMargin(m_margin);
  s->SetPaperSizeMarginUnits(m_marginUnits);
  s->SetOutputColor(m_colorMode);
  // The colour is taken from the picker because m_background only supplied its starting colour in
  // OnInitDialog and does not follow later choices.
  s->SetOutputBackground((int)m_colorPicker.GetColor());
  s->SetOutputPDFFileNameOpt(m_overwriteOption);
}
