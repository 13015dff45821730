/*
 * Learns from the X server when a top-level window is wholly covered. An application-wide event
 * filter catches each window's exposure and adds visibility changes to the events the server sends
 * for it. The native filter then picks those notifications out of Qt's event stream and hands them
 * to the report callback.
 */
#include "platform/desktop/x11_window_cover_watch.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace vantrel {

namespace {

xcb_connection_t* connection()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

std::unique_ptr<WindowCoverWatch> WindowCoverWatch::forPlatform(Report report)
{
    if (!connection())
        return nullptr;
    return std::make_unique<X11WindowCoverWatch>(std::move(report));
}

X11WindowCoverWatch::X11WindowCoverWatch(Report report)
    : m_report(std::move(report))
{
    // Needs a running application, which forPlatform() has established by finding its connection.
    qGuiApp->installNativeEventFilter(this);
    qGuiApp->installEventFilter(this);
}

X11WindowCoverWatch::~X11WindowCoverWatch()
{
    if (qGuiApp) {
        qGuiApp->removeNativeEventFilter(this);
        qGuiApp->removeEventFilter(this);
    }
}

bool X11WindowCoverWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && watched->isWindowType())
        watch(static_cast<QWindow*>(watched));
    return QObject::eventFilter(watched, event);
}

void X11WindowCoverWatch::watch(QWindow* window)
{
    xcb_connection_t* c = connection();
    const auto id = quint32(window->winId());
    // Exposures recur, and the set spares them the round trip below. A window given a new native
    // id is watched afresh.
    if (!c || !window->isTopLevel() || m_watched.contains(id))
        return;
    // Added to the events Qt asked for, which the server keeps per client and window.
    xcb_get_window_attributes_reply_t* attributes
        = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    if (!attributes)
        return;
    // The request replaces the whole mask; without the old bits Qt would lose its own events.
    const quint32 mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    m_watched.insert(id);
    // The server can reuse an id, which must then not pass for watched.
    connect(window, &QObject::destroyed, this, [this, id] { m_watched.remove(id); });
}

bool X11WindowCoverWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client.
    if ((event->response_type & 0x7F) != XCB_VISIBILITY_NOTIFY)
        return false;
    const auto* visibility = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // The handle is checked first because winId() would create a missing native window. Partly
        // covered counts as not covered.
        if (window->handle() && quint32(window->winId()) == visibility->window)
            m_report(window, visibility->state == XCB_VISIBILITY_FULLY_OBSCURED);
    }
    return false;
}

} // namespace vantrel
