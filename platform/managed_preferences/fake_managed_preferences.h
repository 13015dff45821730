#pragma once

#include "platform/managed_preferences/managed_preferences.h"

#include <QMap>

namespace vantrel {

// Managed preferences for tests: `forced` plays the installed profile and `userValues` values that the
// user wrote into the same domain. Like the real source, changes are seen only after `synchronize`.
class FakeManagedPreferences final : public ManagedPreferences
{
public:
    QMap<QString, QJsonValue> forced;
    QMap<QString, QJsonValue> userValues;
    int synchronizeCount = 0;

    void synchronize() override
    {
        ++synchronizeCount;
        m_forced = forced;
        m_userValues = userValues;
    }

    bool isForced(const QString& key) const override { return m_forced.contains(key); }

    std::optional<QJsonValue> value(const QString& key) const override
    {
        if (m_forced.contains(key))
            return m_forced.value(key);
        if (m_userValues.contains(key))
            return m_userValues.value(key);
        return std::nullopt;
    }

private:
    QMap<QString, QJsonValue> m_forced;
    QMap<QString, QJsonValue> m_userValues;
};

} // namespace vantrel
