/*
 * Reads and writes the VPN configuration as JSON. Reading is strict and throws at the first field
 * that breaks a rule, so a caller gets either a complete configuration or none.
 */
#include "core/vpn_configuration.h"

#include "core/kit/identifiers.h"
#include "core/kit/json.h"

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

constexpr qsizetype kMaxTextLength = 256;
constexpr qsizetype kMaxRules = 8;

QString boundedText(const QJsonObject& object, QLatin1StringView key)
{
    const QString text = json::requireString(object, key);
    // The size counts UTF-16 units: 256 pass and 257 throw.
    if (text.size() > kMaxTextLength)
        throw json::DecodeError(u"\"%1\": too long"_s.arg(key));
    return text;
}

} // namespace

VPNConfiguration VPNConfiguration::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value);
    VPNConfiguration configuration;
    configuration.enabled = json::requireBool(object, "enabled"_L1);
    configuration.onDemandEnabled = json::requireBool(object, "onDemandEnabled"_L1);
    configuration.onDemandRules = json::requireStringList(object, "onDemandRules"_L1);
    // The count is checked before the contents. An empty list passes, and connectsAlways is then
    // false even with onDemandEnabled set; repeated "connect" entries pass up to eight.
    if (configuration.onDemandRules.size() > kMaxRules)
        throw json::DecodeError(u"\"onDemandRules\": too many"_s);
    for (const QString& rule : configuration.onDemandRules) {
        if (rule != kConnectAlways)
            throw json::DecodeError(u"\"onDemandRules\": unknown rule"_s);
    }
    configuration.localizedDescription = boundedText(object, "localizedDescription"_L1);
    configuration.providerBundleIdentifier = json::requireString(object, "providerBundleIdentifier"_L1);
    // Equality with one fixed identifier also bounds the length, so this field needs no
    // boundedText.
    if (configuration.providerBundleIdentifier != QLatin1String(ids::kExtensionBundleIdentifier))
        throw json::DecodeError(u"\"providerBundleIdentifier\": not this daemon's provider"_s);
    configuration.serverAddress = boundedText(object, "serverAddress"_L1);
    return configuration;
}

QJsonObject VPNConfiguration::toJson() const
{
    // Writes the fields as they stand, without the limits of fromJson. The keys must stay the same
    // as those read there, since fromJson requires all six.
    return QJsonObject {
        {u"enabled"_s, enabled},
        {u"onDemandEnabled"_s, onDemandEnabled},
        {u"onDemandRules"_s, json::fromStringList(onDemandRules)},
        {u"localizedDescription"_s, localizedDescription},
        {u"providerBundleIdentifier"_s, providerBundleIdentifier},
        {u"serverAddress"_s, serverAddress},
    };
}

} // namespace vantrel
