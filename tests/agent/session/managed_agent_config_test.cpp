/*
 * Checks how the values of a managed profile are screened and then combined into an unmanaged,
 * incomplete or ready state. Screening trims a string and refuses blanks, template variables that
 * were never filled in, and values of other types; user ids must also have the form of a UUID. The
 * state tests pass forced values through fake preferences, where a refused value counts as a
 * missing one. The last tests show that values the user set are ignored and that only forced keys
 * are read.
 */
#include "agent/session/managed_agent_config.h"
#include "platform/managed_preferences/fake_managed_preferences.h"
#include "tests/support/qt_printers.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using ManagedAgentConfig::State;

struct ScreenCase
{
    const char* name;
    const char* value;
    bool accepted;
};

// A value is refused when the whole of it is a placeholder, so "token-{{x}}" passes. Letter case
// matters for the bare dollar and double-underscore forms but not within braces: $username passes
// while ${username} does not. The backslashes are C++ escapes, so "%A%\\\\%B%" holds two of them;
// one or two join a refused pair, and three make it an ordinary value.
constexpr ScreenCase kScreenCases[] = {
    {"plain value", "alice@example.com", true},
    {"blank", "  \n\t ", false},
    {"listed placeholder", "__ENROLLMENT_TOKEN__", false},
    {"listed placeholder with backslash", "%USERDOMAIN%\\%USERNAME%", false},
    {"double-brace variable", "{{device_name}}", false},
    {"double brace around nothing", "{{}}", true},
    {"dollar variable in capitals", "$DEVICE_ID", false},
    {"dollar variable in lower case", "$username", true},
    {"dollar variable in braces", "${username}", false},
    {"percent variable", "%COMPUTERNAME%", false},
    {"percent pair, one backslash", "%A%\\%B%", false},
    {"percent pair, two backslashes", "%A%\\\\%B%", false},
    {"percent pair, three backslashes", "%A%\\\\\\%B%", true},
    {"paste marker in any case", "<paste your token here>", false},
    {"double-underscore variable", "__DEVICE_SERIAL__", false},
    {"double-underscore in lower case", "__device_serial__", true},
    {"placeholder inside a longer value", "token-{{x}}", true},
};

TEST(ScreenedManagedString, Table)
{
    for (const auto& c : kScreenCases) {
        SCOPED_TRACE(c.name);
        const auto screened = screenedManagedString(QJsonValue(QString::fromUtf8(c.value)));
        EXPECT_EQ(screened.has_value(), c.accepted);
        if (c.accepted) {
            // Accepted values come back trimmed, so the comparison trims the input as well.
            EXPECT_EQ(*screened, QString::fromUtf8(c.value).trimmed());
        }
    }
}

TEST(ScreenedManagedString, EveryListedPlaceholderIsRefusedAndValuesAreTrimmed)
{
    // The count pins the list: adding or dropping a placeholder means changing this number too.
    // The spaces put before each entry show that trimming comes before the lookup.
    EXPECT_EQ(knownManagedPlaceholders().size(), 31);
    for (const QString& placeholder : knownManagedPlaceholders())
        EXPECT_FALSE(screenedManagedString(QJsonValue(QStringLiteral("  ") + placeholder)))
            << placeholder.toStdString();
    EXPECT_EQ(screenedManagedString(QJsonValue(QStringLiteral("  Alice \n"))), QStringLiteral("Alice"));
    // A number is not turned into its text, and an array is not searched for a string.
    EXPECT_FALSE(screenedManagedString(QJsonValue(42)));
    EXPECT_FALSE(screenedManagedString(QJsonValue(QJsonArray {QStringLiteral("Alice")})));
    EXPECT_FALSE(screenedManagedString(std::nullopt));
}

struct UuidCase
{
    const char* name;
    const char* value;
    bool accepted;
};

// The first digit of the third group is the version: 4 passes, 0 and 9 fail. The first digit of
// the fourth group is the variant: 8 and 9 pass, c fails.
constexpr UuidCase kUuidCases[] = {
    {"version 4 in capitals", "3F2504E0-4F89-41D3-9A0C-0305E82C3301", true},
    {"version 4 variant 8", "123e4567-e89b-42d3-8456-426614174000", true},
    {"version 0", "123e4567-e89b-02d3-8456-426614174000", false},
    {"version 9", "123e4567-e89b-92d3-8456-426614174000", false},
    {"variant c", "123e4567-e89b-42d3-c456-426614174000", false},
    {"without dashes", "123e4567e89b42d38456426614174000", false},
    {"trailing text", "123e4567-e89b-42d3-8456-426614174000x", false},
};

TEST(ScreenedManagedUUID, Table)
{
    for (const auto& c : kUuidCases) {
        SCOPED_TRACE(c.name);
        const auto screened = screenedManagedUUID(QJsonValue(QString::fromUtf8(c.value)));
        EXPECT_EQ(screened.has_value(), c.accepted);
        if (c.accepted) {
            // The accepted id keeps its letter case, so the one in capitals is not lowered.
            EXPECT_EQ(*screened, QString::fromUtf8(c.value));
        }
    }
}

constexpr char kUuid[] = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";

struct StateCase
{
    const char* name;
    // A key left out of the map is one that the profile does not force.
    QMap<QString, QJsonValue> forced;
    State expected;
};

TEST(ManagedAgentConfigState, Table)
{
    using namespace ManagedAgentConfig;
    const QJsonValue token(QStringLiteral("tok-123"));
    // The token is decisive: without a usable one the state is unmanaged, whatever else is set.
    // With a token, a user name or a full name fills the name gap, and an e-mail or a valid
    // internal id fills the identity gap. A full name alone therefore still lacks an identity, and
    // the version 0 id counts as none. The last case also shows that " tok-123 " reaches the
    // configuration trimmed.
    const StateCase cases[] = {
        {"no profile", {}, State::unmanaged()},
        {"user fields but no token", {{kUserName, QStringLiteral("alice")}, {kUserEmail, QStringLiteral("a@x.io")}},
            State::unmanaged()},
        {"blank token", {{kEnrollmentToken, QStringLiteral("  ")}, {kUserName, QStringLiteral("alice")}},
            State::unmanaged()},
        {"placeholder token", {{kEnrollmentToken, QStringLiteral("{{token}}")}, {kUserName, QStringLiteral("alice")}},
            State::unmanaged()},
        {"token and e-mail, no name", {{kEnrollmentToken, token}, {kUserEmail, QStringLiteral("a@x.io")}},
            State::incomplete(ManagedConfigGap::name)},
        {"token and full name, no identity",
            {{kEnrollmentToken, token}, {kUserFullName, QStringLiteral("Alice Smith")}},
            State::incomplete(ManagedConfigGap::identity)},
        {"numeric user name counts as absent",
            {{kEnrollmentToken, token}, {kUserName, 7}, {kUserEmail, QStringLiteral("a@x.io")}},
            State::incomplete(ManagedConfigGap::name)},
        {"internal id that is no UUID leaves identity missing",
            {{kEnrollmentToken, token}, {kUserName, QStringLiteral("alice")},
                {kInternalUserId, QStringLiteral("123e4567-e89b-02d3-8456-426614174000")}},
            State::incomplete(ManagedConfigGap::identity)},
        {"token, user name and internal id",
            {{kEnrollmentToken, QStringLiteral(" tok-123 ")}, {kUserName, QStringLiteral("alice")},
                {kInternalUserId, QString::fromLatin1(kUuid)}},
            State::ready({QStringLiteral("tok-123"), QStringLiteral("alice"), std::nullopt, std::nullopt, std::nullopt,
                QString::fromLatin1(kUuid)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeManagedPreferences preferences;
        preferences.forced = c.forced;
        EXPECT_EQ(readManagedConfigState(preferences), c.expected);
    }
}

TEST(ReadManagedConfigState, ReadsOnlyForcedValuesAfterSynchronizing)
{
    using namespace ManagedAgentConfig;
    FakeManagedPreferences preferences;
    // These values would be a complete configuration if they were forced, so the unmanaged result
    // comes from their source alone.
    preferences.userValues = {{kEnrollmentToken, QStringLiteral("tok")}, {kUserName, QStringLiteral("alice")},
        {kUserEmail, QStringLiteral("a@x.io")}};
    EXPECT_EQ(readManagedConfigState(preferences), State::unmanaged());

    // A profile installed since the last read is seen on the next one.
    preferences.forced = preferences.userValues;
    EXPECT_EQ(readManagedConfigState(preferences).kind(), State::Case::ready);
    // One synchronization for each of the two reads; without it a newly installed profile could be
    // missed.
    EXPECT_EQ(preferences.synchronizeCount, 2);
}

TEST(ReadForcedValues, AsksForTheValueOfForcedKeysOnly)
{
    using namespace ManagedAgentConfig;
    QStringList valueReads;
    const auto values = readForcedValues([](const QString& key) { return key == kUserName || key == kUserEmail; },
        [&](const QString& key) -> std::optional<QJsonValue> {
            valueReads.append(key);
            // A forced key whose value cannot be read is left out of the result and does not fail
            // the whole read.
            if (key == kUserEmail)
                return std::nullopt;
            return QJsonValue(QStringLiteral("alice"));
        });
    // The value callback ran for the two forced keys only, with the user name first.
    EXPECT_EQ(valueReads, (QStringList {kUserName, kUserEmail}));
    ASSERT_TRUE(values);
    EXPECT_EQ(values->keys(), QStringList {kUserName});

    // With no key forced the result is empty, not an empty map, even though the value callback
    // would have answered.
    EXPECT_FALSE(readForcedValues([](const QString&) { return false; },
        [](const QString&) -> std::optional<QJsonValue> { return QJsonValue(1); }));
}

} // namespace
} // namespace vantrel
