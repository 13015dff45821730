#pragma once

#include "core/vpn_configuration.h"

#include <QString>

#include <optional>

namespace vantrel {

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
