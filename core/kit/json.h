#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <concepts>
#include <optional>
#include <stdexcept>

// Strict JSON reading: a missing required key or a value of the wrong type fails the whole document by
// throwing DecodeError; for optional keys null counts as absent. Decoders of the message types are
// written with these helpers as `static T fromJson(const QJsonValue&)`.
namespace vantrel::json {

class DecodeError final : public std::runtime_error
{
public:
    explicit DecodeError(const QString& what);
};

// Parses a complete JSON text of any top-level kind.
QJsonValue parse(const QByteArray& data);
QJsonObject toObject(const QJsonValue& value);
QJsonArray toArray(const QJsonValue& value);
QString toString(const QJsonValue& value);

QString requireString(const QJsonObject& object, QLatin1StringView key);
bool requireBool(const QJsonObject& object, QLatin1StringView key);
qint64 requireInteger(const QJsonObject& object, QLatin1StringView key);
QDateTime requireDate(const QJsonObject& object, QLatin1StringView key);
QJsonObject requireObject(const QJsonObject& object, QLatin1StringView key);
QJsonArray requireArray(const QJsonObject& object, QLatin1StringView key);
QStringList requireStringList(const QJsonObject& object, QLatin1StringView key);
QJsonValue requireValue(const QJsonObject& object, QLatin1StringView key);

std::optional<QString> optionalString(const QJsonObject& object, QLatin1StringView key);
std::optional<bool> optionalBool(const QJsonObject& object, QLatin1StringView key);
std::optional<qint64> optionalInteger(const QJsonObject& object, QLatin1StringView key);
std::optional<QDateTime> optionalDate(const QJsonObject& object, QLatin1StringView key);
std::optional<QJsonObject> optionalObject(const QJsonObject& object, QLatin1StringView key);
std::optional<QStringList> optionalStringList(const QJsonObject& object, QLatin1StringView key);
// The value under the key, or none when it is missing or null.
std::optional<QJsonValue> optionalValue(const QJsonObject& object, QLatin1StringView key);

// Dates as the message coder writes them: UTC, whole seconds.
QJsonValue fromDate(const QDateTime& date);
QJsonArray fromStringList(const QStringList& list);

// Compact text of an object or array value; empty for anything else.
QByteArray serialize(const QJsonValue& value);

template <typename T>
concept Decodable = requires(const QJsonValue& v) {
    { T::fromJson(v) } -> std::same_as<T>;
};

template <typename T>
concept Encodable = requires(const T& t) {
    { t.toJson() };
};

// Decodes a document; none when it does not parse or does not have the type's shape.
template <Decodable T>
std::optional<T> decode(const QByteArray& data)
{
    try {
        return T::fromJson(parse(data));
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

template <Encodable T>
QByteArray encode(const T& value)
{
    return serialize(QJsonValue(value.toJson()));
}

template <Decodable T>
QList<T> arrayOf(const QJsonValue& value)
{
    QList<T> out;
    const QJsonArray array = toArray(value);
    out.reserve(array.size());
    for (const QJsonValue& element : array)
        out.append(T::fromJson(element));
    return out;
}

template <Encodable T>
QJsonArray toJsonArray(const QList<T>& values)
{
    QJsonArray array;
    for (const T& v : values)
        array.append(v.toJson());
    return array;
}

} // namespace vantrel::json
