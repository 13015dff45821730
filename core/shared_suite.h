#pragma once

#include "core/kit/json.h"
#include "core/message_coding.h"
#include "platform/defaults/defaults_suite.h"
#include "platform/defaults/folder_defaults_suite.h"

#include <QList>

#include <memory>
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

// Where this program's suite lives: the agent's private folder unless the daemon sets its own at start. Each
// program's suite is private to its user: the daemon's holds the organization's policies.
void setSharedSuiteFolder(QString folder);
// The app-group suite of this program; null when its folder cannot be opened safely.
std::shared_ptr<DefaultsSuite> openSharedSuite();

// JSON values in the app-group suite. A null suite reads nothing and stores nothing; neither throws.
template <json::Decodable T> std::optional<T> readSharedJSON(const QString& key, const DefaultsSuite* suite)
{
    if (!suite)
        return std::nullopt;
    const auto bytes = suite->data(key);
    return bytes ? json::decode<T>(*bytes) : std::nullopt;
}

template <json::Decodable T> std::optional<QList<T>> readSharedJSONArray(const QString& key, const DefaultsSuite* suite)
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

template <json::Encodable T> void writeSharedJSON(const T& value, const QString& key, DefaultsSuite* suite)
{
    if (!suite)
        return;
    const QByteArray bytes = encodeMessage(value);
    if (!bytes.isEmpty())
        suite->setData(key, bytes);
}

template <json::Encodable T> void writeSharedJSONArray(const QList<T>& values, const QString& key, DefaultsSuite* suite)
{
    if (!suite)
        return;
    try {
        suite->setData(key, json::serialize(json::toJsonArray(values)));
    } catch (const EncodeError&) {
        // An element without a JSON form: nothing is stored.
    }
}

} // namespace vantrel
