/*
 * Follows a fatal signal from the crash to the report. A child process is made to crash and leaves
 * a text record in a folder; this process reads that record with the parser, or starts a reporter
 * on the same folder and looks at what it sends to a loopback server. The crash has to happen in a
 * child because the signal ends the process. The parser is also tested by itself on hand-written
 * records, including damaged ones.
 */
#include "platform/crash_reports/crash_reporter.h"
#include "platform/crash_reports/fatal_signal_handler.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Runs the crash child in `mode` and answers the one record its crash left in `records`, or nothing.
QByteArray crashRecordOf(const QString& records, const QString& mode)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The sanitizers must leave both signals to the handler under test.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("handle_segv=0:handle_abort=0:detect_leaks=0"));
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(VANTREL_CRASH_CHILD), {records, QStringLiteral("tester"), mode});
    // A child that hangs in its handler must not hang the tests as well.
    if (!child.waitForFinished(30'000)) {
        ADD_FAILURE() << "the child did not end";
        return {};
    }
    // The child has to die of the signal. If its handler could not be installed or the fault did
    // not come, it returns an ordinary exit code, which would show here as a normal exit.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
    // Exactly one record is expected: none means that the handler wrote nothing, and several would
    // leave open which one belongs to this crash.
    const QStringList written = QDir(records).entryList({QStringLiteral("*.crash")}, QDir::Files);
    if (written.size() != 1) {
        ADD_FAILURE() << written.size() << " records";
        return {};
    }
    QFile file(QDir(records).filePath(written.first()));
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Pins the text format between the signal handler, which writes it, and the next start, which
// reads it: lines of key=value, then "backtrace:" and one frame on each line up to the end.
TEST(ParseCrashRecord, ReadsWhatTheHandlerWrites)
{
    const auto full = parseCrashRecord("signal=11\ntime=1700000000123\nprocess=app\nrelease=1.0 (7)\nbacktrace:\n"
                                       "prog(+0x10)[0x1]\nprog(+0x20)[0x2]\n");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->event.error, u"Fatal signal SIGSEGV"_qs);
    EXPECT_EQ(full->event.level, CrashLevel::fatal);
    EXPECT_EQ(full->event.timestamp, QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC));
    EXPECT_EQ(full->event.tags.value(u"process"_qs), u"app"_qs);
    EXPECT_EQ(full->release, u"1.0 (7)"_qs);
    EXPECT_EQ(full->event.stackTrace, (QStringList {u"prog(+0x10)[0x1]"_qs, u"prog(+0x20)[0x2]"_qs}));

    // Cut short while writing: what is there still counts.
    const auto truncated = parseCrashRecord("signal=6\ntime=17");
    // Here the record breaks off inside the time, before the process, the release and the
    // backtrace. The signal is known, and that is enough for a report.
    ASSERT_TRUE(truncated);
    EXPECT_EQ(truncated->event.error, u"Fatal signal SIGABRT"_qs);
    EXPECT_TRUE(truncated->event.stackTrace.isEmpty());

    // The breadcrumbs are a JSON array on one line, ahead of the backtrace. Its second element,
    // the bare number 7, is skipped without losing the first. The written time
    // 2023-11-14T22:13:20.123Z is the same moment as the 1700000000123 ms expected below.
    const auto withTrail = parseCrashRecord(
        "signal=11\ntime=1\nprocess=app\nrelease=1.0 (7)\nbreadcrumbs=[{\"category\":\"http\",\"data\":{\"url\":"
        "\"https://a.example/p\"},\"level\":\"warning\",\"message\":\"GET\",\"timestamp\":"
        "\"2023-11-14T22:13:20.123Z\"},7]\nbacktrace:\nprog(+0x10)[0x1]\n");
    ASSERT_TRUE(withTrail);
    ASSERT_EQ(withTrail->event.breadcrumbs.size(), 1) << "what is not a breadcrumb is left out";
    EXPECT_EQ(withTrail->event.breadcrumbs.first(),
        (CrashBreadcrumb {QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC), u"http"_qs, u"GET"_qs,
            CrashLevel::warning, {{u"url"_qs, u"https://a.example/p"_qs}}}));
    EXPECT_EQ(withTrail->event.stackTrace, QStringList {u"prog(+0x10)[0x1]"_qs});

    // Without a signal that reads as a number there is no record: empty input, a missing signal
    // line and the word "eleven" all give nothing.
    EXPECT_FALSE(parseCrashRecord(""));
    EXPECT_FALSE(parseCrashRecord("time=1\nprocess=app\n"));
    EXPECT_FALSE(parseCrashRecord("signal=eleven\n"));
}

// A crash in a child process leaves a record; the next start sends it through the before-send hook and
// deletes it once the endpoint took it.
TEST(FatalSignalHandler, CrashRecordIsSentOnTheNextStart)
{
    const struct
    {
        const char* mode;
        const char* error;
    } cases[] = {
        {"segv", "Fatal signal SIGSEGV"},
        {"abort", "Fatal signal SIGABRT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        QTemporaryDir dir;
        const QString records = dir.filePath(QStringLiteral("records"));
        ASSERT_TRUE(QDir().mkdir(records));

        // The record is read here before any reporter sees it, because a successful upload deletes
        // the file.
        const auto record = parseCrashRecord(crashRecordOf(records, QString::fromLatin1(c.mode)));
        ASSERT_TRUE(record);
        EXPECT_GE(record->event.stackTrace.size(), 2);

        test::LoopbackHttpServer server;
        CrashOptions options;
        options.endpoint = server.url().toString();
        options.recordsDir = records;
        // This reporter only has to send what the child left; it needs no signal handler in the
        // test process.
        options.enableCrashHandler = false;
        bool hookRan = false;
        options.beforeSend = [&hookRan](CrashEvent event) {
            hookRan = true;
            event.stackTrace.clear(); // shows that the hook's edit is what leaves
            return event;
        };
        CrashReporter reporter(options);
        reporter.start();
        // Nothing is captured here: starting the reporter is enough to send the record that it
        // finds in the folder.
        ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 1 && !reporter.isUploading(); }));

        EXPECT_TRUE(hookRan);
        const QJsonObject body = QJsonDocument::fromJson(server.requests().first().body).object();
        // The release is the one the child gave to its handler. This reporter was given none, so
        // the value can only come from the record: a crash is reported under the release that
        // crashed.
        EXPECT_EQ(body[u"release"].toString(), u"9.9 (99)"_qs);
        const QJsonObject event = body[u"event"].toObject();
        EXPECT_EQ(event[u"error"].toString(), QString::fromLatin1(c.error));
        EXPECT_EQ(event[u"level"].toString(), u"fatal"_qs);
        EXPECT_EQ(event[u"tags"][u"process"].toString(), u"tester"_qs);
        // The record had frames, as checked above, and the hook cleared them; an empty stack is
        // left out of the report altogether.
        EXPECT_FALSE(event.contains(u"stack_trace"_qs));
        EXPECT_TRUE(QDir(records).entryList(QDir::Files).isEmpty());
    }
}

// A client's breadcrumbs, past their hook, are in the record a crash leaves, and leave with its report.
TEST(FatalSignalHandler, ARealCrashIsReportedWithTheBreadcrumbsKeptBeforeIt)
{
    // Unlike in the test above, the records folder is not made beforehand; in this mode the child
    // runs a whole client, which is given the folder in its options.
    QTemporaryDir dir;
    const QString records = dir.filePath(QStringLiteral("records"));
    const QByteArray contents = crashRecordOf(records, u"segv-after-breadcrumbs"_qs);
    ASSERT_FALSE(contents.isEmpty());
    // Looks at the raw bytes of the file, so the query must be gone already on disk and not just
    // from the report sent later.
    EXPECT_FALSE(contents.contains("secret")) << "the hook ran before the breadcrumb was kept";

    test::LoopbackHttpServer server;
    CrashOptions options;
    options.endpoint = server.url().toString();
    options.recordsDir = records;
    options.enableCrashHandler = false;
    CrashReporter reporter(options);
    reporter.start();
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 1 && !reporter.isUploading(); }));

    const QJsonObject event = QJsonDocument::fromJson(server.requests().first().body).object()[u"event"].toObject();
    EXPECT_EQ(event[u"error"].toString(), u"Fatal signal SIGSEGV"_qs);
    const QJsonArray breadcrumbs = event[u"breadcrumbs"].toArray();
    ASSERT_EQ(breadcrumbs.size(), 1);
    EXPECT_EQ(breadcrumbs[0][u"category"].toString(), u"http"_qs);
    // The child's hook cut the address at its question mark and removed "http.query"; the status
    // code, which it did not touch, is still a number after the way through the record and the
    // report.
    EXPECT_EQ(breadcrumbs[0][u"data"].toObject(),
        (QJsonObject {{u"url"_qs, u"https://svc.example/api/device"_qs}, {u"status_code"_qs, 200}}));
    // The child added its breadcrumb without a time, so the client has to have filled one in.
    EXPECT_FALSE(breadcrumbs[0][u"timestamp"].toString().isEmpty());
}

} // namespace
