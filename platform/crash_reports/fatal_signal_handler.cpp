/*
 * Leaves a short text record on disk when the process dies of a fatal signal, and turns such a
 * record back into a crash event later. Installing copies the folder and the fixed header lines
 * into global buffers and then registers the handler; breadcrumbs can be replaced before or after
 * that. The handler joins these ready bytes with the signal number, the time and the stack, then
 * hands the signal to its default action. The parser relies on the layout the handler writes:
 * key=value lines first, raw frames from the backtrace line to the end.
 */
#include "platform/crash_reports/fatal_signal_handler.h"

#include "platform/crash_reports/crash_event_json.h"

#include <QList>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace vantrel {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 64;
constexpr std::size_t kAltStackSize = 64 * 1024;
constexpr char kBreadcrumbsKey[] = "breadcrumbs=";
constexpr char kBacktraceLine[] = "backtrace:\n";

// Prepared at install time; the handler only reads them.
char g_dir[PATH_MAX];
std::size_t g_dirLength = 0;
char g_header[512];
std::size_t g_headerLength = 0;
alignas(16) char g_altStack[kAltStackSize];

// The breadcrumbs line in two buffers: a new line goes into the one the handler does not read, which is then
// published. Writers take turns under their caller's lock; none starts once a crash is being handled, so the
// published buffer never changes under the handler.
char g_breadcrumbs[2][kMaxCrashBreadcrumbsBytes];
std::size_t g_breadcrumbsLength[2] = {0, 0};
std::atomic<int> g_breadcrumbsShown {-1};

std::atomic<bool> g_installed {false};
// Set by the first thread to crash and not cleared again, which also stops later breadcrumb
// updates.
std::atomic_flag g_handling = ATOMIC_FLAG_INIT;

// Writes `value` in decimal, zero-padded to `width`; answers the number of characters.
std::size_t formatDecimal(char* out, unsigned long long value, std::size_t width)
{
    // Digits come out lowest first and are reversed at the end: 42 with width 5 is collected as 2,
    // 4, 0, 0, 0 and written as 00042. A 64-bit value has at most 20 digits; `width` must not
    // exceed the 24 of this buffer.
    char digits[24];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count < width)
        digits[count++] = '0';
    for (std::size_t i = 0; i < count; ++i)
        out[i] = digits[count - 1 - i];
    return count;
}

void writeAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written <= 0)
            return;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

void append(char* buffer, std::size_t& length, const char* text)
{
    const std::size_t size = std::strlen(text);
    std::memcpy(buffer + length, text, size);
    length += size;
}

void writeRecord(int signo)
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // 1700000000 s and 123456789 ns give 1700000000123.
    const auto milliseconds = static_cast<unsigned long long>(now.tv_sec) * 1000ULL
        + static_cast<unsigned long long>(now.tv_nsec) / 1'000'000ULL;

    // The folder takes less than PATH_MAX bytes and the name at worst 20 + 1 + 20 + 6 characters
    // and the null, 48 in all, so 64 more are enough.
    char path[PATH_MAX + 64];
    std::size_t pathLength = g_dirLength;
    std::memcpy(path, g_dir, g_dirLength);
    // Thirteen digits keep the time at one width, so record names sort by it as text.
    pathLength += formatDecimal(path + pathLength, milliseconds, 13);
    path[pathLength++] = '-';
    pathLength += formatDecimal(path + pathLength, static_cast<unsigned long long>(::getpid()), 1);
    append(path, pathLength, ".crash");
    path[pathLength] = '\0';

    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char line[96];
    std::size_t lineLength = 0;
    append(line, lineLength, "signal=");
    lineLength += formatDecimal(line + lineLength, static_cast<unsigned long long>(signo), 1);
    append(line, lineLength, "\ntime=");
    lineLength += formatDecimal(line + lineLength, milliseconds, 1);
    line[lineLength++] = '\n';
    writeAll(fd, line, lineLength);
    writeAll(fd, g_header, g_headerLength);
    if (const int shown = g_breadcrumbsShown.load(); shown >= 0) {
        writeAll(fd, kBreadcrumbsKey, sizeof kBreadcrumbsKey - 1);
        writeAll(fd, g_breadcrumbs[shown], g_breadcrumbsLength[shown]);
        writeAll(fd, "\n", 1);
    }
    // Comes last because the parser takes each non-empty line after it as a frame, even one with
    // an equals sign.
    writeAll(fd, kBacktraceLine, sizeof kBacktraceLine - 1);

    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

void onFatalSignal(int signo, siginfo_t*, void*)
{
    // A second thread that faults meanwhile goes straight to the default action.
    if (!g_handling.test_and_set())
        writeRecord(signo);

    struct sigaction fallback
    {
    };
    // With the handler still in place, the raise below would enter it again instead of ending the
    // process.
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signo, &fallback, nullptr);
    // Delivered once the handler returns, since the signal is blocked while it runs; a fault re-raises
    // itself anyway when its instruction runs again.
    ::raise(signo);
}

// A line break inside a value would otherwise begin a new line of the record and be parsed as a
// key of its own.
QByteArray singleLine(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('\n', ' ');
    return bytes;
}

QString signalName(int signo)
{
    switch (signo) {
    case SIGSEGV:
        return QStringLiteral("SIGSEGV");
    case SIGBUS:
        return QStringLiteral("SIGBUS");
    case SIGILL:
        return QStringLiteral("SIGILL");
    case SIGFPE:
        return QStringLiteral("SIGFPE");
    case SIGABRT:
        return QStringLiteral("SIGABRT");
    default:
        return QStringLiteral("signal %1").arg(signo);
    }
}

} // namespace

bool installFatalSignalHandler(const QString& recordsDir, const QString& processTag, const QString& release)
{
    const QByteArray dir = recordsDir.toLocal8Bit() + '/';
    const QByteArray header = "process=" + singleLine(processTag) + "\nrelease=" + singleLine(release) + "\n";
    // The header may fill its buffer exactly, since its length is kept apart. Checking before the
    // flag is taken lets a later call with a shorter path still install.
    if (dir.size() >= static_cast<qsizetype>(sizeof g_dir) || header.size() > static_cast<qsizetype>(sizeof g_header))
        return false;
    if (g_installed.exchange(true))
        return false;

    std::memcpy(g_dir, dir.constData(), static_cast<std::size_t>(dir.size()));
    g_dirLength = static_cast<std::size_t>(dir.size());
    std::memcpy(g_header, header.constData(), static_cast<std::size_t>(header.size()));
    g_headerLength = static_cast<std::size_t>(header.size());

    // The first call loads the unwinder, which must not happen inside the handler.
    void* warmUp[1];
    ::backtrace(warmUp, 1);

    stack_t stack {};
    // After a stack overflow the thread has no room left for the handler's frame. The kernel keeps
    // this setting per thread, so it covers the calling thread.
    stack.ss_sp = g_altStack;
    stack.ss_size = kAltStackSize;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action
    {
    };
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signo : kFatalSignals)
        ::sigaction(signo, &action, nullptr);
    return true;
}

void setCrashBreadcrumbs(const QByteArray& line)
{
    if (line.size() > qsizetype(kMaxCrashBreadcrumbsBytes) || line.contains('\n') || g_handling.test())
        return;
    // From -1 or 1 the line goes to buffer 0, from 0 to buffer 1.
    const int next = g_breadcrumbsShown.load() == 0 ? 1 : 0;
    std::memcpy(g_breadcrumbs[next], line.constData(), static_cast<std::size_t>(line.size()));
    g_breadcrumbsLength[next] = static_cast<std::size_t>(line.size());
    // Published last, so the handler does not pick up a buffer whose bytes or length are half
    // written.
    g_breadcrumbsShown.store(line.isEmpty() ? -1 : next);
}

std::optional<CrashRecord> parseCrashRecord(const QByteArray& record)
{
    CrashRecord parsed;
    CrashEvent& event = parsed.event;
    event.level = CrashLevel::fatal;
    std::optional<int> signo;
    bool inFrames = false;
    for (const QByteArray& line : record.split('\n')) {
        if (inFrames) {
            if (!line.isEmpty())
                event.stackTrace.append(QString::fromLocal8Bit(line));
            continue;
        }
        if (line == "backtrace:") {
            inFrames = true;
            continue;
        }
        // The first equals sign splits the line, so "release=a=b" gives the value "a=b".
        const qsizetype separator = line.indexOf('=');
        if (separator <= 0)
            continue;
        const QByteArray key = line.left(separator);
        const QByteArray value = line.mid(separator + 1);
        bool ok = false;
        if (key == "signal") {
            const int number = value.toInt(&ok);
            if (ok)
                signo = number;
        } else if (key == "time") {
            const qint64 milliseconds = value.toLongLong(&ok);
            if (ok)
                event.timestamp = QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
        } else if (key == "process") {
            event.tags.insert(QStringLiteral("process"), QString::fromUtf8(value));
        } else if (key == "release") {
            parsed.release = QString::fromUtf8(value);
        } else if (key == "breadcrumbs") {
            event.breadcrumbs = crash_json::breadcrumbsFromJson(value);
        }
    }
    // The signal is the first line written, so a record cut short after it still parses with
    // whatever fields it has.
    if (!signo)
        return std::nullopt;
    event.error = QStringLiteral("Fatal signal %1").arg(signalName(*signo));
    return parsed;
}

} // namespace vantrel
