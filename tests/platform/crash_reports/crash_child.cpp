// Helper of the fatal-signal tests: installs the handler, then crashes the way its arguments say.
//   crash_child <records folder> <process tag> segv|abort
#include "platform/crash_reports/fatal_signal_handler.h"

#include <QString>

#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    if (!vantrel::installFatalSignalHandler(
            QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), QStringLiteral("9.9 (99)")))
        return 3;
    if (std::strcmp(argv[3], "segv") == 0) {
        // A real fault: a write to a read-only page, which the sanitizers do not intercept.
        void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile char*>(page) = 1;
    } else if (std::strcmp(argv[3], "abort") == 0) {
        std::abort();
    }
    return 4;
}
