#pragma once

#include "agent/session/managed_agent_config.h"

#include <optional>
#include <variant>

namespace vantrel {

// One step of the managed-enrollment coordinator: report a gap, enroll, wait and retry, or do nothing.
class ManagedEnrollmentDecision final
{
public:
    // The last failed enrollment of a configuration: permanent, or transient with its attempt (1 for the
    // configuration's first failure).
    struct Failure
    {
        enum class Kind { transient, permanent };

        ManagedEnrollmentConfig config;
        Kind kind = Kind::permanent;
        int attempt = 0;

        static Failure transient(ManagedEnrollmentConfig config, int attempt)
        {
            return {std::move(config), Kind::transient, attempt};
        }
        static Failure permanent(ManagedEnrollmentConfig config) { return {std::move(config), Kind::permanent, 0}; }

        bool operator==(const Failure&) const = default;
    };

    enum class Case { report, enroll, waitThenRetry, skip };

    static ManagedEnrollmentDecision report(ManagedConfigGap gap) { return ManagedEnrollmentDecision(gap); }
    static ManagedEnrollmentDecision enroll(ManagedEnrollmentConfig config)
    {
        return ManagedEnrollmentDecision(std::move(config));
    }
    static ManagedEnrollmentDecision waitThenRetry(double seconds) { return ManagedEnrollmentDecision(seconds); }
    static ManagedEnrollmentDecision skip() { return ManagedEnrollmentDecision(std::monostate {}); }

    // The first rule that applies: suppressed or linked skip; an incomplete state is reported; an
    // unmanaged one skips; a ready configuration that failed transiently before waits 2, 8 or 30 s by
    // the failure's attempt, and skips once those are used up or after a permanent failure; any other
    // ready configuration is enrolled.
    static ManagedEnrollmentDecision decide(bool suppressed, bool linked, const ManagedAgentConfig::State& state,
        const std::optional<Failure>& lastFailure);

    // The wait before retrying after the transient failure `attempt`; none once retries are used up.
    static std::optional<double> retryDelay(int attempt);

    Case kind() const { return Case(m_payload.index()); }
    std::optional<ManagedConfigGap> gap() const;
    const ManagedEnrollmentConfig* config() const { return std::get_if<ManagedEnrollmentConfig>(&m_payload); }
    std::optional<double> delay() const;

    bool operator==(const ManagedEnrollmentDecision&) const = default;

private:
    // Alternatives in the order of `Case`.
    using Payload = std::variant<ManagedConfigGap, ManagedEnrollmentConfig, double, std::monostate>;
    explicit ManagedEnrollmentDecision(Payload payload)
        : m_payload(std::move(payload))
    { }

    Payload m_payload;
};

} // namespace vantrel
