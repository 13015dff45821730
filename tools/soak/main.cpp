// vantrel_soak [--minutes N]: a day of real use of the agent and the daemon of this build, shortened by
// VANTREL_INTERVAL_SCALE (a factor in (0, 1]); prints the figures of each minute and a one-line verdict, and
// exits 0 only when the verdict is a pass. Runs as root, since the daemon needs a network namespace of its own;
// exits 77 otherwise.
#include "tools/soak/soak.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

#include <cstdio>

using namespace vantrel;

namespace {

// What ctest takes for a skip.
constexpr int kNeedsRoot = 77;

QCoro::Task<> runAndQuit(soak::Soak* soak, int* exitCode)
{
    const bool passed = co_await soak->run();
    *exitCode = passed ? 0 : 1;
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption minutes(
        QStringLiteral("minutes"), QStringLiteral("How long to run."), QStringLiteral("minutes"), QStringLiteral("60"));
    const QCommandLineOption daemon(QStringLiteral("daemon"), QStringLiteral("The daemon program to run."),
        QStringLiteral("path"), QStringLiteral(VANTREL_DAEMON));
    parser.addOption(minutes);
    parser.addOption(daemon);
    parser.process(app);
    bool valid = false;
    const int duration = parser.value(minutes).toInt(&valid);
    if (!valid || duration < 1) {
        std::fprintf(stderr, "vantrel_soak: --minutes takes a whole number above 0\n");
        return 2;
    }
    if (::geteuid() != 0) {
        std::fprintf(stderr, "vantrel_soak: runs as root, for the daemon's network namespace\n");
        // A run that must not skip (CI) fails instead.
        return qEnvironmentVariable("VANTREL_TESTS_REQUIRE_ROOT") == QLatin1String("1") ? 1 : kNeedsRoot;
    }

    int exitCode = 1;
    soak::Soak soak(std::chrono::minutes(duration), parser.value(daemon));
    QTimer::singleShot(0, &app, [&soak, &exitCode] { runAndQuit(&soak, &exitCode); });
    app.exec();
    return exitCode;
}
