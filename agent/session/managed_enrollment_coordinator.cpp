/*
 * Drives managed enrollment to a result: run() reads the configuration, lets
 * `ManagedEnrollmentDecision` choose the next step and loops until a step ends the run.
 * m_lastFailure carries a failed attempt into the next decision, m_state holds the configuration
 * last stored and m_phase the progress reported to listeners. m_running keeps out a second run and
 * refresh() while one is active. The destructor cancels m_lifetime, by which a suspended run
 * learns that its coordinator is gone.
 */
#include "agent/session/managed_enrollment_coordinator.h"

#include "agent/session/platform_texts.h"

namespace vantrel {

// The code takes precedence: without one the message is ignored, and "unauthorized" replaces it
// with a fixed text.
QString enrollFailureMessage(const std::optional<QString>& code, const std::optional<QString>& message)
{
    const QString generic = platformText(PlatformText::managedSetupFailed);
    if (!code)
        return generic;
    if (*code == QLatin1String("unauthorized"))
        return platformText(PlatformText::enrollmentTokenRejected);
    return message && !message->isEmpty() ? *message : generic;
}

// Both callbacks run during construction, so they must already work. Members initialize in
// declaration order: the callbacks must be declared before m_state, and m_state before m_phase.
ManagedEnrollmentCoordinator::ManagedEnrollmentCoordinator(std::function<bool()> isLinked,
    std::function<ManagedAgentConfig::State()> readConfig, std::shared_ptr<ManagedEnroller> enroller, Clock* clock,
    QObject* parent)
    : QObject(parent)
    , m_isLinked(std::move(isLinked))
    , m_readConfig(std::move(readConfig))
    , m_enroller(std::move(enroller))
    , m_clock(clock)
    , m_state(m_readConfig())
    , m_phase(phaseFor(m_state, m_isLinked()))
{ }

ManagedEnrollmentCoordinator::~ManagedEnrollmentCoordinator()
{
    m_lifetime.cancel();
}

bool ManagedEnrollmentCoordinator::isProvisioning() const
{
    return m_state.config() && !m_suppressed
        && (m_phase.kind() == Phase::Case::enrolling || m_phase.kind() == Phase::Case::waitingForNetwork);
}

void ManagedEnrollmentCoordinator::suppress()
{
    // An attempt already sent goes on; the run looks at this flag after a retry wait and at each
    // decision.
    if (!m_suppressed) {
        m_suppressed = true;
        emit suppressedChanged();
    }
    setPhase(Phase::idle());
}

bool ManagedEnrollmentCoordinator::refresh()
{
    // An active run reads the configuration itself in each round.
    if (m_running)
        return false;
    ManagedAgentConfig::State state = m_readConfig();
    if (state == m_state)
        return false;
    setState(std::move(state));
    if (!m_suppressed)
        setPhase(phaseFor(m_state, m_isLinked()));
    return true;
}

QCoro::Task<bool> ManagedEnrollmentCoordinator::run()
{
    if (m_running)
        co_return false;
    // Set before the first await, so a call made while this one is suspended returns false.
    m_running = true;
    // A copy in the coroutine's own frame, still readable after the coordinator is destroyed;
    // m_running may be touched only if it is not cancelled.
    const CancelToken lifetime = m_lifetime;
    const bool enrolled = co_await runSteps(lifetime);
    if (!lifetime.isCancelled())
        m_running = false;
    co_return enrolled;
}

// Every await is followed by a look at `lifetime`: once it is cancelled, `this` is gone.
QCoro::Task<bool> ManagedEnrollmentCoordinator::runSteps(CancelToken lifetime)
{
    // The shared pointer keeps the enroller alive through its call even if the coordinator goes
    // away meanwhile. The clock is not owned and must outlive the run.
    const std::shared_ptr<ManagedEnroller> enroller = m_enroller;
    Clock* clock = m_clock;
    for (;;) {
        setState(m_readConfig());
        const bool linked = m_isLinked();
        const ManagedEnrollmentDecision decision
            = ManagedEnrollmentDecision::decide(m_suppressed, linked, m_state, m_lastFailure);

        std::optional<ManagedEnrollmentConfig> config;
        switch (decision.kind()) {
        case ManagedEnrollmentDecision::Case::report:
            setPhase(Phase::incomplete(*decision.gap()));
            co_return false;
        case ManagedEnrollmentDecision::Case::skip:
            settlePhase(linked);
            co_return false;
        case ManagedEnrollmentDecision::Case::enroll:
            config = *decision.config();
            break;
        case ManagedEnrollmentDecision::Case::waitThenRetry: {
            // The delay is in seconds: 1.5 becomes 1500 ms.
            co_await clock->sleep(std::chrono::milliseconds(qRound64(*decision.delay() * 1000.0)), lifetime);
            if (lifetime.isCancelled())
                co_return false;
            // A profile changed during the wait is enrolled at once; a link made meanwhile ends the run.
            if (!m_suppressed && !m_isLinked()) {
                const ManagedAgentConfig::State fresh = m_readConfig();
                if (fresh.config())
                    config = *fresh.config();
            }
            break;
        }
        }
        // Reached after a wait that left nothing to enroll: suppressed, linked, or no ready
        // configuration any more. The next round decides afresh.
        if (!config)
            continue;

        setPhase(Phase::enrolling());
        const std::optional<AgentEnrollReply> reply = co_await enroller->enroll(*config);
        if (lifetime.isCancelled())
            co_return false;
        if (reply
            && (reply->outcome == AgentEnrollReply::Outcome::enrolled
                || reply->outcome == AgentEnrollReply::Outcome::alreadyEnrolled)) {
            m_lastFailure.reset();
            setPhase(Phase::idle());
            co_return true;
        }
        // Only an answer marked as not transient is final; no answer at all falls through and
        // counts as a transient failure.
        if (reply && !reply->transient) {
            m_lastFailure = Failure::permanent(*config);
            setPhase(Phase::failed(enrollFailureMessage(reply->code, reply->message)));
            co_return false;
        }
        // Counts failures in a row for the same configuration. Two failures with one and then one
        // with a changed configuration give attempts 1, 2, 1. It must be computed before
        // m_lastFailure is overwritten.
        const int attempt = isTransientFailureOf(*config) ? m_lastFailure->attempt + 1 : 1;
        m_lastFailure = Failure::transient(*config, attempt);
    }
}

ManagedEnrollmentCoordinator::Phase ManagedEnrollmentCoordinator::phaseFor(
    const ManagedAgentConfig::State& state, bool linked) const
{
    // A linked device is idle whatever its configuration says; otherwise a ready configuration
    // shows as enrolling even before run() starts.
    if (linked)
        return Phase::idle();
    switch (state.kind()) {
    case ManagedAgentConfig::State::Case::ready:
        return Phase::enrolling();
    case ManagedAgentConfig::State::Case::unmanaged:
        return Phase::idle();
    case ManagedAgentConfig::State::Case::incomplete:
        return Phase::incomplete(*state.gap());
    }
    Q_UNREACHABLE();
}

void ManagedEnrollmentCoordinator::settlePhase(bool linked)
{
    const ManagedEnrollmentConfig* config = m_state.config();
    // Clears only the two in-progress phases, so a failure or a reported gap stays visible.
    if (!config || linked || m_suppressed) {
        if (m_phase.kind() == Phase::Case::enrolling || m_phase.kind() == Phase::Case::waitingForNetwork)
            setPhase(Phase::idle());
        return;
    }
    // A permanent failure keeps its text on show.
    if (isTransientFailureOf(*config))
        setPhase(Phase::waitingForNetwork());
}

bool ManagedEnrollmentCoordinator::isTransientFailureOf(const ManagedEnrollmentConfig& config) const
{
    // The whole configuration is compared, so a change in any field makes the earlier failure no
    // longer apply.
    return m_lastFailure && m_lastFailure->kind == Failure::Kind::transient && m_lastFailure->config == config;
}

void ManagedEnrollmentCoordinator::setPhase(Phase phase)
{
    if (phase == m_phase)
        return;
    // Assigned before the signal, so listeners that read the phase see the new one.
    m_phase = std::move(phase);
    emit phaseChanged();
}

void ManagedEnrollmentCoordinator::setState(ManagedAgentConfig::State state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

} // namespace vantrel
