/*
 * Converts the managed-enrollment request and its reply to and from JSON, using one set of keys
 * and one outcome table for both directions. Required fields are written each time, while optional
 * ones are left out when unset, so an unset field and an empty one look different in the JSON.
 */
#include "core/enrollment_messages.h"

#include "core/kit/json.h"
#include "core/message_coding.h"

namespace vantrel {

namespace {

constexpr QLatin1StringView kEnrollmentToken("enrollmentToken");
constexpr QLatin1StringView kOs("os");
constexpr QLatin1StringView kExtensionVersion("extensionVersion");
constexpr QLatin1StringView kUserName("userName");
constexpr QLatin1StringView kUserFullName("userFullName");
constexpr QLatin1StringView kUserEmail("userEmail");
constexpr QLatin1StringView kExternalUserId("externalUserId");
constexpr QLatin1StringView kInternalUserId("internalUserId");
constexpr QLatin1StringView kOutcome("outcome");
constexpr QLatin1StringView kCode("code");
constexpr QLatin1StringView kMessage("message");
constexpr QLatin1StringView kTransient("transient");

// These texts are what travels between the two sides, so changing one breaks a peer that still
// uses the old text.
constexpr RawValues<AgentEnrollReply::Outcome, 3> kOutcomes {{
    {AgentEnrollReply::Outcome::enrolled, QLatin1StringView("enrolled")},
    {AgentEnrollReply::Outcome::alreadyEnrolled, QLatin1StringView("alreadyEnrolled")},
    {AgentEnrollReply::Outcome::failed, QLatin1StringView("failed")},
}};

// Tests for a value, not for content: an empty string is still inserted.
void insertPresent(QJsonObject& object, QLatin1StringView key, const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

} // namespace

ManagedEnrollRequest ManagedEnrollRequest::fromJson(const QJsonValue& value)
{
    const QJsonObject o = json::toObject(value);
    // The values fill the struct by position, so their order must match the fields in the header.
    // The last five are all optional strings, and swapping two of them would still compile.
    return {json::requireString(o, kEnrollmentToken), json::requireString(o, kOs),
        json::requireString(o, kExtensionVersion), json::optionalString(o, kUserName),
        json::optionalString(o, kUserFullName), json::optionalString(o, kUserEmail),
        json::optionalString(o, kExternalUserId), json::optionalString(o, kInternalUserId)};
}

QJsonObject ManagedEnrollRequest::toJson() const
{
    QJsonObject o {{kEnrollmentToken, enrollmentToken}, {kOs, os}, {kExtensionVersion, extensionVersion}};
    insertPresent(o, kUserName, userName);
    insertPresent(o, kUserFullName, userFullName);
    insertPresent(o, kUserEmail, userEmail);
    insertPresent(o, kExternalUserId, externalUserId);
    insertPresent(o, kInternalUserId, internalUserId);
    return o;
}

AgentEnrollReply AgentEnrollReply::fromJson(const QJsonValue& value)
{
    const QJsonObject o = json::toObject(value);
    return {requireRawValue(kOutcomes, o, kOutcome), json::optionalString(o, kCode), json::optionalString(o, kMessage),
        json::requireBool(o, kTransient)};
}

QJsonObject AgentEnrollReply::toJson() const
{
    // A reply without code and message holds just these two keys, such as
    // {"outcome":"enrolled","transient":false}.
    QJsonObject o {{kOutcome, rawValueOf(kOutcomes, outcome)}, {kTransient, transient}};
    insertPresent(o, kCode, code);
    insertPresent(o, kMessage, message);
    return o;
}

} // namespace vantrel
