#include "app/simulation.h"

#include "app/simulationcontrols.h"
#include "app/startup.h"
#include "ui/configurator.h"

#include <QBoxLayout>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>

namespace {
// Where an installed program's data folder lies, seen from its bin folder.
const char *const InstalledDataFolder = "../share/ravix";

// The layout that holds widget, searched among the window's layouts.
QBoxLayout *layoutHolding(QWidget *window, QWidget *widget)
{
    const QList<QBoxLayout *> layouts = window->findChildren<QBoxLayout *>();
    for (QBoxLayout *layout : layouts)
        if (layout->indexOf(widget) >= 0)
            return layout;
    return nullptr;
}
} // namespace

Simulation::Simulation() : rig(SimDongle::Generation::V3, SimUnitModel::full(2), &Clock::real())
{
    // The first USB serial port on Linux, where a third-generation dongle
    // shows; the dongle update shows avrdude that port.
    rig.serialDevice.setPortPath(QLatin1String(SimulatedPortPath));
    rig.serialDevice.setComPortNumber(0);
    qDebug() << "Simulation: Simulation: simulated dongle v3 with a protocol 2 dual-band unit";
}

DongleSeams Simulation::seams()
{
    DongleSeams seams;
    seams.usbHost = rig.usb();
    seams.serialDevice = rig.serial();
    seams.clock = rig.time;
    return seams;
}

void Simulation::attachToWindow(Configurator *window, const QString &programFolder)
{
    auto *messages = window->findChild<QLabel *>(QStringLiteral("messages"));
    auto *controls = new SimulationControls(&rig, window);
    if (messages)
        messages->setText(tr("Simulated dongle — no hardware in use"));
    // Next to the label in the title row; the status bar if the form has no such row.
    if (QBoxLayout *titleRow = messages ? layoutHolding(window, messages) : nullptr)
        titleRow->insertWidget(titleRow->indexOf(messages) + 1, controls);
    else
        window->statusBar()->addPermanentWidget(controls);

    window->addStatusMessage(tr("Simulated dongle: a protocol 2 dual-band unit is cabled to it. "
                                "\"%1\" power cycles, unplugs or uncables it.")
                                 .arg(controls->text()));
    const QString samplePackage = findSamplePackage(programFolder);
    qDebug() << "Simulation: attachToWindow: sample package" << samplePackage;
    if (samplePackage.isEmpty()) {
        window->addStatusMessage(tr("No sample firmware package (%1) found next to the program.")
                                     .arg(QLatin1String(SamplePackageName)));
        return;
    }
    window->addStatusMessage(
        tr("Sample firmware package for the simulated unit: %1").arg(samplePackage));
    // The firmware update's open dialog starts there, and Start takes it as it is.
    if (auto *updaterFile = window->findChild<QLineEdit *>(QStringLiteral("updaterFile")))
        updaterFile->setText(samplePackage);
}

std::unique_ptr<Simulation> createSimulation(const StartupKeywords &keywords)
{
    if (!keywords.simulate)
        return nullptr;
    return std::make_unique<Simulation>();
}

DongleSeams dongleSeams(Simulation *simulation)
{
    return simulation ? simulation->seams() : DongleSeams();
}

QString findSamplePackage(const QString &programFolder)
{
    const QDir folder(programFolder);
    const QString candidates[] = {
        folder.filePath(QLatin1String(Simulation::SamplePackageName)),
        folder.filePath(QLatin1String(InstalledDataFolder) + QLatin1Char('/')
            + QLatin1String(Simulation::SamplePackageName)),
    };
    for (const QString &candidate : candidates)
        if (QFileInfo(candidate).isFile())
            return QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
    return QString();
}
