/*
 * Edits a line width mode, a scale, a default width, two curve quality numbers and one width per
 * palette colour, and stores them in the settings. The page owns the arrays of colour names and
 * widths and hands them to the colour list; the width array is filled from a stored string,
 * changed by Modify and Reset, and formatted back by Apply. A press on a row runs from the event
 * filter to PickAt, which notes the row and its width and then messages the page. Painting runs
 * from the delegate to the page, which reflects the request to the list's DrawItem.
 */
#include "ui/options/line_width_page.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "app/device.h"
#include "app/settings.h"
#include "platform/win/locale.h"
#include "ui/options/control_ids.h"
#include "ui/options/page_ddx.h"
#include "ui/options/page_reflect.h"

namespace {

// The mode is a radio button's place in this table, not its id: plot style 0, plot style with
// scale 1, default width 2, by color 3. EnableOptionControls tests these numbers, so the order of
// the four rows must stay.
const FwDlgItem kItems[] = {
    {IDC_STATIC, FW_BUTTON, "Line width (Pen width)", BS_GROUPBOX, 0, 0, 225, 154},
    {IDC_LINEWIDTH_PLOT_STYLE, FW_BUTTON, "&Use the default plot style", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 5,
     12, 120, 10},
    {IDC_LINEWIDTH_PLOT_STYLE_SCALED, FW_BUTTON,
     "Use the default plot style, the model space &scale will be:", BS_AUTORADIOBUTTON, 5, 26, 218, 10},
    {IDC_LINEWIDTH_DEFAULT, FW_BUTTON, "&Default width:", BS_AUTORADIOBUTTON, 5, 52, 65, 10},
    {IDC_LINEWIDTH_BY_COLOR, FW_BUTTON, "&Custom by color:", BS_AUTORADIOBUTTON, 5, 66, 80, 10},
    {IDC_LINEWIDTH_SCALE_LABEL, FW_STATIC, " 1:", SS_RIGHT | WS_GROUP, 11, 38, 13, 8},
    {IDC_LINEWIDTH_SCALE, FW_EDIT, "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 27, 37, 36, 12},
    {IDC_LINEWIDTH_WIDTH, FW_EDIT, "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 71, 51, 36, 12},
    {IDC_LINEWIDTH_COLOR_LIST, FW_LISTVIEW, "", LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP,
     17, 79, 161, 69},
    {IDC_STATIC, FW_STATIC, "&Width:", SS_RIGHT | WS_GROUP, 182, 79, 24, 8},
    {IDC_LINEWIDTH_COLOR_WIDTH, FW_EDIT, "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 184, 90, 33, 12},
    {IDC_LINEWIDTH_MODIFY, FW_BUTTON, "&Modify", BS_PUSHBUTTON | WS_TABSTOP, 184, 105, 33, 15},
    {IDC_LINEWIDTH_RESET, FW_BUTTON, "&Reset", BS_PUSHBUTTON | WS_TABSTOP, 184, 122, 33, 15},
    {IDC_STATIC, FW_BUTTON, "Curve precision setting", BS_GROUPBOX, 0, 159, 225, 41},
    {IDC_STATIC, FW_STATIC, "Arc i&nterpolation quality:", SS_LEFT | WS_GROUP, 6, 171, 104, 8},
    {IDC_LINEWIDTH_ARC_QUALITY, FW_EDIT, "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 110, 170, 33, 12},
    {IDC_STATIC, FW_STATIC, "Clip &boundary quality:", SS_LEFT | WS_GROUP, 6, 185, 88, 8},
    {IDC_LINEWIDTH_CLIP_QUALITY, FW_EDIT, "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 110, 184, 33, 12},
};

// Owner-drawn rows of a list view.
constexpr UINT kOdtListView = 102;

// Gives null for a null handle or for a widget that is not a tree, which the callers test for.
QTreeWidget* TreeOf(HWND h) { return qobject_cast<QTreeWidget*>(h); }

QColor FromColorRef(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Draws each row through the list's owner (the page reflects the request back to the list).
class ColorRowDelegate : public QStyledItemDelegate {
 public:
  // The tree is the delegate's parent and so deletes it.
  explicit ColorRowDelegate(QTreeWidget* tree) : QStyledItemDelegate(tree), m_tree(tree) {}
  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
    if (index.column() != 0) return;  // the row is drawn whole with column 0
    HWND page = CFwWindow(m_tree).GetParent();
    DRAWITEMSTRUCT dis = {};
    dis.CtlType = kOdtListView;
    dis.CtlID = (UINT)CFwWindow(m_tree).GetDlgCtrlID();
    dis.itemID = (UINT)index.row();
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = ((opt.state & QStyle::State_Selected) ? ODS_SELECTED : 0) |
                    ((opt.state & QStyle::State_HasFocus) ? ODS_FOCUS : 0) | (m_tree->isEnabled() ? 0 : ODS_DISABLED);
    dis.hwndItem = m_tree;
    dis.hDC = p;
    const int right = m_tree->viewport()->width();
    // The rectangle runs to the viewport's right edge so that one request covers both columns.
    // QRect::bottom() is the last pixel inside while RECT's bottom is one past it: a row at top 20
    // with height 16 has bottom() 35 and gets 36.
    dis.rcItem = RECT{opt.rect.left(), opt.rect.top(), right, opt.rect.bottom() + 1};
    // DrawItem sets its own pen and brush on this painter, so its state is put back for the view's
    // next row.
    p->save();
    if (page) FwSendMessage(page, WM_DRAWITEM, dis.CtlID, (LPARAM)&dis);
    p->restore();
  }

 private:
  QTreeWidget* m_tree;
};

// A left press on the rows is the list's row pick; the view's own click handling does not run.
class RowPickFilter : public QObject {
 public:
  RowPickFilter(CColorWidthList* list, QObject* parent) : QObject(parent), m_list(list) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    // Double clicks count as presses, so the second press of a quick pair picks a row as well.
    // Other events and other buttons go on to the view.
    if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseButtonDblClick) return false;
    auto* me = static_cast<QMouseEvent*>(e);
    if (me->button() != Qt::LeftButton) return false;
    // The filter sits on the viewport, so the position is already in the coordinates that indexAt
    // expects.
    QPoint pt = me->position().toPoint();
    m_list->PickAt(pt.x(), pt.y());
    return true;
  }

 private:
  CColorWidthList* m_list;
};

}  // namespace

const FwDlgTemplate kLineWidthPageTemplate = {nullptr, WS_CHILD | DS_CONTROL | DS_SETFONT, 225, 219, 8, kItems,
                                              (int)(sizeof kItems / sizeof kItems[0]), WS_EX_CONTROLPARENT};

// ---- CColorWidthList ----

CColorWidthList::~CColorWidthList() { delete m_helper; }

BOOL CColorWidthList::Attach(HWND list) {
  QTreeWidget* tree = TreeOf(list);
  // A handle that is not a tree, or a failed subclassing, returns before the tree has been
  // changed.
  if (!tree || !SubclassWindow(list)) return FALSE;
  tree->setHeaderHidden(true);
  tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tree->setItemDelegate(new ColorRowDelegate(tree));
  delete m_helper;
  // The filter has no QObject parent; this class owns it and deletes it in the destructor or on
  // the next Attach. Deleting it also takes it off the viewport.
  m_helper = new RowPickFilter(this, nullptr);
  tree->viewport()->installEventFilter(m_helper);
  return TRUE;
}

BOOL CColorWidthList::ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM lParam, LRESULT& result, DWORD mapId) {
  if (mapId != 0) return FALSE;
  // The page receives WM_DRAWITEM from the delegate, and its ReflectNotifications call sends it
  // back here in this form.
  if (msg == OCM_DRAWITEM) {
    DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    result = TRUE;
    return TRUE;
  }
  if (msg == WM_LBUTTONDOWN) {
    result = 0;
    return TRUE;  // the pick comes from the rows themselves
  }
  return FALSE;
}

int CColorWidthList::HitTest(int x, int y) const {
  QTreeWidget* tree = TreeOf(m_hWnd);
  if (!tree) return -1;
  QModelIndex index = tree->indexAt(QPoint(x, y));
  return index.isValid() ? index.row() : -1;
}

void CColorWidthList::PickAt(int x, int y) {
  int r = HitTest(x, y);
  // A press beside the rows changes nothing, so the earlier pick stays in force for Modify and
  // Reset.
  if (r < 0 || r >= kAciCount) return;
  CFwListView(m_hWnd).SetItemState(r, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_selectedRow = r;
  // Must be set before the message below is sent, because OnRowPicked reads it while handling that
  // message.
  m_pickedWidth = m_widths[r];
  RedrawRows(r - 1, r + 1);
  FwSendMessage(GetParent(), kRowPickedMessage, 0, 0);
}

// The row range is ignored and the whole viewport is repainted, so callers may pass r - 1 and r +
// 1 even at the first and last row.
void CColorWidthList::RedrawRows(int, int) {
  if (QTreeWidget* tree = TreeOf(m_hWnd)) tree->viewport()->update();
}

void CColorWidthList::DrawItem(const DRAWITEMSTRUCT* dis) {
  // The row indexes the palette, name and width arrays, so anything outside 0 to kAciCount - 1 is
  // turned away first.
  if (!dis || !dis->hDC || (int)dis->itemID < 0 || (int)dis->itemID >= kAciCount) return;
  QTreeWidget* tree = TreeOf(m_hWnd);
  if (!tree) return;
  QPainter& p = *dis->hDC;
  const int row = (int)dis->itemID;
  // The state is asked of the list itself rather than taken from the request, and a row that only
  // has the focus is drawn as selected too.
  const UINT state = CFwListView(m_hWnd).GetItemState(row, LVIS_SELECTED | LVIS_FOCUSED);
  const bool selected = (state & (LVIS_SELECTED | LVIS_FOCUSED)) != 0;
  const bool enabled = IsWindowEnabled() != 0;
  const QPalette& pal = tree->palette();
  QColor text = enabled ? pal.color(selected ? QPalette::HighlightedText : QPalette::Text)
                        : pal.color(QPalette::Disabled, selected ? QPalette::HighlightedText : QPalette::Text);
  const RECT& R = dis->rcItem;

  // Swatch.
  p.setPen(enabled ? QColor(Qt::black) : pal.color(QPalette::Disabled, QPalette::Text));
  p.setBrush(FromColorRef(g_aciPalette[row]));
  const int swatchH = (R.bottom - 4) - (R.top + 2);
  if (swatchH > 1) p.drawRect(R.left + 3, R.top + 2, 8 - 1, swatchH - 1);

  if (selected) {
    // The band starts at 14, to the right of the swatch on pixels 3 to 10, so the highlight never
    // covers the colour.
    QRect band(QPoint(R.left + 14, R.top), QPoint(R.right - 1, R.bottom - 1));
    p.fillRect(band, enabled ? pal.color(QPalette::Highlight) : pal.color(QPalette::Inactive, QPalette::Highlight));
    if (enabled) {
      QStyleOptionFocusRect fr;
      fr.initFrom(tree);
      fr.rect = band;
      tree->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, tree);
    }
  }
  p.setPen(text);
  p.drawText(QRect(QPoint(R.left + 16, R.top), QPoint(R.right - 1, R.bottom - 1)),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromLatin1(m_names[row].c_str()));
  // The request's rectangle spans the whole row, so the place of the width column has to come from
  // the view.
  QRect sub = tree->visualRect(tree->model()->index(row, 1));
  if (sub.isValid())
    p.drawText(sub, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::number(m_widths[row]));
}

// ---- CLineWidthPage ----

CLineWidthPage::CLineWidthPage() : CFwDialog(kLineWidthPageTemplate), m_colorList(m_colorNames, m_colorWidths) {
  for (int i = 0; i < kAciCount; i++) m_colorNames[i] = AciColorName(i);
}

BOOL CLineWidthPage::ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD) {
  switch (msg) {
    case WM_PAINT:
      OnPaint(FwPaintPainter(wParam));
      result = 0;
      return TRUE;
    case WM_INITDIALOG:
      OnInitDialog();
      result = TRUE;
      return TRUE;
    case kRowPickedMessage:
      OnRowPicked();
      result = 0;
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
          case IDC_LINEWIDTH_PLOT_STYLE:
          case IDC_LINEWIDTH_DEFAULT:
          case IDC_LINEWIDTH_PLOT_STYLE_SCALED:
          case IDC_LINEWIDTH_BY_COLOR:
            OnOptionClicked();
            result = 0;
            return TRUE;
          case IDC_LINEWIDTH_MODIFY:
            OnModify();
            result = 0;
            return TRUE;
          case IDC_LINEWIDTH_RESET:
            OnReset();
            result = 0;
            return TRUE;
          default: break;
        }
      }
      break;
    default:
      break;
  }
  return ReflectNotifications(hWnd, msg, wParam, lParam, result);
}

BOOL CLineWidthPage::DoDataExchange(BOOL save, int id) {
  struct Field {
    int id;
    int* value;
    int minimum, maximum;
  } fields[] = {
      {IDC_LINEWIDTH_SCALE, &m_lineScaleTo, 1, 50},        {IDC_LINEWIDTH_WIDTH, &m_lineWidth, 1, 50},
      {IDC_LINEWIDTH_ARC_QUALITY, &m_arcQuality, 1, 50},   {IDC_LINEWIDTH_CLIP_QUALITY, &m_clipQuality, 1, 50},
      {IDC_LINEWIDTH_COLOR_WIDTH, &m_currentWidth, 0, 50},
  };
  for (const Field& f : fields) {
    // An id of -1 exchanges every field and the radio group; any other id exchanges just that
    // control.
    if (id != -1 && id != f.id) continue;
    // The first field that fails ends the exchange, leaving the later fields and the radio group
    // untouched. The colour width alone may be 0; the other four start at 1.
    if (!PageDdxInt(m_hWnd, f.id, *f.value, save, TRUE, save, f.minimum, f.maximum)) return FALSE;
  }
  if (id == -1 || id == IDC_LINEWIDTH_PLOT_STYLE) FwDdxRadio(m_hWnd, IDC_LINEWIDTH_PLOT_STYLE, m_lineWidthOpt, save);
  return TRUE;
}

void CLineWidthPage::EnableOptionControls() {
  auto enable = [this](int id, bool on) { CFwWindow(GetDlgItem(id)).EnableWindow(on); };
  // Mode 1 opens the scale, 2 the default width and 3 the colour controls; mode 0 leaves all of
  // them disabled.
  enable(IDC_LINEWIDTH_SCALE, m_lineWidthOpt == 1);
  enable(IDC_LINEWIDTH_SCALE_LABEL, m_lineWidthOpt == 1);
  enable(IDC_LINEWIDTH_WIDTH, m_lineWidthOpt == 2);
  for (int id : {IDC_LINEWIDTH_COLOR_LIST, IDC_LINEWIDTH_COLOR_WIDTH, IDC_LINEWIDTH_MODIFY, IDC_LINEWIDTH_RESET})
    enable(id, m_lineWidthOpt == 3);
}

void CLineWidthPage::OnInitDialog() {
  ConvertSettings* s = GetSettings();
  if (s) {
    s->GetLineWidthOpt(m_lineWidthOpt);
    s->GetLineScaleTo(m_lineScaleTo);
    s->GetLineWidth(m_lineWidth);
    s->GetLineWidthList(m_widthList);
  }
  HWND list = GetDlgItem(IDC_LINEWIDTH_COLOR_LIST);
  m_colorList.Attach(list);
  CFwListView lv(list);
  RECT rc = {};
  lv.GetWindowRect(&rc);
  // Room for a vertical scroll bar is taken off first. With a list 240 wide and a bar of 17, w is
  // 223 and the columns get 81 and 141.
  const int w = (rc.right - rc.left) - FwGetSystemMetrics(SM_CXVSCROLL);
  lv.InsertColumn(0, "", LVCFMT_CENTER, w / 2 - 30);
  lv.InsertColumn(1, "", LVCFMT_CENTER, w / 2 + 30, 1);
  // The rows carry no text because DrawItem paints names and widths from the arrays; they exist to
  // be counted, selected and scrolled.
  for (int i = 0; i < kAciCount; i++) lv.InsertItem(i, "");
  ParseWidthList(m_widthList, m_colorWidths);
  if (s) {
    s->GetArcInt(m_arcQuality);
    s->GetClipBound(m_clipQuality);
  }
  // In the Chinese locale the controls are not switched by mode, here or in OnOptionClicked, and
  // the mode is read from the buttons only in Apply.
  if (!LocaleIsChinese()) EnableOptionControls();
  // Comes last so that the members already hold the stored values when they are copied to the
  // controls.
  DoDataExchange(FALSE, -1);
}

void CLineWidthPage::OnOptionClicked() {
  if (LocaleIsChinese()) return;
  FwDdxRadio(m_hWnd, IDC_LINEWIDTH_PLOT_STYLE, m_lineWidthOpt, TRUE);
  EnableOptionControls();
}

void CLineWidthPage::OnRowPicked() {
  m_currentWidth = m_colorList.m_pickedWidth;
  // A stored width outside the range is shown as 0; the array keeps its value until Modify or
  // Reset is pressed.
  if (m_currentWidth < 0 || m_currentWidth > kMaxColorWidth) m_currentWidth = 0;
  DoDataExchange(FALSE, IDC_LINEWIDTH_COLOR_WIDTH);
  HWND edit = GetDlgItem(IDC_LINEWIDTH_COLOR_WIDTH);
  CFwWindow(edit).SetFocus();
  // With the old number selected, typing replaces it at once.
  if (auto* e = qobject_cast<QLineEdit*>(edit)) e->selectAll();
}

void CLineWidthPage::OnModify() {
  PageDdxInt(m_hWnd, IDC_LINEWIDTH_COLOR_WIDTH, m_currentWidth, TRUE, TRUE, TRUE, 0, kMaxColorWidth);
  // The result of the exchange is not tested; clamping keeps what goes into the array within 0 to
  // kMaxColorWidth whatever the exchange left in the member.
  if (m_currentWidth < 0) m_currentWidth = 0;
  if (m_currentWidth > kMaxColorWidth) m_currentWidth = kMaxColorWidth;
  const int row = m_colorList.m_selectedRow;
  if (row < 0 || row >= kAciCount) return;
  // Only the array changes here; the settings string is rebuilt in Apply.
  m_colorWidths[row] = m_currentWidth;
  m_colorList.m_pickedWidth = m_currentWidth;
  m_colorList.RedrawRows(row - 1, row + 1);
}

void CLineWidthPage::OnReset() {
  // The field goes to 0 even when no row is picked. With a pick, that one row is reset and the
  // other colours keep their widths.
  m_currentWidth = 0;
  DoDataExchange(FALSE, IDC_LINEWIDTH_COLOR_WIDTH);
  const int row = m_colorList.m_selectedRow;
  if (row < 0 || row >= kAciCount) return;
  m_colorWidths[row] = 0;
  m_colorList.m_pickedWidth = 0;
  m_colorList.RedrawRows(row - 1, row + 1);
}

void CLineWidthPage::Apply() {
  // The fields are read one by one and the chain stops at the first that fails; those after it and
  // the mode then keep their earlier values, which are still corrected and stored below. Calls for
  // a single field skip the radio group, so it is read separately.
  if (DoDataExchange(TRUE, IDC_LINEWIDTH_SCALE) && DoDataExchange(TRUE, IDC_LINEWIDTH_WIDTH) &&
      DoDataExchange(TRUE, IDC_LINEWIDTH_ARC_QUALITY) && DoDataExchange(TRUE, IDC_LINEWIDTH_CLIP_QUALITY) &&
      DoDataExchange(TRUE, IDC_LINEWIDTH_COLOR_WIDTH))
    FwDdxRadio(m_hWnd, IDC_LINEWIDTH_PLOT_STYLE, m_lineWidthOpt, TRUE);
  // The corrected numbers go back into the members, so page and settings hold the same values.
  m_lineWidth = CorrectLineWidth(m_lineWidth);
  m_lineScaleTo = CorrectLineScale(m_lineScaleTo);
  m_arcQuality = CorrectCurveQuality(m_arcQuality);
  m_clipQuality = CorrectCurveQuality(m_clipQuality);
  m_widthList = FormatWidthList(m_colorWidths);
  ConvertSettings* s = GetSettings();
  if (!s) return;
  s->SetLineWidthOpt(m_lineWidthOpt);
  s->SetLineScaleTo(m_lineScaleTo);
  s->SetLineWidth(m_lineWidth);
  s->SetLineWidthList(m_widthList);
  s->SetArcInt(m_arcQuality);
  s->SetClipBound(m_clipQuality);
}

void CLineWidthPage::OnPaint(QPainter* p) {
  if (!p) return;
  RECT r;
  CFwWindow list(GetDlgItem(IDC_LINEWIDTH_COLOR_LIST));
  if (!list.m_hWnd || !list.GetWindowRect(&r)) return;
  ScreenToClient(&r);
  QRect frame = LocaleIsChinese() ? QRect(QPoint(r.left - 2, r.top - 2), QPoint(r.right - 1, r.bottom - 1))
                                  : QRect(QPoint(r.left - 1, r.top - 1), QPoint(r.right, r.bottom));
  p->setPen(QColor(0x80, 0x80, 0x80));
  p->setBrush(Qt::NoBrush);
  // For a list at 10,20 to 110,60 in the Chinese locale, frame covers pixels 8 to 109 and 18 to
  // 59. The -1 makes up for the pen's extra pixel, so the grey line lies on those edges and the
  // fill below starts one pixel further in.
  p->drawRect(frame.adjusted(0, 0, -1, -1));
  p->fillRect(frame.adjusted(1, 1, -1, -1), Qt::white);
}
