#pragma once

#include "core/kit/clock.h"
#include "platform/crash_reports/app_hang_watchdog.h"
#include "platform/crash_reports/crash_options.h"
#include "platform/crash_reports/crash_record_store.h"

#include <QNetworkAccessManager>
#include <QUrl>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace vantrel {

using CrashScopeEdit = std::function<void(CrashScope&)>;

// The crash and error report client of a process. Captured events pass the scope, the default contexts
// and the before-send hook, wait as records in the options' folder and are posted to the endpoint one
// by one; a record is deleted only after a 2xx answer. Crash records of earlier runs are sent on start, with
// the breadcrumbs kept before the crash.
// The client belongs to the thread that created it, which needs a running event loop; captures and
// breadcrumbs may come from any thread, and their upload waits for that loop. A client is destroyed only
// while it is not uploading; the process's own client never is, and stops uploading when the application
// object goes.
class CrashReporter final
{
public:
    static constexpr std::chrono::seconds kUploadTimeout {20};

    explicit CrashReporter(CrashOptions options, Clock* clock = &Clock::system());
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // Starts the process's client with the options that `configure` fills in; later calls change nothing
    // and answer the client already running.
    static CrashReporter& startShared(const std::function<void(CrashOptions&)>& configure);
    // The process's client; null until `startShared`.
    static CrashReporter* shared();

    // Prepares the records folder, installs the fatal-signal handler and starts the hang watchdog when
    // the options ask for them, and sends what earlier runs left behind.
    void start();

    const CrashOptions& options() const { return m_options; }

    void captureError(const QString& error, const CrashScopeEdit& edit = {});
    void captureMessage(const QString& message, const CrashScopeEdit& edit = {});
    void captureEvent(CrashEvent event, const CrashScopeEdit& edit = {});
    void addBreadcrumb(CrashBreadcrumb breadcrumb);
    // Keeps a finished span with the traces sample rate as its chance, and sends it.
    void finishSpan(CrashSpan span);
    // Whether a request to `url` may carry trace headers.
    bool propagatesTraceTo(const QUrl& url) const;

    bool isUploading() const { return m_uploading; }
    // Ends the upload in flight and the network's thread for good; records wait for the next run.
    void stopUploads();

private:
    void captureHang(QStringList stackTrace);
    // Hands the kept breadcrumbs to the fatal-signal handler; under the breadcrumbs' lock.
    void updateCrashRecordBreadcrumbs();
    CrashEvent prepared(CrashEvent event, const CrashScopeEdit& edit) const;
    void store(const QByteArray& document);
    void uploadSoon();
    QCoro::Task<> uploadPending();
    QCoro::Task<bool> post(QByteArray body);
    std::optional<QByteArray> uploadBody(const QString& path) const;
    bool uploadsEnabled() const;
    void diagnose(const QString& message) const;

    CrashOptions m_options;
    Clock* m_clock;
    CrashScope m_scope;
    QUrl m_endpoint;
    std::mutex m_breadcrumbsMutex;
    QList<CrashBreadcrumb> m_breadcrumbs;
    // This client installed the process's fatal-signal handler, whose records carry its breadcrumbs.
    bool m_feedsCrashRecords = false;
    std::mutex m_storeMutex;
    CrashRecordStore m_store;
    // The context through which other threads hand uploads to the client's thread.
    QObject m_context;
    // Null once uploads have stopped.
    std::unique_ptr<QNetworkAccessManager> m_network = std::make_unique<QNetworkAccessManager>();
    bool m_uploading = false;
    bool m_uploadAgain = false;
    // Last, so that its thread ends before anything it reports through goes.
    std::unique_ptr<AppHangWatchdog> m_hangWatchdog;
};

} // namespace vantrel
