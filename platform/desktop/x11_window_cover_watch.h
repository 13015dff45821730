#pragma once

#include "platform/desktop/window_cover_watch.h"

#include <QSet>

namespace vantrel {

// X11: asks the server for visibility notifications on each top-level window as it is exposed, and reads them
// among the events Qt receives.
class X11WindowCoverWatch final : public QObject, public QAbstractNativeEventFilter, public WindowCoverWatch
{
public:
    explicit X11WindowCoverWatch(Report report);
    ~X11WindowCoverWatch() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QWindow* window);

    Report m_report;
    QSet<quint32> m_watched;
};

} // namespace vantrel
