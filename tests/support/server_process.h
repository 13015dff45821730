#pragma once

#include "tests/support/run_task.h"

#include <QProcess>
#include <QStringList>

#include <csignal>
#include <memory>

namespace vantrel::test {

// A helper program serving on a local socket, started by a test: it prints "ready" once it listens and one
// line per event the test may look for.
class ServerProcess final
{
public:
    ServerProcess(QString program, QStringList arguments)
        : m_program(std::move(program))
        , m_arguments(std::move(arguments))
    { }
    ~ServerProcess() { stop(); }

    bool start()
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(m_program, m_arguments);
        return m_process->waitForStarted() && waitForLine(QStringLiteral("ready"));
    }

    void stop()
    {
        if (!m_process)
            return;
        m_process->kill();
        m_process->waitForFinished();
        readLines();
        m_process.reset();
    }

    // Freezes and thaws the process, so that it neither reads nor answers meanwhile.
    void pause() { ::kill(pid_t(m_process->processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(m_process->processId()), SIGCONT); }

    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }

    bool waitForLine(const QString& line)
    {
        return spinUntil([&] { return readLines().contains(line); });
    }

    // Every line printed so far.
    QStringList readLines()
    {
        if (m_process) {
            m_pending += QString::fromUtf8(m_process->readAllStandardOutput());
            const qsizetype end = m_pending.lastIndexOf(QLatin1Char('\n'));
            if (end >= 0) {
                m_lines += m_pending.left(end).split(QLatin1Char('\n'));
                m_pending.remove(0, end + 1);
            }
        }
        return m_lines;
    }

    int count(const QString& prefix)
    {
        int n = 0;
        for (const QString& line : readLines())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    QString m_program;
    QStringList m_arguments;
    std::unique_ptr<QProcess> m_process;
    QString m_pending;
    QStringList m_lines;
};

} // namespace vantrel::test
