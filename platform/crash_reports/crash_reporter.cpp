/*
 * Takes errors, messages, hangs and spans from capture to upload by way of the records folder;
 * nothing is posted straight from memory. Events pass through captureEvent() and prepared(), spans
 * through finishSpan(), and both end in store(), which writes the document and then asks the
 * client's thread to upload. There uploadPending() works through the folder record by record, and
 * m_uploading and m_uploadAgain keep it to a single run at a time. One mutex guards the
 * breadcrumbs, another the writing of records.
 */
#include "platform/crash_reports/crash_reporter.h"

#include "core/kit/build_settings.h"
#include "core/kit/delete_later.h"
#include "core/kit/reply_finished.h"
#include "platform/crash_reports/crash_event_json.h"
#include "platform/crash_reports/fatal_signal_handler.h"
#include "platform/crash_reports/thread_stack_sampler.h"
#include "platform/logging/logger.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSysInfo>

#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace vantrel {

namespace {

const Logger& crashLog()
{
    static const Logger logger(QStringLiteral("crash-reports"));
    return logger;
}

QString release()
{
    return QStringLiteral("%1 (%2)").arg(QLatin1String(build::kShortVersion), QLatin1String(build::kBuildNumber));
}

// What the client knows about the machine. The device name is among it; the programs' hooks remove it.
CrashContexts defaultContexts()
{
    return {
        {QStringLiteral("device"),
            {{QStringLiteral("name"), QSysInfo::machineHostName()},
                {QStringLiteral("arch"), QSysInfo::currentCpuArchitecture()}}},
        {QStringLiteral("os"),
            {{QStringLiteral("name"), QSysInfo::productType()}, {QStringLiteral("version"), QSysInfo::productVersion()},
                {QStringLiteral("kernel_version"), QSysInfo::kernelVersion()}}},
    };
}

QString loginName()
{
    // The entry lies in storage that the C library reuses, so the name is copied out at once. A
    // user id without an entry gives an empty name.
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

CrashReporter*& sharedSlot()
{
    static CrashReporter* reporter = nullptr;
    return reporter;
}

// The process's client outlives the application object; the network's thread must not, or an upload in
// flight runs on in it while the process tears down around it.
void stopSharedUploads()
{
    if (CrashReporter* reporter = sharedSlot())
        reporter->stopUploads();
}

} // namespace

CrashReporter::CrashReporter(CrashOptions options, Clock* clock)
    : m_options(std::move(options))
    , m_clock(clock)
    , m_endpoint(m_options.endpoint)
    , m_store(m_options.recordsDir)
{
    // Runs once per client. Its result is the base that prepared() copies for each event, and
    // start() takes the "process" tag for crash records from it.
    if (m_options.initialScope)
        m_scope = m_options.initialScope(m_scope);
}

CrashReporter& CrashReporter::startShared(const std::function<void(CrashOptions&)>& configure)
{
    CrashReporter*& reporter = sharedSlot();
    if (!reporter) {
        CrashOptions options;
        configure(options);
        // Lives as long as the process: the fatal-signal handler and late captures may need it.
        reporter = new CrashReporter(std::move(options));
        reporter->start();
        qAddPostRoutine(stopSharedUploads);
    }
    return *reporter;
}

CrashReporter* CrashReporter::shared()
{
    return sharedSlot();
}

void CrashReporter::start()
{
    // The folder comes first because the handler and the uploads work in it. Without it neither
    // the handler nor the watchdog is started.
    if (!m_store.prepare()) {
        diagnose(QStringLiteral("crash report folder unavailable: %1").arg(m_store.dir()));
        return;
    }
    if (m_options.enableCrashHandler
        && installFatalSignalHandler(m_store.dir(), m_scope.tags.value(QStringLiteral("process")), release())) {
        // Setting the flag and handing over the list under one lock leaves no gap: a breadcrumb
        // added from another thread is either in the list already or finds the flag set and
        // updates the handler itself.
        const std::lock_guard lock(m_breadcrumbsMutex);
        m_feedsCrashRecords = true;
        updateCrashRecordBreadcrumbs();
    }
    if (m_options.enableAppHangTracking && !m_hangWatchdog) {
        // The sampler is made here, on the thread whose loop the watchdog watches.
        m_hangWatchdog = std::make_unique<AppHangWatchdog>(m_options.appHangTimeout, SleepClock::system(),
            [this, stack = ThreadStackSampler()] { captureHang(stack.sample(m_options.appHangStackTimeout)); });
        m_hangWatchdog->start();
    }
    uploadSoon();
}

void CrashReporter::captureError(const QString& error, const CrashScopeEdit& edit)
{
    CrashEvent event;
    event.error = error;
    event.level = CrashLevel::error;
    captureEvent(std::move(event), edit);
}

void CrashReporter::captureMessage(const QString& message, const CrashScopeEdit& edit)
{
    CrashEvent event;
    event.message = message;
    event.level = CrashLevel::info;
    captureEvent(std::move(event), edit);
}

void CrashReporter::captureEvent(CrashEvent event, const CrashScopeEdit& edit)
{
    // Only an event that brings no breadcrumbs gets the current ones. Crash records do not come
    // this way: uploadBody() calls prepared() directly, so this run's breadcrumbs are not attached
    // to an earlier run's crash.
    if (event.breadcrumbs.isEmpty()) {
        const std::lock_guard lock(m_breadcrumbsMutex);
        event.breadcrumbs = m_breadcrumbs;
    }
    event = prepared(std::move(event), edit);
    store(crash_json::document(QStringLiteral("event"), crash_json::toJson(event), m_options.environment, release()));
}

void CrashReporter::captureHang(QStringList stackTrace)
{
    CrashEvent event;
    event.error = QStringLiteral("App Hanging");
    event.level = CrashLevel::error;
    event.stackTrace = std::move(stackTrace);
    captureEvent(std::move(event));
}

void CrashReporter::addBreadcrumb(CrashBreadcrumb breadcrumb)
{
    if (m_options.maxBreadcrumbs <= 0)
        return;
    if (!breadcrumb.timestamp.isValid())
        breadcrumb.timestamp = m_clock->now();
    // Called before the lock is taken, so a slow hook does not hold up other threads' breadcrumbs.
    // The time is filled in beforehand, so the hook sees it.
    if (m_options.beforeBreadcrumb)
        breadcrumb = m_options.beforeBreadcrumb(std::move(breadcrumb));
    const std::lock_guard lock(m_breadcrumbsMutex);
    m_breadcrumbs.append(std::move(breadcrumb));
    while (m_breadcrumbs.size() > m_options.maxBreadcrumbs)
        m_breadcrumbs.removeFirst();
    if (m_feedsCrashRecords)
        updateCrashRecordBreadcrumbs();
}

void CrashReporter::updateCrashRecordBreadcrumbs()
{
    // A crash leaves the newest breadcrumbs that fit in its record, as they were kept: past their hook.
    QByteArray line = crash_json::breadcrumbsToJson(m_breadcrumbs);
    // Each round cuts one more from the front of the full list, first the oldest, then the two
    // oldest, until the text fits. An empty list is handed over as no bytes at all, not as "[]".
    for (qsizetype dropped = 1; line.size() > qsizetype(kMaxCrashBreadcrumbsBytes); ++dropped)
        line = crash_json::breadcrumbsToJson(m_breadcrumbs.mid(dropped));
    setCrashBreadcrumbs(m_breadcrumbs.isEmpty() ? QByteArray() : line);
}

void CrashReporter::finishSpan(CrashSpan span)
{
    // The random number is at least 0 and below 1, so a rate of 0 drops all spans, 1 keeps all,
    // and 0.25 keeps about a quarter. The choice comes first, so dropped spans cost no hook call
    // and no file.
    if (QRandomGenerator::global()->generateDouble() >= m_options.tracesSampleRate)
        return;
    if (!span.end.isValid())
        span.end = m_clock->now();
    if (m_options.beforeSendSpan)
        span = m_options.beforeSendSpan(std::move(span));
    store(crash_json::document(QStringLiteral("span"), crash_json::toJson(span), m_options.environment, release()));
}

bool CrashReporter::propagatesTraceTo(const QUrl& url) const
{
    // Compares whole host names, ignoring case: a target "example.com" does not cover
    // "api.example.com".
    return m_options.tracePropagationTargets.contains(url.host(), Qt::CaseInsensitive);
}

// Works on a copy of the scope, so an edit affects this one event. The order decides who wins:
// scope tags replace event tags of the same key, and a scope level replaces even the level that
// captureError() set.
CrashEvent CrashReporter::prepared(CrashEvent event, const CrashScopeEdit& edit) const
{
    if (!event.timestamp.isValid())
        event.timestamp = m_clock->now();
    CrashScope scope = m_scope;
    if (edit)
        edit(scope);
    for (auto it = scope.tags.begin(); it != scope.tags.end(); ++it)
        event.tags.insert(it.key(), it.value());
    if (scope.level)
        event.level = *scope.level;

    const CrashContexts defaults = defaultContexts();
    CrashContexts contexts = event.contexts.value_or(CrashContexts());
    // Contexts are filled in whole, not merged: an event with its own "device" keeps exactly that
    // and gets no default name or architecture added.
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        if (!contexts.contains(it.key()))
            contexts.insert(it.key(), it.value());
    }
    event.contexts = contexts;
    if (m_options.sendDefaultPii) {
        if (!event.serverName)
            event.serverName = QSysInfo::machineHostName();
        if (!event.user)
            event.user = CrashUser {.username = loginName()};
    }
    // Comes last, so the hook sees and can remove what was added above, the device name and login
    // name among it. Anything added after this point would go out without passing the hook.
    if (m_options.beforeSend)
        event = m_options.beforeSend(std::move(event));
    return event;
}

void CrashReporter::store(const QByteArray& document)
{
    {
        const std::lock_guard lock(m_storeMutex);
        if (!m_store.add(document, m_clock->now().toMSecsSinceEpoch()))
            diagnose(QStringLiteral("crash report not stored"));
    }
    // Direct on the client's thread; from another thread, once the client's loop runs again.
    QMetaObject::invokeMethod(&m_context, [this] { uploadSoon(); });
}

void CrashReporter::uploadSoon()
{
    if (!m_network || !uploadsEnabled())
        return;
    // The running round works from a list it has already read, so a new record only asks for
    // another round. These flags have no lock because they are used on the client's thread alone.
    if (m_uploading) {
        m_uploadAgain = true;
        return;
    }
    uploadPending();
}

// Runs at once up to its first wait and later resumes from the event loop. m_uploading is set
// before that wait, so calls arriving in between find it true.
QCoro::Task<> CrashReporter::uploadPending()
{
    m_uploading = true;
    do {
        // Cleared before the folder is listed: a request that comes in later sets it again and
        // gets its own round.
        m_uploadAgain = false;
        for (const QString& path : m_store.pending()) {
            const std::optional<QByteArray> body = uploadBody(path);
            if (!body) {
                diagnose(QStringLiteral("crash record unreadable: %1").arg(path));
                // Deleted, or it would be read and fail again in each later round.
                m_store.remove(path);
                continue;
            }
            // The rest waits for the next start or capture when the endpoint does not take this one.
            if (!co_await post(*body))
                break;
            // Deleted only after the answer, so a process that ends between the two sends the
            // record again on its next run.
            m_store.remove(path);
        }
    } while (m_uploadAgain && m_network);
    m_uploading = false;
}

void CrashReporter::stopUploads()
{
    // Taken first, so that the upload an abort ends starts no other.
    const std::unique_ptr<QNetworkAccessManager> network = std::move(m_network);
    if (!network)
        return;
    // A manager is the parent of its replies, which is how those in flight are found. Aborting
    // finishes them, and the manager itself is destroyed when this function returns.
    for (QNetworkReply* reply : network->findChildren<QNetworkReply*>())
        reply->abort();
}

// The body is taken by value because the coroutine outlives the call's first wait and must own
// what it sends.
QCoro::Task<bool> CrashReporter::post(QByteArray body)
{
    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // A redirect is not followed: its 3xx status counts as a failure below, so a report goes to no
    // address but the one uploadsEnabled() checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(m_network->post(request, body));
    if (!co_await replyFinished(reply.get(), kUploadTimeout, m_clock)) {
        reply->abort();
        diagnose(QStringLiteral("crash report upload timed out"));
        co_return false;
    }
    // Without an HTTP answer there is no status attribute and this is 0, which the range test
    // treats as a failure.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299) {
        diagnose(QStringLiteral("crash report upload failed: status %1, %2").arg(status).arg(reply->errorString()));
        co_return false;
    }
    co_return true;
}

// A ".json" record is a finished document that passed its hook when captured, so it goes out as it
// is. A ".crash" record is parsed and completed here; no value means that it could not be read or
// parsed.
std::optional<QByteArray> CrashReporter::uploadBody(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray contents = file.readAll();
    if (!path.endsWith(QStringLiteral(".crash")))
        return contents;
    // The hook runs now: at crash time nothing but the raw record could be written.
    const std::optional<CrashRecord> record = parseCrashRecord(contents);
    if (!record)
        return std::nullopt;
    // No edit applies, and the tags and contexts added are those of the present run. The release
    // is the one the record names, since the program may have been updated since the crash; the
    // present one only fills in when the record has none.
    const CrashEvent event = prepared(record->event, {});
    return crash_json::document(QStringLiteral("event"), crash_json::toJson(event), m_options.environment,
        record->release.isEmpty() ? release() : record->release);
}

bool CrashReporter::uploadsEnabled() const
{
    if (!m_endpoint.isValid() || m_endpoint.host().isEmpty())
        return false;
    if (m_endpoint.scheme() == QStringLiteral("https"))
        return true;
    return m_endpoint.scheme() == QStringLiteral("http") && QHostAddress(m_endpoint.host()).isLoopback();
}

void CrashReporter::diagnose(const QString& message) const
{
    if (m_options.debug)
        crashLog().error(message);
}

} // namespace vantrel
