#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <functional>

class EnableVeto;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The Firmware Update tab's view of the chosen package: the firmware it holds
// and whether it fits the loaded unit, read and checked the moment it is
// chosen. No file, a file that cannot be read as a package or a package that
// cannot fit keeps Start disabled, with the reason beside it.
class PackageSummaryView : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QLineEdit *updaterFile;
        QPushButton *updaterOpen;
        QPushButton *updaterStart;
        QLabel *updaterPackageSummary;
        // Enabled while a unit is loaded: a unit loaded or gone changes what fits.
        QWidget *unitLoaded;
    };

    // loadedUnitSerial gives the loaded unit's serial number (empty when none
    // is loaded or it has none); uploadRunning whether an upload runs.
    PackageSummaryView(const Widgets &widgets, std::function<QByteArray()> loadedUnitSerial,
        std::function<bool()> uploadRunning, QObject *parent);

    void showPackageSummary();
    // Keeps the id the bootloader of the unit with serial gave (none when
    // negative) and shows the package anew.
    void uploadEnded(const QByteArray &serial, int mcuId);

private:
    // The loaded unit's bootloader microcontroller id, -1 when not known.
    int loadedUnitMcuId() const;

    Widgets ui;
    std::function<QByteArray()> loadedUnitSerial;
    std::function<bool()> uploadRunning;
    // Keeps Start disabled while the chosen package cannot be uploaded.
    EnableVeto *startVeto = nullptr;
    // The ids bootloaders gave, by serial number.
    QHash<QByteArray, int> bootloaderMcuIds;
};
