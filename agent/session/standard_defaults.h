#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace vantrel {

// Keys of the agent's standard defaults.
namespace defaults_keys {
inline const QString kLaunchIsLinked = QStringLiteral("vantrel.launch.isLinked");
inline const QString kLaunchShowsMain = QStringLiteral("vantrel.launch.showsMain");
inline const QString kBadgeSeenAt = QStringLiteral("vantrel.accessRequests.badgeSeenAt");
} // namespace defaults_keys

// The user's standard defaults: an INI file in the agent's config folder.
std::shared_ptr<QSettings> openStandardDefaults();

} // namespace vantrel
