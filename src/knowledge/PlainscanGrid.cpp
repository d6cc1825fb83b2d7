/*
 * Draws the known-files grid over TPlainscanModel. A delegate asks the grid's CellLook for each
 * cell's background, text colour and state icon, then hands the result to the widget style. It
 * edits a cell in a plain line limited to the field's width or, when LookupValues offers values,
 * in an editable drop-down. Across a model reset the grid keeps the cursor on the same record and
 * column: it remembers the record's ID before the reset and finds its row afterwards. The two
 * state icons are painted in code and shared.
 */
#include "knowledge/PlainscanGrid.h"

#include "ui/DatabaseGrid.h"

#include <QComboBox>
#include <QStyle>
#include <QScreen>
#include <QAbstractItemView>
#include <QCompleter>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

#include "knowledge/KnowledgeDatabase.h"
#include "knowledge/PlainscanData.h"

namespace kv {
namespace {

// Paints a 16 x 16 icon on a transparent premultiplied image with antialiasing; the two branches
// differ only in their colours and in the white mark drawn over the disc.
QIcon DrawIcon(bool found) {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor white(0xff, 0xff, 0xff);
  if (found) {  // a tick in a green disc, as the file list marks known games
    p.setPen(QPen(QColor(0x1b, 0x6e, 0x28), 1.0));
    p.setBrush(QColor(0x2e, 0x9e, 0x3e));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(QPen(white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF(QList<QPointF>{{4.8, 8.3}, {7.0, 10.5}, {11.2, 5.6}}));
  } else {  // a cross in a red disc: the file is gone
    p.setPen(QPen(QColor(0x8a, 0x22, 0x18), 1.0));
    p.setBrush(QColor(0xc0, 0x39, 0x2b));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(QPen(white, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.2, 5.2), QPointF(10.8, 10.8));
    p.drawLine(QPointF(10.8, 5.2), QPointF(5.2, 10.8));
  }
  p.end();
  return QIcon(QPixmap::fromImage(image));
}

class TPlainscanDelegate : public QStyledItemDelegate {
 public:
  explicit TPlainscanDelegate(TPlainscanGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  // A column with values to offer is edited with a drop-down of them (any other text
  // may be typed, and the list jumps to the first value beginning with it); the others
  // with a line no longer than the field.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QString column = PlainscanGridColumns().value(index.column());
    // LookupValues may be left unset, and then every column gets the plain editor.
    const QStringList values = grid_->LookupValues ? grid_->LookupValues(column) : QStringList();
    if (values.isEmpty()) {
      QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
      const int width = PlainscanColumnWidth(column);
      // The length limit is set only when the default editor is a line edit and the field has a
      // positive width; other editors and fields without a width stay unlimited.
      if (auto* line = qobject_cast<QLineEdit*>(editor); line && width > 0) line->setMaxLength(width);
      return editor;
    }
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("LookupComboBox"));
    combo->setEditable(true);
    // With NoInsert a typed text that is not in the list is still written to the record, because
    // setModelData takes currentText, but it never joins the offered values.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // The empty first entry lets the field be cleared from the list, and the model stores an empty
    // field as NULL.
    combo->addItem(QString());
    combo->addItems(values);
    combo->completer()->setCompletionMode(QCompleter::InlineCompletion);
    combo->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    if (const int width = PlainscanColumnWidth(column); width > 0) combo->lineEdit()->setMaxLength(width);
    WidenPopupToValues(combo);
    return combo;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      const QString value = index.data(Qt::EditRole).toString();
      // An exact match selects its entry; any other stored value is shown as typed text so that it
      // is not replaced by a list entry.
      const int at = combo->findText(value, Qt::MatchExactly);
      if (at >= 0) combo->setCurrentIndex(at);
      else combo->setEditText(value);
      // Selecting the whole text lets the first key typed replace the old value.
      combo->lineEdit()->selectAll();
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      // currentText of an editable combo is the text of its edit line, so a value that was typed
      // but not picked from the list is written too.
      model->setData(index, combo->currentText(), Qt::EditRole);
      return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool focused = (option.state & QStyle::State_HasFocus) != 0;
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    // Focused or selected cells keep the style's selection colours: CellLook then leaves
    // background and text alone and decides only the icon.
    const TPlainscanGrid::TCellLook look = grid_->CellLook(index, focused || selected);
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    if (look.background.isValid()) cell.backgroundBrush = look.background;
    if (look.text.isValid()) cell.palette.setColor(QPalette::Text, look.text);
    if (look.icon != 0) {
      // Any icon value other than 2 draws the found icon.
      cell.icon = look.icon == 2 ? MissingGameIcon() : FoundGameIcon();
      cell.features |= QStyleOptionViewItem::HasDecoration;
      cell.decorationSize = QSize(16, 16);
      cell.decorationPosition = QStyleOptionViewItem::Left;
    }
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    // Without a widget to supply a style, nothing is drawn for the cell.
    if (style) style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
  }

 private:
  TPlainscanGrid* grid_;
};

}  // namespace

// Built on the first call and reused, so every call returns the same icon.
QIcon FoundGameIcon() {
  static const QIcon icon = DrawIcon(true);
  return icon;
}

QIcon MissingGameIcon() {
  static const QIcon icon = DrawIcon(false);
  return icon;
}

TPlainscanGrid::TPlainscanGrid(QWidget* parent) : QTableView(parent) {
  setObjectName(QStringLiteral("PlainscanGrid"));
  setItemDelegate(new TPlainscanDelegate(this));
  // Single cells are selected one at a time, and any key typed on a cell starts editing it;
  // whether it can be edited still depends on the model's flags.
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setWordWrap(false);
  // Every row has the same fixed height: the font's line height plus 6 pixels.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->hide();
  horizontalHeader()->setHighlightSections(false);
}

void TPlainscanGrid::SetPlainscanModel(TPlainscanModel* model) {
  // The model must not be null, because its columns are counted and its signals connected at once.
  model_ = model;
  setModel(model);
  // Every column starts 65 pixels wide.
  for (int c = 0; c < model->columnCount(); ++c) setColumnWidth(c, 65);
  // A new filter or order keeps the cursor on its record and column (the first record
  // when it is no longer shown).
  connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    // Taken before the reset, while the old IDs are still in place; CurrentRow gives -1 when there
    // is no current cell.
    keptId_ = model_->IdAt(CurrentRow());
    keptColumn_ = CurrentColumn();
  });
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    // Looked up in the new ID list after the reset. A record filtered out gives -1, and the cursor
    // moves to row 0 in the kept column. With no rows, SetCurrent does nothing.
    const int row = model_->RowOfId(keptId_);
    SetCurrent(row >= 0 ? row : 0, keptColumn_);
  });
}

TPlainscanGrid::TCellLook TPlainscanGrid::CellLook(const QModelIndex& index, bool focusedOrSelected) const {
  TCellLook look;
  // A cell whose page has not been read yet (LoadedRole false) gets the plain look and no icon.
  if (!index.isValid() || !index.data(TPlainscanModel::LoadedRole).toBool()) return look;
  // NewEntry below zero marks a new record; above zero marks a changed record whose bits name the
  // changed columns.
  const int newEntry = index.data(TPlainscanModel::NewEntryRole).toInt();
  const QString column = PlainscanGridColumns().value(index.column());
  if (!focusedOrSelected && newEntry != 0) {
    if (newEntry < 0) {
      look.background = NewRecordColor;
    } else {
      look.background = ChangedRecordColor;
      // The bit of the column's position in the table, ID (position 0) always set.
      const qsizetype bit = PlainscanColumns().indexOf(column);
      // Bits count table positions (PlainscanColumns), not grid positions. Example: NewEntry 6
      // sets bits 1 and 2, so the columns at table positions 1 and 2 get the changed colour, and
      // the OR with 1 adds ID. A column missing from the table, or at position 32 or beyond, never
      // does.
      if (bit >= 0 && bit < 32 && ((static_cast<uint32_t>(newEntry) | 1u) >> bit) & 1u) look.text = ChangedEntryColor;
    }
  }
  if (column == QLatin1String("ID")) {
    const int flags = index.data(TPlainscanModel::FlagsRole).toInt();
    // Missing wins over found when both flags are set; only the ID column carries an icon.
    look.icon = (flags & kFlagMissing) ? 2 : (flags & kFlagFound) ? 1 : 0;
  }
  return look;
}

int TPlainscanGrid::CurrentRow() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.row() : -1;
}

int TPlainscanGrid::CurrentColumn() const {
  const QModelIndex current = currentIndex();
  // With no current cell this falls back to the first column.
  return current.isValid() ? current.column() : 0;
}

void TPlainscanGrid::SetCurrent(int row, int column) {
  if (!model_ || row < 0 || row >= model_->rowCount()) return;
  // Rows out of range are ignored, the column is clamped into the shown columns, and the cell is
  // scrolled into view.
  const QModelIndex index = model_->index(row, std::clamp(column, 0, model_->columnCount() - 1));
  setCurrentIndex(index);
  scrollTo(index);
}

void TPlainscanGrid::focusInEvent(QFocusEvent* event) {
  // The base handler runs first, so the view already has focus when the receivers of FocusEntered
  // act.
  QTableView::focusInEvent(event);
  emit FocusEntered();
}

}  // namespace kv
