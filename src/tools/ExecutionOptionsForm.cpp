/*
 * Builds the editor of the applications table: a read-only formats table feeds the grid's "File
 * format" lookup, and the grid's five columns map one to one onto the fields of TApplicationRow.
 * SetOptions fills the grid from the options and Options() reads them back, with grid record 1
 * always standing for Rows[0], the standard row. Every edit, button, toolbar action and cursor
 * move ends in UpdatePreview, which rebuilds the options from the grid and asks them what the
 * current row would run. The placeholder menu opens from the context menu or with F4 and writes
 * through InsertText.
 */
#include "tools/ExecutionOptionsForm.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>

#include "ui/DatabaseGrid.h"
#include "ui/DialogResizing.h"

namespace kv {

namespace {

// Column indexes in the order of the grid's database columns string; grid records count from 1.
constexpr int kFormatColumn = 0, kExtensionColumn = 1, kApplicationColumn = 2, kParametersColumn = 3,
              kStartColumn = 4;

// Only application, parameters and start directory take placeholders; the format and extension
// columns get no insert menu and no inserted text.
bool InsertColumn(int column) { return column >= kApplicationColumn && column <= kStartColumn; }

}  // namespace

TExecutionOptionsForm::TExecutionOptionsForm(QWidget* parent) : QWidget(parent) {
  // The preview's test file lies in the program's folder until SetPreviewFolder names another.
  previewFolder_ = QCoreApplication::applicationDirPath();
  formats_ = new TRecordTable;
  formats_->SetDatabaseColumns(QStringLiteral("ID|File format|Extension"));
  formats_->SetPrimaryKeyColumn(QStringLiteral("ID"));
  std::vector<QStringList> rows;
  // Each formats row becomes a record keyed by its id, so a grid format cell holds the id as text
  // while the name is shown.
  for (const TFormatRow& row : FormatsTable()) rows.push_back({QString::number(row.id), row.format, row.extension});
  formats_->SetRecords(rows);
  formats_->SetReadOnly(true);

  auto* toolbar = new QToolBar(this);
  QAction* add = toolbar->addAction(QStringLiteral("Add"), this, &TExecutionOptionsForm::AddLine);
  add->setToolTip(QStringLiteral("adds a new line to the applications list"));
  QAction* copy = toolbar->addAction(QStringLiteral("Copy"), this, &TExecutionOptionsForm::CopyLine);
  copy->setToolTip(QStringLiteral("copy application, parameters and start directory from current line into a new line"));
  QAction* remove = toolbar->addAction(QStringLiteral("Delete"), this, &TExecutionOptionsForm::DeleteLine);
  remove->setToolTip(QStringLiteral("deletes the current line"));

  grid_ = new TDatabaseGrid(this);
  grid_->SetDatabaseColumns(QStringLiteral("File format|Extension|Application|Parameters|Start directory"));
  grid_->SetLookupColumns(QStringLiteral("File format"));
  grid_->SetButtonColumns(QStringLiteral("Application|Start directory"));
  grid_->setcolumnwidths(QStringLiteral("200|70|220|160|140"));
  // Only the "File format" column is answered; for any other column lookup and display are left as
  // the grid passed them.
  grid_->OnLookUpColumnChange = [this](const QString& column, const TRecordTable*& lookup, QString& display) {
    if (column.compare(QLatin1String("File format"), Qt::CaseInsensitive) != 0) return;
    lookup = formats_;
    display = QStringLiteral("File format");
  };
  // The standard row keeps its format; an extension is typed only in a user-defined row.
  grid_->OnCanEditCell = [this](int record, int column) {
    if (column == kFormatColumn) return record > 1;
    if (column == kExtensionColumn) return record > 1 && grid_->Cell(record, kFormatColumn) == QLatin1String("1");
    return true;
  };
  // Every value change goes through CellChanged, which also fixes up dependent cells.
  grid_->OnCellValueChanged = [this](int column, const QString&, const QString&, int row) { CellChanged(column, row); };
  grid_->OnCellPositionChanged = [this](const QString&, int, int) { UpdatePreview(); };
  // The Application button picks a file; the other button column, Start directory, picks a folder.
  // A cancelled dialog returns empty and leaves the cell as it was.
  grid_->OnButtonClick = [this](const QString& column, int row) {
    if (column == QLatin1String("Application")) {
      const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Select application"), QString(),
                                                        QStringLiteral("Programs (*);;All files (*)"));
      if (!file.isEmpty()) grid_->SetCell(row, kApplicationColumn, file);
    } else {
      const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select directory"));
      if (!folder.isEmpty()) grid_->SetCell(row, kStartColumn, folder);
    }
    UpdatePreview();
  };
  // F4 on the grid is caught in eventFilter.
  grid_->installEventFilter(this);
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The menu is rebuilt for the current column; outside the three insert columns InsertMenu
  // returns null and nothing shows.
  connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (QMenu* menu = InsertMenu()) menu->exec(grid_->viewport()->mapToGlobal(at));
  });

  preview_ = new QLabel(this);
  preview_->setObjectName(QStringLiteral("PreviewLabel"));
  preview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // An ignored horizontal size policy lets a long preview line be cut instead of widening the
  // form.
  preview_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(toolbar);
  layout->addWidget(grid_, 1);
  layout->addWidget(preview_);
  // The grid is filled before any SetOptions call, which also sets associated_.
  SetOptions(TExecutionOptions());
}

TExecutionOptionsForm::~TExecutionOptionsForm() {
  // The grid's lookup points at the formats table: the grid goes first.
  delete grid_;
  // formats_ was created here with no parent, so the form deletes it itself.
  delete formats_;
}

void TExecutionOptionsForm::SetOptions(const TExecutionOptions& options) {
  // Kept so that Options(), and through it the preview, use the caller's way of finding the
  // desktop's program.
  associated_ = options.AssociatedApplication;
  std::vector<QStringList> rows;
  for (const TApplicationRow& row : options.Rows)
    rows.push_back({QString::number(row.format), row.extension, row.application, row.parameters, row.startDirectory});
  grid_->SetRecords(rows);
  UpdatePreview();
}

TExecutionOptions TExecutionOptionsForm::Options() const {
  TExecutionOptions options;
  options.AssociatedApplication = associated_;
  // Only the grid's records count, whatever the constructor put into Rows.
  options.Rows.clear();
  for (int record = 1; record <= grid_->RecordCount(); ++record) {
    TApplicationRow row;
    // Record 1 is always written back as format 0 with no extension, keeping Rows[0] the standard
    // row; other extensions are stored upper case, so a typed "tap" becomes "TAP".
    row.format = record == 1 ? 0 : grid_->Cell(record, kFormatColumn).toInt();
    row.extension = record == 1 ? QString() : grid_->Cell(record, kExtensionColumn).toUpper();
    row.application = grid_->Cell(record, kApplicationColumn);
    row.parameters = grid_->Cell(record, kParametersColumn);
    row.startDirectory = grid_->Cell(record, kStartColumn);
    options.Rows.push_back(row);
  }
  // With an empty grid the standard row's defaults stand in, so Rows[0] always exists.
  if (options.Rows.empty()) options.Rows.push_back(TExecutionOptions::StandardRow());
  return options;
}

void TExecutionOptionsForm::CellChanged(int column, int row) {
  // The SetCell calls below can come back here through OnCellValueChanged; changing_ makes such a
  // nested call return at once.
  if (changing_) return;
  changing_ = true;
  if (row == 1 && column == kFormatColumn) {
    // A format chosen for record 1 is set back to 0.
    grid_->SetCell(1, kFormatColumn, QStringLiteral("0"));
  } else if (column == kFormatColumn) {
    // A chosen format brings its extension.
    const QString extension = formats_->LookupText(grid_->Cell(row, kFormatColumn), QStringLiteral("Extension"));
    // The user-defined format (id 1) keeps the typed extension; any other format overwrites it
    // with its own extension from the formats table.
    if (grid_->Cell(row, kFormatColumn) != QLatin1String("1")) grid_->SetCell(row, kExtensionColumn, extension);
  } else if (column == kExtensionColumn && row > 1) {
    const QString typed = grid_->Cell(row, kExtensionColumn).toUpper();
    grid_->SetCell(row, kExtensionColumn, typed);
    // A typed extension picks the format again: in a row whose format is above 0, "tap" becomes
    // "TAP" and the format becomes that extension's id, or 1 when no file type has it.
    if (grid_->Cell(row, kFormatColumn).toInt() > 0)
      grid_->SetCell(row, kFormatColumn, QString::number(FormatIdOfExtension(typed)));
  }
  changing_ = false;
  // Outside the guard, so the preview shows the fixed-up cells.
  UpdatePreview();
}

void TExecutionOptionsForm::AddLine() {
  // The new record is appended as user-defined and takes the standard row's application,
  // parameters and start directory, so it runs like the standard row until edited.
  const int record = grid_->AddRecord(QString(), grid_->RecordCount() + 1);
  grid_->SetCell(record, kFormatColumn, QStringLiteral("1"));
  for (int column = kApplicationColumn; column <= kStartColumn; ++column)
    grid_->SetCell(record, column, grid_->Cell(1, column));
  grid_->SetCurrentCell(record, kFormatColumn);
  UpdatePreview();
}

void TExecutionOptionsForm::CopyLine() {
  // With no current record (Row() below 1) the standard row is copied; the values are read before
  // AddRecord adds the new record.
  const int from = std::max(1, grid_->Row());
  QStringList values;
  for (int column = kApplicationColumn; column <= kStartColumn; ++column) values.append(grid_->Cell(from, column));
  const int record = grid_->AddRecord(QString(), grid_->RecordCount() + 1);
  grid_->SetCell(record, kFormatColumn, QStringLiteral("1"));
  for (int column = kApplicationColumn; column <= kStartColumn; ++column)
    grid_->SetCell(record, column, values[column - kApplicationColumn]);
  grid_->SetCurrentCell(record, kFormatColumn);
  UpdatePreview();
}

void TExecutionOptionsForm::DeleteLine() {
  const int record = grid_->Row();
  if (record <= 1) return;  // the standard row stays
  grid_->DeleteRecord(record);
  UpdatePreview();
}

QString TExecutionOptionsForm::StandardValue(int column) const {
  // An empty cell of record 1 falls back to StandardRow(); any column other than application and
  // parameters gives the start directory.
  const QString value = grid_->Cell(1, column);
  if (!value.isEmpty()) return value;
  const TApplicationRow standard = TExecutionOptions::StandardRow();
  return column == kApplicationColumn ? standard.application
         : column == kParametersColumn ? standard.parameters
                                       : standard.startDirectory;
}

void TExecutionOptionsForm::InsertText(const QString& text) {
  const int record = grid_->Row(), column = grid_->Col();
  // Nothing is inserted outside a record or outside the three insert columns.
  if (record < 1 || !InsertColumn(column)) return;
  // With an open editor the text goes in at its cursor instead of replacing the whole cell.
  if (grid_->IsEditing()) {
    if (auto* editor = grid_->findChild<QLineEdit*>()) {
      editor->insert(text);
      return;
    }
  }
  grid_->SetCell(record, column, text);
  UpdatePreview();
}

QMenu* TExecutionOptionsForm::InsertMenu() {
  const int column = grid_->Col();
  if (!InsertColumn(column)) return nullptr;
  // Only one menu lives at a time; the new one captures the current column.
  delete insertMenu_;
  insertMenu_ = new QMenu(this);
  insertMenu_->addAction(QStringLiteral("&Standard value"), this, [this, column] { InsertText(StandardValue(column)); });
  insertMenu_->addSeparator();
  const char* const items[4] = {"Pure &file name", "&Directory", "&Path (dir+'/')", "F&ull file path (path+file)"};
  const struct {
    const char* caption;
    int first;  // index of the group's first placeholder
  } groups[] = {{"&Associated application value", 0}, {"&Destination file value", 8}};
  for (const auto& group : groups) {
    QMenu* sub = insertMenu_->addMenu(QString::fromLatin1(group.caption));
    for (int form = 0; form < 2; ++form) {
      QMenu* forms = sub->addMenu(form == 0 ? QStringLiteral("&Short (DOS) format") : QStringLiteral("&Long (Windows) format"));
      for (int i = 0; i < 4; ++i) {
        const QString placeholder = QString::fromLatin1(kExecutionPlaceholders[group.first + form * 4 + i]);
        forms->addAction(QString::fromLatin1(items[i]) + QLatin1Char(' ') + placeholder, this,
                         [this, placeholder] { InsertText(placeholder); });
      }
    }
  }
  return insertMenu_;
}

QString TExecutionOptionsForm::PreviewText() const { return preview_->text(); }

void TExecutionOptionsForm::UpdatePreview() {
  const TExecutionOptions options = Options();
  // Grid records count from 1 and Rows from 0: record 3 previews Rows[2], and with no current
  // record the standard row is used.
  const int row = std::max(0, grid_->Row() - 1);
  QString text = options.Preview(row, previewFolder_).trimmed();
  // Never a blank line: a row that runs nothing says so.
  if (text.isEmpty() || text.startsWith(QLatin1Char('['))) {
    // The standard row, or a row without an extension, is described with "tzx"; a row with "TAP"
    // reads ".tap".
    const QString extension =
        row == 0 || options.Rows[static_cast<size_t>(row)].extension.isEmpty() ? QStringLiteral("tzx")
                                                                               : options.Rows[static_cast<size_t>(row)].extension.toLower();
    text = QStringLiteral("Runs nothing for a .%1 file: neither this row nor the desktop names a program.").arg(extension);
  } else {
    text = QStringLiteral("Runs: ") + text;
  }
  preview_->setText(text);
  // The tool tip repeats the text because the label may be cut.
  preview_->setToolTip(text);
}

bool TExecutionOptionsForm::eventFilter(QObject* watched, QEvent* event) {
  // F4 opens the insert menu under the current cell; the key is consumed even where the column has
  // no menu, so the grid never sees it.
  if (watched == grid_ && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F4) {
    if (QMenu* menu = InsertMenu()) {
      const QRect cell = grid_->visualRect(grid_->currentIndex());
      menu->exec(grid_->viewport()->mapToGlobal(cell.bottomLeft()));
    }
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kv
