/*
 * Converts the protection status to and from text and carries it from one launch to the next
 * through the settings.
 */
#include "agent/session/protection_status.h"

#include <array>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

// A case left out here could still be stored but would not be recognized when read back.
constexpr std::array kAll {ProtectionStatus::off, ProtectionStatus::connecting, ProtectionStatus::on,
    ProtectionStatus::stopping, ProtectionStatus::unavailable};

} // namespace

QString rawValue(ProtectionStatus status)
{
    switch (status) {
    case ProtectionStatus::off:
        return u"off"_s;
    case ProtectionStatus::connecting:
        return u"connecting"_s;
    case ProtectionStatus::on:
        return u"on"_s;
    case ProtectionStatus::stopping:
        return u"stopping"_s;
    case ProtectionStatus::unavailable:
        return u"unavailable"_s;
    }
    return {};
}

std::optional<ProtectionStatus> protectionStatusFromRawValue(const QString& raw)
{
    for (const ProtectionStatus status : kAll) {
        // Comparing through rawValue keeps both directions on one set of words.
        if (rawValue(status) == raw)
            return status;
    }
    return std::nullopt;
}

void recordLaunchProtectionState(ProtectionStatus status, QSettings& defaults)
{
    // If `on` was stored before, the next launch still starts from `on`.
    if (status == ProtectionStatus::unavailable)
        return;
    defaults.setValue(kLaunchProtectionKey, rawValue(status));
}

ProtectionStatus launchProtectionState(const QSettings& defaults, bool isLinked)
{
    const QVariant stored = defaults.value(kLaunchProtectionKey);
    // A stored value of another type is not converted; it counts as missing, and the link decides
    // below.
    const auto status
        = stored.typeId() == QMetaType::QString ? protectionStatusFromRawValue(stored.toString()) : std::nullopt;
    if (status)
        return *status;
    return isLinked ? ProtectionStatus::connecting : ProtectionStatus::off;
}

} // namespace vantrel
