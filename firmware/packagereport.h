#pragma once

// What the window and ravix-cli say when a firmware package cannot be used:
// the short status text and the text of the error box (titled "Error!").
struct PackageReport
{
    int loadResult; // an RFP::LoadResult other than LoadOk
    const char *status;
    const char *boxText;
};

// The report for a result of RFP::loadRFP; null for LoadOk. The texts are
// untranslated, in the "Configurator" context.
const PackageReport *packageLoadFailureReport(int loadResult);
