#pragma once

#include <QString>
#include <QTextStream>

#include <cstdio>

namespace vantrel::test {

// For helper processes that report to the test over stdout: flushed at once, since the test waits on
// each line.
inline void printLine(const QString& line)
{
    QTextStream out(stdout);
    out << line << '\n';
    out.flush();
}

} // namespace vantrel::test
