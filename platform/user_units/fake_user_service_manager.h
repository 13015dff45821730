#pragma once

#include "platform/user_units/user_service_manager.h"

#include <QProcess>
#include <QStringList>

namespace vantrel {

// Records each request as "reload", "enable <unit>", "stop <unit>", "restart <unit>" or "start <program>
// <arguments>"; the program is really started, detached.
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
    bool ownUnitStopping() const override { return unitStopping; }
    std::optional<QString> startInOwnScope(const QString& program, const QStringList& arguments) override
    {
        m_calls->append((QStringList {QStringLiteral("start"), program} + arguments).join(u' '));
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        if (process.startDetached())
            return std::nullopt;
        return process.errorString();
    }

    const QStringList& calls() const { return *m_calls; }

    QString runningUnit;
    bool unitStopping = false;

private:
    QStringList m_ownCalls;
    QStringList* m_calls;
};

} // namespace vantrel
