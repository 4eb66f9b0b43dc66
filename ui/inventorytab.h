#pragma once

#include <QObject>
#include <QString>
#include <memory>

class InventoryPanel;
class InventoryRecorder;
class Prompt;
class QTabWidget;
class QWidget;
struct InventoryEvent;

// The unit inventory in the window: its tab, the file it records in (kept in
// the window's settings) and whether it records. Recording runs on the
// recorder's thread: the window only hands events over.
class InventoryTab : public QObject
{
    Q_OBJECT

public:
    // The tab goes before beforeTab, after the tabs that work on the unit.
    InventoryTab(Prompt *prompt, QTabWidget *tabs, QWidget *beforeTab, QObject *parent);
    ~InventoryTab() override;

    // Opens the inventory file the settings name (or the default one); false
    // (--no-inventory) keeps it off for the run.
    void start(bool allowed);
    // Hands event to the recorder while recording; packageFile, when given,
    // is the file whose digest the recorder reads for the record.
    void record(const InventoryEvent &event, const QString &packageFile = QString());
    // The serial number of the connected unit, empty when none; the table marks it.
    void setConnectedSerial(const QString &serial);

signals:
    void statusMessage(const QString &message);

private:
    QString inventoryFile() const;
    void openInventory(const QString &path, bool recording);

    InventoryPanel *inventoryPanel = nullptr;
    std::unique_ptr<InventoryRecorder> inventoryRecorder;
    bool inventoryAllowed = false;
    bool inventoryRecording = false;
};
