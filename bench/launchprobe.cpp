// Loaded into an unchanged program with LD_PRELOAD, this probe tells the
// benchmark when the program's event loop runs and, on request, drives the
// window as a user would: it presses "Connect" and reports "Load Complete!".
//
// Environment, read once when the library loads:
//   RAVIX_PROBE_FD       descriptor the markers are written to, one line each:
//                        "<name> <CLOCK_MONOTONIC nanoseconds>"
//   RAVIX_PROBE_QUIT     when set, report the peak memory ("peak-kib <KiB>")
//                        and quit the program as soon as its loop runs
//   RAVIX_PROBE_CONNECT  when set, press "Connect" once the loop runs and
//                        report "loaded" when the status box shows "Load Complete!"
// Without RAVIX_PROBE_FD the probe does nothing at all.
#include "bench/probemarker.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace {
const char *const LoadComplete = "Load Complete!";

int markerFd = -1;

void onLoopRunning();

// Posted events could in principle be delivered before exec(); the marker is
// only written from inside the running loop.
void whenLoopRuns()
{
    QTimer::singleShot(0, [] {
        if (QThread::currentThread()->loopLevel() == 0) {
            whenLoopRuns();
            return;
        }
        onLoopRunning();
    });
}

QWidget *mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->findChild<QPushButton *>(QStringLiteral("connect")))
            return widget;
    }
    return nullptr;
}

void watchForLoadComplete(QWidget *window)
{
    auto *statusBox = window->findChild<QPlainTextEdit *>(QStringLiteral("statusBox"));
    if (!statusBox) {
        writeProbeMarker(markerFd, "no-status-box");
        return;
    }
    QObject::connect(statusBox, &QPlainTextEdit::textChanged, statusBox, [statusBox] {
        if (statusBox->document()->lastBlock().text() == QLatin1String(LoadComplete))
            writeProbeMarker(markerFd, "loaded");
    });
}

void onLoopRunning()
{
    writeProbeMarker(markerFd, "loop");
    if (std::getenv("RAVIX_PROBE_QUIT")) {
        writeProbeValue(markerFd, "peak-kib", peakResidentKib());
        QCoreApplication::quit();
        return;
    }
    if (!std::getenv("RAVIX_PROBE_CONNECT"))
        return;
    QWidget *window = mainWindow();
    if (!window) {
        writeProbeMarker(markerFd, "no-window");
        return;
    }
    watchForLoadComplete(window);
    window->findChild<QPushButton *>(QStringLiteral("connect"))->click();
    writeProbeMarker(markerFd, "connect-clicked");
}

void onApplicationCreated()
{
    whenLoopRuns();
}

__attribute__((constructor)) void installProbe()
{
    const char *fd = std::getenv("RAVIX_PROBE_FD");
    if (!fd)
        return;
    markerFd = std::atoi(fd);
    // Runs inside the application object's constructor, or at once if it exists.
    qAddPreRoutine(onApplicationCreated);
}
} // namespace
