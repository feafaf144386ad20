// Control ids of the options dialog and its pages. The pages are separate child dialogs, so one id
// may serve two pages (the directories page's second Add button and the layout page's first radio).
#pragma once

// The dialog: the catalog of pages and the frame each page is placed in.
enum : int {
  IDC_OPTIONS_CATALOG = 1037,
  IDC_OPTIONS_PAGE_FRAME = 1039,
};

// Output sizes and colours.
enum : int {
  IDC_SIZES_CUSTOM = 1047,
  IDC_SIZES_PAPER = 1049,
  IDC_SIZES_COLOR_MODE = 1050,
  IDC_SIZES_BACKGROUND = 1051,
  IDC_SIZES_UNITS = 1055,
  IDC_SIZES_STANDARD = 1056,  // first of the radio group Standard / Custom
  IDC_SIZES_WIDTH = 1057,
  IDC_SIZES_HEIGHT = 1058,
  IDC_SIZES_MARGIN = 1059,
  IDC_SIZES_REPLACE = 1082,  // first of the radio group Replace / Rename
  IDC_SIZES_RENAME = 1083,
  IDC_SIZES_RESOLUTION = 1084,
  IDC_SIZES_MARGIN_UNITS = 1085,
  IDC_SIZES_CURRENT_SIZE = 1086,
};

// SHX and xref directories.
enum : int {
  IDC_DIRS_SHX_LIST = 1061,
  IDC_DIRS_XREF_LIST = 1062,
  IDC_DIRS_SHX_ADD = 1063,
  IDC_DIRS_SHX_REMOVE = 1064,
  IDC_DIRS_XREF_ADD = 1065,
  IDC_DIRS_XREF_REMOVE = 1066,
};

// Output layout: a radio group in the order of the layout option's values.
enum : int {
  IDC_LAYOUT_MODEL = 1065,
  IDC_LAYOUT_ALL = 1067,
  IDC_LAYOUT_BY_NAME = 1068,
  IDC_LAYOUT_NAME = 1069,
  IDC_LAYOUT_ALL_PAPER = 1104,
};

// Line width and curve precision.
enum : int {
  IDC_LINEWIDTH_PLOT_STYLE = 1070,  // first of the radio group, in the order of the option's values
  IDC_LINEWIDTH_DEFAULT = 1071,
  IDC_LINEWIDTH_WIDTH = 1074,
  IDC_LINEWIDTH_PLOT_STYLE_SCALED = 1087,
  IDC_LINEWIDTH_BY_COLOR = 1088,
  IDC_LINEWIDTH_SCALE = 1089,
  IDC_LINEWIDTH_COLOR_WIDTH = 1091,
  IDC_LINEWIDTH_MODIFY = 1092,
  IDC_LINEWIDTH_ARC_QUALITY = 1093,
  IDC_LINEWIDTH_CLIP_QUALITY = 1094,
  IDC_LINEWIDTH_SCALE_LABEL = 1095,
  IDC_LINEWIDTH_COLOR_LIST = 1098,
  IDC_LINEWIDTH_RESET = 1099,
};
