/*
 * Shows a modal to-do list and creates a knowledge database file or brings an older one up to
 * date, one step per timer tick. The timer started in showEvent calls Tick, which runs RunStep for
 * counter_. A step either calls Done, which ticks the item at counter_ and moves on by one, or
 * sets counter_ itself to skip items. schema_ does the database work. When a step fails it asks
 * through AskContinue, where No sets closing_ and rejects so no later tick runs a step; step 15
 * accepts and reports.
 */
#include "knowledge/UpdateKnowledgeDB.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QVBoxLayout>

#include "ui/DialogResizing.h"
#include "ui/Messages.h"

namespace kv {
namespace {

// A function-local static, so SetStepInterval changes the delay of every dialog shown afterwards;
// both the constructor and showEvent read it.
int& StepInterval() {
  static int interval = TupdateknowledgeDBform::kStepInterval;
  return interval;
}

// Position i is the item that step i ticks, so the order follows the step numbers in RunStep: 0
// the file check, 4 the version check, 12 and 13 the FoundFile columns, 14 the integrity check.
const char* const kItems[TupdateknowledgeDBform::kItemCount] = {
    "Checking if knowledge.mdb is present...",
    "- If not present, creating knowledge.mdb...",
    "- If not present, creating Plainscan master table...",
    "- If not present, creating all reference tables...",
    "Checking version of database...",
    "- If old version, moving \"ASFI\" table to new \"Plainscan\" table...",
    "- If old version, deleting \"ASFI\" table...",
    "- If old version, creating column \"NewEntry\"...",
    "- If old version, creating column \"Flags\"...",
    "- If old version, creating column \"Downloadpath\"...",
    "- If old version, creating column \"Extension\"...",
    "- If old version, transferring old info files into database...",
    "- If old version, creating column \"FoundFileName\"...",
    "- If old version, creating column \"FoundFileDir\"...",
    "Checking database integrity...",
};

const QString kContinue = QStringLiteral("\r\nDo you want to continue updating anyway?");

}  // namespace

// Negative delays become 0, which makes the timer fire whenever the event loop is idle.
void TupdateknowledgeDBform::SetStepInterval(int ms) { StepInterval() = std::max(0, ms); }

TupdateknowledgeDBform::TupdateknowledgeDBform(const QString& databasePath, QWidget* parent)
    : QDialog(parent), schema_(databasePath) {
  // Fonts, icons and columns follow the layout style the user chose.
  new TDialogResizing(this);
  setWindowTitle(QStringLiteral("Updating Knowledge DB ..."));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("To-do list:"), this));
  list_ = new QListWidget(this);
  for (const char* text : kItems) {
    auto* item = new QListWidgetItem(QString::fromLatin1(text), list_);
    // The list shows what was done; the user does not tick it.
    item->setFlags(Qt::ItemIsEnabled);
    item->setCheckState(Qt::Unchecked);
  }
  layout->addWidget(list_, 1);
  progress_ = new QProgressBar(this);
  progress_->setRange(0, 8);
  progress_->setValue(0);
  layout->addWidget(progress_);
  status_ = new QLabel(this);
  layout->addWidget(status_);
  timer_.setInterval(StepInterval());
  connect(&timer_, &QTimer::timeout, this, &TupdateknowledgeDBform::Tick);
  resize(460, 420);
}

// exec blocks until a step accepts or rejects; the dialog is a local and is destroyed when this
// returns.
void TupdateknowledgeDBform::RunUpdateDialog(const QString& databasePath, QWidget* parent) {
  TupdateknowledgeDBform dialog(databasePath, parent);
  dialog.exec();
  // The dialog may close right after a box over it closed. Some window managers hand the
  // keyboard back to the dialog for the first and then lose it with the second, leaving
  // no window with the keyboard: the window below is given it back.
  if (parent && parent->window()->isVisible()) parent->window()->activateWindow();
}

bool TupdateknowledgeDBform::ItemChecked(int item) const {
  return item >= 0 && item < list_->count() && list_->item(item)->checkState() == Qt::Checked;
}

void TupdateknowledgeDBform::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Stepping begins only once the dialog is on screen, so the first step runs one interval after
  // showing.
  timer_.start(StepInterval());
}

void TupdateknowledgeDBform::hideEvent(QHideEvent* event) {
  // No further ticks arrive once accept or reject has hidden the dialog.
  timer_.stop();
  QDialog::hideEvent(event);
}

void TupdateknowledgeDBform::Tick() {
  // A tick during a step (its message box turns the event loop) does nothing.
  if (running_ || closing_) return;
  running_ = true;
  RunStep(counter_);
  running_ = false;
}

void TupdateknowledgeDBform::Done() {
  if (counter_ >= 0 && counter_ < list_->count()) list_->item(counter_)->setCheckState(Qt::Checked);
  ++counter_;
}

void TupdateknowledgeDBform::Status(const QString& text) { status_->setText(text); }

bool TupdateknowledgeDBform::AskContinue(const QString& text) {
  // Yes leaves counter_ to the caller; No sets closing_ before reject so any later tick returns at
  // once.
  if (AskErrorQuestion(this, text)) return true;
  closing_ = true;
  reject();
  return false;
}

void TupdateknowledgeDBform::AddColumn(const QString& name, const QString& type) {
  // Without a Plainscan table there is nothing to extend, so the item counts as done.
  if (!schema_.TableExists(QStringLiteral("Plainscan"))) {
    Done();
    return;
  }
  Status(QStringLiteral("Adding column '") + name + QStringLiteral("' ..."));
  if (schema_.AddColumn(name, type)) {
    Done();
  } else if (AskContinue(QStringLiteral("Column ") + name + QStringLiteral(" could not be added to table Plainscan!\r\n") +
                         QStringLiteral("Do you want to continue updating anyway?"))) {
    // Going on after a failure moves past the item without ticking it.
    ++counter_;
  }
}

void TupdateknowledgeDBform::RunStep(int step) {
  stepsRun_.append(step);
  switch (step) {
    case 0:
      if (QFileInfo::exists(schema_.Path())) {
        // An existing file counts items 0 to 3 as done and skips steps 1 to 3; counter_ 4 goes to
        // the version check.
        for (int item = 0; item <= 3; ++item) list_->item(item)->setCheckState(Qt::Checked);
        counter_ = 4;
      } else {
        Done();
      }
      break;
    case 1:
      // Set when step 1 runs, whatever its result; it picks the creating wording of the message in
      // step 15.
      created_ = true;
      Status(QStringLiteral("Creating Knowledge.mdb ..."));
      if (schema_.CreateFile()) Done();
      else if (AskContinue(QStringLiteral("File Knowledge.mdb could not be created!") + kContinue)) counter_ = 4;
      break;
    case 2:
      if (schema_.TableExists(QStringLiteral("Plainscan"))) {
        Done();
        break;
      }
      Status(QStringLiteral("Creating table 'Plainscan' ..."));
      if (schema_.CreatePlainscan()) Done();
      else if (AskContinue(QStringLiteral("Table Plainscan could not be created!") + kContinue)) counter_ = 4;
      break;
    case 3: {
      progress_->setRange(0, 8);
      QString failed;
      int index = 0;
      // The callback moves the bar to each reported position and names that table in the status
      // line; positions past the end of ReferenceTables only move the bar.
      const bool ok = schema_.CreateReferenceTables(
          [this, &index](int i) {
            index = i;
            progress_->setValue(i);
            if (i < static_cast<int>(ReferenceTables().size()))
              Status(QStringLiteral("Creating table '") + QString::fromLatin1(ReferenceTables()[static_cast<size_t>(i)].table) +
                     QStringLiteral("' ..."));
          },
          failed);
      progress_->setValue(0);
      if (ok) {
        Done();
      } else {
        // failed holds a table name when schema_ reported one; otherwise the general message is
        // used.
        const QString first = failed.isEmpty() ? QStringLiteral("Reference tables could not be created!")
                                               : QStringLiteral("Reference table ") + failed +
                                                     QStringLiteral(" could not be created!");
        if (AskContinue(first + kContinue)) counter_ = 4;
      }
      break;
    }
    case 4: {
      bool needsUpdate = false;
      const int version = schema_.DatabaseVersion(needsUpdate);
      list_->item(4)->setCheckState(Qt::Checked);
      // A current version goes straight to the integrity check at 14; any other version first runs
      // 12 and 13 to add the FoundFileName and FoundFileDir columns. Either way items 5 to 11 stay
      // unchecked.
      counter_ = version == kCurrentDatabaseVersion ? 14 : 12;
      break;
    }
    case 12: AddColumn(QStringLiteral("FoundFileName"), QStringLiteral("TEXT(255)")); break;
    case 13: AddColumn(QStringLiteral("FoundFileDir"), QStringLiteral("TEXT(255)")); break;
    case 14: {
      Status(QStringLiteral("Checking integrity of Knowledge.mdb ..."));
      const std::optional<bool> complete = schema_.TablesComplete();
      // An unknown result ends the dialog with an error and no more steps.
      if (!complete) {
        ShowError(this, QStringLiteral("Could not check the integrity of the database!"));
        closing_ = true;
        reject();
        break;
      }
      // Incomplete tables only warn: the item is still ticked and step 15 follows.
      if (!*complete) ShowError(this, QStringLiteral("Checking Knowledge.mdb results in incomplete tables!"));
      Done();
      break;
    }
    case 15:
      Status(QStringLiteral("Ready."));
      // The dialog closes before the box shows, so the box is over the window below it
      // and closing the box gives that window the keyboard.
      closing_ = true;
      accept();
      ShowInformation(parentWidget(), created_ ? QStringLiteral("Creating Knowledge.MDB finished.")
                                               : QStringLiteral("Updating Knowledge.MDB finished."));
      break;
    default:
      // Steps of the oldest layout are never reached from step 4: go on to the check.
      counter_ = 14;
      break;
  }
}

}  // namespace kv
