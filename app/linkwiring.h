#pragma once

class Configurator;
class Usbd;

// The connections that carry the dongle link's news to the window. Start-up
// makes the status ones before the window is shown and the unit ones after,
// so no load can start before the window is on screen.

// Dongle version and unit protocol changes reach the window's status display,
// a dongle that cannot be opened its message list.
void connectLinkStatusToWindow(Usbd *usbd, Configurator *window);
// A unit attaching or going away starts a load or an unload; live data reaches
// the uptime display.
void connectUnitEventsToWindow(Usbd *usbd, Configurator *window);
// Both of the above, for code that has no show() in between.
void connectLinkToWindow(Usbd *usbd, Configurator *window);

// A log file that cannot be written is told once in the window's status box
// (from whichever thread found out). Until disconnectLogFailures, window must live.
void connectLogFailuresToWindow(Configurator *window);
void disconnectLogFailures();
