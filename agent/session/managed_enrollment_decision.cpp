/*
 * Picks one enrollment step from the inputs alone and keeps no state, so the caller has to pass
 * the last failure back in. The first matching rule wins.
 */
#include "agent/session/managed_enrollment_decision.h"

#include <array>

namespace vantrel {

std::optional<double> ManagedEnrollmentDecision::retryDelay(int attempt)
{
    static constexpr std::array<double, 3> kDelays {2.0, 8.0, 30.0};
    if (attempt < 1 || attempt > int(kDelays.size()))
        return std::nullopt;
    // Attempts count from 1: attempt 2 reads kDelays[1], 8 s.
    return kDelays[size_t(attempt - 1)];
}

ManagedEnrollmentDecision ManagedEnrollmentDecision::decide(
    bool suppressed, bool linked, const ManagedAgentConfig::State& state, const std::optional<Failure>& lastFailure)
{
    if (suppressed || linked)
        return skip();
    if (const auto gap = state.gap())
        return report(*gap);
    const ManagedEnrollmentConfig* config = state.config();
    if (!config)
        return skip();
    // A failure counts only against an equal configuration, so a changed one is enrolled at once.
    if (lastFailure && lastFailure->config == *config) {
        const auto delay
            = lastFailure->kind == Failure::Kind::transient ? retryDelay(lastFailure->attempt) : std::nullopt;
        // After attempt 4, or a permanent failure, there is no delay and the result is skip.
        return delay ? waitThenRetry(*delay) : skip();
    }
    return enroll(*config);
}

std::optional<ManagedConfigGap> ManagedEnrollmentDecision::gap() const
{
    if (const auto* gap = std::get_if<ManagedConfigGap>(&m_payload))
        return *gap;
    return std::nullopt;
}

std::optional<double> ManagedEnrollmentDecision::delay() const
{
    if (const auto* seconds = std::get_if<double>(&m_payload))
        return *seconds;
    return std::nullopt;
}

} // namespace vantrel
