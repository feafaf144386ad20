// Controls of dialog templates: their creation, the notifications they send their dialog,
// the control messages they answer and the adapter turning Qt events into messages.
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <cstring>

#include "ui/fw/fw_internal.h"

// Builds the Qt widgets for dialog template items and makes them act as Windows controls.
// FwCreateControl creates a widget, fills in its window data, installs the shared event adapter
// and appends the widget to the dialog's control list. From then on Qt signals reach the dialog as
// WM_COMMAND or WM_NOTIFY, and the adapter turns Qt events into messages for the control. In the
// other direction FwDefControlProc answers control messages by acting on the widget. For combo and
// list boxes it raises the suppress counter in the window data meanwhile, so that changes made by
// message send no WM_COMMAND.
LRESULT FwDispatchBound(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, int* handled);

namespace {

int ButtonType(const FwWindowData* d) { return (int)(d->style & BS_TYPEMASK); }

// The class is tested first because the same style bits mean something else in other classes of
// control.
bool IsRadio(const FwWindowData* d) {
  return d->cls == FW_BUTTON && (ButtonType(d) == BS_RADIOBUTTON || ButtonType(d) == BS_AUTORADIOBUTTON);
}

// Checking one automatic radio button unchecks the others of its group: from the nearest
// control with WS_GROUP at or before it to the next one with WS_GROUP.
void CheckInGroup(QWidget* button) {
  // The group is read from the dialog's control list, so the order in which controls were appended
  // decides which buttons belong together.
  FwWindowData* d = FwData(button);
  FwWindowData* hd = d ? FwData(d->dialogHost) : nullptr;
  if (!hd) return;
  auto& list = hd->controls;
  int at = -1;
  for (int i = 0; i < (int)list.size(); i++)
    if (list[i].data() == button) at = i;
  // A button that is not in the list has no known group, and nothing is changed.
  if (at < 0) return;
  // With no WS_GROUP before the button, the walk ends at index 0. Example: with WS_GROUP on
  // controls 1 and 4 and a click on 2, first becomes 1 and the loop below covers 1, 2 and 3.
  int first = at;
  while (first > 0) {
    FwWindowData* cd = FwData(list[first].data());
    if (cd && (cd->style & WS_GROUP)) break;
    first--;
  }
  for (int i = first; i < (int)list.size(); i++) {
    FwWindowData* cd = FwData(list[i].data());
    if (!cd) continue;
    // The test i > first keeps the group's own opening control, which carries WS_GROUP itself,
    // from ending the loop at once.
    if (i > first && (cd->style & WS_GROUP)) break;
    if (IsRadio(cd)) {
      // setChecked emits toggled but not clicked, so the buttons unchecked here send the dialog no
      // BN_CLICKED.
      if (auto* r = qobject_cast<QRadioButton*>(list[i].data())) r->setChecked(list[i].data() == button);
    }
  }
}

// Check boxes and radio buttons: the automatic kinds change their state on a click (a
// three-state box in the order unchecked, checked, indeterminate); the others leave it to the
// dialog.
class FwCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;
  int automatic = 1;

 protected:
  // Qt calls this on a click before it emits clicked, so a dialog handling BN_CLICKED already
  // reads the new state. A box that is not automatic keeps its state until the dialog sends
  // BM_SETCHECK.
  void nextCheckState() override {
    if (!automatic) return;
    if (!isTristate()) {
      setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
      return;
    }
    Qt::CheckState s = checkState();
    setCheckState(s == Qt::Unchecked ? Qt::Checked : s == Qt::Checked ? Qt::PartiallyChecked : Qt::Unchecked);
  }
};

class FwRadioButton : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;
  int automatic = 1;

 protected:
  // A click on a button that is already checked leaves it checked. The exclusion is done by
  // CheckInGroup, because FwCreateControl turns Qt's own exclusion off.
  void nextCheckState() override {
    if (!automatic) return;
    setChecked(true);
    CheckInGroup(this);
  }
};

// An owner-drawn button asks its dialog to draw it.
class FwOwnerDrawButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent* e) override {
    FwWindowData* d = FwData(this);
    if (d && d->dialogHost) {
      // The painter lives only within this block. It must be gone before the standard painting
      // below opens its own, since a widget can have one active painter at a time.
      QPainter p(this);
      DRAWITEMSTRUCT dis = {};
      dis.CtlType = ODT_BUTTON;
      dis.CtlID = (UINT)d->id;
      dis.itemAction = ODA_DRAWENTIRE;
      dis.itemState = (isDown() ? ODS_SELECTED : 0) | (isEnabled() ? 0 : ODS_DISABLED) | (hasFocus() ? ODS_FOCUS : 0);
      dis.hwndItem = this;
      dis.hDC = &p;
      dis.rcItem = RECT{0, 0, width(), height()};
      // A nonzero answer means that the dialog has drawn the button; on zero the ordinary push
      // button is painted. The structure is on the stack, so the dialog must not keep its address.
      if (FwSendMessage(d->dialogHost, WM_DRAWITEM, (WPARAM)d->id, (LPARAM)&dis)) return;
    }
    QPushButton::paintEvent(e);
  }
};

// Items of an owner-drawn list box are drawn by the dialog.
class FwOwnerDrawDelegate : public QStyledItemDelegate {
 public:
  // The list is the delegate's parent and so deletes it; m_list is only a borrowed pointer.
  FwOwnerDrawDelegate(QListWidget* list) : QStyledItemDelegate(list), m_list(list) {}
  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
    FwWindowData* d = FwData(m_list);
    if (d && d->dialogHost) {
      DRAWITEMSTRUCT dis = {};
      dis.CtlType = ODT_LISTBOX;
      dis.CtlID = (UINT)d->id;
      dis.itemID = (UINT)index.row();
      dis.itemAction = ODA_DRAWENTIRE;
      dis.itemState = ((opt.state & QStyle::State_Selected) ? ODS_SELECTED : 0) |
                      ((opt.state & QStyle::State_HasFocus) ? ODS_FOCUS : 0) | (m_list->isEnabled() ? 0 : ODS_DISABLED);
      dis.hwndItem = m_list;
      dis.hDC = p;
      // QRect::right() and bottom() name the last pixel inside, while a RECT ends one past it. An
      // item at left 0 with width 100 has right() 99 and gets 100 here.
      dis.rcItem = RECT{opt.rect.left(), opt.rect.top(), opt.rect.right() + 1, opt.rect.bottom() + 1};
      // This is the value LB_SETITEMDATA stores under Qt::UserRole; an item without one gives 0.
      dis.itemData = (UINT_PTR)index.data(Qt::UserRole).toULongLong();
      // The view draws its other rows with the same painter, so a pen, font or clip set by the
      // dialog must not outlast this item.
      p->save();
      LRESULT done = FwSendMessage(d->dialogHost, WM_DRAWITEM, (WPARAM)d->id, (LPARAM)&dis);
      p->restore();
      if (done) return;
    }
    QStyledItemDelegate::paint(p, opt, index);
  }
  // A height set with LB_SETITEMHEIGHT replaces the one Qt computes; while itemHeight is 0 Qt's
  // stays.
  QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(opt, index);
    FwWindowData* d = FwData(m_list);
    if (d && d->itemHeight > 0) s.setHeight(d->itemHeight);
    return s;
  }

 private:
  QListWidget* m_list;
};

// Windows shows "&&" as '&' and "&x" as an underlined x, as Qt does; nothing to change.
QString ControlText(const char* text) { return FwQ(text); }

// Copies at most size - 1 bytes and always ends them with a zero, which is not counted in copied.
// "Layer" into a buffer of 4 gives "Lay" and 3. With a null buffer or no size nothing is written
// and the count is 0.
void CopyOut(const QString& s, char* buffer, int size, int* copied) {
  QByteArray b = FwBytes(s);
  int n = 0;
  if (buffer && size > 0) {
    n = b.size() < size - 1 ? (int)b.size() : size - 1;
    memcpy(buffer, b.constData(), (size_t)n);
    buffer[n] = 0;
  }
  if (copied) *copied = n;
}

}  // namespace

// --- Notifications -------------------------------------------------------------------------

void FwNotifyCommand(QWidget* control, int code) {
  FwWindowData* d = FwData(control);
  // Nothing is sent while suppress is raised, nor when the control or its dialog has no window
  // data, as during creation before FwRegister.
  if (!d || d->suppress || !d->dialogHost || !FwData(d->dialogHost)) return;
  // The id goes into the low word and the code into the high word: id 1001 with code 1 gives
  // 0x103E9.
  FwDispatch(d->dialogHost, WM_COMMAND, MAKEWPARAM((unsigned)d->id, (unsigned)code), (LPARAM)control);
}

void FwNotifyListView(QWidget* control, int code, int item, UINT newState, UINT oldState) {
  FwWindowData* d = FwData(control);
  // Unlike FwNotifyCommand, this does not look at suppress, so a raised counter does not hold
  // these notifications back.
  if (!d || !d->dialogHost || !FwData(d->dialogHost)) return;
  NMLISTVIEW nm = {};
  nm.hdr.hwndFrom = control;
  nm.hdr.idFrom = (UINT_PTR)d->id;
  nm.hdr.code = code;
  nm.iItem = item;
  nm.uNewState = newState;
  nm.uOldState = oldState;
  nm.uChanged = code == LVN_ITEMCHANGED ? LVIF_STATE : 0;
  // The structure lives on this stack frame, so a handler must copy what it wants to keep.
  FwDispatch(d->dialogHost, WM_NOTIFY, (WPARAM)d->id, (LPARAM)&nm);
}

// --- Creation ------------------------------------------------------------------------------

QWidget* FwCreateControl(QWidget* host, FwWindowData* hd, const FwDlgItem& item) {
  // Each class makes its widget in its own case and the steps after the switch are shared. A new
  // class needs a case here, because those steps use w whatever the class.
  QWidget* w = nullptr;
  DWORD style = item.style;
  switch (item.cls) {
    case FW_BUTTON: {
      int type = (int)(style & BS_TYPEMASK);
      if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE) {
        auto* b = new FwCheckBox(ControlText(item.text), host);
        b->automatic = type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE;
        // BM_SETCHECK accepts the indeterminate state only on a box made three-state here.
        b->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
        // The signal is clicked and not toggled, so a state set by BM_SETCHECK is not reported as
        // a click.
        QObject::connect(b, &QAbstractButton::clicked, b, [b]() { FwNotifyCommand(b, BN_CLICKED); });
        w = b;
      } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
        auto* b = new FwRadioButton(ControlText(item.text), host);
        b->automatic = type == BS_AUTORADIOBUTTON;
        // Qt would treat all radio buttons under one parent as a single group, and two WS_GROUP
        // groups in a dialog would then uncheck each other.
        b->setAutoExclusive(false);
        QObject::connect(b, &QAbstractButton::clicked, b, [b]() { FwNotifyCommand(b, BN_CLICKED); });
        w = b;
      } else if (type == BS_GROUPBOX) {
        auto* g = new QGroupBox(ControlText(item.text), host);
        g->setFocusPolicy(Qt::NoFocus);
        w = g;
      } else {
        QPushButton* b = type == BS_OWNERDRAW ? new FwOwnerDrawButton(ControlText(item.text), host)
                                              : new QPushButton(ControlText(item.text), host);
        // Qt makes push buttons in a dialog auto-default, so the one with focus would take over
        // Enter. Only the style or BM_SETSTYLE may choose the default button.
        b->setAutoDefault(false);
        b->setDefault(type == BS_DEFPUSHBUTTON);
        QObject::connect(b, &QAbstractButton::clicked, b, [b]() { FwNotifyCommand(b, BN_CLICKED); });
        w = b;
      }
      break;
    }
    case FW_STATIC: {
      DWORD type = style & SS_TYPEMASK;
      if ((type >= SS_BLACKRECT && type <= 9) || (type >= SS_ETCHEDHORZ && type <= SS_ETCHEDFRAME)) {
        auto* f = new QFrame(host);
        // A frame at most one dialog unit high has no room for a box and becomes a line, whatever
        // its type.
        if (type == SS_ETCHEDHORZ || item.cy <= 1)
          f->setFrameShape(QFrame::HLine);
        else if (type == 0x11)
          f->setFrameShape(QFrame::VLine);
        else
          f->setFrameShape(QFrame::Box);
        f->setFrameShadow(type >= SS_ETCHEDHORZ ? QFrame::Sunken : QFrame::Plain);
        w = f;
      } else {
        auto* l = new QLabel(host);
        if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT) {
          l->setText(ControlText(item.text));
          l->setWordWrap(true);
          // Left to itself, QLabel guesses whether a text is rich text, and a label holding tags
          // would be shown as markup.
          l->setTextFormat(Qt::PlainText);
          Qt::Alignment h = type == SS_CENTER ? Qt::AlignHCenter : type == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft;
          l->setAlignment(h | Qt::AlignTop);
        } else if (type == SS_ICON || type == SS_BITMAP) {
          l->setAlignment(Qt::AlignCenter);
        } else {
          l->setText(ControlText(item.text));
        }
        if ((style & SS_SUNKEN) || (item.exStyle & (WS_EX_STATICEDGE | WS_EX_CLIENTEDGE))) {
          l->setFrameShape(QFrame::Panel);
          l->setFrameShadow(QFrame::Sunken);
        }
        w = l;
      }
      w->setFocusPolicy(Qt::NoFocus);
      break;
    }
    case FW_EDIT: {
      auto* e = new QLineEdit(ControlText(item.text), host);
      e->setReadOnly((style & ES_READONLY) != 0);
      e->setFrame((style & WS_BORDER) || (item.exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)));
      e->setMaxLength(30000);
      // The pattern also matches the empty string, so the user can clear the field. The edit is
      // the validator's parent and deletes it.
      if (style & ES_NUMBER) e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
      // Setting text leaves the cursor at the end, which would scroll a long text so that its
      // beginning is hidden.
      e->setCursorPosition(0);
      // textChanged fires for changes made by the program as well as for typing, and WM_SETTEXT
      // does not raise suppress, so a dialog setting this text gets EN_CHANGE too.
      QObject::connect(e, &QLineEdit::textChanged, e, [e]() { FwNotifyCommand(e, EN_CHANGE); });
      w = e;
      break;
    }
    case FW_COMBOBOX: {
      auto* c = new QComboBox(host);
      c->setEditable((style & 3) == CBS_DROPDOWN || (style & 3) == CBS_SIMPLE);
      // Otherwise Enter in an editable box would add the typed text to the list as a new item.
      c->setInsertPolicy(QComboBox::NoInsert);
      // activated comes only from a choice by the user, also when the current item is chosen
      // again; CB_SETCURSEL does not cause it.
      QObject::connect(c, QOverload<int>::of(&QComboBox::activated), c,
                       [c]() { FwNotifyCommand(c, CBN_SELCHANGE); });
      if (c->isEditable())
        QObject::connect(c, &QComboBox::editTextChanged, c, [c]() { FwNotifyCommand(c, CBN_EDITCHANGE); });
      w = c;
      break;
    }
    case FW_LISTBOX: {
      auto* l = new QListWidget(host);
      l->setSelectionMode((style & LBS_EXTENDEDSEL) ? QAbstractItemView::ExtendedSelection
                                                     : QAbstractItemView::SingleSelection);
      l->setUniformItemSizes(true);
      // The view does not take ownership of a delegate, so the list is passed as its parent to
      // have it deleted.
      if (style & LBS_OWNERDRAWFIXED) l->setItemDelegate(new FwOwnerDrawDelegate(l));
      // itemSelectionChanged also fires when the program changes the selection; the suppress
      // counter raised in FwDefControlProc filters those out. Without LBS_NOTIFY the dialog hears
      // nothing from the list.
      if (style & LBS_NOTIFY) {
        QObject::connect(l, &QListWidget::itemSelectionChanged, l, [l]() { FwNotifyCommand(l, LBN_SELCHANGE); });
        QObject::connect(l, &QListWidget::itemDoubleClicked, l, [l]() { FwNotifyCommand(l, LBN_DBLCLK); });
      }
      w = l;
      break;
    }
    case FW_LISTVIEW: {
      auto* t = new QTreeWidget(host);
      // A tree widget serves as a flat table here, so the marks and the expanding of branches are
      // turned off.
      t->setRootIsDecorated(false);
      t->setUniformRowHeights(true);
      t->setItemsExpandable(false);
      t->setAllColumnsShowFocus(true);
      t->setColumnCount(1);
      t->setHeaderLabels(QStringList() << QString());
      t->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                  : QAbstractItemView::ExtendedSelection);
      t->header()->setSectionsClickable(!(style & LVS_NOSORTHEADER));
      t->header()->setStretchLastSection(false);
      // A selected row has an index for every column, so only column 0 is reported, once for each
      // row. Moving from row 2 to row 5 sends row 2 with old state LVIS_SELECTED and new state 0,
      // then row 5 with the reverse.
      QObject::connect(t->selectionModel(), &QItemSelectionModel::selectionChanged, t,
                       [t](const QItemSelection& on, const QItemSelection& off) {
                         for (const QModelIndex& i : off.indexes())
                           if (i.column() == 0) FwNotifyListView(t, LVN_ITEMCHANGED, i.row(), 0, LVIS_SELECTED);
                         for (const QModelIndex& i : on.indexes())
                           if (i.column() == 0) FwNotifyListView(t, LVN_ITEMCHANGED, i.row(), LVIS_SELECTED, 0);
                       });
      QObject::connect(t, &QTreeWidget::clicked, t,
                       [t](const QModelIndex& i) { FwNotifyListView(t, NM_CLICK, i.row(), 0, 0); });
      QObject::connect(t, &QTreeWidget::doubleClicked, t,
                       [t](const QModelIndex& i) { FwNotifyListView(t, NM_DBLCLK, i.row(), 0, 0); });
      w = t;
      break;
    }
  }
  // The window data exists from here on. A WM_COMMAND or WM_NOTIFY raised earlier would be dropped
  // for lack of it.
  FwWindowData* d = FwRegister(w);
  d->id = item.id;
  d->cls = item.cls;
  // FW_HIDDEN is not kept in the stored style; it shows there as a missing WS_VISIBLE. The local
  // style still has it and hides the widget below.
  d->style = (style & ~FW_HIDDEN) | WS_CHILD | ((style & FW_HIDDEN) ? 0 : WS_VISIBLE);
  d->exStyle = item.exStyle;
  d->dialogHost = host;
  d->baseX = hd->baseX;
  d->baseY = hd->baseY;
  FwDialogUnits u = {hd->baseX, hd->baseY};
  int x = u.X(item.x), y = u.Y(item.y), cx = u.X(item.cx), cy = u.Y(item.cy);
  if (item.cls == FW_COMBOBOX) {
    // The template height is that of the dropped list; the box itself is one line high.
    int h = w->sizeHint().height();
    // The height is only ever reduced: a template height below one line stays as it is.
    if (h < cy) cy = h;
  }
  if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap() && item.cy < 16) {
    // A one-line label stays one line: the dialog font runs a little wider than the one the
    // layouts were drawn for, and a wrapped second line would be cut off.
    l->setWordWrap(false);
    if (l->frameWidth() > 0) {
      // A framed line (the status line) keeps its text inside the frame: Qt's default indent of
      // half an "x" also pushes the text down, and the line's lower half was cut off.
      l->setIndent(0);
      l->setContentsMargins(2, 0, 2, 0);
      l->setAlignment((l->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
      // Leaves room for a full line of text between the two borders: a font height of 15 with a
      // frame of 1 needs at least 17 pixels.
      cy = std::max(cy, l->fontMetrics().height() + 2 * l->frameWidth());
    }
    // This must follow the changes to wrapping, indent and margins, since sizeHint depends on all
    // of them.
    cx = std::max(cx, l->sizeHint().width());
  }
  if (auto* b = qobject_cast<QAbstractButton*>(w); b && (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))) {
    // Check boxes and radio buttons are as wide as their mark and text in the dialog font.
    cx = std::max(cx, b->sizeHint().width());
  }
  w->setGeometry(x, y, cx, cy);
  // Without WS_TABSTOP the Tab key passes the control by, but a click still gives it focus.
  // Widgets set to take no focus above stay that way.
  if (!(style & WS_TABSTOP) && w->focusPolicy() != Qt::NoFocus) w->setFocusPolicy(Qt::ClickFocus);
  if (style & WS_DISABLED) w->setEnabled(false);
  if (style & FW_HIDDEN) w->hide();
  if (item.exStyle & WS_EX_ACCEPTFILES) {
    w->setAcceptDrops(true);
    // In a scroll area the mouse is over the viewport, so the viewport has to accept drops as
    // well.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) area->viewport()->setAcceptDrops(true);
  }
  FwInstallAdapter(w);
  // The widget belongs to its Qt parent, the host. The place in this list matters, because
  // CheckInGroup finds the bounds of a radio group by it.
  hd->controls.emplace_back(w);
  return w;
}

// A drop list grows to show its longest item whole in the dialog font, as far as its dialog
// has room on the right (never shrinks below its template width; the open list shows every
// item whole anyway).
static void FwFitComboToItems(QComboBox* c) {
  if (c->isEditable()) return;
  int longest = 0;
  QFontMetrics fm(c->font());
  for (int k = 0; k < c->count(); k++) longest = std::max(longest, fm.horizontalAdvance(c->itemText(k)));
  QStyleOptionComboBox opt;
  opt.initFrom(c);
  // The style adds the frame and the arrow to the width of the longest text, so the result fits
  // the current look.
  int need = c->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(longest, fm.height()), c).width();
  if (QWidget* parent = c->parentWidget(); parent && parent->width() > c->x())
    need = std::min(need, parent->width() - c->x() - 2);
  if (need > c->width()) c->resize(need, c->height());
}

// --- Control messages ----------------------------------------------------------------------

static QString WidgetText(QWidget* w) {
  // The first matching widget type decides. A list box or list view has no text of its own and
  // gives an empty string.
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->isEditable() ? c->currentText() : c->currentText();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  if (w->isWindow() || qobject_cast<QDialog*>(w)) return w->windowTitle();
  return QString();
}

static void SetWidgetText(QWidget* w, const QString& s) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(s);
  else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(s);
  else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setText(s);
    e->setCursorPosition(0);
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    // A drop list that cannot be edited ignores the text; its selection is not moved to a matching
    // item.
    if (c->isEditable()) c->setEditText(s);
  } else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(s);
  else w->setWindowTitle(s);
}

static UINT ButtonCheck(QWidget* w) {
  // The check box has to be tested before the general button, because isChecked() is also true for
  // a partly checked box and the indeterminate state would be lost.
  if (auto* c = qobject_cast<QCheckBox*>(w)) {
    Qt::CheckState s = c->checkState();
    return s == Qt::Checked ? BST_CHECKED : s == Qt::PartiallyChecked ? BST_INDETERMINATE : BST_UNCHECKED;
  }
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->isCheckable() && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
  return BST_UNCHECKED;
}

// Messages common to all controls are answered first, then those of the control's class. A message
// that nothing here answers returns 0.
LRESULT FwDefControlProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  FwWindowData* d = FwData(h);
  if (!d) return 0;
  QWidget* w = h;
  switch (msg) {
    case WM_SETTEXT:
      SetWidgetText(w, FwQ((const char*)lParam));
      return TRUE;
    case WM_GETTEXT: {
      int n = 0;
      // wParam is the size of the caller's buffer in bytes. The result is the number of bytes
      // copied, without the ending zero.
      CopyOut(WidgetText(w), (char*)lParam, (int)wParam, &n);
      return n;
    }
    case WM_GETTEXTLENGTH:
      // Counts the same bytes that WM_GETTEXT copies, so a buffer one larger holds the whole text.
      return FwBytes(WidgetText(w)).size();
    case WM_GETDLGCODE:
      if (d->cls == FW_BUTTON) return IsRadio(d) ? (DLGC_RADIOBUTTON | DLGC_BUTTON) : DLGC_BUTTON;
      if (d->cls == FW_EDIT) return DLGC_WANTCHARS;
      return 0;
    case WM_DROPFILES:
      // A drop that arrives here was not consumed on the way, so its handle is released. A handler
      // that keeps the message to itself has to call FwDragFinish.
      FwDragFinish((HDROP)wParam);
      return 0;
    default:
      break;
  }
  if (d->cls == FW_BUTTON) {
    auto* b = qobject_cast<QAbstractButton*>(w);
    switch (msg) {
      case BM_GETCHECK:
        return ButtonCheck(w);
      case BM_SETCHECK:
        if (auto* c = qobject_cast<QCheckBox*>(w)) {
          UINT v = (UINT)wParam;
          // On a two-state box BST_INDETERMINATE counts as unchecked.
          c->setCheckState(v == BST_CHECKED ? Qt::Checked
                           : v == BST_INDETERMINATE && c->isTristate() ? Qt::PartiallyChecked
                                                                        : Qt::Unchecked);
        } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
          // Only this button changes. The others of its group are unchecked on a click, not by
          // this message.
          r->setChecked(wParam == BST_CHECKED);
        }
        return 0;
      case BM_GETSTATE:
        // Adds the pressed bit 0x4 and the focus bit 0x8 to the check state: a checked box with
        // focus gives 1 + 8 = 9.
        return ButtonCheck(w) | (b && b->isDown() ? 0x4 : 0) | (w->hasFocus() ? 0x8 : 0);
      case BM_SETSTATE:
        if (b) b->setDown(wParam != 0);
        return 0;
      case BM_SETSTYLE: {
        // Only the low word, which holds the button's own styles, is replaced. WS_GROUP and the
        // other window styles in the high word must survive, as CheckInGroup relies on them.
        d->style = (d->style & ~0xFFFFu) | (DWORD)(wParam & 0xFFFF);
        if (auto* p = qobject_cast<QPushButton*>(w)) p->setDefault((wParam & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        return 0;
      }
      case BM_CLICK:
        // click() goes the same way as a click of the mouse: the state advances and BN_CLICKED is
        // sent.
        if (b && b->isEnabled()) b->click();
        return 0;
    }
    return 0;
  }
  if (d->cls == FW_EDIT) {
    auto* e = qobject_cast<QLineEdit*>(w);
    switch (msg) {
      case EM_SETREADONLY:
        e->setReadOnly(wParam != 0);
        // The stored style is kept in step with the widget.
        if (wParam)
          d->style |= ES_READONLY;
        else
          d->style &= ~(DWORD)ES_READONLY;
        e->update();
        return TRUE;
      case EM_LIMITTEXT:
        // Zero asks for the largest limit. Larger values are brought down to it, so the conversion
        // to int cannot overflow.
        e->setMaxLength(wParam == 0 || wParam > 0x7FFFFFFE ? 0x7FFFFFFE : (int)wParam);
        return 0;
    }
    return 0;
  }
  if (d->cls == FW_COMBOBOX) {
    auto* c = qobject_cast<QComboBox*>(w);
    int n = c->count();
    int i = (int)wParam;
    // A counter rather than a flag, so that a nested message does not lift the block early. Each
    // case has to leave by break, because a return would skip the decrement and silence the
    // control for good.
    d->suppress++;
    LRESULT r = 0;
    switch (msg) {
      case CB_ADDSTRING:
        c->addItem(FwQ((const char*)lParam));
        r = c->count() - 1;
        FwFitComboToItems(c);
        break;
      case CB_INSERTSTRING:
        // An index of -1 or past the end appends: in a box of 3 items, 7 becomes 3.
        if (i < 0 || i > n) i = n;
        c->insertItem(i, FwQ((const char*)lParam));
        r = i;
        FwFitComboToItems(c);
        break;
      case CB_DELETESTRING:
        if (i < 0 || i >= n) {
          r = CB_ERR;
        } else {
          c->removeItem(i);
          r = c->count();
        }
        break;
      case CB_RESETCONTENT:
        c->clear();
        break;
      case CB_GETCOUNT:
        r = n;
        break;
      case CB_GETCURSEL:
        r = c->currentIndex() < 0 ? CB_ERR : c->currentIndex();
        break;
      case CB_SETCURSEL:
        if (i < 0 || i >= n) {
          // Any index outside the list clears the selection and answers CB_ERR, including -1,
          // which is the usual way to ask for no selection.
          c->setCurrentIndex(-1);
          r = CB_ERR;
        } else {
          c->setCurrentIndex(i);
          r = i;
        }
        break;
      case CB_GETLBTEXT:
        if (i < 0 || i >= n) {
          r = CB_ERR;
        } else {
          QByteArray b = FwBytes(c->itemText(i));
          // The message carries no buffer size. The caller must provide the length from
          // CB_GETLBTEXTLEN plus one byte for the ending zero, which is copied too.
          memcpy((char*)lParam, b.constData(), (size_t)b.size() + 1);
          r = b.size();
        }
        break;
      case CB_GETLBTEXTLEN:
        r = (i < 0 || i >= n) ? CB_ERR : FwBytes(c->itemText(i)).size();
        break;
      case CB_GETITEMDATA:
        r = (i < 0 || i >= n) ? CB_ERR : (LRESULT)c->itemData(i).toLongLong();
        break;
      case CB_SETITEMDATA:
        if (i < 0 || i >= n)
          r = CB_ERR;
        else
          c->setItemData(i, QVariant((qlonglong)lParam));
        break;
    }
    d->suppress--;
    return r;
  }
  if (d->cls == FW_LISTBOX) {
    auto* l = qobject_cast<QListWidget*>(w);
    int n = l->count();
    int i = (int)wParam;
    d->suppress++;
    LRESULT r = 0;
    // Makes an item that already has the height set by LB_SETITEMHEIGHT, so later rows match
    // earlier ones. The list owns the item once it is added.
    auto newItem = [&](const char* text) {
      auto* it = new QListWidgetItem(FwQ(text));
      if (d->itemHeight > 0) it->setSizeHint(QSize(0, d->itemHeight));
      return it;
    };
    switch (msg) {
      case LB_ADDSTRING:
        l->addItem(newItem((const char*)lParam));
        r = l->count() - 1;
        break;
      case LB_INSERTSTRING:
        if (i < 0 || i > n) i = n;
        l->insertItem(i, newItem((const char*)lParam));
        r = i;
        break;
      case LB_DELETESTRING:
        if (i < 0 || i >= n) {
          r = LB_ERR;
        } else {
          // takeItem hands the item over to the caller, so it has to be deleted here.
          delete l->takeItem(i);
          r = l->count();
        }
        break;
      case LB_RESETCONTENT:
        l->clear();
        break;
      case LB_GETCOUNT:
        r = n;
        break;
      case LB_GETCURSEL:
        // The current row can outlive its selection, so the row counts only while its item is
        // selected.
        r = l->currentRow() < 0 || !l->currentItem()->isSelected() ? LB_ERR : l->currentRow();
        break;
      case LB_SETCURSEL:
        if (i < 0 || i >= n) {
          l->clearSelection();
          l->setCurrentRow(-1);
          // Every index outside the list clears the selection, but only -1 is a proper request for
          // that and answers 0.
          r = i == -1 ? 0 : LB_ERR;
        } else {
          l->setCurrentRow(i);
          r = i;
        }
        break;
      case LB_GETTEXT:
        if (i < 0 || i >= n) {
          r = LB_ERR;
        } else {
          QByteArray b = FwBytes(l->item(i)->text());
          // As with CB_GETLBTEXT, the caller's buffer must hold the length from LB_GETTEXTLEN plus
          // one byte.
          memcpy((char*)lParam, b.constData(), (size_t)b.size() + 1);
          r = b.size();
        }
        break;
      case LB_GETTEXTLEN:
        r = (i < 0 || i >= n) ? LB_ERR : FwBytes(l->item(i)->text()).size();
        break;
      case LB_GETITEMDATA:
        r = (i < 0 || i >= n) ? LB_ERR : (LRESULT)l->item(i)->data(Qt::UserRole).toLongLong();
        break;
      case LB_SETITEMDATA:
        if (i < 0 || i >= n)
          r = LB_ERR;
        else
          l->item(i)->setData(Qt::UserRole, QVariant((qlonglong)lParam));
        break;
      case LB_SETITEMHEIGHT:
        if (lParam <= 0 || lParam > 255) {
          r = LB_ERR;
        } else {
          d->itemHeight = (int)lParam;
          // Rows already present get the new height here; later ones get it from newItem, and an
          // owner-draw delegate reads it from the window data.
          for (int k = 0; k < n; k++) l->item(k)->setSizeHint(QSize(0, d->itemHeight));
          l->doItemsLayout();
        }
        break;
    }
    d->suppress--;
    return r;
  }
  if (d->cls == FW_LISTVIEW) {
    int handled = 0;
    // handled tells an answer of 0 from a message the list view does not know.
    LRESULT r = FwListViewProc(w, d, msg, wParam, lParam, &handled);
    if (handled) return r;
  }
  return 0;
}

// --- Events into messages ------------------------------------------------------------------

UINT FwVirtualKey(int key) {
  // Letters and digits have their uppercase ASCII codes as virtual keys, so Key_C gives 'C'. A key
  // without an equivalent gives 0, and the adapter then sends no key message.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return (UINT)('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return (UINT)('0' + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (UINT)(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
  }
}

namespace {

HDROP DropOf(const QMimeData* mime) {
  std::vector<QByteArray> names;
  for (const QUrl& u : mime->urls())
    if (u.isLocalFile()) names.push_back(FwBytes(u.toLocalFile()));
  std::vector<const char*> ptrs;
  // The pointers lead into the byte arrays of names, so names must stay alive and unchanged until
  // FwMakeDrop returns.
  for (auto& n : names) ptrs.push_back(n.constData());
  return FwMakeDrop(ptrs.data(), (int)ptrs.size());
}

// One local file among the URLs is enough to accept the drag; DropOf leaves the others out.
bool HasLocalFiles(const QMimeData* mime) {
  if (!mime || !mime->hasUrls()) return false;
  for (const QUrl& u : mime->urls())
    if (u.isLocalFile()) return true;
  return false;
}

UINT MouseKeys(Qt::MouseButtons b) {
  return ((b & Qt::LeftButton) ? MK_LBUTTON : 0) | ((b & Qt::RightButton) ? MK_RBUTTON : 0);
}

UINT MouseMessage(QEvent::Type t, Qt::MouseButton b) {
  // The Windows button messages follow WM_MOUSEMOVE in threes of press, release and double click,
  // for left, right and middle in turn. Releasing the right button gives 3 + 2, that is
  // WM_MOUSEMOVE + 5. Other buttons give 0 and are ignored.
  int base = b == Qt::LeftButton ? 0 : b == Qt::RightButton ? 3 : b == Qt::MiddleButton ? 6 : -1;
  if (base < 0) return 0;
  int step = t == QEvent::MouseButtonPress ? 1 : t == QEvent::MouseButtonRelease ? 2 : 3;
  return WM_MOUSEMOVE + (UINT)(base + step);
}

// One filter serves all controls, as what it needs is kept in their window data. Focus, drops and
// timers are handled for every control, the remaining events only for controls with a procedure of
// their own. Returning true keeps the event from the widget.
class FwAdapter : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    auto* w = static_cast<QWidget*>(o);
    QWidget* control = w;
    FwWindowData* d = FwData(control);
    if (!d && w->parentWidget()) {
      // A list's viewport stands for the list.
      control = w->parentWidget();
      d = FwData(control);
      // Only a scroll area may stand in for its child; otherwise events of an unregistered child
      // would be taken for those of its parent.
      if (!d || !qobject_cast<QAbstractScrollArea*>(control)) return false;
    }
    if (!d || d->isDialog) return false;
    int handled = 0;
    switch (e->type()) {
      case QEvent::FocusIn:
      case QEvent::FocusOut: {
        bool in = e->type() == QEvent::FocusIn;
        // Focus events of a viewport are passed over, so that the dialog is not told twice.
        if (control == w) {
          if (d->cls == FW_EDIT) FwNotifyCommand(control, in ? EN_SETFOCUS : EN_KILLFOCUS);
          if (d->cls == FW_COMBOBOX) FwNotifyCommand(control, in ? CBN_SETFOCUS : CBN_KILLFOCUS);
          if (d->cls == FW_LISTBOX && (d->style & LBS_NOTIFY)) FwNotifyCommand(control, in ? LBN_SETFOCUS : LBN_KILLFOCUS);
          FwDispatchBound(control, in ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0, &handled);
        }
        return false;
      }
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // The enter and move events both derive from QDropEvent, so one cast serves for both.
        auto* de = static_cast<QDropEvent*>(e);
        if ((d->exStyle & WS_EX_ACCEPTFILES) && HasLocalFiles(de->mimeData())) {
          de->acceptProposedAction();
          return true;
        }
        return false;
      }
      case QEvent::Drop: {
        auto* de = static_cast<QDropEvent*>(e);
        if (!(d->exStyle & WS_EX_ACCEPTFILES) || !HasLocalFiles(de->mimeData())) return false;
        de->acceptProposedAction();
        HDROP drop = DropOf(de->mimeData());
        FwLoopNote(WM_DROPFILES);
        FwDispatch(control, WM_DROPFILES, (WPARAM)drop, 0);
        return true;
      }
      case QEvent::Timer: {
        int qtId = static_cast<QTimerEvent*>(e)->timerId();
        // Qt widgets run timers of their own through the same event. Only those listed in the
        // window data become WM_TIMER; the rest go on to the widget.
        for (auto& t : d->timers) {
          if (t.second == qtId) {
            FwLoopNote(WM_TIMER);
            FwDispatch(control, WM_TIMER, t.first, 0);
            // Leaves the loop right after the dispatch, because the handler may change the timer
            // list while t still refers into it.
            return true;
          }
        }
        return false;
      }
      default:
        break;
    }
    // From here on only controls with a procedure bound to them are served, and only for their own
    // events, not those of a viewport.
    if (!d->procTop || control != w) return false;
    switch (e->type()) {
      case QEvent::Paint: {
        QPainter p(w);
        FwDispatchBound(control, WM_PAINT, (WPARAM)&p, 0, &handled);
        // The painter has to end before the event goes on, since an unhandled paint lets the
        // widget open its own.
        p.end();
        return handled != 0;
      }
      case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        QPoint pt = me->position().toPoint();
        // x goes into the low word and y into the high word: (10, 20) gives 0x0014000A.
        FwDispatchBound(control, WM_MOUSEMOVE, MouseKeys(me->buttons()), MAKELPARAM((unsigned)pt.x(), (unsigned)pt.y()),
                        &handled);
        return handled != 0;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(e);
        UINT m = MouseMessage(e->type(), me->button());
        if (!m) return false;
        QPoint pt = me->position().toPoint();
        // On a release Qt no longer counts the released button in buttons(), so letting go of the
        // left button alone sends no MK_LBUTTON.
        FwDispatchBound(control, m, MouseKeys(me->buttons()), MAKELPARAM((unsigned)pt.x(), (unsigned)pt.y()), &handled);
        return handled != 0;
      }
      case QEvent::Leave:
        FwDispatchBound(control, WM_MOUSELEAVE, 0, 0, &handled);
        // The widget gets this event even when the message was handled, as it has to update its
        // own hover state.
        return false;
      case QEvent::EnabledChange:
        FwDispatchBound(control, WM_ENABLE, w->isEnabled() ? 1 : 0, 0, &handled);
        return false;
      case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(e);
        UINT vk = FwVirtualKey(ke->key());
        // The answer to WM_CHAR has its own variable, so that it cannot overwrite that of
        // WM_KEYDOWN; either one stops the event.
        int h2 = 0;
        if (vk) FwDispatchBound(control, WM_KEYDOWN, vk, 0, &handled);
        QByteArray text = FwBytes(ke->text());
        // WM_KEYDOWN carries the key and WM_CHAR the character: typing a small a sends 'A' and
        // then 'a'. Text of several bytes sends no WM_CHAR, and Return always sends '\r', whatever
        // text Qt supplies.
        if (text.size() == 1 || vk == VK_RETURN) {
          WPARAM ch = vk == VK_RETURN ? '\r' : (WPARAM)(unsigned char)text[0];
          FwDispatchBound(control, WM_CHAR, ch, 0, &h2);
        }
        return handled || h2;
      }
      case QEvent::KeyRelease: {
        UINT vk = FwVirtualKey(static_cast<QKeyEvent*>(e)->key());
        if (vk) FwDispatchBound(control, WM_KEYUP, vk, 0, &handled);
        return handled != 0;
      }
      default:
        return false;
    }
  }
};

FwAdapter* g_adapter = nullptr;

}  // namespace

void FwInstallAdapter(QWidget* w) {
  // Created on first use and then shared by all controls.
  if (!g_adapter) g_adapter = new FwAdapter;
  w->installEventFilter(g_adapter);
  // The viewport receives the mouse and drop events of a scroll area, so the filter must sit on it
  // as well as on the control.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) area->viewport()->installEventFilter(g_adapter);
}
