#pragma once

#include "device/inventorydatabase.h"

#include <QPointer>
#include <QWidget>

class InventoryRecorder;
class InventoryTableModel;
class Prompt;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

// The "Inventory" tab: every unit recorded, in a table that sorts by any
// column and filters by any text; the chosen unit's history with the
// settings each store changed; "Export CSV..."; the inventory file and
// whether to record. Reads go through the recorder's thread, so a large or
// busy file never holds up the window.
class InventoryPanel : public QWidget
{
    Q_OBJECT

public:
    explicit InventoryPanel(Prompt *prompt, QWidget *parent = nullptr);

    // The recorder of the file shown (not owned); null when the inventory is off.
    void setRecorder(InventoryRecorder *recorder, const QString &path, bool recording);
    // The unit connected now, marked in the table; empty when none.
    void setConnectedSerial(const QString &serial);
    // Reads the listing again.
    void refresh();

    InventoryTableModel *model() const { return tableModel; }

signals:
    // The user chose another inventory file, or switched recording on or off.
    void fileChosen(const QString &path);
    void recordingSwitched(bool on);

private:
    void showUnits(const QVector<InventoryUnit> &units, const QString &error);
    void showHistory(
        const QString &serial, const QVector<InventoryEvent> &events, const QString &error);
    void unitChosen();
    void chooseFile();
    void exportCsv();

    Prompt *prompt;
    QPointer<InventoryRecorder> recorder;
    QString filePath;
    InventoryTableModel *tableModel;
    QSortFilterProxyModel *sorted;
    QLabel *fileLabel;
    QCheckBox *recordBox;
    QPushButton *changeFile;
    QLineEdit *filter;
    QTableView *table;
    QPlainTextEdit *historyView;
    QPushButton *exportButton;
    QLabel *countLabel;
    QString shownSerial;
};
