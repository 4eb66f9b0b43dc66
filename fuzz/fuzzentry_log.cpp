#include "fuzz/fuzzentry.h"

#include <cstdio>

namespace {

// Keeps only what ends the process, so a failed Q_ASSERT still says why.
void dropMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

void FuzzEntry::silenceLog()
{
    if (qEnvironmentVariableIntValue("RAVIX_FUZZ_VERBOSE") == 0)
        qInstallMessageHandler(dropMessage);
}
