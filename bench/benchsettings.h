#pragma once

#include <QString>

// Where the programs under measurement are and how long to measure.
struct BenchSettings
{
    QString configurator; // ravix-configurator
    QString dongleSim; // ravix-dongle-sim
    QString cli; // ravix-cli
    QString bareApp; // the empty window the start-up is set against
    QString probe; // the launch probe library (LD_PRELOAD)
    bool pinCpus = true; // upload and round trip: one CPU each for bench and dongle
    int repetitions = 5; // of the load and the store
    int idleSeconds = 60;
    int startups = 5; // launches per start-up figure
    bool quick = false;
};
