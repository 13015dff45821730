#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace vantrel {

// The values an administrator forces on the agent. `synchronize` reads the source again, so a
// configuration installed or removed since the last read is seen; the queries answer from that read.
class ManagedPreferences
{
public:
    virtual ~ManagedPreferences() = default;

    virtual void synchronize() = 0;
    // Whether the administrator set the key.
    virtual bool isForced(const QString& key) const = 0;
    // The key's current value, forced or not; none when it has none.
    virtual std::optional<QJsonValue> value(const QString& key) const = 0;
};

} // namespace vantrel
