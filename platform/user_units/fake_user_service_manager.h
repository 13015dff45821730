#pragma once

#include "platform/user_units/user_service_manager.h"

#include <QProcess>
#include <QStringList>

namespace vantrel {

// Records each request as "reload", "enable <unit>", "stop <unit>", "restart <unit>", "start <program>
// <arguments>" (the program is really started, detached) or "start <unit> with <variables>" (answered by
// `unitStarts`).
class FakeUserServiceManager final : public UserServiceManager
{
public:
    // A list passed in is not owned and must outlive this object; sharing one lets a test see the
    // order of calls across several recorders.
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
        // Recorded before the launch, so a failed start is listed too. Joining with spaces means
        // an argument that contains a space looks like two.
        m_calls->append((QStringList {QStringLiteral("start"), program} + arguments).join(u' '));
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        if (process.startDetached())
            return std::nullopt;
        return process.errorString();
    }

    bool startWithEnvironment(const QString& unit, const QStringList& variables) override
    {
        // Records the names as passed, without checking whether they are set in the environment.
        m_calls->append(QStringLiteral("start %1 with %2").arg(unit, variables.join(u' ')));
        return unitStarts;
    }

    const QStringList& calls() const { return *m_calls; }

    QString runningUnit;
    bool unitStopping = false;
    bool unitStarts = true;

private:
    // Used only when the constructor got no list; m_calls then points here.
    QStringList m_ownCalls;
    QStringList* m_calls;
};

} // namespace vantrel
