#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace vantrel {

// The VPN configuration that runs the daemon's tunnel, as the agent's tunnel manager saves it.
struct VPNConfiguration
{
    // The one on-demand rule the host understands: connect whatever the network.
    static inline const QString kConnectAlways = QStringLiteral("connect");

    bool enabled = false;
    bool onDemandEnabled = false;
    QStringList onDemandRules;
    QString localizedDescription;
    QString providerBundleIdentifier;
    QString serverAddress;

    bool connectsAlways() const { return onDemandEnabled && onDemandRules.contains(kConnectAlways); }

    // Refuses anything but this daemon's own provider, and texts of unbounded length.
    static VPNConfiguration fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
    bool operator==(const VPNConfiguration&) const = default;
};

} // namespace vantrel
