#pragma once

#include "platform/defaults/defaults_suite.h"
#include "platform/defaults/string_list_coding.h"

#include <QMap>

#include <mutex>

namespace vantrel {

// An in-memory suite for tests. Like the folder suite, a string list is kept as a JSON array of strings.
class MemoryDefaultsSuite final : public DefaultsSuite
{
public:
    std::optional<QByteArray> data(const QString& key) const override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_values.constFind(key);
        if (it == m_values.constEnd())
            return std::nullopt;
        return *it;
    }

    bool setData(const QString& key, const QByteArray& value) override
    {
        std::lock_guard lock(m_mutex);
        m_values.insert(key, value);
        return true;
    }

    std::optional<QStringList> stringList(const QString& key) const override
    {
        const auto bytes = data(key);
        return bytes ? decodeStringList(*bytes) : std::nullopt;
    }

    bool setStringList(const QString& key, const QStringList& value) override
    {
        return setData(key, encodeStringList(value));
    }

private:
    mutable std::mutex m_mutex;
    QMap<QString, QByteArray> m_values;
};

} // namespace vantrel
