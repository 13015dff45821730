#pragma once

#include "agent/session/managed_agent_config.h"
#include "agent/session/managed_enroller.h"
#include "agent/session/managed_enrollment_decision.h"
#include "core/kit/cancel_token.h"
#include "core/kit/clock.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

// The text shown for a permanent enrollment failure.
QString enrollFailureMessage(const std::optional<QString>& code, const std::optional<QString>& message);

// Enrolls the computer without user interaction when the administrator's configuration is ready:
// decides when to ask the daemon, retries a transient failure after 2, 8 and 30 s, remembers the last
// failure so that a configuration that failed for good is not tried again, and publishes its progress.
// Lives on the main thread for the whole process.
class ManagedEnrollmentCoordinator : public QObject
{
    Q_OBJECT

public:
    class Phase final
    {
    public:
        enum class Case { incomplete, failed, idle, enrolling, waitingForNetwork };

        static Phase incomplete(ManagedConfigGap gap) { return Phase(Case::incomplete, gap, {}); }
        static Phase failed(QString message) { return Phase(Case::failed, std::nullopt, std::move(message)); }
        static Phase idle() { return Phase(Case::idle, std::nullopt, {}); }
        static Phase enrolling() { return Phase(Case::enrolling, std::nullopt, {}); }
        static Phase waitingForNetwork() { return Phase(Case::waitingForNetwork, std::nullopt, {}); }

        Case kind() const { return m_case; }
        // `incomplete`: what the configuration lacks.
        std::optional<ManagedConfigGap> gap() const { return m_gap; }
        // `failed`: the text shown to the user.
        const QString& message() const { return m_message; }

        bool operator==(const Phase&) const = default;

    private:
        Phase(Case kind, std::optional<ManagedConfigGap> gap, QString message)
            : m_case(kind)
            , m_gap(gap)
            , m_message(std::move(message))
        { }

        Case m_case;
        std::optional<ManagedConfigGap> m_gap;
        QString m_message;
    };

    using Failure = ManagedEnrollmentDecision::Failure;

    // `isLinked` is asked at every decision, so a device linked while a retry waits is left alone.
    // `readConfig` is normally `readManagedConfigState`.
    ManagedEnrollmentCoordinator(std::function<bool()> isLinked, std::function<ManagedAgentConfig::State()> readConfig,
        std::shared_ptr<ManagedEnroller> enroller, Clock* clock = &Clock::system(), QObject* parent = nullptr);
    ~ManagedEnrollmentCoordinator() override;

    const Phase& phase() const { return m_phase; }
    const ManagedAgentConfig::State& state() const { return m_state; }
    bool suppressed() const { return m_suppressed; }
    const std::optional<Failure>& lastFailure() const { return m_lastFailure; }

    // The configuration drives the computer's set-up: ready, not suppressed, enrolling or waiting.
    bool isProvisioning() const;

    // After the service revoked the link: nothing is enrolled and the configuration no longer drives the
    // phase for the rest of the process.
    void suppress();
    void clearLastFailure() { m_lastFailure.reset(); }

    // Reads the configuration unless a run is under way; answers whether it changed.
    bool refresh();
    // Enrolls when the configuration calls for it, retrying transient failures. Answers true only when the
    // daemon reported the computer enrolled or already enrolled. A run while one is under way answers
    // false at once.
    QCoro::Task<bool> run();

signals:
    void phaseChanged();
    void stateChanged();
    void suppressedChanged();

private:
    QCoro::Task<bool> runSteps(CancelToken lifetime);
    Phase phaseFor(const ManagedAgentConfig::State& state, bool linked) const;
    void settlePhase(bool linked);
    bool isTransientFailureOf(const ManagedEnrollmentConfig& config) const;
    void setPhase(Phase phase);
    void setState(ManagedAgentConfig::State state);

    std::function<bool()> m_isLinked;
    std::function<ManagedAgentConfig::State()> m_readConfig;
    std::shared_ptr<ManagedEnroller> m_enroller;
    Clock* m_clock;
    // Cancelled when the coordinator goes, so that a waiting run ends without touching it.
    CancelToken m_lifetime = CancelToken::create();

    ManagedAgentConfig::State m_state;
    Phase m_phase = Phase::idle();
    bool m_suppressed = false;
    std::optional<Failure> m_lastFailure;
    bool m_running = false;
};

} // namespace vantrel
