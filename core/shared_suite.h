#pragma once

#include "core/kit/json.h"
#include "platform/defaults/defaults_suite.h"

#include <QList>

#include <optional>

namespace vantrel {

// Keys of the app-group suite.
namespace suite_keys {
inline const QString kVendorsJSON = QStringLiteral("vendorsJSON");
inline const QString kPoliciesJSON = QStringLiteral("policiesJSON");
inline const QString kOrganizationSettingsJSON = QStringLiteral("organizationSettingsJSON");
inline const QString kMatchDomains = QStringLiteral("matchDomains");
inline const QString kAccessRequestsJSON = QStringLiteral("accessRequestsJSON");
} // namespace suite_keys

// JSON values in the app-group suite. A null suite reads nothing and stores nothing; neither throws.
template <json::Decodable T>
std::optional<T> readSharedJSON(const QString& key, const DefaultsSuite* suite)
{
    if (!suite)
        return std::nullopt;
    const auto bytes = suite->data(key);
    return bytes ? json::decode<T>(*bytes) : std::nullopt;
}

template <json::Decodable T>
std::optional<QList<T>> readSharedJSONArray(const QString& key, const DefaultsSuite* suite)
{
    if (!suite)
        return std::nullopt;
    const auto bytes = suite->data(key);
    if (!bytes)
        return std::nullopt;
    try {
        return json::arrayOf<T>(json::parse(*bytes));
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

template <json::Encodable T>
void writeSharedJSON(const T& value, const QString& key, DefaultsSuite* suite)
{
    if (!suite)
        return;
    const QByteArray bytes = json::encode(value);
    if (!bytes.isEmpty())
        suite->setData(key, bytes);
}

template <json::Encodable T>
void writeSharedJSONArray(const QList<T>& values, const QString& key, DefaultsSuite* suite)
{
    if (suite)
        suite->setData(key, json::serialize(json::toJsonArray(values)));
}

} // namespace vantrel
