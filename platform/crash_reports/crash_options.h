#pragma once

#include "platform/crash_reports/crash_event.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace vantrel {

// How the crash and error report client of a process behaves. The defaults collect nothing personal and
// send nothing: a program's set-up function fills in what it needs.
struct CrashOptions
{
    // Where reports are posted; empty disables uploads. Only https, or http to a loopback address.
    QString endpoint;
    QString environment = QStringLiteral("production");
    // The client's own diagnostics (failed uploads, unreadable records) go to the log only when set.
    bool debug = false;
    // When set, events carry the host name as server name and the login name as user.
    bool sendDefaultPii = false;
    bool enableCrashHandler = true;
    // When set, an event loop of the client's thread that has not run for `appHangTimeout` of awake time
    // is reported once per stall as "App Hanging", with that thread's stack where it can be taken.
    bool enableAppHangTracking = false;
    std::chrono::milliseconds appHangTimeout {2000};
    // How long a hang report waits for the stalled thread to hand over its stack before it goes without.
    std::chrono::milliseconds appHangStackTimeout {500};
    // Where crash records and not yet uploaded events wait; created 0700 on start.
    QString recordsDir;
    int maxBreadcrumbs = 100;
    // Share of finished spans that are kept, 0 to 1.
    double tracesSampleRate = 0.0;
    // Hosts to which outgoing requests may carry trace headers.
    QStringList tracePropagationTargets;

    std::function<CrashScope(CrashScope)> initialScope;
    // Each hook gets every item before it is kept or leaves the process, and returns what goes on.
    std::function<CrashEvent(CrashEvent)> beforeSend;
    std::function<CrashBreadcrumb(CrashBreadcrumb)> beforeBreadcrumb;
    std::function<CrashSpan(CrashSpan)> beforeSendSpan;
};

} // namespace vantrel
