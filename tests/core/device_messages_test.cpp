/*
 * Pins down which JSON documents the device, agent and enrollment messages accept and what they
 * write back. Tables of documents go through expectDecodes, which looks only at acceptance, while
 * expectRoundTrip and encodedObject cover the writing side through encodeMessage. The last part
 * checks two small conversions built on those messages: handoff results to and from text, and an
 * agent reply into a BrokeredAccess. The tests share constants but no mutable state, so they can
 * run in any order.
 */
#include "core/agent_messages.h"
#include "core/brokered_access.h"
#include "core/device_tokens.h"
#include "core/enrollment_messages.h"
#include "core/kit/json.h"
#include "core/message_coding.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Has no milliseconds on purpose: encoding drops the fraction, so a finer value would come back
// unequal and fail expectRoundTrip.
const QDateTime kExpiry = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);

// One row of a decode table. The name appears only in the trace of a failing row.
struct DecodeCase
{
    const char* name;
    const char* document;
    bool decodes;
};

// T can't be deduced from the arguments, so the caller names the message type. The range is a pair
// of pointers because the tables differ in length. Only has_value() is compared, so a row marked
// true says nothing about the decoded field values.
template <json::Decodable T> void expectDecodes(const DecodeCase* begin, const DecodeCase* end)
{
    for (auto c = begin; c != end; ++c) {
        SCOPED_TRACE(c->name);
        // EXPECT rather than ASSERT lets the remaining rows run after one fails.
        EXPECT_EQ(json::decode<T>(QByteArray(c->document)).has_value(), c->decodes);
    }
}

// Encodes, decodes and compares with the original. An empty optional never equals a value, so a
// failed decode fails the comparison as well.
template <typename T> void expectRoundTrip(const T& value)
{
    const QByteArray data = encodeMessage(value);
    // Empty data is how encodeMessage reports a value it can't write. ASSERT leaves only this
    // helper; the calling test goes on with its next line.
    ASSERT_FALSE(data.isEmpty());
    EXPECT_EQ(json::decode<T>(data), value) << data.toStdString();
}

// Parses the encoded bytes again so that tests can look at keys and texts without depending on the
// byte layout.
QJsonObject encodedObject(const auto& value)
{
    return json::toObject(json::parse(encodeMessage(value)));
}

} // namespace

TEST(DeviceTokens, DecodeTable)
{
    // The three keys must be present with the right type, but an empty text passes. Dates need a
    // zone and whole seconds. The offset row names the same moment as the first one, since
    // 07:06:07 at +02:00 is 05:06:07 UTC.
    const DecodeCase cases[] = {
        {"complete", R"({"accessToken":"a","refreshToken":"r","accessExpiresAt":"2026-03-04T05:06:07Z"})", true},
        {"empty refresh token", R"({"accessToken":"a","refreshToken":"","accessExpiresAt":"2026-03-04T05:06:07Z"})",
            true},
        {"offset date", R"({"accessToken":"a","refreshToken":"r","accessExpiresAt":"2026-03-04T07:06:07+02:00"})",
            true},
        {"no refresh token", R"({"accessToken":"a","accessExpiresAt":"2026-03-04T05:06:07Z"})", false},
        {"no expiry", R"({"accessToken":"a","refreshToken":"r"})", false},
        {"fractional seconds", R"({"accessToken":"a","refreshToken":"r","accessExpiresAt":"2026-03-04T05:06:07.5Z"})",
            false},
        {"date without zone", R"({"accessToken":"a","refreshToken":"r","accessExpiresAt":"2026-03-04T05:06:07"})",
            false},
        {"date as number", R"({"accessToken":"a","refreshToken":"r","accessExpiresAt":1767225600})", false},
        {"token as number", R"({"accessToken":1,"refreshToken":"r","accessExpiresAt":"2026-03-04T05:06:07Z"})", false},
    };
    expectDecodes<DeviceTokens>(std::begin(cases), std::end(cases));
}

TEST(DeviceTokens, WritesWholeSecondsInUtc)
{
    // The offset is 7200 seconds, so 07:06:07.890 becomes 05:06:07 UTC. The .890 is cut, not
    // rounded, as rounding would give second 08.
    const QDateTime withMillis = QDateTime(QDate(2026, 3, 4), QTime(7, 6, 7, 890), Qt::OffsetFromUTC, 2 * 3600);
    const QJsonObject o = encodedObject(DeviceTokens {u"a"_qs, u"r"_qs, withMillis});
    EXPECT_EQ(o.value(QLatin1StringView("accessExpiresAt")).toString(), u"2026-03-04T05:06:07Z"_qs);
    expectRoundTrip(DeviceTokens {u"a"_qs, u"r"_qs, kExpiry});
}

TEST(DeviceTokens, UnwritableDateEncodesAsEmptyData)
{
    // An invalid date and a five-digit year both make the whole message empty instead of writing a
    // document that couldn't be read back.
    EXPECT_TRUE(encodeMessage(DeviceTokens {u"a"_qs, u"r"_qs, QDateTime()}).isEmpty());
    EXPECT_TRUE(
        encodeMessage(DeviceTokens {u"a"_qs, u"r"_qs, QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC)}).isEmpty());
    // The optional expiry holds an invalid date here, which differs from std::nullopt: a missing
    // expiry encodes well, as RoundTrips shows.
    EXPECT_TRUE(encodeMessage(AgentAccessReply {AgentAccessReply::State::token, u"a"_qs, QDateTime()}).isEmpty());
}

TEST(StoredDeviceSession, DecodeTable)
{
    // Only the revoked key is required. Tokens may be absent or null, but tokens that are present
    // and malformed reject the whole session; they are not dropped to keep the mark.
    const DecodeCase cases[] = {
        {"revoked only", R"({"revoked":true})", true},
        {"null tokens", R"({"tokens":null,"revoked":false})", true},
        {"unknown keys ignored", R"({"revoked":false,"other":[1,2]})", true},
        {"no revoked", R"({"tokens":{"accessToken":"a","refreshToken":"r","accessExpiresAt":"2026-03-04T05:06:07Z"}})",
            false},
        {"revoked as text", R"({"revoked":"true"})", false},
        {"tokens with fractional date",
            R"({"revoked":false,"tokens":{"accessToken":"a","refreshToken":"r","accessExpiresAt":"2026-03-04T05:06:07.000Z"}})",
            false},
        {"not an object", R"([{"revoked":true}])", false},
    };
    expectDecodes<StoredDeviceSession>(std::begin(cases), std::end(cases));
}

TEST(StoredDeviceSession, RevokedWithoutTokensIsOnlyTheRevokedKey)
{
    // Compares exact bytes: absent tokens leave no key at all, not even a null.
    EXPECT_EQ(encodeMessage(StoredDeviceSession {std::nullopt, true}), QByteArray(R"({"revoked":true})"));
    expectRoundTrip(StoredDeviceSession {DeviceTokens {u"a"_qs, u"r"_qs, kExpiry}, true});
}

TEST(AgentMessages, DecodeTable)
{
    // The count may be absent or null, yet a fractional count is refused rather than truncated,
    // and the number 1 doesn't pass for true.
    const DecodeCase statusCases[] = {
        {"with count", R"({"linked":true,"extensionVersion":"12","blockedHostCount":40})", true},
        {"count absent", R"({"linked":false,"extensionVersion":""})", true},
        {"count null", R"({"linked":false,"extensionVersion":"","blockedHostCount":null})", true},
        {"count fractional", R"({"linked":false,"extensionVersion":"","blockedHostCount":1.5})", false},
        {"no version", R"({"linked":true})", false},
        {"linked as number", R"({"linked":1,"extensionVersion":""})", false},
    };
    expectDecodes<AgentExtensionStatus>(std::begin(statusCases), std::end(statusCases));

    // Unlike in a stored session, the tokens are required here, so null is refused too.
    const DecodeCase handoffCases[] = {
        {"complete", R"({"tokens":{"accessToken":"a","refreshToken":"r","accessExpiresAt":"2026-03-04T05:06:07Z"}})",
            true},
        {"no tokens", R"({})", false},
        {"tokens without expiry", R"({"tokens":{"accessToken":"a","refreshToken":"r"}})", false},
        {"fractional expiry",
            R"({"tokens":{"accessToken":"a","refreshToken":"r","accessExpiresAt":"2026-03-04T05:06:07.1Z"}})", false},
        {"tokens null", R"({"tokens":null})", false},
    };
    expectDecodes<AgentSessionHandoff>(std::begin(handoffCases), std::end(handoffCases));

    // The state must match exactly, including case. A token state without its token still decodes;
    // BrokeredAccess::fromReply deals with that combination later.
    const DecodeCase replyCases[] = {
        {"token", R"({"state":"token","accessToken":"a","expiresAt":"2026-03-04T05:06:07Z"})", true},
        {"token state without token", R"({"state":"token"})", true},
        {"unlinked", R"({"state":"unlinked"})", true},
        {"other state", R"({"state":"linked"})", false},
        {"state in other case", R"({"state":"Token"})", false},
        {"no state", R"({"accessToken":"a"})", false},
        {"fractional expiry", R"({"state":"token","accessToken":"a","expiresAt":"2026-03-04T05:06:07.25Z"})", false},
    };
    expectDecodes<AgentAccessReply>(std::begin(replyCases), std::end(replyCases));
}

TEST(AgentMessages, RoundTrips)
{
    expectRoundTrip(AgentExtensionStatus {true, u"12"_qs, 40});
    expectRoundTrip(AgentExtensionStatus {false, QString(), std::nullopt});
    expectRoundTrip(AgentSessionHandoff {DeviceTokens {u"a"_qs, u"r"_qs, kExpiry}});
    expectRoundTrip(AgentAccessReply {AgentAccessReply::State::token, u"a"_qs, kExpiry});
    expectRoundTrip(AgentAccessReply {AgentAccessReply::State::unlinked, std::nullopt, std::nullopt});
    // QJsonObject returns its keys sorted, hence the alphabetical list. The missing count has no
    // key, while the empty version is still written.
    EXPECT_EQ(encodedObject(AgentExtensionStatus {false, QString(), std::nullopt}).keys(),
        (QStringList {u"extensionVersion"_qs, u"linked"_qs}));
}

TEST(SessionHandoffResult, ParsesOnlyTheExactTexts)
{
    // Parsing must undo toText for these results.
    for (const auto result : {SessionHandoffResult::saved, SessionHandoffResult::alreadyLinked,
             SessionHandoffResult::invalid, SessionHandoffResult::failed})
        EXPECT_EQ(parseSessionHandoffResult(toText(result)), result);
    EXPECT_EQ(toText(SessionHandoffResult::alreadyLinked), u"alreadyLinked"_qs);
    // No trimming and no case folding: a leading space, a trailing newline or one changed letter
    // gives no result.
    for (const char* text : {"", "Saved", "alreadylinked", "INVALID", " failed", "saved\n"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseSessionHandoffResult(QString::fromUtf8(text)), std::nullopt);
    }
}

TEST(BrokeredAccess, FromReply)
{
    using State = AgentAccessReply::State;
    struct Case
    {
        const char* name;
        AgentAccessReply reply;
        BrokeredAccess expected;
    };
    // A usable token needs the token state, the text and the expiry together. With either value
    // missing the reply counts as unlinked, and an unlinked state wins over a token sent along
    // with it.
    const Case cases[] = {
        {"token", {State::token, u"a"_qs, kExpiry}, BrokeredAccess::token(u"a"_qs, kExpiry)},
        {"token without token", {State::token, std::nullopt, kExpiry}, BrokeredAccess::unlinked()},
        {"token without expiry", {State::token, u"a"_qs, std::nullopt}, BrokeredAccess::unlinked()},
        {"unlinked with a token", {State::unlinked, u"a"_qs, kExpiry}, BrokeredAccess::unlinked()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BrokeredAccess::fromReply(c.reply), c.expected);
    }
    // Guards the table above: an equality that ignored the token text or the kind of access could
    // let wrong rows pass.
    EXPECT_NE(BrokeredAccess::token(u"a"_qs, kExpiry), BrokeredAccess::token(u"b"_qs, kExpiry));
    EXPECT_NE(BrokeredAccess::unlinked(), BrokeredAccess::unavailable());
}

TEST(EnrollmentMessages, DecodeTable)
{
    // Decoding checks presence and type, not content, so an empty enrollment token is accepted.
    // Null user fields count as missing, but a number in one rejects the request.
    const DecodeCase requestCases[] = {
        {"required only", R"({"enrollmentToken":"t","os":"Laptop","extensionVersion":"1.0"})", true},
        {"empty token", R"({"enrollmentToken":"","os":"Laptop","extensionVersion":"1.0"})", true},
        {"user fields null", R"({"enrollmentToken":"t","os":"o","extensionVersion":"1.0","userEmail":null})", true},
        {"no os", R"({"enrollmentToken":"t","extensionVersion":"1.0"})", false},
        {"user field as number", R"({"enrollmentToken":"t","os":"o","extensionVersion":"1.0","userName":3})", false},
    };
    expectDecodes<ManagedEnrollRequest>(std::begin(requestCases), std::end(requestCases));

    // The transient flag is required even for a failure, whereas code and message may be left out.
    const DecodeCase replyCases[] = {
        {"enrolled", R"({"outcome":"enrolled","transient":false})", true},
        {"failed with code", R"({"outcome":"failed","code":"storage","message":"m","transient":true})", true},
        {"no transient", R"({"outcome":"failed","code":"storage"})", false},
        {"unknown outcome", R"({"outcome":"pending","transient":false})", false},
        {"outcome in other case", R"({"outcome":"Enrolled","transient":false})", false},
    };
    expectDecodes<AgentEnrollReply>(std::begin(replyCases), std::end(replyCases));
}

TEST(EnrollmentMessages, RoundTrips)
{
    // The fields after the first three keep their defaults and must leave no keys in the document.
    const ManagedEnrollRequest minimal {u"t"_qs, u"Laptop"_qs, u"1.0"_qs};
    EXPECT_EQ(encodedObject(minimal).keys(), (QStringList {u"enrollmentToken"_qs, u"extensionVersion"_qs, u"os"_qs}));
    expectRoundTrip(minimal);
    expectRoundTrip(
        ManagedEnrollRequest {u"t"_qs, u"o"_qs, u"1.0"_qs, u"n"_qs, u"f"_qs, u"e@x"_qs, u"x1"_qs, u"i1"_qs});
    expectRoundTrip(AgentEnrollReply {AgentEnrollReply::Outcome::alreadyEnrolled, std::nullopt, std::nullopt, false});
    expectRoundTrip(AgentEnrollReply {AgentEnrollReply::Outcome::failed, u"bad_request"_qs, u"m"_qs, true});
}
