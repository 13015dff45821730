/*
 * Reads typed values out of JSON and reports a mismatch by throwing DecodeError, so a caller never
 * gets Qt's silent default for a wrong type. The keyed readers go through one of two lookups: the
 * required one throws when the key is missing, the optional one treats a missing key and null
 * alike. Integers, dates and string lists share helpers between their required and optional forms.
 * Writing goes the other way, from dates and lists to values and from values to compact bytes.
 */
#include "core/kit/json.h"

#include "core/kit/rfc3339.h"

#include <limits>

namespace vantrel::json {

// The text is stored as UTF-8, which is what toStdString gives, so what() has to be read back as
// UTF-8.
DecodeError::DecodeError(const QString& what) : std::runtime_error(what.toStdString()) {}

namespace {

// Being noreturn, this lets callers use the checked value straight after the test. A wrong type
// for the key id reads: "id": expected a string.
[[noreturn]] void fail(QLatin1StringView key, const char* expected)
{
    // Both values are put in by one call, so a key that itself holds "%2" is not expanded again.
    throw DecodeError(QStringLiteral("\"%1\": expected %2").arg(key, QLatin1String(expected)));
}

QJsonValue present(const QJsonObject& object, QLatin1StringView key)
{
    const auto it = object.constFind(key);
    // Only absence counts as missing. An explicit null is returned, and the typed readers then
    // reject it as a wrong type.
    if (it == object.constEnd())
        throw DecodeError(QStringLiteral("\"%1\": missing").arg(key));
    return *it;
}

std::optional<qint64> integerOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    constexpr qint64 kA = std::numeric_limits<qint64>::min();
    constexpr qint64 kB = std::numeric_limits<qint64>::max();
    // toInteger answers its default for non-integral or out-of-range numbers; two defaults tell them apart.
    const qint64 a = value.toInteger(kA);
    const qint64 b = value.toInteger(kB);
    // For 1.5 the calls give the minimum and the maximum, which differ, so it is refused. For 7
    // both give 7, and a stored minimum gives the minimum twice, so even the limits of the range
    // are read correctly.
    if (a != b)
        return std::nullopt;
    return a;
}

std::optional<QDateTime> dateOf(const QJsonValue& value)
{
    // A wrong type gives an empty result instead of throwing, so that each caller can word the
    // error for a required or an optional date.
    if (!value.isString())
        return std::nullopt;
    return rfc3339::parse(value.toString(), rfc3339::Fraction::rejected);
}

QStringList stringListOf(const QJsonValue& value, QLatin1StringView key)
{
    if (!value.isArray())
        fail(key, "an array of strings");
    QStringList out;
    for (const QJsonValue& element : value.toArray()) {
        // One element of another type rejects the whole list; nothing is skipped or converted. An
        // empty array gives an empty list.
        if (!element.isString())
            fail(key, "an array of strings");
        out.append(element.toString());
    }
    return out;
}

} // namespace

QJsonValue parse(const QByteArray& data)
{
    // QJsonDocument only holds objects and arrays; wrapping admits every top-level kind.
    QJsonParseError error{};
    // The size check below belongs to this wrapping: empty input becomes [] with no element, and
    // "1,2" becomes an array of two, and both are refused although the wrapped text parses.
    const QJsonDocument document = QJsonDocument::fromJson("[" + data + "]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        throw DecodeError(QStringLiteral("not a JSON document"));
    return document.array().first();
}

QJsonObject toObject(const QJsonValue& value)
{
    // Checked first because QJsonValue::toObject answers an empty object for other types, which
    // would look like valid input. No key is known here, so the message names none.
    if (!value.isObject())
        throw DecodeError(QStringLiteral("expected an object"));
    return value.toObject();
}

QJsonArray toArray(const QJsonValue& value)
{
    if (!value.isArray())
        throw DecodeError(QStringLiteral("expected an array"));
    return value.toArray();
}

QString toString(const QJsonValue& value)
{
    if (!value.isString())
        throw DecodeError(QStringLiteral("expected a string"));
    return value.toString();
}

// May return a null value, as only a missing key throws.
QJsonValue requireValue(const QJsonObject& object, QLatin1StringView key)
{
    return present(object, key);
}

QString requireString(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue v = present(object, key);
    if (!v.isString())
        fail(key, "a string");
    return v.toString();
}

bool requireBool(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue v = present(object, key);
    if (!v.isBool())
        fail(key, "a Boolean");
    return v.toBool();
}

qint64 requireInteger(const QJsonObject& object, QLatin1StringView key)
{
    // Numbers with a fraction or outside the 64-bit range fail here just as strings do; they are
    // never rounded or cut.
    const auto v = integerOf(present(object, key));
    if (!v)
        fail(key, "an integer");
    return *v;
}

QDateTime requireDate(const QJsonObject& object, QLatin1StringView key)
{
    const auto v = dateOf(present(object, key));
    if (!v)
        fail(key, "a date");
    return *v;
}

QJsonObject requireObject(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue v = present(object, key);
    if (!v.isObject())
        fail(key, "an object");
    return v.toObject();
}

QJsonArray requireArray(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue v = present(object, key);
    if (!v.isArray())
        fail(key, "an array");
    return v.toArray();
}

QStringList requireStringList(const QJsonObject& object, QLatin1StringView key)
{
    return stringListOf(present(object, key), key);
}

std::optional<QJsonValue> optionalValue(const QJsonObject& object, QLatin1StringView key)
{
    const auto it = object.constFind(key);
    // Null is folded into "absent" here, so the optional readers below need to check only for a
    // wrong type.
    if (it == object.constEnd() || it->isNull())
        return std::nullopt;
    return *it;
}

std::optional<QString> optionalString(const QJsonObject& object, QLatin1StringView key)
{
    const auto v = optionalValue(object, key);
    if (!v)
        return std::nullopt;
    // A wrong type throws instead of counting as absent: null gives no value, but the number 5 is
    // an error.
    if (!v->isString())
        fail(key, "a string or null");
    return v->toString();
}

std::optional<bool> optionalBool(const QJsonObject& object, QLatin1StringView key)
{
    const auto v = optionalValue(object, key);
    if (!v)
        return std::nullopt;
    if (!v->isBool())
        fail(key, "a Boolean or null");
    return v->toBool();
}

std::optional<qint64> optionalInteger(const QJsonObject& object, QLatin1StringView key)
{
    const auto v = optionalValue(object, key);
    if (!v)
        return std::nullopt;
    const auto i = integerOf(*v);
    if (!i)
        fail(key, "an integer or null");
    // Passes on the optional itself, which is known to hold a value once the check above has
    // passed.
    return i;
}

std::optional<QDateTime> optionalDate(const QJsonObject& object, QLatin1StringView key)
{
    const auto v = optionalValue(object, key);
    if (!v)
        return std::nullopt;
    const auto d = dateOf(*v);
    if (!d)
        fail(key, "a date or null");
    return d;
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, QLatin1StringView key)
{
    const auto v = optionalValue(object, key);
    if (!v)
        return std::nullopt;
    if (!v->isObject())
        fail(key, "an object or null");
    return v->toObject();
}

std::optional<QStringList> optionalStringList(const QJsonObject& object, QLatin1StringView key)
{
    const auto v = optionalValue(object, key);
    if (!v)
        return std::nullopt;
    // The error for a wrong type is the same as for a required list and does not mention null.
    return stringListOf(*v, key);
}

QJsonValue fromDate(const QDateTime& date)
{
    return rfc3339::format(date);
}

QJsonArray fromStringList(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

QByteArray serialize(const QJsonValue& value)
{
    // A document can hold only an object or an array, so other kinds end in an empty result below.
    // An empty object still gives "{}", which keeps the two cases apart.
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return {};
}

} // namespace vantrel::json
