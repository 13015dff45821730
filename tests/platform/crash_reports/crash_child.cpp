// Helper of the fatal-signal tests: installs the handler, then crashes the way its arguments say.
//   crash_child <records folder> <process tag> segv|abort|segv-after-breadcrumbs
// The last one starts a crash-report client, which installs the handler, and leaves it a breadcrumb of an
// HTTP exchange whose query its hook strips, before it crashes.
#include "platform/crash_reports/crash_reporter.h"
#include "platform/crash_reports/fatal_signal_handler.h"

#include <QCoreApplication>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/mman.h>

namespace {

void fault()
{
    // A real fault: a write to a read-only page, which the sanitizers do not intercept.
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(page) = 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const QString records = QString::fromLocal8Bit(argv[1]);
    const QString tag = QString::fromLocal8Bit(argv[2]);
    if (std::strcmp(argv[3], "segv-after-breadcrumbs") == 0) {
        QCoreApplication app(argc, argv);
        vantrel::CrashOptions options;
        options.recordsDir = records;
        options.initialScope = [tag](vantrel::CrashScope scope) {
            scope.setTag(QStringLiteral("process"), tag);
            return scope;
        };
        options.beforeBreadcrumb = [](vantrel::CrashBreadcrumb breadcrumb) {
            breadcrumb.data.remove(QStringLiteral("http.query"));
            breadcrumb.data.insert(
                QStringLiteral("url"), breadcrumb.data.value(QStringLiteral("url")).toString().section(u'?', 0, 0));
            return breadcrumb;
        };
        // Never freed: the process ends in the fault.
        auto* reporter = new vantrel::CrashReporter(options);
        reporter->start();
        reporter->addBreadcrumb({.category = QStringLiteral("http"),
            .message = QStringLiteral("GET"),
            .data = {{QStringLiteral("url"), QStringLiteral("https://svc.example/api/device?token=secret")},
                {QStringLiteral("http.query"), QStringLiteral("token=secret")}, {QStringLiteral("status_code"), 200}}});
        fault();
        return 4;
    }
    if (!vantrel::installFatalSignalHandler(records, tag, QStringLiteral("9.9 (99)")))
        return 3;
    if (std::strcmp(argv[3], "segv") == 0)
        fault();
    else if (std::strcmp(argv[3], "abort") == 0)
        std::abort();
    return 4;
}
