#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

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

// The configuration's file in the daemon's state folder, replaced atomically, readable by root only.
class VPNConfigurationStore final
{
public:
    explicit VPNConfigurationStore(QString path);

    // "<daemon state folder>/vpn-configuration.json"
    static QString defaultPath();

    std::optional<VPNConfiguration> load() const;
    bool save(const VPNConfiguration& configuration) const;
    bool remove() const;

private:
    QString m_path;
};

} // namespace vantrel
