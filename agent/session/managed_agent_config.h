#pragma once

#include "platform/managed_preferences/managed_preferences.h"

#include <QJsonValue>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace vantrel {

// What a managed enrollment is made from. The enrollment token is a secret: it goes to the daemon only.
struct ManagedEnrollmentConfig
{
    QString enrollmentToken;
    std::optional<QString> userName;
    std::optional<QString> userFullName;
    std::optional<QString> userEmail;
    std::optional<QString> externalUserId;
    std::optional<QString> internalUserId;

    bool operator==(const ManagedEnrollmentConfig&) const = default;
};

// What a managed configuration lacks: a usable user name or full name, or any usable user identity.
enum class ManagedConfigGap { name, identity };

namespace ManagedAgentConfig {

// The forced keys, in the order they are read.
inline const QString kEnrollmentToken = QStringLiteral("EnrollmentToken");
inline const QString kUserName = QStringLiteral("UserName");
inline const QString kUserFullName = QStringLiteral("UserFullName");
inline const QString kUserEmail = QStringLiteral("UserEmail");
inline const QString kExternalUserId = QStringLiteral("ExternalUserId");
inline const QString kInternalUserId = QStringLiteral("InternalUserId");

// Not managed, managed but missing something, or ready to enroll.
class State final
{
public:
    enum class Case { incomplete, ready, unmanaged };

    static State unmanaged() { return State(std::monostate {}); }
    static State incomplete(ManagedConfigGap gap) { return State(gap); }
    static State ready(ManagedEnrollmentConfig config) { return State(std::move(config)); }

    Case kind() const { return Case(m_payload.index()); }
    std::optional<ManagedConfigGap> gap() const;
    // The configuration of a `ready` state; null otherwise.
    const ManagedEnrollmentConfig* config() const { return std::get_if<ManagedEnrollmentConfig>(&m_payload); }

    bool operator==(const State&) const = default;

private:
    using Payload = std::variant<ManagedConfigGap, ManagedEnrollmentConfig, std::monostate>;
    explicit State(Payload payload)
        : m_payload(std::move(payload))
    { }

    Payload m_payload;
};

using ForcedValues = QMap<QString, QJsonValue>;

// The keys that `isForced` reports forced and that have a value; none when there is no such key. The value
// of a key that is not forced is never read.
std::optional<ForcedValues> readForcedValues(const std::function<bool(const QString&)>& isForced,
    const std::function<std::optional<QJsonValue>(const QString&)>& value);

State state(const std::optional<ForcedValues>& values);

} // namespace ManagedAgentConfig

// Synchronizes `preferences` and classifies what it forces.
ManagedAgentConfig::State readManagedConfigState(ManagedPreferences& preferences);
// The same for the administrator's file at `paths::managedConfigFile()`, read afresh on every call.
ManagedAgentConfig::State readManagedConfigState();

// Texts that a configuration template leaves when a variable was not filled in.
const QSet<QString>& knownManagedPlaceholders();

// The trimmed text of a string value, unless it is blank or looks like an unfilled placeholder.
std::optional<QString> screenedManagedString(const std::optional<QJsonValue>& value);
// As `screenedManagedString`, and only when the text is a UUID (versions 1 to 8; returned as it is).
std::optional<QString> screenedManagedUUID(const std::optional<QJsonValue>& value);

} // namespace vantrel
