/*
 * Shows the units an InventoryRecorder keeps in a sortable, filterable table, the chosen unit's
 * history beneath it, and exports the rows in view as CSV. The panel only asks: readUnits and
 * readHistory answer through queued signals into showUnits and showHistory, and each recorded
 * event triggers a fresh readUnits. shownSerial ties those answers to the current choice, so a
 * late history for another unit is dropped and the choice survives each reload. Choosing a file
 * only emits fileChosen; the panel uses a new file once setRecorder hands it one.
 */
#include "ui/inventorypanel.h"

#include "device/inventoryrecorder.h"
#include "device/inventoryreport.h"
#include "device/savefile.h"
#include "ui/inventorytablemodel.h"
#include "ui/prompt.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

InventoryPanel::InventoryPanel(Prompt *prompt, QWidget *parent)
    : QWidget(parent),
      prompt(prompt),
      tableModel(new InventoryTableModel(this)),
      sorted(new QSortFilterProxyModel(this)),
      fileLabel(new QLabel(this)),
      recordBox(new QCheckBox(tr("&Record loads, stores and updates"), this)),
      changeFile(new QPushButton(tr("C&hange..."), this)),
      filter(new QLineEdit(this)),
      table(new QTableView(this)),
      historyView(new QPlainTextEdit(this)),
      exportButton(new QPushButton(tr("&Export CSV..."), this)),
      countLabel(new QLabel(this))
{
    setObjectName(QStringLiteral("tabInventory"));
    recordBox->setObjectName(QStringLiteral("inventoryRecord"));
    changeFile->setObjectName(QStringLiteral("inventoryChangeFile"));
    filter->setObjectName(QStringLiteral("inventoryFilter"));
    table->setObjectName(QStringLiteral("inventoryTable"));
    historyView->setObjectName(QStringLiteral("inventoryHistory"));
    exportButton->setObjectName(QStringLiteral("inventoryExport"));
    changeFile->setAccessibleName(tr("Change inventory file"));
    filter->setAccessibleName(tr("Filter units"));
    table->setAccessibleName(tr("Units"));
    historyView->setAccessibleName(tr("Unit history"));
    // Tab leaves the read-only history instead of being typed into it.
    historyView->setTabChangesFocus(true);
    fileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fileLabel->setWordWrap(true);

    sorted->setSourceModel(tableModel);
    // Sorting uses the model's SortRole rather than the shown text, and filter column -1 makes the
    // filter match any column, ignoring case.
    sorted->setSortRole(InventoryTableModel::SortRole);
    sorted->setFilterKeyColumn(-1);
    sorted->setFilterCaseSensitivity(Qt::CaseInsensitive);
    table->setModel(sorted);
    table->setSortingEnabled(true);
    table->sortByColumn(0, Qt::AscendingOrder);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    filter->setPlaceholderText(tr("Filter by serial, model, firmware, label..."));
    filter->setClearButtonEnabled(true);
    historyView->setReadOnly(true);
    historyView->setPlaceholderText(tr("Choose a unit to see its history."));

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(fileLabel, 1);
    fileRow->addWidget(changeFile);
    fileRow->addWidget(recordBox);
    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(filter, 1);
    filterRow->addWidget(countLabel);
    filterRow->addWidget(exportButton);
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(table);
    splitter->addWidget(historyView);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addLayout(filterRow);
    layout->addWidget(splitter, 1);

    connect(filter, &QLineEdit::textChanged, sorted, &QSortFilterProxyModel::setFilterFixedString);
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &InventoryPanel::unitChosen);
    connect(exportButton, &QPushButton::clicked, this, &InventoryPanel::exportCsv);
    connect(changeFile, &QPushButton::clicked, this, &InventoryPanel::chooseFile);
    connect(recordBox, &QCheckBox::toggled, this, &InventoryPanel::recordingSwitched);
    // The count is of the proxy's rows, so it tells how many units pass the filter; it is
    // refreshed on reset, insertion and removal.
    connect(sorted, &QAbstractItemModel::modelReset, this,
        [this] { countLabel->setText(tr("%n unit(s)", nullptr, sorted->rowCount())); });
    connect(sorted, &QAbstractItemModel::rowsRemoved, this,
        [this] { countLabel->setText(tr("%n unit(s)", nullptr, sorted->rowCount())); });
    connect(sorted, &QAbstractItemModel::rowsInserted, this,
        [this] { countLabel->setText(tr("%n unit(s)", nullptr, sorted->rowCount())); });
    // The panel starts in its off state, with an empty table and no recorder.
    setRecorder(nullptr, QString(), false);
}

void InventoryPanel::setRecorder(
    InventoryRecorder *newRecorder, const QString &path, bool recording)
{
    // Only the old recorder's connections to this panel are dropped, so its late answers no longer
    // arrive here.
    if (recorder)
        disconnect(recorder, nullptr, this, nullptr);
    recorder = newRecorder;
    filePath = path;
    // The blocker keeps setChecked from emitting toggled, so showing the recording state does not
    // reach recordingSwitched as if the user had switched it.
    const QSignalBlocker quiet(recordBox);
    recordBox->setChecked(recording);
    fileLabel->setText(
        path.isEmpty() ? tr("The inventory is off.") : tr("Inventory file: %1").arg(path));
    // Without a recorder the table and history are emptied and nothing is read.
    if (!recorder) {
        tableModel->setUnits({});
        historyView->clear();
        return;
    }
    // Queued: the recorder answers from its own thread.
    connect(recorder, &InventoryRecorder::unitsRead, this, &InventoryPanel::showUnits,
        Qt::QueuedConnection);
    connect(recorder, &InventoryRecorder::historyRead, this, &InventoryPanel::showHistory,
        Qt::QueuedConnection);
    connect(recorder, &InventoryRecorder::recorded, this, &InventoryPanel::refresh,
        Qt::QueuedConnection);
    // The first readUnits; its answer arrives later in showUnits.
    refresh();
}

void InventoryPanel::setConnectedSerial(const QString &serial)
{
    tableModel->setConnectedSerial(serial);
}

void InventoryPanel::refresh()
{
    if (recorder)
        recorder->readUnits();
}

void InventoryPanel::showUnits(const QVector<InventoryUnit> &units, const QString &error)
{
    // On failure the error replaces the history text while the table keeps the units it showed.
    if (!error.isEmpty()) {
        historyView->setPlainText(tr("The inventory cannot be read: %1").arg(error));
        return;
    }
    tableModel->setUnits(units);
    // The chosen unit stays chosen, and its history follows what was recorded.
    if (!shownSerial.isEmpty()) {
        // Setting the units loses the current row, so the row whose SerialRole matches is looked
        // up in the proxy's order and made current again. If the unit is gone nothing is selected,
        // yet its history is still asked for.
        for (int row = 0; row < sorted->rowCount(); ++row) {
            const QModelIndex index = sorted->index(row, 0);
            if (index.data(InventoryTableModel::SerialRole).toString() == shownSerial) {
                table->selectionModel()->setCurrentIndex(
                    index, QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
                break;
            }
        }
        if (recorder)
            recorder->readHistory(shownSerial);
    }
}

void InventoryPanel::unitChosen()
{
    // With no current row the serial is empty, and the last shown unit stays the one history
    // answers are matched to.
    const QString serial = table->currentIndex().data(InventoryTableModel::SerialRole).toString();
    if (serial.isEmpty() || !recorder)
        return;
    shownSerial = serial;
    recorder->readHistory(serial);
}

void InventoryPanel::showHistory(
    const QString &serial, const QVector<InventoryEvent> &events, const QString &error)
{
    if (serial != shownSerial)
        return; // an answer for a unit no longer chosen
    if (!error.isEmpty())
        historyView->setPlainText(tr("The inventory cannot be read: %1").arg(error));
    else
        historyView->setPlainText(InventoryReport::historyText(serial, events));
}

void InventoryPanel::chooseFile()
{
    // An empty path means the dialog was cancelled, and nothing is emitted.
    const QString path = prompt->saveFileName(
        this, tr("Inventory file"), filePath, tr("Inventory (*.sqlite);;All Files (*)"));
    if (!path.isEmpty())
        emit fileChosen(path);
}

void InventoryPanel::exportCsv()
{
    const QString fileName = prompt->saveFileName(
        this, tr("Export CSV"), QStringLiteral("ravix-inventory.csv"), tr("CSV files (*.csv)"));
    if (fileName.isEmpty())
        return;
    // The rows as shown: filtered and in the table's order.
    QVector<InventoryUnit> shown;
    // Each proxy row is mapped to its source row to take the unit: when the filter hides all but
    // source row 5, shown row 0 maps to 5.
    for (int row = 0; row < sorted->rowCount(); ++row)
        shown.append(tableModel->units().at(sorted->mapToSource(sorted->index(row, 0)).row()));
    // saveFileContents gives back an empty text on success and a description of the failure
    // otherwise.
    const QString failure = saveFileContents(fileName, InventoryReport::csv(shown).toUtf8());
    if (!failure.isEmpty())
        prompt->critical(this, tr("Error!"), tr("Cannot write %1: %2").arg(fileName, failure));
}
