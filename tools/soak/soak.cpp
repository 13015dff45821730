/*
 * Runs the agent against the sandboxed daemon for a set time, plays a user's actions and
 * disturbances, and judges the outcome. `prepare` starts the daemon and links the agent. `run`
 * then lets three coroutines take turns on the event loop: popover openings, a scenario of
 * requests, network changes, reconnects and restarts, and the sampling of both processes. They
 * share the counters, stop through one token and are awaited before the verdict.
 * `m_daemonReadyAt`, empty while the daemon is down, decides which samples and unanswered calls
 * count.
 */
#include "tools/soak/soak.h"

#include "agent/session/access_request_api.h"
#include "agent/session/agent_extension_client.h"
#include "agent/session/app_session.h"
#include "core/device_session_store.h"
#include "core/kit/clock.h"
#include "core/kit/interval_scale.h"
#include "tests/support/memory_session_storage.h"
#include "tools/soak/counting_tunnel_provider_session.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace vantrel::soak {

namespace {

using std::chrono::milliseconds;

// A day's rhythm before the interval scale: how often each thing happens, and how long a grant lasts.
constexpr std::chrono::seconds kPopoverEvery {36};
// Counted from the start of one request to the start of the next. A request holds the scenario
// until its grant has ended, so the grant must stay well below this to leave room for the other
// steps.
constexpr std::chrono::seconds kRequestEvery {120};
constexpr std::chrono::seconds kGrantLength {60};
constexpr std::chrono::seconds kNetworkChangeEvery {180};
constexpr std::chrono::seconds kReconnectEvery {300};
constexpr std::chrono::seconds kRestartEvery {600};

// Real time, not scaled: how long a process start or a DNS answer may take on a loaded machine.
constexpr milliseconds kSettleTime = 5s;
// Bounds each wait for an effect; when it passes, the step is reported as failed.
constexpr milliseconds kCeiling = 30s;
// Also the scenario's pause while no step is due.
constexpr milliseconds kResolvePause = 250ms;
constexpr milliseconds kSampleEvery = 2s;

// Growth of descriptors and threads over the run that still counts as flat.
constexpr int kSlack = 4;
// RSS may grow by this share of its first minute's figure (allocator pools settle in the first minutes).
constexpr double kRssGrowth = 0.25;

milliseconds now()
{
    return Clock::system().elapsed();
}

milliseconds scaled(std::chrono::seconds interval)
{
    return scaledInterval(interval);
}

void print(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    // Into a pipe or file, stdout is buffered in blocks; flushing shows each line as it happens.
    std::fflush(stdout);
}

qint64 percentile(std::vector<qint64> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min(values.size() - 1, size_t(double(values.size() - 1) * share + 0.5)));
}

// AddressSanitizer holds freed memory back for a while, which makes RSS grow by itself, so
// `verdict` leaves memory out in such a build.
bool builtWithAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

} // namespace

Soak::Soak(std::chrono::minutes duration, QString daemonProgram)
    : m_duration(duration)
    , m_sandbox(std::move(daemonProgram))
{ }

Soak::~Soak() = default;

QCoro::Task<bool> Soak::run()
{
    const QString problem = co_await prepare();
    if (!problem.isEmpty()) {
        print(u"soak verdict: FAIL (could not start: %1)"_s.arg(problem));
        print(m_sandbox.daemonOutputTail());
        co_return false;
    }
    print(u"soak start minutes=%1 interval_scale=%2"_s.arg(m_duration.count()).arg(intervalScale()));
    const CancelToken stop = CancelToken::create();
    // A QCoro task runs at once until it first suspends, so these three calls start the work side
    // by side; the variables keep the tasks for the awaits below.
    auto popovers = openPopovers(stop);
    auto scenario = runScenario(stop);
    auto minutes = reportMinutes(stop);
    co_await Clock::system().sleep(m_duration);
    // Ends the loops and their pauses, not a step under way: a request still waits for its grant's
    // end. The run can therefore outlast its duration, and the session must live until all three
    // are awaited.
    stop.cancel();
    co_await popovers;
    co_await scenario;
    co_await minutes;
    // Closes the last, partial minute with at least one fresh sample of the agent. Minutes count
    // from 0, so the size of the list is the next number.
    sampleProcesses();
    printMinute(int(m_minutes.size()));
    const QString line = verdict();
    print(line);
    // Read from the printed line, so the exit code cannot differ from it; the wording in `verdict`
    // must keep this start.
    const bool passed = line.startsWith(u"soak verdict: PASS"_s);
    // The agent goes first, then its daemon; what they still had under way ends on the event loop.
    m_session.reset();
    // As in a restart, the daemon stops counting as settled before it is stopped.
    m_daemonReadyAt.reset();
    co_await m_sandbox.stopDaemon();
    co_await Clock::system().sleep(100ms);
    co_return passed;
}

// Returns an empty text on success, else the reason. Each stage needs the one before: the
// namespace, the daemon in it, the variables that lead the agent there, then the agent, its link
// and its protection.
QCoro::Task<QString> Soak::prepare()
{
    const QString problem = m_sandbox.setUp();
    if (!problem.isEmpty())
        co_return problem;
    if (!co_await m_sandbox.startDaemon(kCeiling))
        co_return u"the daemon did not get ready"_s;
    m_daemonReadyAt = now();
    m_sandbox.pointAgentHere();

    // No keychain for root: the agent keeps its copy of the session in memory, as it would in a keychain.
    DeviceSessionStore::replaceSessionStorage(std::make_shared<test::MemorySessionStorage>());
    DeviceSessionStore::setTokenBroker(nullptr);
    AppSessionEnvironment environment = AppSessionEnvironment::production();
    // The wrapper takes the place of the session it wraps and owns it from then on. The callback
    // holds `this`, which is valid as long as the agent's session is a member.
    environment.makeTunnel = [this](ProtectionStatus status, QSettings* defaults) {
        TunnelManager::Dependencies dependencies = TunnelManager::Dependencies::system(defaults);
        dependencies.session = std::make_shared<CountingTunnelProviderSession>(std::move(dependencies.session),
            [this](bool answered, milliseconds startedAt) { recordCall(answered, startedAt); });
        // The daemon of this build runs already: its activation needs no helper.
        dependencies.submitActivation = [](DaemonServiceRequest request) { request.finished(); };
        return std::make_unique<TunnelManager>(status, std::move(dependencies));
    };
    m_session = std::make_unique<AppSession>(std::move(environment));
    co_await m_session->popoverOpened();

    // The user links the computer; the service approves the code the agent shows.
    m_session->startLinking();
    if (!co_await waitFor([this] { return m_session->userCode().has_value(); }, kCeiling))
        co_return u"no link code: "_s + m_session->linkError().value_or(QString());
    // Only the grant with the code the agent shows is approved, as a user would do it.
    for (auto& grant : m_sandbox.service().state().deviceAuthorization.grants) {
        if (grant.userCode == m_session->userCode())
            grant.approved = true;
    }
    if (!co_await waitFor([this] { return m_session->isLinked(); }, kCeiling))
        co_return u"not linked: "_s + m_session->linkError().value_or(QString());
    // The popover checks and the first access request take protection as given, so the run does
    // not start without it.
    if (!co_await waitFor([this] { return m_session->tunnel().status() == ProtectionStatus::on; }, kCeiling))
        co_return u"protection did not come on: "_s + m_session->tunnel().lastErrorText();
    co_return QString();
}

QCoro::Task<> Soak::openPopovers(CancelToken stop)
{
    // At a steady rate, however long each opening takes.
    auto next = now() + scaled(kPopoverEvery);
    while (co_await Clock::system().sleep(std::max(next - now(), milliseconds(0)), stop)) {
        // Advanced from the planned time, not from now. At 36 s an opening of 10 s leaves a pause
        // of 26 s; after one of 40 s the next follows at once, 4 s late.
        next += scaled(kPopoverEvery);
        const auto startedAt = now();
        co_await m_session->popoverOpened();
        ++m_openings;
        // Settled at both ends, or a restart during the opening would pass for lost protection.
        if (daemonSettled(startedAt) && daemonSettled(now()) && m_session->tunnel().status() != ProtectionStatus::on)
            fail(u"protection was %1 after a popover opening (%2)"_s.arg(
                rawValue(m_session->tunnel().status()), m_session->tunnel().lastErrorText()));
    }
}

QCoro::Task<> Soak::runScenario(CancelToken stop)
{
    const auto start = now();
    auto nextRequest = start;
    // First due after half an interval: unscaled at 90, 150 and 300 s. A short run thus meets them
    // too, and they do not all fall due together.
    auto nextNetworkChange = start + scaled(kNetworkChangeEvery) / 2;
    auto nextReconnect = start + scaled(kReconnectEvery) / 2;
    auto nextRestart = start + scaled(kRestartEvery) / 2;
    // One step at a time, so that a restart cannot upset the DNS checks of a request. When several
    // are due, the first branch wins.
    while (!stop.isCancelled()) {
        if (now() >= nextRequest) {
            // Set from the moment the step begins, so late steps are not made up for in a burst.
            nextRequest = now() + scaled(kRequestEvery);
            co_await requestAccess();
        } else if (now() >= nextNetworkChange) {
            nextNetworkChange = now() + scaled(kNetworkChangeEvery);
            co_await changeNetwork();
        } else if (now() >= nextReconnect) {
            nextReconnect = now() + scaled(kReconnectEvery);
            co_await reconnectRealtime();
        } else if (now() >= nextRestart) {
            nextRestart = now() + scaled(kRestartEvery);
            co_await restartDaemon();
        } else {
            co_await Clock::system().sleep(kResolvePause, stop);
        }
    }
}

QCoro::Task<> Soak::requestAccess()
{
    const QString host = DaemonSandbox::kCatalogHost;
    // Without a block beforehand, the later change to REFUSED would prove nothing.
    if (!co_await resolvesTo(u"NXDOMAIN"_s, kCeiling)) {
        fail(u"the catalog host was not blocked before a request"_s);
        co_return;
    }
    try {
        // What it throws becomes a failure in the verdict, and the scenario goes on with its next
        // step.
        co_await DeviceAPIClient::submitAccessRequest(host, u"1h"_s, u"soak"_s);
    } catch (...) {
        fail(u"an access request could not be sent: "_s + failureDescription(std::current_exception()));
        co_return;
    }
    auto& state = m_sandbox.service().state();
    // The newest request stands first in the list; the trimming at the end of this method drops
    // old ones from the back.
    const QString id = state.accessRequests.items.first().toObject().value(u"id"_s).toString();
    // The grant ends on a whole second, as the service writes it.
    const QDateTime approval = QDateTime::currentDateTimeUtc();
    // Rounded up to whole seconds and at least 5, so that a small interval scale still leaves time
    // to see the host unblocked: 7.2 s becomes 8, 2.4 s becomes 5.
    const qint64 grantSeconds
        = std::max<qint64>(5, std::chrono::ceil<std::chrono::seconds>(scaled(kGrantLength)).count());
    // The fraction of the approval time is dropped: approved at 12:00:00.900 for 5 s, the grant
    // ends at 12:00:05, after 4.1 s.
    const QDateTime expiry = QDateTime::fromSecsSinceEpoch(approval.toSecsSinceEpoch() + grantSeconds, Qt::UTC);
    state.approveAccessRequest(id, expiry);
    // Sent after the state has changed, so an agent that asks at once already finds the approval.
    m_sandbox.gateway().pushEvent(u"access_request.approved"_s);
    // An unblocked name reaches the stub resolver, which has no upstream server for it and answers
    // REFUSED. That, not NOERROR, is the sign that the block is lifted.
    const auto unblocked = co_await resolvesTo(u"REFUSED"_s, kCeiling);
    if (!unblocked) {
        fail(u"an approved request did not unblock its host"_s);
    } else {
        ++m_approvals;
        // Runs up to the lookup that saw the change, so it includes the pause between lookups and
        // the time dig took.
        m_approvalLatenciesMs.push_back(approval.msecsTo(QDateTime::currentDateTimeUtc()));
    }
    // Waits out the rest of the grant; the lower bound of 0 covers an unblocking that took longer
    // than the grant.
    co_await Clock::system().sleep(milliseconds(std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(expiry))));
    const auto blocked = co_await resolvesTo(u"NXDOMAIN"_s, kCeiling);
    if (!blocked)
        fail(u"a grant's end did not block its host again"_s);
    else
        m_grantEndLatenciesMs.push_back(expiry.msecsTo(QDateTime::currentDateTimeUtc()));

    // The service forgets ended grants and old requests, as it does in a day; its state stays small.
    state.policies = QJsonArray();
    while (state.accessRequests.items.size() > 40)
        state.accessRequests.items.removeLast();
}

QCoro::Task<> Soak::restartDaemon()
{
    // Cleared before the stop, so that calls failing meanwhile do not count against a running
    // daemon. If the new one does not get ready it stays empty, and the daemon is neither sampled
    // nor taken as settled.
    m_daemonReadyAt.reset();
    co_await m_sandbox.stopDaemon();
    if (!co_await m_sandbox.startDaemon(kCeiling)) {
        fail(u"the daemon did not come back after a restart"_s);
        co_return;
    }
    m_daemonReadyAt = now();
    ++m_restarts;
    // The agent follows by itself: its status watch reconnects and sees the tunnel come back.
    if (!co_await waitFor([this] { return m_session->tunnel().status() == ProtectionStatus::on; }, kCeiling))
        fail(u"protection did not come back after a daemon restart: "_s + m_session->tunnel().lastErrorText());
}

QCoro::Task<> Soak::reconnectRealtime()
{
    const emulator::RealtimeGateway& gateway = m_sandbox.gateway();
    // Accepted so far: those still open and those that ended.
    const auto accepted = [&gateway] { return gateway.openConnections() + gateway.clientCloseCodes().size(); };
    // Closing moves a connection from open to ended and leaves the sum as it was: 1 open and 2
    // ended make 3, after the close 0 and 3. Only a new connection brings 4.
    const auto acceptedBefore = accepted();
    const auto attemptsBefore = gateway.requestUrls().size();
    // Nothing here asks the agent to connect again, so the wait below allows a whole popover
    // interval on top of the ceiling.
    m_sandbox.gateway().closeAll(QWebSocketProtocol::CloseCodeGoingAway);
    ++m_reconnects;
    // The next popover opening connects again: one new connection, and no other left open.
    if (!co_await waitFor([&] { return accepted() > acceptedBefore && gateway.openConnections() == 1; },
            scaled(kPopoverEvery) + kCeiling))
        fail(u"the realtime connection did not come back (%1 attempts, %2 accepted, %3 open)"_s
                 .arg(gateway.requestUrls().size() - attemptsBefore)
                 .arg(accepted() - acceptedBefore)
                 .arg(gateway.openConnections()));
}

QCoro::Task<> Soak::changeNetwork()
{
    // Read before the change, so that a pull that follows at once is not missed.
    const int pulls = m_sandbox.policyPulls();
    if (!m_sandbox.changeNetwork()) {
        fail(u"the network could not be changed"_s);
        co_return;
    }
    ++m_networkChanges;
    if (!co_await waitFor([this, pulls] { return m_sandbox.policyPulls() > pulls; }, kCeiling))
        fail(u"a network change brought no policy pull"_s);
}

// Polls until the status appears and returns the time that took, or none. The limit is checked
// before each lookup, so one begun in time may still succeed a little after it.
QCoro::Task<std::optional<milliseconds>> Soak::resolvesTo(QString status, milliseconds within)
{
    const auto start = now();
    while (now() - start < within) {
        if (co_await m_sandbox.resolve(DaemonSandbox::kCatalogHost) == status)
            co_return now() - start;
        co_await Clock::system().sleep(kResolvePause);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> Soak::waitFor(std::function<bool()> condition, milliseconds within)
{
    const auto deadline = now() + within;
    // The condition is tested before the deadline, so one that came true during the last pause
    // still counts. It may refer to the caller's locals, as the caller stays suspended meanwhile.
    while (!condition()) {
        if (now() >= deadline)
            co_return false;
        co_await Clock::system().sleep(100ms);
    }
    co_return true;
}

QCoro::Task<> Soak::reportMinutes(CancelToken stop)
{
    int minute = 0;
    sampleProcesses();
    // Minute 0 holds a single sample from right after the start, which is why `verdict` compares
    // from minute 1.
    printMinute(minute);
    auto nextMinute = now() + 1min;
    while (co_await Clock::system().sleep(kSampleEvery, stop)) {
        sampleProcesses();
        if (now() >= nextMinute) {
            // Moves on from the planned time, so late samples do not make the minutes drift.
            nextMinute += 1min;
            printMinute(++minute);
        }
    }
}

void Soak::sampleProcesses()
{
    const auto fold = [](std::optional<ProcessFigures>& into, const std::optional<ProcessFigures>& sample) {
        if (!sample)
            return;
        if (!into)
            into = sample;
        // Memory keeps the minute's last sample, descriptors and threads the lowest. Samples of
        // 30, 42 and 31 descriptors give 30: a brief peak vanishes, while a leak lifts the lowest
        // too.
        into->rssKiB = sample->rssKiB;
        into->fds = std::min(into->fds, sample->fds);
        into->threads = std::min(into->threads, sample->threads);
    };
    // The emulated service shares this process; its accepted connections are not the agent's.
    fold(m_thisMinute.agent, processFigures(QCoreApplication::applicationPid(), FdCount::withoutAcceptedConnections));
    if (daemonSettled(now()))
        fold(m_thisMinute.daemon, processFigures(m_sandbox.daemonPid()));
}

// With the daemon ready at 100 s this holds from 105 s on. A start time is held against the
// present ready time, so a restart since then makes it false as well.
bool Soak::daemonSettled(milliseconds at) const
{
    return m_daemonReadyAt && at >= *m_daemonReadyAt + kSettleTime;
}

void Soak::recordCall(bool answered, milliseconds startedAt)
{
    if (answered) {
        ++m_answered;
        return;
    }
    ++m_refused;
    // Both ends must be settled, or calls cut off by a restart would count as the daemon's
    // silence.
    if (daemonSettled(startedAt) && daemonSettled(now()))
        ++m_refusedWhileSettled;
}

void Soak::fail(const QString& reason)
{
    print(u"soak failure: "_s + reason);
    // Each occurrence is printed, but the verdict names the same text once.
    if (!m_failures.contains(reason))
        m_failures.append(reason);
}

void Soak::printMinute(int minute)
{
    // The emulated service keeps a log of every request; a day of it is not the agent's memory.
    m_sandbox.service().clearReceived();
    // Takes the figures and leaves an empty minute for the samples that follow.
    const Minute figures = std::exchange(m_thisMinute, {});
    m_minutes.push_back(figures);
    // A process without a sample is printed as zeros; the stored minute stays empty, so `verdict`
    // can tell the two apart.
    const ProcessFigures agent = figures.agent.value_or(ProcessFigures {});
    const ProcessFigures daemon = figures.daemon.value_or(ProcessFigures {});
    print(u"soak minute=%1 agent_rss_kib=%2 agent_fds=%3 agent_threads=%4 daemon_rss_kib=%5 daemon_fds=%6 "
          u"daemon_threads=%7 "_s.arg(minute)
              .arg(agent.rssKiB)
              .arg(agent.fds)
              .arg(agent.threads)
              .arg(daemon.rssKiB)
              .arg(daemon.fds)
              .arg(daemon.threads)
        + tallies());
}

// Totals since the start, not of one minute, put at the end of each minute's line and of the
// verdict.
QString Soak::tallies() const
{
    return u"openings=%1 approvals=%2 restarts=%3 network_changes=%4 realtime_reconnects=%5 calls_answered=%6 "
           u"calls_refused=%7 refused_while_daemon_up=%8 approval_latency_median_ms=%9 approval_latency_max_ms=%10 "
           u"grant_end_latency_max_ms=%11"_s.arg(m_openings)
               .arg(m_approvals)
               .arg(m_restarts)
               .arg(m_networkChanges)
               .arg(m_reconnects)
               .arg(m_answered)
               .arg(m_refused)
               .arg(m_refusedWhileSettled)
               .arg(percentile(m_approvalLatenciesMs, 0.5))
               .arg(percentile(m_approvalLatenciesMs, 1.0))
               .arg(percentile(m_grantEndLatenciesMs, 1.0));
}

QString Soak::verdict() const
{
    QStringList failures = m_failures;
    if (m_refusedWhileSettled > 0)
        failures.append(u"%1 calls got no answer while the daemon was up"_s.arg(m_refusedWhileSettled));
    // A run that never saw a grant take effect has not tested the main path and cannot pass.
    if (m_approvals == 0)
        failures.append(u"no access request was approved and applied"_s);
    // Flat: the second minute, once everything has run once, against the last.
    if (m_minutes.size() >= 3) {
        const auto compare = [&failures](const QString& process, const std::optional<ProcessFigures>& first,
                                 const std::optional<ProcessFigures>& last) {
            // Without a sample of the process in either minute there is nothing to compare.
            if (!first || !last)
                return;
            // From 30 descriptors, 34 still pass and 35 fail.
            if (last->fds > first->fds + kSlack)
                failures.append(u"%1 descriptors grew %2→%3"_s.arg(process).arg(first->fds).arg(last->fds));
            if (last->threads > first->threads + kSlack)
                failures.append(u"%1 threads grew %2→%3"_s.arg(process).arg(first->threads).arg(last->threads));
            // From 40000 KiB, growth up to 50000 passes.
            if (!builtWithAddressSanitizer() && double(last->rssKiB) > double(first->rssKiB) * (1 + kRssGrowth))
                failures.append(u"%1 memory grew %2→%3 KiB"_s.arg(process).arg(first->rssKiB).arg(last->rssKiB));
        };
        compare(u"agent"_s, m_minutes.at(1).agent, m_minutes.back().agent);
        compare(u"daemon"_s, m_minutes.at(1).daemon, m_minutes.back().daemon);
    }
    const QString outcome = failures.isEmpty() ? u"PASS"_s : u"FAIL (%1)"_s.arg(failures.join(u"; "_s));
    return u"soak verdict: %1 minutes=%2 "_s.arg(outcome).arg(m_duration.count()) + tallies();
}

} // namespace vantrel::soak
