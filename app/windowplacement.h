#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

// Where the main window opens: at its designed size (grown where large fonts
// need more room), but never larger than the part of the screen that desktop
// panels leave free, frame included; centred there.

// The room the window manager's title bar and borders take around the
// window. Before the window is shown the real frame is not known yet.
QMargins windowFrameAllowance(const QWidget *window);

// The window's own (client) geometry for opening inside available.
QRect openingGeometry(const QWidget *window, const QRect &available);

// Gives the window that geometry; before it is shown.
void placeInArea(QWidget *window, const QRect &available);

// The same on the screen the window will open on.
void placeOnScreen(QWidget *window);
