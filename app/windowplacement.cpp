#include "app/windowplacement.h"

#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

namespace {
// A title bar is at least this tall on common desktops; the style's own
// measure is used where it is taller.
constexpr int MinimumTitleBarHeight = 30;
constexpr int MinimumBorderWidth = 4;
} // namespace

QMargins windowFrameAllowance(const QWidget *window)
{
    if (const QWindow *handle = window->windowHandle()) {
        const QMargins frame = handle->frameMargins();
        if (!frame.isNull())
            return frame;
    }
    const QStyle *style = window->style();
    const int title = qMax(
        MinimumTitleBarHeight, style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window));
    const int border = qMax(
        MinimumBorderWidth, style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window));
    return QMargins(border, title, border, border);
}

QRect openingGeometry(const QWidget *window, const QRect &available)
{
    const QMargins frame = windowFrameAllowance(window);
    const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
    const QSize designed = window->size().expandedTo(minimum);
    const QSize room = available.marginsRemoved(frame).size();
    // Smaller than designed only where the screen asks for it; never below
    // what the window's content needs.
    const QSize size = designed.boundedTo(room).expandedTo(minimum);

    QRect framed(QPoint(), size.grownBy(frame));
    framed.moveCenter(available.center());
    // A window larger than the free area keeps its title bar on the screen.
    framed.moveLeft(qMax(framed.left(), available.left()));
    framed.moveTop(qMax(framed.top(), available.top()));
    return framed.marginsRemoved(frame);
}

void placeInArea(QWidget *window, const QRect &available)
{
    window->setGeometry(openingGeometry(window, available));
}

void placeOnScreen(QWidget *window)
{
    if (const QScreen *screen = window->screen())
        placeInArea(window, screen->availableGeometry());
}
