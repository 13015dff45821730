#pragma once

#include "platform/crash_reports/crash_event.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>

namespace vantrel {

// Installs, once per process, a handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT that runs on its
// own stack, writes a short record ("<time>-<pid>.crash" in `recordsDir`: signal, time, process tag,
// release, the breadcrumbs and raw stack frames) and then lets the signal take its default action.
// Everything the handler needs is prepared here and by `setCrashBreadcrumbs`, so at crash time it only
// calls open, write and close. Answers false when a handler was already installed or the folder path is
// too long.
bool installFatalSignalHandler(const QString& recordsDir, const QString& processTag, const QString& release);

inline constexpr std::size_t kMaxCrashBreadcrumbsBytes = 64 * 1024;

// The breadcrumbs the next crash record carries, as they would leave the process: one line of JSON
// (`crash_json::breadcrumbsToJson`), at most `kMaxCrashBreadcrumbsBytes`; a longer line or one with a line
// break changes nothing, and an empty one leaves the record without breadcrumbs. Callers take turns.
void setCrashBreadcrumbs(const QByteArray& line);

// What a handler's record holds: a fatal event and the release of the program that crashed.
struct CrashRecord
{
    CrashEvent event;
    QString release;
};

// Reads a record that the handler wrote; none when it names no signal.
std::optional<CrashRecord> parseCrashRecord(const QByteArray& record);

} // namespace vantrel
