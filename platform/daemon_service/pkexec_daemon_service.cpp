/*
 * Changes the daemon's unit by running a helper program through pkexec, and learns what is
 * installed by asking the daemon program itself. Both methods hand copies of the paths to
 * coroutines, which wait on the event loop without blocking the caller. A change goes from the
 * authorization check to the helper's start and exit, and ends in one of the request's callbacks;
 * a query ends in a build with the enabled flag, or in nothing.
 */
#include "platform/daemon_service/pkexec_daemon_service.h"

#include "core/kit/build_settings.h"
#include "core/kit/paths.h"
#include "platform/authorization/pkexec_status.h"

#include <QFileInfo>
#include <QProcess>

#include <QCoroProcess>
#include <QCoroSignal>

#include <memory>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

// pkexec passes on the helper's own exit status, so its refusals and the helper's codes arrive as
// one number. Anything unlisted, such as the -1 that stands for a crash, becomes helperFailed.
DaemonServiceError errorForStatus(int status, const QString& verb)
{
    switch (status) {
    case kPkexecDismissed:
        return {DaemonServiceError::Code::authorizationDismissed, u"The administrator authentication was dismissed."_s};
    case kPkexecNotAuthorized:
        return {DaemonServiceError::Code::notAuthorized, u"Not authorized to change the DNS filter service."_s};
    case PkexecDaemonService::kHelperNotInstalledStatus:
        return {DaemonServiceError::Code::notInstalled, u"The DNS filter service is not installed."_s};
    default:
        return {DaemonServiceError::Code::helperFailed,
            u"vantrel-daemon-service %1 exited with status %2."_s.arg(verb).arg(status)};
    }
}

// Parameters are taken by value because the coroutine can outlive the service that started it.
// `finished` and `failed` are called unchecked, so both must be set; `needsUserApproval` may be
// empty.
QCoro::Task<> runHelper(PkexecDaemonService::Programs programs,
    PkexecDaemonService::AuthorizationCheck checkAuthorization, DaemonServiceRequest request)
{
    const QString verb = request.action == DaemonServiceRequest::Action::activate ? u"activate"_s : u"deactivate"_s;
    if (!QFileInfo(programs.helper).isExecutable()) {
        request.failed({DaemonServiceError::Code::notInstalled, u"The DNS filter service is not installed."_s});
        co_return;
    }
    // Whether pkexec will prompt: without a prompt the run is a plain activation, not one awaiting approval.
    const auto answer = co_await checkAuthorization(PkexecDaemonService::kHelperAction);
    auto process = std::make_unique<QProcess>();
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(programs.pkexec, {programs.helper, verb});
    const bool started = co_await qCoro(*process).waitForStarted();
    if (!started) {
        request.failed({DaemonServiceError::Code::helperFailed, u"pkexec could not be started."_s});
        co_return;
    }
    // No answer from polkit compares unequal to challenge and so counts as no prompt.
    if (answer == PolkitAnswer::challenge && request.needsUserApproval)
        request.needsUserApproval();
    // The process may have ended by now; its finished signal would not come again and the wait
    // would never end.
    if (process->state() != QProcess::NotRunning)
        co_await qCoro(process.get(), &QProcess::finished);
    const int status = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    if (status == 0)
        request.finished();
    else
        request.failed(errorForStatus(status, verb));
}

QCoro::Task<std::optional<InstalledDaemon>> readInstalled(PkexecDaemonService::Programs programs)
{
    if (!QFileInfo(programs.daemon).isExecutable())
        co_return std::nullopt;
    auto process = std::make_unique<QProcess>();
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(programs.daemon, {u"--version"_s});
    const bool finished = co_await qCoro(*process).waitForFinished(std::chrono::seconds(10));
    if (!finished || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        process->kill();
        co_return std::nullopt;
    }
    const QString build = QString::fromUtf8(process->readAllStandardOutput()).trimmed();
    if (build.isEmpty())
        co_return std::nullopt;
    // exists() follows the link, so a link whose target is gone reads as not enabled.
    co_return InstalledDaemon {build, QFileInfo::exists(programs.enabledUnitLink)};
}

} // namespace

QString toText(DaemonServiceError::Code code)
{
    switch (code) {
    case DaemonServiceError::Code::notInstalled:
        return u"notInstalled"_s;
    case DaemonServiceError::Code::authorizationDismissed:
        return u"authorizationDismissed"_s;
    case DaemonServiceError::Code::notAuthorized:
        return u"notAuthorized"_s;
    case DaemonServiceError::Code::wrongBuild:
        return u"wrongBuild"_s;
    case DaemonServiceError::Code::helperFailed:
        return u"helperFailed"_s;
    }
    // Reached only by a value outside the enum's named codes.
    return {};
}

PkexecDaemonService::PkexecDaemonService()
    : PkexecDaemonService(
        Programs {QLatin1String(build::kDaemonServiceHelper), u"/usr/bin/pkexec"_s, paths::daemonExecutable()},
        [](QString actionId) { return checkOwnAuthorization(std::move(actionId), QDBusConnection::systemBus()); })
{ }

PkexecDaemonService::PkexecDaemonService(Programs programs, AuthorizationCheck checkAuthorization)
    : m_programs(std::move(programs))
    , m_checkAuthorization(std::move(checkAuthorization))
{ }

void PkexecDaemonService::submit(DaemonServiceRequest request)
{
    // The returned task is dropped: QCoro starts a coroutine at once and lets it run on without
    // its task, so the outcome comes through the callbacks alone. With the helper missing,
    // `failed` runs before submit returns.
    runHelper(m_programs, m_checkAuthorization, std::move(request));
}

QCoro::Task<std::optional<InstalledDaemon>> PkexecDaemonService::installedDaemon()
{
    return readInstalled(m_programs);
}

} // namespace vantrel
