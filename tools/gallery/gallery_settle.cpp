#include "tools/gallery/gallery_settle.h"

#include "agent/views/animation.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <ranges>

namespace vantrel::gallery {

bool settle(const std::function<bool()>& ready)
{
    QDeadlineTimer deadline(10'000);
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!ready || ready())
            break;
    } while (!deadline.hasExpired());
    QApplication::processEvents();
    return !ready || ready();
}

void settleAfterClockMove(QWidget& host)
{
    // Twice the interval: a coarse timer may fire a little late, and one due before the wait ends fires first.
    QEventLoop wait;
    QTimer::singleShot(2 * kFrameInterval, Qt::PreciseTimer, &wait, &QEventLoop::quit);
    wait.exec();

    QList<QPointer<QWidget>> tree {&host};
    for (QWidget* widget : host.findChildren<QWidget*>())
        tree.append(widget);
    // Found parents first: reversed, each widget's layout is placed before the layout it sits in.
    for (const QPointer<QWidget>& widget : std::views::reverse(tree)) {
        if (widget)
            QCoreApplication::sendPostedEvents(widget, QEvent::LayoutRequest);
    }
    QApplication::processEvents();
}

} // namespace vantrel::gallery
