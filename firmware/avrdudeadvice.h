#pragma once

#include "firmware/avrduderunner.h"

#include <QString>

// The message-list line that tells how the programmer ended, so a failed
// dongle update is never silent.
QString avrdudeResultMessage(const AvrdudeOutcome &outcome);

// One line of advice for the common failures (programmer missing, port busy
// or not permitted, no answer from the dongle's bootloader, wrong chip
// signature), read from how the run ended and what the programmer printed;
// empty when there is none to give.
QString avrdudeAdvice(const AvrdudeOutcome &outcome);
