// The list view's messages on a QTreeWidget in report view, and the wrappers that send them.
#include <QHeaderView>
#include <QTreeWidget>
#include <cstring>

#include "ui/fw/fw_internal.h"
#include "ui/fw/fw_listview.h"

namespace {

// Answers list view messages by reading and changing a QTreeWidget, whose top-level items are the
// rows and whose columns are the sub-items. The CFwListView wrappers pack their arguments into
// structures on the stack and call FwSendMessage, which waits for the answer, so the structures
// last long enough and calls from other threads work too. FwListViewProc then checks the indexes
// on the window's thread and leaves changes of a row's fields to SetItemFields. The number of
// inserted columns is kept in the fwColumns property, because the widget has one column before any
// is inserted.
const int kParamRole = Qt::UserRole + 1;

Qt::Alignment ColumnAlign(int column, int fmt) {
  if (column == 0) return Qt::AlignLeft | Qt::AlignVCenter;  // the first column is always left-aligned
  // The two low bits hold the alignment; a value that is neither centre nor right counts as left.
  int f = fmt & 3;
  return (f == LVCFMT_CENTER ? Qt::AlignHCenter : f == LVCFMT_RIGHT ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

// Gives 0 until the first insertion, when the widget itself already reports one column.
int ColumnCount(QTreeWidget* t) {
  QVariant v = t->property("fwColumns");
  return v.isValid() ? v.toInt() : 0;
}

void CopyText(const QString& s, char* buffer, int size, LRESULT* copied) {
  QByteArray b = FwBytes(s);
  int n = 0;
  if (buffer && size > 0) {
    // The size includes the terminator: 10 bytes into a buffer of 8 copy 7 and report 7. A null
    // buffer or a size of 0 reports 0.
    n = b.size() < size - 1 ? (int)b.size() : size - 1;
    memcpy(buffer, b.constData(), (size_t)n);
    buffer[n] = 0;
  }
  *copied = n;
}

// The mask picks the fields to change. The parameter and the state belong to the whole row, so
// they are taken with sub-item 0 alone.
void SetItemFields(QTreeWidget* t, QTreeWidgetItem* it, const LVITEM* lv) {
  if (lv->mask & LVIF_TEXT) {
    int col = lv->iSubItem;
    // Before any column is inserted, column 0 is still accepted, so rows can be filled first.
    if (col >= 0 && col < (ColumnCount(t) > 0 ? ColumnCount(t) : 1)) {
      it->setText(col, FwQ(lv->pszText));
      // Qt keeps an alignment for each cell, so the column's is copied from the header with the
      // text.
      it->setTextAlignment(col, Qt::Alignment(t->headerItem()->textAlignment(col)));
    }
  }
  if ((lv->mask & LVIF_PARAM) && lv->iSubItem == 0) it->setData(0, kParamRole, QVariant((qlonglong)lv->lParam));
  if ((lv->mask & LVIF_STATE) && lv->iSubItem == 0) {
    if (lv->stateMask & LVIS_SELECTED) it->setSelected((lv->state & LVIS_SELECTED) != 0);
    // The focus can be given but not taken away here. NoUpdate moves it without touching the
    // selection.
    if ((lv->stateMask & LVIS_FOCUSED) && (lv->state & LVIS_FOCUSED))
      t->setCurrentItem(it, 0, QItemSelectionModel::NoUpdate);
  }
}

UINT ItemState(QTreeWidget* t, QTreeWidgetItem* it, UINT mask) {
  UINT s = 0;
  if (it->isSelected()) s |= LVIS_SELECTED;
  if (t->currentItem() == it) s |= LVIS_FOCUSED;
  return s & mask;
}

}  // namespace

LRESULT FwListViewProc(QWidget* widget, FwWindowData* d, UINT msg, WPARAM wParam, LPARAM lParam, int* handled) {
  auto* t = qobject_cast<QTreeWidget*>(widget);
  *handled = 1;
  // Any other widget gets 0, with the message marked as handled.
  if (!t) return 0;
  int n = t->topLevelItemCount();
  // A row of -1 survives the trip through wParam and means all rows or the start, depending on the
  // message.
  int i = (int)wParam;
  switch (msg) {
    case LVM_GETITEMCOUNT:
      return n;
    case LVM_INSERTCOLUMNA: {
      auto* col = (const LVCOLUMN*)lParam;
      if (!col) return -1;
      int count = ColumnCount(t);
      // Out-of-range positions are clamped: with 3 columns, -2 becomes 0 and 99 becomes 3.
      int at = i < 0 ? 0 : i > count ? count : i;
      // The first insertion takes over the column the widget already has, so nothing is added or
      // moved.
      if (count > 0) {
        t->setColumnCount(count + 1);
        // Existing texts move one column right from the insertion point.
        QTreeWidgetItem* head = t->headerItem();
        // Goes from right to left so that each text is read before it is overwritten. With 3
        // columns and an insertion at 1, column 3 takes from 2, then 2 from 1.
        for (int c = count; c > at; c--) {
          head->setText(c, head->text(c - 1));
          head->setTextAlignment(c, Qt::Alignment(head->textAlignment(c - 1)));
          t->setColumnWidth(c, t->columnWidth(c - 1));
          for (int k = 0; k < n; k++) t->topLevelItem(k)->setText(c, t->topLevelItem(k)->text(c - 1));
        }
        for (int k = 0; k < n; k++) t->topLevelItem(k)->setText(at, QString());
      }
      QTreeWidgetItem* head = t->headerItem();
      head->setText(at, (col->mask & LVCF_TEXT) ? FwQ(col->pszText) : QString());
      head->setTextAlignment(at, ColumnAlign(at, (col->mask & LVCF_FMT) ? col->fmt : 0));
      if (col->mask & LVCF_WIDTH) t->setColumnWidth(at, col->cx);
      t->setProperty("fwColumns", count + 1);
      return at;
    }
    case LVM_GETCOLUMNWIDTH:
      return i >= 0 && i < t->columnCount() ? t->columnWidth(i) : 0;
    case LVM_SETCOLUMNWIDTH:
      if (i < 0 || i >= t->columnCount()) return FALSE;
      t->setColumnWidth(i, (int)lParam);
      return TRUE;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = d->lvExStyle;
      // A mask of 0 means all bits. Otherwise bits outside it stay: old 5, mask 1 and style 0
      // leave 4.
      DWORD mask = wParam ? (DWORD)wParam : 0xFFFFFFFFu;
      d->lvExStyle = (old & ~mask) | ((DWORD)lParam & mask);
      // Rows are always selected whole in a Qt item view; grid lines are not drawn.
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return d->lvExStyle;
    case LVM_INSERTITEMA: {
      auto* lv = (const LVITEM*)lParam;
      // A row is created through sub-item 0; the other cells are filled later by setting items or
      // texts.
      if (!lv || lv->iSubItem != 0) return -1;
      int at = lv->iItem < 0 ? 0 : lv->iItem > n ? n : lv->iItem;
      auto* it = new QTreeWidgetItem;
      it->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
      // Comes before the fields are set, because selecting an item or making it current works only
      // once it is in the tree.
      t->insertTopLevelItem(at, it);
      SetItemFields(t, it, lv);
      return at;
    }
    case LVM_SETITEMA: {
      auto* lv = (const LVITEM*)lParam;
      if (!lv || lv->iItem < 0 || lv->iItem >= n) return FALSE;
      SetItemFields(t, t->topLevelItem(lv->iItem), lv);
      return TRUE;
    }
    case LVM_SETITEMTEXTA: {
      auto* lv = (const LVITEM*)lParam;
      if (!lv || i < 0 || i >= n) return FALSE;
      // The copy lets the mask be forced to text without changing the caller's structure; the row
      // comes from wParam, not from iItem.
      LVITEM copy = *lv;
      copy.mask = LVIF_TEXT;
      SetItemFields(t, t->topLevelItem(i), &copy);
      return TRUE;
    }
    case LVM_GETITEMTEXTA: {
      auto* lv = (LVITEM*)lParam;
      if (!lv) return 0;
      LRESULT copied = 0;
      // A bad row or sub-item reads as an empty text, so the caller's buffer is still terminated.
      QString s = (i >= 0 && i < n && lv->iSubItem >= 0) ? t->topLevelItem(i)->text(lv->iSubItem) : QString();
      CopyText(s, lv->pszText, lv->cchTextMax, &copied);
      return copied;
    }
    case LVM_SETITEMSTATE: {
      auto* lv = (const LVITEM*)lParam;
      if (!lv) return FALSE;
      LVITEM copy = *lv;
      copy.mask = LVIF_STATE;
      copy.iSubItem = 0;
      // Applies the state to all rows. If it includes the focus, the last row ends up with it,
      // since just one item can be current.
      if (i == -1) {
        for (int k = 0; k < n; k++) SetItemFields(t, t->topLevelItem(k), &copy);
        return TRUE;
      }
      if (i < 0 || i >= n) return FALSE;
      SetItemFields(t, t->topLevelItem(i), &copy);
      return TRUE;
    }
    case LVM_GETITEMSTATE:
      return i >= 0 && i < n ? ItemState(t, t->topLevelItem(i), (UINT)lParam) : 0;
    case LVM_DELETEITEM:
      if (i < 0 || i >= n) return FALSE;
      // Taking the item out hands its ownership to this code, so it has to be deleted here.
      delete t->takeTopLevelItem(i);
      return TRUE;
    case LVM_DELETEALLITEMS:
      // Removes the rows but keeps the header, so the column count stays right.
      t->clear();
      return TRUE;
    case LVM_GETNEXTITEM: {
      UINT flags = (UINT)LOWORD((uintptr_t)lParam);
      // The search starts after the given row, so -1 begins at row 0 and 2 begins at row 3. When
      // both flags are given, a row must meet both.
      for (int k = i < 0 ? 0 : i + 1; k < n; k++) {
        QTreeWidgetItem* it = t->topLevelItem(k);
        if ((flags & LVNI_SELECTED) && !it->isSelected()) continue;
        if ((flags & LVNI_FOCUSED) && t->currentItem() != it) continue;
        return k;
      }
      return -1;
    }
    default:
      *handled = 0;
      return 0;
  }
}

// --- CFwListView -----------------------------------------------------------------------------

int CFwListView::GetItemCount() const { return (int)FwSendMessage(m_hWnd, LVM_GETITEMCOUNT, 0, 0); }

BOOL CFwListView::SetItemState(int item, UINT state, UINT mask) const {
  LVITEM lv = {};
  lv.state = state;
  lv.stateMask = mask;
  return (BOOL)FwSendMessage(m_hWnd, LVM_SETITEMSTATE, (WPARAM)item, (LPARAM)&lv);
}

UINT CFwListView::GetItemState(int item, UINT mask) const {
  return (UINT)FwSendMessage(m_hWnd, LVM_GETITEMSTATE, (WPARAM)item, (LPARAM)mask);
}

BOOL CFwListView::SetItemText(int item, int subItem, const char* text) const {
  LVITEM lv = {};
  lv.iSubItem = subItem;
  lv.pszText = const_cast<char*>(text ? text : "");
  return (BOOL)FwSendMessage(m_hWnd, LVM_SETITEMTEXTA, (WPARAM)item, (LPARAM)&lv);
}

int CFwListView::GetItemText(int item, int subItem, char* buffer, int size) const {
  if (!buffer || size <= 0) return 0;
  // The buffer reads as empty if the window is gone and the message is not delivered.
  buffer[0] = 0;
  LVITEM lv = {};
  lv.iSubItem = subItem;
  lv.pszText = buffer;
  lv.cchTextMax = size;
  return (int)FwSendMessage(m_hWnd, LVM_GETITEMTEXTA, (WPARAM)item, (LPARAM)&lv);
}

BOOL CFwListView::GetItemText(int item, int subItem, CFwString& text) const {
  // Items hold paths; a first try of 1024 bytes is doubled until the text fits.
  for (int size = 1024; size <= (1 << 20); size *= 2) {
    char* buf = text.GetBuffer(size);
    if (!buf) return FALSE;
    // The extra byte is for the terminator.
    int n = GetItemText(item, subItem, buf, size + 1);
    text.ReleaseBuffer(n);
    // A full buffer may mean a cut text, so one of exactly 1024 bytes is read again with 2048.
    // Past 1048576 bytes the method gives up with FALSE, and text holds the cut version.
    if (n < size) return TRUE;
  }
  return FALSE;
}

BOOL CFwListView::SetItem(UINT mask, int item, int subItem, const char* text, int image, UINT state, UINT stateMask,
                          LPARAM param) const {
  // A null text is sent as an empty one, so with LVIF_TEXT in the mask it clears the cell.
  LVITEM lv = {mask, item, subItem, state, stateMask, const_cast<char*>(text ? text : ""), 0, image, param};
  return (BOOL)FwSendMessage(m_hWnd, LVM_SETITEMA, 0, (LPARAM)&lv);
}

DWORD CFwListView::SetExtendedListViewStyle(DWORD style, DWORD mask) const {
  // The message takes the mask first and the style second, the reverse of this method's
  // parameters.
  return (DWORD)FwSendMessage(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, mask, (LPARAM)style);
}

DWORD CFwListView::GetExtendedListViewStyle() const {
  return (DWORD)FwSendMessage(m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
}

int CFwListView::InsertColumn(int index, const char* text, int format, int width, int subItem) const {
  LVCOLUMN col = {};
  col.mask = LVCF_FMT | LVCF_TEXT;
  col.fmt = format;
  col.pszText = const_cast<char*>(text ? text : "");
  // A width or sub-item of -1 means not given; its mask bit stays off, and the width then keeps
  // the widget's own value.
  if (width != -1) {
    col.mask |= LVCF_WIDTH;
    col.cx = width;
  }
  if (subItem != -1) {
    col.mask |= LVCF_SUBITEM;
    col.iSubItem = subItem;
  }
  return (int)FwSendMessage(m_hWnd, LVM_INSERTCOLUMNA, (WPARAM)index, (LPARAM)&col);
}

int CFwListView::InsertItem(UINT mask, int item, const char* text, UINT state, UINT stateMask, int image,
                            LPARAM param) const {
  // The sub-item is fixed at 0, the only one the insert message accepts.
  LVITEM lv = {mask, item, 0, state, stateMask, const_cast<char*>(text ? text : ""), 0, image, param};
  return (int)FwSendMessage(m_hWnd, LVM_INSERTITEMA, 0, (LPARAM)&lv);
}

int CFwListView::InsertItem(int item, const char* text) const { return InsertItem(LVIF_TEXT, item, text, 0, 0, 0, 0); }

BOOL CFwListView::DeleteItem(int item) const { return (BOOL)FwSendMessage(m_hWnd, LVM_DELETEITEM, (WPARAM)item, 0); }
BOOL CFwListView::DeleteAllItems() const { return (BOOL)FwSendMessage(m_hWnd, LVM_DELETEALLITEMS, 0, 0); }

int CFwListView::GetNextItem(int start, UINT flags) const {
  return (int)FwSendMessage(m_hWnd, LVM_GETNEXTITEM, (WPARAM)start, MAKELPARAM(flags, 0));
}

int CFwListView::GetColumnWidth(int column) const {
  return (int)FwSendMessage(m_hWnd, LVM_GETCOLUMNWIDTH, (WPARAM)column, 0);
}

BOOL CFwListView::SetColumnWidth(int column, int width) const {
  return (BOOL)FwSendMessage(m_hWnd, LVM_SETCOLUMNWIDTH, (WPARAM)column, (LPARAM)width);
}

int CFwListView::GetSelectedCount() const {
  int count = 0;
  // Each result is the start of the next search, which excludes it, so no row is counted twice.
  // The walk ends at -1, which is also why an empty list gives 0.
  for (int i = GetNextItem(-1, LVNI_SELECTED); i >= 0; i = GetNextItem(i, LVNI_SELECTED)) count++;
  return count;
}
