/*
 * Keeps one band's mask as per-frequency flags beside its packed bytes, and mirrors the flags into
 * two tables: the strip's selection and the channel map's colours. Every edit changes the flags
 * first; showChange then repaints the map, rewrites the selection and emits maskChanged. Selection
 * written from code is fenced by m_selectionActive, so the strip's selection signals, forwarded to
 * frequencySelectionChanged, are read back into the flags only when the user made them. init must
 * run first, and the tables stay disabled from rebuild until loadAndShow enables them.
 */
#include "frequencymasktable.h"

#include <QBrush>
#include <QComboBox>
#include <QKeyEvent>
#include <QModelIndex>
#include <QTableWidget>

namespace {

// Where the channel map's rows sit in frequency-index space: row r starts at channelStart + r ×
// channelStep, spans channelWidth indices, and is labelled firstChannel + r × channelIncrement.
struct BandLayout
{
    int channelStep;
    int channelStart;
    int channelWidth;
    int channelCount;
    int baseFrequency;
    int firstChannel;
    int channelIncrement;
};

constexpr BandLayout kBand24 { 5, 1, 22, 13, kBaseFrequency24, 1, 1 };
// On 5.8 GHz row 0 starts at -7 and is clipped to [0, 13); row 3 covers [53, 73) and is channel
// 149 + 3 × 4 = 161. On 2.4 GHz row 0 is channel 1 on [1, 23) and row 12 is channel 13 on [61,
// 83).
constexpr BandLayout kBand58 { 20, -7, 20, 4, kBaseFrequency58, 149, 4 };

const QColor kMaskedColour(170, 0, 0);
const QColor kFreeColour(0, 170, 0);
// Channel-map cells before the first paint.
const QColor kUnpaintedColour(221, 221, 221);

// Text put into the strip cells that were selected when a mask was loaded.
const QString kLoadedMark = QStringLiteral("*");

// Indices 0, 1 and 80 to 83: the band edges kept free of traffic in both regions.
constexpr int kLowEdgeEnd = 2;
constexpr int kHighEdgeFirst = 80;

// Power index by regulatory region; protocol-0 units have a different power list.
constexpr int kEuPower = 2;
constexpr int kFccPower = 0;
constexpr int kLegacyRegionalPower = 1;

// Frequency indices [first, end) that the WiFi quick buttons mask.
struct WifiChannelRange
{
    int channel;
    int first;
    int end;
};
// Channel 6, for example, masks indices 26 to 47; a channel not listed here is ignored by
// maskWifiChannel.
constexpr WifiChannelRange kWifiChannelButtons[] = { { 1, 0, 23 }, { 6, 26, 48 }, { 11, 51, 73 } };

} // namespace

// The packed mask starts as kMaskBytes zero bytes and the flags start all clear.
FrequencyMaskTable::FrequencyMaskTable(QObject *parent)
    : QObject(parent), m_maskBytes(kMaskBytes, '\0')
{ }

void FrequencyMaskTable::init(QTableWidget *frequencyTable, QTableWidget *channelTable, int band)
{
    // Any band value other than Band58GHz is taken as 2.4 GHz.
    const BandLayout &layout = band == Band58GHz ? kBand58 : kBand24;
    m_band = band == Band58GHz ? Band58GHz : Band24GHz;
    m_channelStep = layout.channelStep;
    m_channelStart = layout.channelStart;
    m_channelWidth = layout.channelWidth;
    m_channelCount = layout.channelCount;
    m_baseFrequency = layout.baseFrequency;
    m_firstChannel = layout.firstChannel;
    m_channelIncrement = layout.channelIncrement;
    m_maskedColour = kMaskedColour;
    m_freeColour = kFreeColour;
    m_frequencyTable = frequencyTable;
    m_channelTable = channelTable;
    // Installing again (the next init) keeps a single filter.
    for (QTableWidget *table : { frequencyTable, channelTable })
        if (table)
            table->installEventFilter(this);
    // The map shows the mask in its cell colours; a clicked cell kept in the
    // selection colour would hide whether its frequency is masked.
    if (m_channelTable)
        m_channelTable->setSelectionMode(QAbstractItemView::NoSelection);
    rebuild();
}

void FrequencyMaskTable::rebuild()
{
    if (m_frequencyTable) {
        const int columns = qMin(kMaskFrequencies, m_frequencyTable->columnCount());
        for (int i = 0; i < columns && m_frequencyTable->rowCount() > 0; ++i) {
            // setItem replaces any cell already there, so a second rebuild starts from fresh cells
            // with no names.
            auto *cell = new QTableWidgetItem;
            // Only row 0 of the strip is filled, one cell per frequency index up to the table's
            // column count; the tooltip is the frequency itself.
            cell->setToolTip(QStringLiteral("%1").arg(m_baseFrequency + i));
            m_frequencyTable->setItem(0, i, cell);
            // A cell that was selected stays so until deselected; with the
            // selection active that counts as the user's edit.
            cell->setSelected(false);
        }
        nameFrequencyCells();
    }
    if (m_channelTable) {
        const int rows = qMin(m_channelCount, m_channelTable->rowCount());
        const int columns = qMin(kMaskFrequencies, m_channelTable->columnCount());
        for (int r = 0; r < rows; ++r) {
            // Each row gets cells only in the columns of its own index range, so overlapping
            // channels cover the same columns in different rows.
            for (int j = channelFirstIndex(r); j < channelEndIndex(r) && j < columns; ++j) {
                auto *cell = new QTableWidgetItem;
                cell->setToolTip(tr("Channel %1").arg(channelNumber(r)));
                cell->setBackground(QBrush(kUnpaintedColour));
                nameChannelCell(cell, r, j, QString());
                m_channelTable->setItem(r, j, cell);
            }
        }
        // Both tables stay disabled until enable(), which loadAndShow calls once a mask is there.
        m_channelTable->setEnabled(false);
    }
    if (m_frequencyTable)
        m_frequencyTable->setEnabled(false);
}

void FrequencyMaskTable::loadMask(const QByteArray &bytes)
{
    // Longer input is cut to kMaskBytes and shorter input padded with zero bytes, so the flags are
    // unpacked from a full-length mask; the views are not touched here.
    m_maskBytes = bytes.left(kMaskBytes);
    m_maskBytes.append(kMaskBytes - m_maskBytes.size(), '\0');
    m_masked = unpackMaskBytes(m_maskBytes);
}

void FrequencyMaskTable::packMask()
{
    // Edits change only m_masked, so this must run before maskBytes() reflects them.
    m_maskBytes = packMaskEntries(m_masked);
}

void FrequencyMaskTable::showSelection()
{
    // With the fence down, the setSelected calls below do not feed back into the flags through
    // frequencySelectionChanged; it ends raised whatever it was before.
    m_selectionActive = 0;
    if (m_frequencyTable) {
        for (int i = 0; i < kMaskFrequencies; ++i) {
            if (QTableWidgetItem *cell = m_frequencyTable->item(0, i))
                cell->setSelected(m_masked[i] != 0);
        }
        nameFrequencyCells();
    }
    m_selectionActive = 1;
}

void FrequencyMaskTable::paintChannels()
{
    if (!m_channelTable)
        return;
    const QBrush masked(m_maskedColour);
    const QBrush free(m_freeColour);
    const QString maskedName = tr("masked");
    const QString freeName = tr("free");
    // Each cell takes the flag of its own index, so a frequency shared by overlapping channels is
    // red in every row that covers it. Cells the table lacks give no item and are skipped.
    for (int r = 0; r < m_channelCount; ++r) {
        for (int j = channelFirstIndex(r); j < channelEndIndex(r); ++j) {
            if (QTableWidgetItem *cell = m_channelTable->item(r, j)) {
                cell->setBackground(m_masked[j] != 0 ? masked : free);
                nameChannelCell(cell, r, j, m_masked[j] != 0 ? maskedName : freeName);
            }
        }
    }
}

void FrequencyMaskTable::readSelection()
{
    // Ignored while the fence is down or without a strip; a missing cell reads as free.
    if (m_selectionActive != 1 || !m_frequencyTable)
        return;
    for (int i = 0; i < kMaskFrequencies; ++i) {
        const QTableWidgetItem *cell = m_frequencyTable->item(0, i);
        m_masked[i] = cell && cell->isSelected() ? 1 : 0;
    }
    nameFrequencyCells();
}

bool FrequencyMaskTable::toggleChannel(int row, int column)
{
    if (!m_channelTable || row < 0 || row >= m_channelCount)
        return false;
    const QTableWidgetItem *cell = m_channelTable->item(row, column);
    // A column outside the row's index range has no cell, so the click is not taken.
    if (!cell)
        return false;
    // A click on a red cell frees the channel, any other click masks it.
    const bool clickedMasked = cell->background() == QBrush(m_maskedColour);
    for (int j = channelFirstIndex(row); j < channelEndIndex(row); ++j)
        m_masked[j] = clickedMasked ? 0 : 1;
    return true;
}

void FrequencyMaskTable::markMasked()
{
    if (!m_frequencyTable)
        return;
    for (int i = 0; i < kMaskFrequencies; ++i) {
        QTableWidgetItem *cell = m_frequencyTable->item(0, i);
        // The mark follows the selection that showSelection just wrote, so it shows the
        // frequencies masked in the loaded mask.
        if (cell && cell->isSelected())
            cell->setText(kLoadedMark);
    }
}

void FrequencyMaskTable::enable()
{
    if (m_frequencyTable)
        m_frequencyTable->setEnabled(true);
    if (m_channelTable)
        m_channelTable->setEnabled(true);
    // From here on, selection changes in the strip count as the user's edits.
    m_selectionActive = 1;
}

void FrequencyMaskTable::loadAndShow(const QByteArray &bytes)
{
    // The flags must be unpacked before either view is drawn, the mark reads the selection
    // showSelection just set, and enabling comes last so the fence is raised with the tables
    // usable.
    loadMask(bytes);
    showSelection();
    paintChannels();
    markMasked();
    enable();
}

void FrequencyMaskTable::channelMapClicked(const QModelIndex &index)
{
    if (!toggleChannel(index.row(), index.column()))
        return;
    showChange();
}

void FrequencyMaskTable::frequencySelectionChanged()
{
    if (m_selectionActive != 1)
        return;
    // The selection already shows the user's edit, so only the flags and the map are brought in
    // line before the signal.
    readSelection();
    paintChannels();
    emit maskChanged();
}

void FrequencyMaskTable::clearAll()
{
    m_masked.fill(0);
    showChange();
}

void FrequencyMaskTable::maskEven()
{
    // Adds to the mask without clearing anything: indices 0, 2, 4 and on are masked on top of what
    // was masked already.
    for (int i = 0; i < kMaskIndices; i += 2)
        m_masked[i] = 1;
    showChange();
}

void FrequencyMaskTable::maskOdd()
{
    for (int i = 1; i < kMaskIndices; i += 2)
        m_masked[i] = 1;
    showChange();
}

void FrequencyMaskTable::applyEU(int protocolVersion)
{
    // EU and FCC mask the same edges, indices 0 and 1 and 80 to the end, and differ only in the
    // power index; nothing already masked is freed.
    setMasked(0, kLowEdgeEnd);
    setMasked(kHighEdgeFirst, kMaskFrequencies);
    if (m_band == Band24GHz && m_powerControl)
        m_powerControl->setCurrentIndex(euPowerIndex(protocolVersion));
    showChange();
}

void FrequencyMaskTable::applyFCC(int protocolVersion)
{
    setMasked(0, kLowEdgeEnd);
    setMasked(kHighEdgeFirst, kMaskFrequencies);
    if (m_band == Band24GHz && m_powerControl)
        m_powerControl->setCurrentIndex(fccPowerIndex(protocolVersion));
    showChange();
}

void FrequencyMaskTable::maskWifiChannel(int channel)
{
    for (const WifiChannelRange &range : kWifiChannelButtons) {
        if (range.channel == channel) {
            // Only the first matching entry is applied; an unknown channel changes nothing and
            // emits no signal.
            setMasked(range.first, range.end);
            showChange();
            return;
        }
    }
}

int FrequencyMaskTable::euPowerIndex(int protocolVersion)
{
    // Protocol version 0 gets the legacy index for both regions; only a non-zero version tells EU
    // from FCC.
    return protocolVersion != 0 ? kEuPower : kLegacyRegionalPower;
}

int FrequencyMaskTable::fccPowerIndex(int protocolVersion)
{
    return protocolVersion != 0 ? kFccPower : kLegacyRegionalPower;
}

void FrequencyMaskTable::setPowerControl(QComboBox *powerControl)
{
    m_powerControl = powerControl;
}

void FrequencyMaskTable::copyStateFrom(const FrequencyMaskTable &other)
{
    // The table and combo pointers are shared, so both objects then drive the same widgets; this
    // object installs no event filter of its own here.
    m_maskBytes = other.m_maskBytes;
    m_masked = other.m_masked;
    m_selectionActive = other.m_selectionActive;
    m_band = other.m_band;
    m_channelStep = other.m_channelStep;
    m_channelStart = other.m_channelStart;
    m_channelWidth = other.m_channelWidth;
    m_channelCount = other.m_channelCount;
    m_baseFrequency = other.m_baseFrequency;
    m_firstChannel = other.m_firstChannel;
    m_channelIncrement = other.m_channelIncrement;
    m_frequencyTable = other.m_frequencyTable;
    m_channelTable = other.m_channelTable;
    m_powerControl = other.m_powerControl;
    m_maskedColour = other.m_maskedColour;
    m_freeColour = other.m_freeColour;
}

int FrequencyMaskTable::channelFirstIndex(int row) const
{
    // For 2.4 GHz row 2 this gives max(0, 1 + 10) = 11, and channelEndIndex gives
    // min(kMaskFrequencies, 11 + 22) = 33.
    return qMax(0, m_channelStart + row * m_channelStep);
}

int FrequencyMaskTable::channelEndIndex(int row) const
{
    return qMin(kMaskFrequencies, m_channelStart + row * m_channelStep + m_channelWidth);
}

int FrequencyMaskTable::channelNumber(int row) const
{
    return m_firstChannel + row * m_channelIncrement;
}

void FrequencyMaskTable::setMasked(int first, int end)
{
    for (int i = first; i < end; ++i)
        m_masked[i] = 1;
}

bool FrequencyMaskTable::eventFilter(QObject *watched, QEvent *event)
{
    // Only the keys a click stands for are handled; every other event and key goes on to the table
    // untouched.
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter
        && key != Qt::Key_Select)
        return false;
    if (watched == m_channelTable)
        return toggleCurrentCell(m_channelTable);
    if (watched == m_frequencyTable)
        return toggleCurrentCell(m_frequencyTable);
    return false;
}

bool FrequencyMaskTable::toggleCurrentCell(QTableWidget *table)
{
    // A disabled table does not take the key, which then reaches the table as usual.
    if (!table->isEnabled())
        return false;
    const QModelIndex current = table->currentIndex();
    if (table == m_channelTable) {
        // As the click on that cell: the map has no selection of its own.
        channelMapClicked(current);
        return true;
    }
    // The strip of a read-only mask takes no edit from the keyboard either.
    if (table->selectionMode() == QAbstractItemView::NoSelection)
        return false;
    // As a click on the cell: its selection toggles, which is the edit.
    if (QTableWidgetItem *cell = table->item(current.row(), current.column()))
        cell->setSelected(!cell->isSelected());
    return true;
}

void FrequencyMaskTable::nameFrequencyCells()
{
    if (!m_frequencyTable)
        return;
    const QString masked = tr("masked");
    const QString free = tr("free");
    for (int i = 0; i < kMaskFrequencies; ++i) {
        QTableWidgetItem *cell = m_frequencyTable->item(0, i);
        if (!cell)
            continue;
        // The state comes from the cell's selection, not from m_masked, so this is called after
        // each change of the selection.
        const QString name
            = tr("%1 MHz, %2").arg(m_baseFrequency + i).arg(cell->isSelected() ? masked : free);
        // Only a change is set: each one repaints the cell.
        if (cell->data(Qt::AccessibleTextRole).toString() != name)
            cell->setData(Qt::AccessibleTextRole, name);
    }
}

void FrequencyMaskTable::nameChannelCell(
    QTableWidgetItem *cell, int row, int column, const QString &state)
{
    // An empty state, as rebuild passes before the first paint, leaves only the channel and
    // frequency in the name.
    QString name
        = tr("WiFi channel %1, %2 MHz").arg(channelNumber(row)).arg(m_baseFrequency + column);
    if (!state.isEmpty())
        name += QStringLiteral(", ") + state;
    if (cell->data(Qt::AccessibleTextRole).toString() != name)
        cell->setData(Qt::AccessibleTextRole, name);
}

void FrequencyMaskTable::showChange()
{
    // The map is painted from the flags before the selection is rewritten, and the signal comes
    // last with both views current.
    paintChannels();
    showSelection();
    emit maskChanged();
}
