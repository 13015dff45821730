#pragma once

#include "core/kit/cancel_token.h"
#include "tools/soak/daemon_sandbox.h"

#include <QObject>
#include <QStringList>

#include <qcorotask.h>

#include <chrono>
#include <memory>
#include <vector>

namespace vantrel {

class AppSession;

namespace soak {

// A day of real use, shortened by the interval scale: the agent's real session with its production
// environment against the real daemon in its sandbox, with popover openings, access requests that are
// approved and run out, realtime reconnects, network changes and daemon restarts. Prints the figures of
// each minute and ends with a one-line verdict.
class Soak final : public QObject
{
    Q_OBJECT

public:
    Soak(std::chrono::minutes duration, QString daemonProgram);
    ~Soak() override;

    // Runs for the whole duration; true when the verdict is a pass.
    QCoro::Task<bool> run();

private:
    // A minute's figures of each process: its last memory figure, and the fewest descriptors and threads it
    // had at any sample of the minute, so that calls and child processes under way at a sample do not look
    // like growth. The daemon is sampled only while it is settled.
    struct Minute
    {
        std::optional<ProcessFigures> agent;
        std::optional<ProcessFigures> daemon;
    };

    QCoro::Task<QString> prepare();
    QCoro::Task<> openPopovers(CancelToken stop);
    QCoro::Task<> runScenario(CancelToken stop);
    QCoro::Task<> reportMinutes(CancelToken stop);

    QCoro::Task<> requestAccess();
    QCoro::Task<> restartDaemon();
    QCoro::Task<> reconnectRealtime();
    QCoro::Task<> changeNetwork();
    // Whether dig gets `status` for the catalog host within `within`; how long it took when it did.
    QCoro::Task<std::optional<std::chrono::milliseconds>> resolvesTo(QString status, std::chrono::milliseconds within);
    QCoro::Task<bool> waitFor(std::function<bool()> condition, std::chrono::milliseconds within);

    // The daemon has been ready for a while and is not being restarted: the agent must get every answer.
    bool daemonSettled(std::chrono::milliseconds at) const;
    void recordCall(bool answered, std::chrono::milliseconds startedAt);
    void fail(const QString& reason);
    void sampleProcesses();
    void printMinute(int minute);
    // The counts and latencies so far, as "name=value" pairs.
    QString tallies() const;
    QString verdict() const;

    std::chrono::minutes m_duration;
    DaemonSandbox m_sandbox;
    std::unique_ptr<AppSession> m_session;

    // When the daemon last said it was ready; none while it is stopped or starting.
    std::optional<std::chrono::milliseconds> m_daemonReadyAt;
    int m_answered = 0;
    int m_refused = 0;
    int m_refusedWhileSettled = 0;
    int m_openings = 0;
    int m_approvals = 0;
    int m_restarts = 0;
    int m_reconnects = 0;
    int m_networkChanges = 0;
    std::vector<qint64> m_approvalLatenciesMs;
    std::vector<qint64> m_grantEndLatenciesMs;
    Minute m_thisMinute;
    std::vector<Minute> m_minutes;
    QStringList m_failures;
};

} // namespace soak
} // namespace vantrel
