#pragma once

#include "platform/managed_preferences/managed_preferences.h"

#include <QJsonObject>

#include <sys/types.h>

namespace vantrel {

// Managed preferences from a JSON object in a root-owned file. The file counts only when it is a regular
// file (not reached through a symbolic link) owned by `owner`, not writable by group or others, and
// at most `kMaxFileSize` bytes; otherwise nothing is forced. Every key of an accepted file is forced.
class FileManagedPreferences final : public ManagedPreferences
{
public:
    static constexpr qint64 kMaxFileSize = 64 * 1024;

    // `owner` is root outside tests.
    explicit FileManagedPreferences(QString path, uid_t owner = 0);

    void synchronize() override;
    bool isForced(const QString& key) const override;
    std::optional<QJsonValue> value(const QString& key) const override;

private:
    QString m_path;
    uid_t m_owner;
    QJsonObject m_values;
};

} // namespace vantrel
