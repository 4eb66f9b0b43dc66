#pragma once

#include <QString>

// While it lives, the calling thread (and every thread it starts) runs on one
// CPU and the simulated dongle is to run on another, so that every exchange
// takes the same path through the scheduler, whichever side (program or bare
// loop) makes it. Left to itself the scheduler sometimes puts both on one CPU
// and sometimes not, and on a virtual machine that alone changes a round trip
// threefold between runs. Used where two measured sides are compared; a
// computed floor needs no such care. Does nothing on a single CPU.
class CpuPinning
{
public:
    explicit CpuPinning(bool wanted);
    ~CpuPinning(); // gives the thread its CPUs back
    CpuPinning(const CpuPinning &) = delete;
    CpuPinning &operator=(const CpuPinning &) = delete;

    int benchCpu() const { return bench; }
    // For the notes: where each side ran.
    QString description() const;
    int dongleCpu() const { return dongle; } // -1: not pinned

private:
    int bench = -1;
    int dongle = -1;
    unsigned char saved[128] {}; // the thread's former cpu_set_t
    bool restore = false;
};
