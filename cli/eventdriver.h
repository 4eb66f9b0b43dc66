#pragma once

// Moves the program on while the command-line tool waits: the real program
// runs its event loop for a while, a test advances its virtual clock.
class EventDriver
{
public:
    virtual ~EventDriver() = default;
    // Lets about ms milliseconds of timers and events happen.
    virtual void step(int ms) = 0;
};
