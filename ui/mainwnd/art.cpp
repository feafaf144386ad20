/*
 * Paints the banner and the program icon with QPainter, so no image files are needed, and finds
 * dialog controls by their position. Both pictures are laid out in fixed design units that are
 * scaled to the wanted pixel size. The dialogs use the position lookup to reach the label that
 * receives a picture, since such labels have no id of their own.
 */
#include "ui/mainwnd/art.h"

#include <QFont>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "ui/fw/fw.h"

// Sizes below 1 are raised to 1, because a QPixmap without area is null and cannot be painted on.
QPixmap MakeBannerPixmap(int width, int height) {
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  QPixmap pm(width, height);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, width, 0);
  sky.setColorAt(0.0, QColor(18, 52, 96));
  sky.setColorAt(1.0, QColor(40, 118, 168));
  p.fillRect(0, 0, width, height, sky);

  // A drafting grid with a plan sketched on it, fading in on the right.
  p.setPen(QPen(QColor(255, 255, 255, 28), 1));
  for (int x = width / 2; x < width; x += 8) p.drawLine(x, 0, x, height);
  for (int y = 0; y < height; y += 8) p.drawLine(width / 2, y, width, y);
  p.setPen(QPen(QColor(255, 255, 255, 150), 1.5));
  // The sketch is designed for a banner 45 units high and placed from the right edge. At 90 pixels
  // high s is 2, so it starts 300 pixels from the right.
  double s = height / 45.0;
  double ox = width - 150 * s;
  p.drawRect(QRectF(ox + 10 * s, 8 * s, 70 * s, 30 * s));
  p.drawLine(QPointF(ox + 45 * s, 8 * s), QPointF(ox + 45 * s, 38 * s));
  p.drawEllipse(QPointF(ox + 27 * s, 23 * s), 8 * s, 8 * s);
  QPainterPath arc;
  // The path starts at the arc's center, so arcTo first adds a line to the 180 degree point at the
  // left, then sweeps a quarter circle clockwise to the top.
  arc.moveTo(ox + 45 * s, 30 * s);
  arc.arcTo(QRectF(ox + 37 * s, 22 * s, 16 * s, 16 * s), 180, -90);
  p.drawPath(arc);
  // The picture it becomes.
  QRectF sheet(ox + 95 * s, 6 * s, 40 * s, 33 * s);
  p.fillRect(sheet, QColor(255, 255, 255, 220));
  p.setPen(QPen(QColor(40, 118, 168), 1.5));
  p.drawRect(sheet);
  p.drawLine(QPointF(sheet.left() + 5 * s, sheet.bottom() - 6 * s), QPointF(sheet.left() + 16 * s, sheet.top() + 12 * s));
  p.drawLine(QPointF(sheet.left() + 16 * s, sheet.top() + 12 * s), QPointF(sheet.left() + 24 * s, sheet.bottom() - 12 * s));
  p.drawLine(QPointF(sheet.left() + 24 * s, sheet.bottom() - 12 * s), QPointF(sheet.right() - 5 * s, sheet.top() + 7 * s));
  p.setPen(QPen(QColor(255, 255, 255, 200), 2));
  p.drawLine(QPointF(ox + 83 * s, 23 * s), QPointF(ox + 92 * s, 23 * s));
  p.drawLine(QPointF(ox + 88 * s, 19 * s), QPointF(ox + 92 * s, 23 * s));
  p.drawLine(QPointF(ox + 88 * s, 27 * s), QPointF(ox + 92 * s, 23 * s));

  QFont title("Liberation Sans");
  title.setBold(true);
  // The floor keeps the text legible on a low banner: at height 20 the scaled size is 7, so 8 is
  // used.
  title.setPixelSize(qMax(8, (int)(17 * s)));
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QPointF(12 * s, 22 * s), "Rastelle Pro");
  QFont sub("Liberation Sans");
  sub.setPixelSize(qMax(6, (int)(9 * s)));
  p.setFont(sub);
  p.setPen(QColor(214, 232, 245));
  p.drawText(QPointF(12 * s, 36 * s), "DWG and DXF drawings to images, many at a time");
  p.end();
  return pm;
}

QIcon MakeProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Coordinates are in 32nds of the icon size. At 16 pixels u is 0.5 and a 1.5 unit line would
    // be 0.75 wide, so the pens are held at 1 or more.
    double u = size / 32.0;
    QRectF sheet(4 * u, 2 * u, 22 * u, 28 * u);
    p.setPen(QPen(QColor(18, 52, 96), qMax(1.0, 1.5 * u)));
    p.setBrush(Qt::white);
    p.drawRect(sheet);
    p.setPen(QPen(QColor(40, 118, 168), qMax(1.0, 1.5 * u)));
    p.drawLine(QPointF(8 * u, 10 * u), QPointF(22 * u, 10 * u));
    p.drawLine(QPointF(8 * u, 10 * u), QPointF(8 * u, 22 * u));
    p.drawEllipse(QPointF(15 * u, 17 * u), 4 * u, 4 * u);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(212, 96, 32));
    p.drawRect(QRectF(18 * u, 20 * u, 12 * u, 10 * u));
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

// Walks back from a control whose id is known to the first sibling, then forward by index. Returns
// null if knownId is not in the dialog.
HWND TemplateControl(HWND dialog, int knownId, int index) {
  HWND h = CFwWindow(dialog).GetDlgItem(knownId);
  if (!h) return nullptr;
  while (HWND prev = FwGetPrevSibling(h)) h = prev;
  for (int i = 0; h && i < index; i++) h = FwGetNextSibling(h);
  return h;
}
