#pragma once

#include "firmware/avrduderunner.h"

#include <QString>

// The message-list line that tells how the programmer ended, so a failed
// dongle update is never silent.
QString avrdudeResultMessage(const AvrdudeOutcome &outcome);

// One line of advice for the common failures (programmer missing, port
// missing, busy or not permitted, no answer from the dongle's bootloader,
// wrong chip signature, a hung programmer), read from what the programmer
// printed rather than guessed from its exit status, and what to check after
// any other failure; empty after success or a cancel.
QString avrdudeAdvice(const AvrdudeOutcome &outcome);
