#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// A defaults suite shared by name: keyed values, each replaced whole and atomically on every store, so a
// reader sees the old or the new value of a key and never a mixture. Safe to use from any thread.
class DefaultsSuite
{
public:
    virtual ~DefaultsSuite() = default;

    // Data stored under `key`; none when nothing is stored or it cannot be read.
    virtual std::optional<QByteArray> data(const QString& key) const = 0;
    virtual bool setData(const QString& key, const QByteArray& value) = 0;

    // A plain string array; none when nothing is stored or the stored value is not a string array.
    virtual std::optional<QStringList> stringList(const QString& key) const = 0;
    virtual bool setStringList(const QString& key, const QStringList& value) = 0;
};

} // namespace vantrel
