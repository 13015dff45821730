#pragma once

#include <QSettings>
#include <QString>

#include <optional>

namespace vantrel {

// The agent's one word for the state of the DNS-filter tunnel.
enum class ProtectionStatus { off, connecting, on, stopping, unavailable };

QString rawValue(ProtectionStatus status);
// The case whose raw value is exactly `raw`; letter case counts.
std::optional<ProtectionStatus> protectionStatusFromRawValue(const QString& raw);

// Standard defaults key of the last recorded status.
inline const QString kLaunchProtectionKey = QStringLiteral("vantrel.launch.protection");

// Stores the status for the next launch; `unavailable` leaves the stored value as it is.
void recordLaunchProtectionState(ProtectionStatus status, QSettings& defaults);
// The stored status, or `connecting` when linked and `off` when not, for a missing or unknown text.
ProtectionStatus launchProtectionState(const QSettings& defaults, bool isLinked);

} // namespace vantrel
