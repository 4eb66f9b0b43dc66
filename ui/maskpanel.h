#pragma once

#include "ui/frequencymasktable.h"

#include <QObject>

class QComboBox;
class QPushButton;
class QTableWidget;
class Usbd;

// The frequency mask editor: the 2.4 and 5.8 GHz masks with their WiFi
// channel maps and strips, the adaptive masks the unit reports, and the
// editor's buttons.
class MaskPanel : public QObject
{
    Q_OBJECT

public:
    // The part of the form the editor works on.
    struct Widgets
    {
        QTableWidget *tableFreq24;
        QTableWidget *tableWifi24;
        QTableWidget *tableAdaptive24;
        QTableWidget *tableFreq58;
        QTableWidget *tableWifi58;
        QTableWidget *tableAdaptive58;
        // The 2.4 GHz regulatory buttons also select the regional power here.
        QComboBox *outputPower24;
        QPushButton *clear24;
        QPushButton *maskEven24;
        QPushButton *maskOdd24;
        QPushButton *applyEU24;
        QPushButton *applyFCC24;
        QPushButton *mask24ch1;
        QPushButton *mask24ch6;
        QPushButton *mask24ch11;
        QPushButton *clear58;
        QPushButton *maskEven58;
        QPushButton *maskOdd58;
        QPushButton *applyEU58;
        QPushButton *applyFCC58;
    };

    // usbd gives the protocol version the regulatory buttons follow.
    MaskPanel(const Widgets &widgets, Usbd *usbd, QObject *parent);

    // Fresh, empty and disabled tables, as before any unit was loaded.
    void reset();

    FrequencyMaskTable &mask24() { return masks24; }
    FrequencyMaskTable &mask58() { return masks58; }
    FrequencyMaskTable &adaptiveMask24() { return adaptiveMasks24; }
    FrequencyMaskTable &adaptiveMask58() { return adaptiveMasks58; }

signals:
    // An editable mask changed: its band's deploy item is to be stored.
    void maskEdited(int deployItem);

private:
    void alignTables();
    void connectButtons();

    Widgets ui;
    Usbd *usbd;
    FrequencyMaskTable masks24;
    FrequencyMaskTable masks58;
    FrequencyMaskTable adaptiveMasks24;
    FrequencyMaskTable adaptiveMasks58;
};
