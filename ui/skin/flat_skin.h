// The flat skin: push buttons, check boxes, radio buttons, edit frames and drop-down combo
// boxes drawn flat with soft gradients. On Qt it is one style: application-wide (every widget
// of the user-interface thread, message boxes and file dialogs included) or on one widget.
#pragma once
#include "ui/fw/fw_types.h"

class QPainter;
class QRect;
class QStyle;

// Skinned kinds.
inline constexpr int SKIN_KIND_PUSH = 0;
inline constexpr int SKIN_KIND_CHECK = 1;
inline constexpr int SKIN_KIND_RADIO = 2;
inline constexpr int SKIN_KIND_EDIT = 3;
inline constexpr int SKIN_KIND_COMBO = 4;
// State bits of a drawing.
inline constexpr unsigned SKIN_DISABLED = 1;
inline constexpr unsigned SKIN_PRESSED = 2;
inline constexpr unsigned SKIN_HOT = 4;
inline constexpr unsigned SKIN_FOCUSED = 8;
inline constexpr unsigned SKIN_DEFAULT = 16;
inline constexpr unsigned SKIN_CHECKED = 32;
inline constexpr unsigned SKIN_INDETERMINATE = 64;
inline constexpr unsigned SKIN_READONLY = 128;

// With a window: on gives that widget the skin, off takes it away (1 when done). With null:
// on switches the skin on for the whole application (now, or when the application object is
// made) and returns 1, or 0 when it was already on; off switches it off and returns 1, or 0
// when it was off.
int FlatSkinEnable(HWND window, int on);
int FlatSkinIsOn();
// The rule of the program's start on Linux: the skin is on unless the system language
// (the locale) is Chinese; the system version always qualifies.
int FlatSkinWanted();
// The kind of a framework control, or -1 when it is not skinned (group boxes, owner-drawn
// buttons, simple combo boxes, anything that is not a button, edit or combo box).
int FlatSkinClassify(HWND window);
// Called by the framework once the application object exists.
void FlatSkinApplyPending();
// The gradient fill of the skin: colours (Windows values 0x00BBGGRR) of the top-left,
// top-right, bottom-left and bottom-right corners; a vertical gradient when both rows are
// plain, else two shaded triangles. Covers the rectangle without its right and bottom edges.
void FlatSkinGradient(QPainter* painter, const QRect& rect, const COLORREF colours[4]);
// A new instance of the skin's style over Qt's Fusion style.
QStyle* FlatSkinCreateStyle();
