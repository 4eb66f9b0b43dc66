// The window's side of the frequency mask editor: the four mask objects and
// the table and button slots, which forward to them.
#include "ui/configurator.h"

#include "device/deployitem.h"
#include "ui_configurator.h"
#include "usbd/usbd.h"

namespace {
// The 2.4 GHz quick buttons name the WiFi channel they mask.
constexpr int WifiChannel1 = 1;
constexpr int WifiChannel6 = 6;
constexpr int WifiChannel11 = 11;
} // namespace

// Every change of an editable mask queues its band for the next store.
void Configurator::connectMaskTables()
{
    connect(&mask24, &FrequencyMaskTable::maskChanged, this,
        [this] { deployListAppend(DeployMask24); });
    connect(&mask58, &FrequencyMaskTable::maskChanged, this,
        [this] { deployListAppend(DeployMask58); });
    // The 2.4 GHz regulatory buttons also select the regional power.
    mask24.setPowerControl(ui->outputPower24);
}

// Fresh, empty and disabled tables, as before any unit was loaded.
void Configurator::initMaskTables()
{
    mask24.init(ui->tableFreq24, ui->tableWifi24, FrequencyMaskTable::Band24GHz);
    mask58.init(ui->tableFreq58, ui->tableWifi58, FrequencyMaskTable::Band58GHz);
    adaptiveMask24.init(ui->tableAdaptive24, nullptr, FrequencyMaskTable::Band24GHz);
    adaptiveMask58.init(ui->tableAdaptive58, nullptr, FrequencyMaskTable::Band58GHz);
}

void Configurator::on_tableWifi24_clicked(QModelIndex index)
{
    mask24.channelMapClicked(index);
}

void Configurator::on_tableFreq24_itemSelectionChanged()
{
    mask24.frequencySelectionChanged();
}

void Configurator::on_tableFreq58_itemSelectionChanged()
{
    mask58.frequencySelectionChanged();
}

void Configurator::on_tableWifi58_clicked(QModelIndex index)
{
    mask58.channelMapClicked(index);
}

void Configurator::on_clear24_clicked()
{
    mask24.clearAll();
}

void Configurator::on_maskEven24_clicked()
{
    mask24.maskEven();
}

void Configurator::on_maskOdd24_clicked()
{
    mask24.maskOdd();
}

void Configurator::on_applyEU24_clicked()
{
    mask24.applyEU(usbd->protocolVersion);
}

void Configurator::on_applyFCC24_clicked()
{
    mask24.applyFCC(usbd->protocolVersion);
}

void Configurator::on_clear58_clicked()
{
    mask58.clearAll();
}

void Configurator::on_maskEven58_clicked()
{
    mask58.maskEven();
}

void Configurator::on_maskOdd58_clicked()
{
    mask58.maskOdd();
}

void Configurator::on_applyEU58_clicked()
{
    mask58.applyEU(usbd->protocolVersion);
}

void Configurator::on_applyFCC58_clicked()
{
    mask58.applyFCC(usbd->protocolVersion);
}

void Configurator::on_mask24ch1_clicked()
{
    mask24.maskWifiChannel(WifiChannel1);
}

void Configurator::on_mask24ch6_clicked()
{
    mask24.maskWifiChannel(WifiChannel6);
}

void Configurator::on_mask24ch11_clicked()
{
    mask24.maskWifiChannel(WifiChannel11);
}
