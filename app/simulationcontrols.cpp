/*
 * Builds a push button whose drop-down menu acts on the simulated rig: one plain action power
 * cycles the unit, and two checkable actions plug or unplug the dongle and cable or uncable the
 * unit. Each handler changes the rig and then calls showHardwareState(), which sets both check
 * marks from the rig. The same refresh runs each time the menu is about to open, so the marks show
 * the rig as it is at that moment.
 */
#include "app/simulationcontrols.h"

#include "sim/simrig.h"

#include <QAction>
#include <QDebug>
#include <QMenu>

SimulationControls::SimulationControls(SimRig *rig, QWidget *parent) : QPushButton(parent), rig(rig)
{
    setObjectName(QStringLiteral("simulationControls"));
    setText(tr("Simulated unit"));
    setToolTip(tr("Controls of the simulated dongle and unit"));

    auto *menu = new QMenu(this);
    powerCycle = menu->addAction(tr("Power cycle unit"));
    powerCycle->setObjectName(QStringLiteral("simulatedPowerCycle"));
    menu->addSeparator();
    donglePlugged = menu->addAction(tr("Dongle plugged in"));
    donglePlugged->setObjectName(QStringLiteral("simulatedDonglePlugged"));
    donglePlugged->setCheckable(true);
    unitCabled = menu->addAction(tr("Unit cabled to the dongle"));
    unitCabled->setObjectName(QStringLiteral("simulatedUnitCabled"));
    unitCabled->setCheckable(true);
    setMenu(menu);
    // The marks start from the rig's current state rather than unchecked.
    showHardwareState();

    // triggered, not toggled: showHardwareState() sets the marks without acting.
    connect(powerCycle, &QAction::triggered, this, &SimulationControls::powerCycleUnit);
    connect(donglePlugged, &QAction::triggered, this, &SimulationControls::setDonglePlugged);
    connect(unitCabled, &QAction::triggered, this, &SimulationControls::setUnitCabled);
    connect(menu, &QMenu::aboutToShow, this, &SimulationControls::showHardwareState);
}

void SimulationControls::powerCycleUnit()
{
    qDebug() << "SimulationControls: powerCycleUnit: unit off and on again";
    rig->unit.powerCycle();
}

void SimulationControls::setDonglePlugged(bool plugged)
{
    qDebug() << "SimulationControls: setDonglePlugged:" << plugged;
    // Acts only when the wanted state differs from the rig's, so this handler never calls plug()
    // or unplug() twice in a row; a click that matches the current state just refreshes the marks.
    if (plugged && !rig->dongle.isPlugged())
        rig->dongle.plug();
    else if (!plugged && rig->dongle.isPlugged())
        rig->dongle.unplug();
    showHardwareState();
}

void SimulationControls::setUnitCabled(bool cabled)
{
    qDebug() << "SimulationControls: setUnitCabled:" << cabled;
    // Unlike the dongle handler, the value goes to the unit without first comparing it with
    // isCabled().
    rig->unit.setCabled(cabled);
    showHardwareState();
}

void SimulationControls::showHardwareState()
{
    donglePlugged->setChecked(rig->dongle.isPlugged());
    unitCabled->setChecked(rig->unit.isCabled());
}
