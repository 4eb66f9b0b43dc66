#pragma once

#include "device/trxmask.h"

#include <QByteArray>
#include <QColor>
#include <QComboBox>
#include <QObject>
#include <QPointer>
#include <QTableWidget>

class QEvent;
class QModelIndex;
class QTableWidgetItem;

// One band's frequency mask with its views: a 1 × 84 strip in which a
// selected cell is a masked frequency, and for the editable masks a WiFi
// channel map whose cells are red where masked and green where free.
// The window forwards its table and button slots to the user actions below
// and queues the band's deploy item on maskChanged().
class FrequencyMaskTable : public QObject
{
    Q_OBJECT

public:
    enum Band { Band24GHz = 0, Band58GHz = 1 };

    explicit FrequencyMaskTable(QObject *parent = nullptr);

    // Building and loading.
    void init(QTableWidget *frequencyTable, QTableWidget *channelTable, int band);
    void rebuild();
    void loadMask(const QByteArray &bytes);
    void packMask();
    void showSelection();
    void paintChannels();
    void readSelection();
    // Returns false for a click outside every channel, which changes nothing.
    bool toggleChannel(int row, int column);
    void markMasked();
    void enable();
    void loadAndShow(const QByteArray &bytes);

    // User actions. Each one that changes the mask repaints the views and
    // emits maskChanged().
    void channelMapClicked(const QModelIndex &index);
    void frequencySelectionChanged();
    void clearAll();
    void maskEven();
    void maskOdd();
    // The six band-edge frequencies; on 2.4 GHz also the regional power
    // index, in the power control given by setPowerControl.
    void applyEU(int protocolVersion);
    void applyFCC(int protocolVersion);
    // The 2.4 GHz quick buttons for WiFi channels 1, 6 and 11.
    void maskWifiChannel(int channel);

    // The 2.4 GHz power index that each regulatory button selects.
    static int euPowerIndex(int protocolVersion);
    static int fccPowerIndex(int protocolVersion);

    void setPowerControl(QComboBox *powerControl);
    // Takes over every part of other's state except its QObject identity.
    void copyStateFrom(const FrequencyMaskTable &other);

    QByteArray maskBytes() const { return m_maskBytes; }
    const MaskEntries &masked() const { return m_masked; }
    int selectionActive() const { return m_selectionActive; }
    int band() const { return m_band; }
    int baseFrequency() const { return m_baseFrequency; }
    QTableWidget *frequencyTable() const { return m_frequencyTable; }
    QTableWidget *channelTable() const { return m_channelTable; }

    // Frequency indices [first, last) that channel-map row r covers, clipped to 0..83.
    int channelFirstIndex(int row) const;
    int channelEndIndex(int row) const;
    int channelNumber(int row) const;

signals:
    void maskChanged();

protected:
    // Space and Enter on a table's current cell act as a click on it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setMasked(int first, int end);
    void showChange();
    // What a screen reader says of each cell: its frequency or channel, and
    // whether it is masked.
    void nameFrequencyCells();
    void nameChannelCell(QTableWidgetItem *cell, int row, int column, const QString &state);
    // The key press on the current cell of a table: true when it was taken.
    bool toggleCurrentCell(QTableWidget *table);

    QByteArray m_maskBytes;
    MaskEntries m_masked {};
    int m_selectionActive = 0;
    int m_band = Band24GHz;
    int m_channelStep = 0;
    int m_channelStart = 0;
    int m_channelWidth = 0;
    int m_channelCount = 0;
    int m_baseFrequency = 0;
    int m_firstChannel = 0;
    int m_channelIncrement = 0;
    QPointer<QTableWidget> m_frequencyTable;
    QPointer<QTableWidget> m_channelTable;
    QPointer<QComboBox> m_powerControl;
    QColor m_maskedColour;
    QColor m_freeColour;
};
