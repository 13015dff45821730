#pragma once

#include "platform/user_units/user_service_manager.h"

#include <QStringList>

namespace vantrel {

// Records each request as "reload", "enable <unit>", "stop <unit>" or "restart <unit>".
class FakeUserServiceManager final : public UserServiceManager
{
public:
    explicit FakeUserServiceManager(QStringList* calls = nullptr)
        : m_calls(calls ? calls : &m_ownCalls)
    { }

    void reload() override { m_calls->append(QStringLiteral("reload")); }
    void enable(const QString& unit) override { m_calls->append(QStringLiteral("enable ") + unit); }
    void stopWithoutWaiting(const QString& unit) override { m_calls->append(QStringLiteral("stop ") + unit); }
    void restartWithoutWaiting(const QString& unit) override { m_calls->append(QStringLiteral("restart ") + unit); }
    bool runsInUnit(const QString& unit) const override { return unit == runningUnit; }

    const QStringList& calls() const { return *m_calls; }

    QString runningUnit;

private:
    QStringList m_ownCalls;
    QStringList* m_calls;
};

} // namespace vantrel
