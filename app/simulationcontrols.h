#pragma once

#include <QPushButton>

class QAction;
class SimRig;

// The title-row menu that exists only in "simulate" mode: what a technician
// does with real hardware by hand, here done to the simulated dongle and unit.
// Power cycling keeps the unit's stored settings and drops unstored changes.
class SimulationControls : public QPushButton
{
    Q_OBJECT

public:
    // rig must outlive this widget.
    SimulationControls(SimRig *rig, QWidget *parent);

    QAction *powerCycleAction() const { return powerCycle; }
    QAction *donglePluggedAction() const { return donglePlugged; }
    QAction *unitCabledAction() const { return unitCabled; }

private:
    void powerCycleUnit();
    void setDonglePlugged(bool plugged);
    void setUnitCabled(bool cabled);
    // The check marks follow the hardware, which may also change on its own.
    void showHardwareState();

    SimRig *rig;
    QAction *powerCycle;
    QAction *donglePlugged;
    QAction *unitCabled;
};
