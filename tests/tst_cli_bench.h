#pragma once

// ravix-cli's core on a simulated bench: a dongle with a unit, the link on the
// rig's seams and virtual clock, and the tool's output captured in strings.
#include "cli/eventdriver.h"
#include "cli/ravixcli.h"
#include "sim/simrig.h"
#include "usbd/usbd.h"

#include <QCoreApplication>
#include <QThread>
#include <functional>

class CliBench : public EventDriver
{
public:
    explicit CliBench(SimDongle::Generation generation = SimDongle::Generation::V3,
        const SimUnitModel &model = SimUnitModel::full(2))
        : rig(generation, model),
          usbd(rig.usb(), rig.serial(), &rig.clock),
          cli(&usbd, &rig.clock, this, out, err)
    { }

    // Virtual time moves; events (the upload worker's signals) are delivered.
    void step(int ms) override
    {
        rig.clock.advance(ms);
        QCoreApplication::processEvents();
        if (realTimeSteps)
            QThread::usleep(200);
        if (onStep)
            onStep();
    }

    int run(const QStringList &arguments)
    {
        outText.clear();
        errText.clear();
        const int code = cli.run(arguments);
        out.flush();
        err.flush();
        return code;
    }

    SimRig rig;
    Usbd usbd;
    QString outText;
    QString errText;
    QTextStream out { &outText };
    QTextStream err { &errText };
    RavixCli cli;
    std::function<void()> onStep;
    // While a worker thread runs, let it have real time between steps.
    bool realTimeSteps = false;
};
