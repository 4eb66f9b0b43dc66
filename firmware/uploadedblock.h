#pragma once

#include "firmware/rfp.h"

#include <QString>

// The block of a package an upload sent, as a record of the update keeps it.
struct UploadedBlock
{
    QString version; // "major.minor.revision"; empty when the block is not known
    int frames = 0; // its records, one frame each
};

// The block for the id the unit's bootloader gave (-1: the handshake did not
// complete; then only a package of a single block says which it was).
UploadedBlock uploadedBlock(const RFP &package, int handshakeMcuId);
