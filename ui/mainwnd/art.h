// The program's pictures, drawn at run time: the main dialog's banner and the program icon.
#pragma once
#include "ui/fw/fw_types.h"

class QIcon;
class QPixmap;

// The banner of the main dialog at the given size in pixels.
QPixmap MakeBannerPixmap(int width, int height);
// The program icon (a sheet with a drawing and an image corner).
QIcon MakeProgramIcon();
// The n-th control of a dialog in template order (0 the first); null past the end.
HWND TemplateControl(HWND dialog, int knownId, int index);
