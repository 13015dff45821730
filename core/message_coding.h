#pragma once

#include "core/kit/json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>

#include <array>
#include <optional>
#include <stdexcept>
#include <utility>

namespace vantrel {

// Thrown by a message's toJson when a value has no JSON form (a date outside the four-digit years).
class EncodeError final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A date as the message coder writes it: UTC, whole seconds; fractions are dropped. Throws EncodeError for
// a date that the strict decoder could not read back.
QJsonValue encodeDate(const QDateTime& date);

// Compact JSON of a message, or empty data when it cannot be encoded. Replies and stored sessions go
// through here so that a bad value never becomes an exception on the reply path.
template <json::Encodable T> QByteArray encodeMessage(const T& value) noexcept
{
    try {
        return json::encode(value);
    } catch (const EncodeError&) {
        return {};
    }
}

// An enumeration coded as text raw values: one row per case.
template <typename E, std::size_t N> using RawValues = std::array<std::pair<E, QLatin1StringView>, N>;

// The case whose raw value is exactly `text` (case-sensitive); none for any other text.
template <typename E, std::size_t N> std::optional<E> caseOf(const RawValues<E, N>& table, QStringView text)
{
    for (const auto& [value, raw] : table) {
        if (text == raw)
            return value;
    }
    return std::nullopt;
}

template <typename E, std::size_t N> QLatin1StringView rawValueOf(const RawValues<E, N>& table, E value)
{
    for (const auto& [v, raw] : table) {
        if (v == value)
            return raw;
    }
    return {};
}

// The required key `key` as one of the table's raw values; DecodeError for any other value.
template <typename E, std::size_t N>
E requireRawValue(const RawValues<E, N>& table, const QJsonObject& object, QLatin1StringView key)
{
    if (const auto value = caseOf(table, json::requireString(object, key)))
        return *value;
    throw json::DecodeError(QStringLiteral("\"%1\": unknown value").arg(key));
}

} // namespace vantrel
