/*
 * Classifies the administrator's forced settings as unmanaged, incomplete or ready to enroll.
 * readManagedConfigState() synchronizes the preferences, readForcedValues() collects the forced
 * keys, and state() screens the values and decides. Screening turns non-strings, blank text and
 * unfilled placeholders into absent values, so a half-filled template counts as a missing key and
 * is not sent on as user data. The patterns and the placeholder set are built on first use and
 * only read afterwards.
 */
#include "agent/session/managed_agent_config.h"

#include "core/kit/paths.h"
#include "platform/managed_preferences/file_managed_preferences.h"

#include <QRegularExpression>

namespace vantrel {

namespace {

// Whole-value matches; a pattern that does not compile matches nothing.
bool matchesWhole(const QRegularExpression& pattern, const QString& text)
{
    return pattern.isValid() && pattern.match(text).hasMatch();
}

// anchoredPattern() ties the match to the very end of the text, whereas a bare `$` would also
// accept a final line break.
QRegularExpression wholeValuePattern(const QString& pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

const QList<QRegularExpression>& placeholderPatterns()
{
    // Catches placeholders by shape when the fixed set does not list them: "$ASSET_TAG" is refused
    // by the second pattern, while "$Asset" passes, as that form allows capitals only.
    static const QList<QRegularExpression> kPatterns = {
        wholeValuePattern(QStringLiteral(R"(^\{\{[^{}]+\}\}$)")),
        wholeValuePattern(QStringLiteral(R"(^\$[A-Z][A-Z0-9_]*$)")),
        wholeValuePattern(QStringLiteral(R"(^\$\{[A-Za-z][A-Za-z0-9_]*\}$)")),
        wholeValuePattern(QStringLiteral(R"(^%[^%]+%(?:\\{1,2}%[^%]+%)?$)")),
        wholeValuePattern(QStringLiteral(R"((?i)^<PASTE .+>$)")),
        wholeValuePattern(QStringLiteral(R"(^__[A-Z][A-Z0-9_]*__$)")),
    };
    return kPatterns;
}

const QRegularExpression& uuidPattern()
{
    // The third group must start with a version digit from 1 to 8 and the fourth with 8, 9, a or
    // b; letter case does not matter.
    static const QRegularExpression kPattern = wholeValuePattern(
        QStringLiteral(R"((?i)^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$)"));
    return kPattern;
}

} // namespace

const QSet<QString>& knownManagedPlaceholders()
{
    static const QSet<QString> kPlaceholders = {
        QStringLiteral("<PASTE ENROLLMENT TOKEN HERE>"),
        QStringLiteral("__ENROLLMENT_TOKEN__"),
        QStringLiteral("__USER_NAME__"),
        QStringLiteral("__USER_FULL_NAME__"),
        QStringLiteral("__USER_EMAIL__"),
        QStringLiteral("__EXTERNAL_USER_ID__"),
        QStringLiteral("{{partialupn}}"),
        QStringLiteral("{{username}}"),
        QStringLiteral("{{userprincipalname}}"),
        QStringLiteral("{{userid}}"),
        QStringLiteral("$USERNAME"),
        QStringLiteral("$FULLNAME"),
        QStringLiteral("$EMAIL"),
        QStringLiteral("$JSSID"),
        QStringLiteral("$FULL_NAME"),
        QStringLiteral("$SERIAL_NUMBER"),
        QStringLiteral("${USER_EMAIL_NAME}"),
        QStringLiteral("${USER_EMAIL}"),
        QStringLiteral("${DEVICE_DIRECTORY_ID}"),
        QStringLiteral("${user_email}"),
        QStringLiteral("${customer_id}"),
        QStringLiteral("${device_resource_name}"),
        QStringLiteral("${device_serial_number}"),
        QStringLiteral("${device_serial_number_last_4}"),
        QStringLiteral("${udid}"),
        QStringLiteral("%USERNAME%"),
        QStringLiteral(R"(%USERDOMAIN%\%USERNAME%)"),
        QStringLiteral("<PASTE NAME HERE>"),
        QStringLiteral("<PASTE FULL NAME HERE>"),
        QStringLiteral("<PASTE EMAIL HERE>"),
        QStringLiteral("<PASTE EXTERNAL USER ID HERE>"),
    };
    return kPlaceholders;
}

std::optional<QString> screenedManagedString(const std::optional<QJsonValue>& value)
{
    // Numbers and booleans are refused, not converted: an ID written as 12345 without quotes
    // counts as absent.
    if (!value || !value->isString())
        return std::nullopt;
    const QString text = value->toString().trimmed();
    // Trimming comes first, so " __USER_NAME__ " is still recognised, while " ada " gives "ada".
    // The set is compared with exact letter case.
    if (text.isEmpty() || knownManagedPlaceholders().contains(text))
        return std::nullopt;
    for (const QRegularExpression& pattern : placeholderPatterns()) {
        if (matchesWhole(pattern, text))
            return std::nullopt;
    }
    return text;
}

std::optional<QString> screenedManagedUUID(const std::optional<QJsonValue>& value)
{
    auto text = screenedManagedString(value);
    if (!text || !matchesWhole(uuidPattern(), *text))
        return std::nullopt;
    return text;
}

namespace ManagedAgentConfig {

// kind() is the variant's index, so `Case` and `Payload` must list their alternatives in the same
// order.
std::optional<ManagedConfigGap> State::gap() const
{
    if (const auto* gap = std::get_if<ManagedConfigGap>(&m_payload))
        return *gap;
    return std::nullopt;
}

std::optional<ForcedValues> readForcedValues(const std::function<bool(const QString&)>& isForced,
    const std::function<std::optional<QJsonValue>(const QString&)>& value)
{
    ForcedValues values;
    // Only these keys are looked at; a new setting has to be added here as well as in state().
    for (const QString& key :
        {kEnrollmentToken, kUserName, kUserFullName, kUserEmail, kExternalUserId, kInternalUserId}) {
        if (!isForced(key))
            continue;
        if (auto forced = value(key))
            values.insert(key, *forced);
    }
    if (values.isEmpty())
        return std::nullopt;
    return values;
}

// The token decides first: without a usable one the computer is unmanaged, whatever else is
// forced. A missing name is reported before a missing identity. With a token, UserEmail alone
// gives the gap `name`, UserName alone gives `identity`, and both together give `ready`.
State state(const std::optional<ForcedValues>& values)
{
    if (!values)
        return State::unmanaged();
    const auto valueOf = [&](const QString& key) -> std::optional<QJsonValue> {
        const auto it = values->constFind(key);
        if (it == values->constEnd())
            return std::nullopt;
        return *it;
    };
    auto token = screenedManagedString(valueOf(kEnrollmentToken));
    if (!token)
        return State::unmanaged();
    // Filled by position, so the order must follow the struct's fields; swapping two of the
    // optional strings would still compile. An internal ID that is no UUID becomes absent and does
    // not count as an identity below.
    ManagedEnrollmentConfig config {
        std::move(*token),
        screenedManagedString(valueOf(kUserName)),
        screenedManagedString(valueOf(kUserFullName)),
        screenedManagedString(valueOf(kUserEmail)),
        screenedManagedString(valueOf(kExternalUserId)),
        screenedManagedUUID(valueOf(kInternalUserId)),
    };
    if (!config.userName && !config.userFullName)
        return State::incomplete(ManagedConfigGap::name);
    if (!config.userEmail && !config.externalUserId && !config.internalUserId)
        return State::incomplete(ManagedConfigGap::identity);
    return State::ready(std::move(config));
}

} // namespace ManagedAgentConfig

ManagedAgentConfig::State readManagedConfigState(ManagedPreferences& preferences)
{
    // Has to precede the reads, or settings from before the latest change could be classified.
    preferences.synchronize();
    return ManagedAgentConfig::state(
        ManagedAgentConfig::readForcedValues([&](const QString& key) { return preferences.isForced(key); },
            [&](const QString& key) { return preferences.value(key); }));
}

ManagedAgentConfig::State readManagedConfigState()
{
    FileManagedPreferences preferences(paths::managedConfigFile());
    return readManagedConfigState(preferences);
}

} // namespace vantrel
