// The frequency mask editor: the four mask objects and the table and button
// actions, which forward to them.
#include "ui/maskpanel.h"

#include "device/deployitem.h"
#include "usbd/usbd.h"

#include <QHeaderView>
#include <QPushButton>

namespace {
// The 2.4 GHz quick buttons name the WiFi channel they mask.
constexpr int WifiChannel1 = 1;
constexpr int WifiChannel6 = 6;
constexpr int WifiChannel11 = 11;
// Width of the row captions left of every mask table (channel numbers on the
// channel maps, blank on the strips).
constexpr int maskHeaderWidth = 30;
} // namespace

MaskPanel::MaskPanel(const Widgets &widgets, Usbd *usbd, QObject *parent)
    : QObject(parent), ui(widgets), usbd(usbd)
{
    alignTables();
    // Every change of an editable mask queues its band for the next store.
    connect(&masks24, &FrequencyMaskTable::maskChanged, this,
        [this] { emit maskEdited(DeployMask24); });
    connect(&masks58, &FrequencyMaskTable::maskChanged, this,
        [this] { emit maskEdited(DeployMask58); });
    // The 2.4 GHz regulatory buttons also select the regional power.
    masks24.setPowerControl(ui.outputPower24);
    connectButtons();
}

void MaskPanel::alignTables()
{
    // Equal caption widths put each frequency in the same column in all tables
    // of a band; the columns share the table's width, so a wider window gives
    // every frequency a wider cell and the columns still line up.
    for (QTableWidget *table : { ui.tableWifi24, ui.tableAdaptive24, ui.tableFreq24, ui.tableWifi58,
             ui.tableFreq58, ui.tableAdaptive58 }) {
        table->verticalHeader()->setFixedWidth(maskHeaderWidth);
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    }
    // The channel maps also give their rows the extra height.
    for (QTableWidget *table : { ui.tableWifi24, ui.tableWifi58 })
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}

void MaskPanel::connectButtons()
{
    FrequencyMaskTable *band24 = &masks24;
    FrequencyMaskTable *band58 = &masks58;
    connect(ui.tableWifi24, &QTableWidget::clicked, this,
        [band24](const QModelIndex &index) { band24->channelMapClicked(index); });
    connect(ui.tableFreq24, &QTableWidget::itemSelectionChanged, this,
        [band24] { band24->frequencySelectionChanged(); });
    connect(ui.tableFreq58, &QTableWidget::itemSelectionChanged, this,
        [band58] { band58->frequencySelectionChanged(); });
    connect(ui.tableWifi58, &QTableWidget::clicked, this,
        [band58](const QModelIndex &index) { band58->channelMapClicked(index); });

    connect(ui.clear24, &QPushButton::clicked, this, [band24] { band24->clearAll(); });
    connect(ui.maskEven24, &QPushButton::clicked, this, [band24] { band24->maskEven(); });
    connect(ui.maskOdd24, &QPushButton::clicked, this, [band24] { band24->maskOdd(); });
    connect(ui.applyEU24, &QPushButton::clicked, this,
        [this, band24] { band24->applyEU(usbd->protocolVersion); });
    connect(ui.applyFCC24, &QPushButton::clicked, this,
        [this, band24] { band24->applyFCC(usbd->protocolVersion); });
    connect(ui.clear58, &QPushButton::clicked, this, [band58] { band58->clearAll(); });
    connect(ui.maskEven58, &QPushButton::clicked, this, [band58] { band58->maskEven(); });
    connect(ui.maskOdd58, &QPushButton::clicked, this, [band58] { band58->maskOdd(); });
    connect(ui.applyEU58, &QPushButton::clicked, this,
        [this, band58] { band58->applyEU(usbd->protocolVersion); });
    connect(ui.applyFCC58, &QPushButton::clicked, this,
        [this, band58] { band58->applyFCC(usbd->protocolVersion); });
    connect(ui.mask24ch1, &QPushButton::clicked, this,
        [band24] { band24->maskWifiChannel(WifiChannel1); });
    connect(ui.mask24ch6, &QPushButton::clicked, this,
        [band24] { band24->maskWifiChannel(WifiChannel6); });
    connect(ui.mask24ch11, &QPushButton::clicked, this,
        [band24] { band24->maskWifiChannel(WifiChannel11); });
}

void MaskPanel::reset()
{
    masks24.init(ui.tableFreq24, ui.tableWifi24, FrequencyMaskTable::Band24GHz);
    masks58.init(ui.tableFreq58, ui.tableWifi58, FrequencyMaskTable::Band58GHz);
    adaptiveMasks24.init(ui.tableAdaptive24, nullptr, FrequencyMaskTable::Band24GHz);
    adaptiveMasks58.init(ui.tableAdaptive58, nullptr, FrequencyMaskTable::Band58GHz);
}
