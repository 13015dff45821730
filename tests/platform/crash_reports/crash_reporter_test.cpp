/*
 * Drives the crash reporter against an HTTP server on the loopback interface and a records folder
 * of its own, and checks both what arrives and what stays on disk. A capture passes the scope and
 * the hooks, becomes a record in the folder, and is uploaded from there; the record goes away only
 * once the server has accepted it. The tests therefore wait for an upload round to finish before
 * they count the waiting records. The last test exercises the record store alone, without a
 * reporter.
 */
#include "platform/crash_reports/crash_record_store.h"
#include "platform/crash_reports/crash_reporter.h"
#include "tests/platform/crash_reports/busy_caller.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vantrel;

namespace {

// Answers the permission bits alone, without the file type. The structure starts zeroed, so a path
// that cannot be read gives 0, which matches none of the expected modes.
unsigned modeOf(const QString& path)
{
    struct stat info
    {
    };
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

// A body that is not a JSON object gives an empty one, so the lookups that follow yield empty
// values and fail their comparisons.
QJsonObject bodyOf(const test::LoopbackHttpServer::Request& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

class CrashReporterTest : public ::testing::Test
{
protected:
    // The common ground of the tests: the loopback endpoint and a folder that goes with the
    // fixture. The crash handler stays off so that the test process keeps its own signal handling.
    CrashOptions options() const
    {
        CrashOptions o;
        o.endpoint = m_server.url().toString();
        o.recordsDir = m_dir.filePath(QStringLiteral("records"));
        o.enableCrashHandler = false;
        return o;
    }

    // Looks at the folder through a store of its own, so it tells what is really on disk and not
    // what the reporter believes.
    QStringList waiting() const { return CrashRecordStore(m_dir.filePath(QStringLiteral("records"))).pending(); }

    // Waits until the server saw `count` requests and the reporter finished its round.
    bool uploaded(const CrashReporter& reporter, qsizetype count)
    {
        // The server sees a request before the reporter has its reply, so the count alone would be
        // too early: the record might still be there. Since the count may be exceeded, tests that
        // care about the exact number check it afterwards.
        return test::spinUntil([&] { return m_server.requests().size() >= count && !reporter.isUploading(); });
    }

    QTemporaryDir m_dir;
    test::LoopbackHttpServer m_server;
};

// Each tag comes from a different stage: "process" from the initial scope, "feature" from the
// callback of this one capture and "hook" from the before-send hook. All three have to arrive
// together.
TEST_F(CrashReporterTest, CapturedErrorArrivesWithScopeTagsAndTheHookEdits)
{
    CrashOptions o = options();
    o.environment = QStringLiteral("staging");
    o.initialScope = [](CrashScope scope) {
        scope.setTag(QStringLiteral("process"), QStringLiteral("test"));
        return scope;
    };
    o.beforeSend = [](CrashEvent event) {
        event.tags.insert(QStringLiteral("hook"), QStringLiteral("ran"));
        // The device context is left in place, and its arrival below shows that contexts are
        // filled in at all; a missing "os" is then the work of the hook.
        event.contexts->remove(QStringLiteral("os"));
        return event;
    };
    CrashReporter reporter(o);
    reporter.start();
    reporter.captureError(QStringLiteral("load failed"), [](CrashScope& scope) {
        scope.setTag(QStringLiteral("feature"), QStringLiteral("tunnel-load"));
        scope.level = CrashLevel::fatal;
    });
    ASSERT_TRUE(uploaded(reporter, 1));

    const auto& request = m_server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/reports");
    EXPECT_EQ(request.contentType, "application/json");
    const QJsonObject body = bodyOf(request);
    EXPECT_EQ(body[u"kind"].toString(), u"event"_qs);
    EXPECT_EQ(body[u"environment"].toString(), u"staging"_qs);
    const QJsonObject event = body[u"event"].toObject();
    EXPECT_EQ(event[u"error"].toString(), u"load failed"_qs);
    EXPECT_EQ(event[u"level"].toString(), u"fatal"_qs);
    const QJsonObject expectedTags {
        {u"process"_qs, u"test"_qs}, {u"feature"_qs, u"tunnel-load"_qs}, {u"hook"_qs, u"ran"_qs}};
    // Compares the whole object, so a tag that nobody asked for fails the test too.
    EXPECT_EQ(event[u"tags"].toObject(), expectedTags);
    EXPECT_TRUE(event[u"contexts"].toObject().contains(u"device"_qs));
    EXPECT_FALSE(event[u"contexts"].toObject().contains(u"os"_qs));
    EXPECT_TRUE(waiting().isEmpty());
}

// A refused upload must not lose its record, and a later capture takes the old one along. The
// requests are counted over both rounds: "first" refused with 503, then "first" again and
// "second", three in all, the oldest record leading.
TEST_F(CrashReporterTest, FailedUploadKeepsTheRecordForTheNextRound)
{
    m_server.setStatus(503);
    CrashReporter reporter(options());
    reporter.start();
    reporter.captureMessage(QStringLiteral("first"));
    ASSERT_TRUE(uploaded(reporter, 1));
    // The round is over and the record is still on disk, which also shows that the reporter does
    // not keep trying by itself.
    EXPECT_EQ(waiting().size(), 1);

    m_server.setStatus(204);
    reporter.captureMessage(QStringLiteral("second"));
    ASSERT_TRUE(uploaded(reporter, 3));
    ASSERT_EQ(m_server.requests().size(), 3);
    EXPECT_EQ(bodyOf(m_server.requests().at(1))[u"event"][u"message"].toString(), u"first"_qs);
    EXPECT_EQ(bodyOf(m_server.requests().at(2))[u"event"][u"message"].toString(), u"second"_qs);
    EXPECT_TRUE(waiting().isEmpty());
}

// The reporter takes its time from the virtual clock, so the test can stand right at the edge of
// the timeout without waiting for it.
TEST_F(CrashReporterTest, AnUnansweredUploadTimesOutOnTheReportersClockAndKeepsTheRecord)
{
    m_server.setSilent(true);
    VirtualClock clock;
    CrashReporter reporter(options(), &clock);
    reporter.start();
    reporter.captureMessage(QStringLiteral("unanswered"));
    ASSERT_TRUE(test::spinUntil([&] { return m_server.requests().size() == 1; }));
    test::drainEvents();
    // One millisecond short of the limit the upload is still in flight; the next millisecond ends
    // it. The limit itself thus counts as timed out.
    clock.advance(CrashReporter::kUploadTimeout - std::chrono::milliseconds(1));
    EXPECT_TRUE(reporter.isUploading());

    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(reporter.isUploading());
    EXPECT_EQ(waiting().size(), 1);
    // Timing out does not start another attempt at once.
    EXPECT_EQ(m_server.requests().size(), 1);
}

// What a process does as its application object goes: the upload in flight ends without losing its record,
// and nothing is sent afterwards.
TEST_F(CrashReporterTest, StoppedUploadsEndTheOneInFlightKeepItsRecordAndSendNoMore)
{
    m_server.setSilent(true);
    CrashReporter reporter(options());
    reporter.start();
    reporter.captureMessage(QStringLiteral("in flight"));
    ASSERT_TRUE(test::spinUntil([&] { return m_server.requests().size() == 1; }));
    reporter.stopUploads();
    EXPECT_FALSE(reporter.isUploading());
    EXPECT_EQ(waiting().size(), 1);

    // The server would answer again from here on, so a request that does not come is held back by
    // the stop and not by the server.
    m_server.setSilent(false);
    reporter.captureMessage(QStringLiteral("after"));
    test::drainEvents();
    EXPECT_FALSE(reporter.isUploading());
    // The record of the upload that was cut off and the one captured afterwards: stopping ends the
    // sending, not the recording.
    EXPECT_EQ(waiting().size(), 2);
    EXPECT_EQ(m_server.requests().size(), 1);
}

// An endpoint that is refused costs no report: the captures are still written and wait in the
// folder. The http and ftp cases use the port of the running server, so a connection made in spite
// of the rule would have somewhere to go.
TEST_F(CrashReporterTest, EndpointsThatAreNotAllowedSendNothing)
{
    const QString port = QString::number(m_server.url().port());
    const struct
    {
        const char* name;
        QString endpoint;
    } cases[] = {
        {"empty", QString()},
        {"plain http by host name", u"http://localhost:"_qs + port + u"/reports"_qs},
        {"other scheme", u"ftp://127.0.0.1:"_qs + port + u"/reports"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CrashOptions o = options();
        o.endpoint = c.endpoint;
        CrashReporter reporter(o);
        reporter.start();
        reporter.captureMessage(QStringLiteral("kept"));
        // Gives an upload the chance to start before the test states that there is none.
        test::drainEvents();
        EXPECT_FALSE(reporter.isUploading());
    }
    EXPECT_TRUE(m_server.requests().isEmpty());
    // One record for each of the three cases, since they share the folder. The later reporters
    // found the earlier records at their start and did not send those either.
    EXPECT_EQ(waiting().size(), 3);
}

// With room for two, adding "one", "two" and "three" drops "one" and sends the others oldest
// first. The hook has taken "secret" out of the data by then, so only "kept" is left.
TEST_F(CrashReporterTest, BreadcrumbsPassTheirHookAndOnlyTheNewestAreKept)
{
    CrashOptions o = options();
    o.maxBreadcrumbs = 2;
    o.beforeBreadcrumb = [](CrashBreadcrumb breadcrumb) {
        breadcrumb.data.remove(QStringLiteral("secret"));
        return breadcrumb;
    };
    CrashReporter reporter(o);
    reporter.start();
    for (const char* message : {"one", "two", "three"})
        reporter.addBreadcrumb({.message = QString::fromUtf8(message), .data = {{u"secret"_qs, 1}, {u"kept"_qs, 2}}});
    reporter.captureMessage(QStringLiteral("with trail"));
    ASSERT_TRUE(uploaded(reporter, 1));

    const QJsonArray breadcrumbs = bodyOf(m_server.requests().first())[u"event"][u"breadcrumbs"].toArray();
    ASSERT_EQ(breadcrumbs.size(), 2);
    EXPECT_EQ(breadcrumbs[0][u"message"].toString(), u"two"_qs);
    EXPECT_EQ(breadcrumbs[1][u"message"].toString(), u"three"_qs);
    EXPECT_EQ(breadcrumbs[1][u"data"].toObject(), (QJsonObject {{u"kept"_qs, 2}}));
}

// The client's own thread stops running its loop: the watchdog reports it with that thread's stack, through
// the scope and the hook, and the upload waits until the loop runs again.
TEST_F(CrashReporterTest, AStalledLoopIsReportedWithItsStackThroughTheScopeAndTheHook)
{
    using namespace std::chrono_literals;
    CrashOptions o = options();
    o.enableAppHangTracking = true;
    // Short, so that the stall is noticed soon; the busy loop below lasts until the report has
    // been made, however long that takes.
    o.appHangTimeout = 200ms;
    // However long a loaded machine takes to let the stalled thread take its signal.
    o.appHangStackTimeout = 60s;
    o.initialScope = [](CrashScope scope) {
        scope.setTag(QStringLiteral("process"), QStringLiteral("test"));
        return scope;
    };
    // Atomic because the hook runs on the watchdog's thread while this thread is stalled and polls
    // the flag.
    std::atomic<bool> reported {false};
    o.beforeSend = [&reported](CrashEvent event) {
        event.tags.insert(QStringLiteral("hook"), QStringLiteral("ran"));
        // Ends the stall: busyUntil returns once it sees this. The report therefore has to be made
        // while the loop is still blocked, or the wait runs into its ceiling and fails.
        reported = true;
        return event;
    };
    CrashReporter reporter(o);
    reporter.start();
    reporter.addBreadcrumb({.message = u"before the stall"_qs});

    test::Callers callers;
    std::atomic<bool> noted {false};
    ASSERT_TRUE(test::busyUntil(reported, callers, noted));
    EXPECT_TRUE(m_server.requests().isEmpty()) << "nothing is sent from the watchdog's thread";
    // Only here does this thread run its event loop again, which lets the waiting record go out.
    ASSERT_TRUE(uploaded(reporter, 1));

    const QJsonObject event = bodyOf(m_server.requests().first())[u"event"].toObject();
    EXPECT_EQ(event[u"error"].toString(), u"App Hanging"_qs);
    EXPECT_EQ(event[u"level"].toString(), u"error"_qs);
    EXPECT_EQ(event[u"tags"].toObject(), (QJsonObject {{u"process"_qs, u"test"_qs}, {u"hook"_qs, u"ran"_qs}}));
    EXPECT_EQ(event[u"breadcrumbs"][0][u"message"].toString(), u"before the stall"_qs);
    QStringList stack;
    for (const QJsonValue& frame : event[u"stack_trace"].toArray())
        stack.append(frame.toString());
    // The stalled thread was inside busyUntil when its stack was taken, so the return addresses
    // noted there must appear in the reported stack. Comparing addresses works without symbol
    // names.
    EXPECT_TRUE(callers.foundIn(stack)) << stack.join(u'\n').toStdString();
}

// A rate of 0 drops the span before anything is written, and a rate of 1 lets every span through;
// both ends are free of chance, which a rate in between would not be.
TEST_F(CrashReporterTest, SpansAreSampledAndPassTheirHook)
{
    for (const double rate : {0.0, 1.0}) {
        SCOPED_TRACE(rate);
        CrashOptions o = options();
        o.tracesSampleRate = rate;
        o.beforeSendSpan = [](CrashSpan span) {
            span.description = QStringLiteral("scrubbed");
            return span;
        };
        CrashReporter reporter(o);
        reporter.start();
        reporter.finishSpan({.operation = u"http.client"_qs, .description = u"GET /x?q=1"_qs});
        if (rate == 0.0) {
            EXPECT_TRUE(waiting().isEmpty());
            continue;
        }
        ASSERT_TRUE(uploaded(reporter, 1));
    }
    // Counted over both rates: the one request belongs to the rate of 1.
    ASSERT_EQ(m_server.requests().size(), 1);
    const QJsonObject body = bodyOf(m_server.requests().first());
    EXPECT_EQ(body[u"kind"].toString(), u"span"_qs);
    EXPECT_EQ(body[u"span"][u"op"].toString(), u"http.client"_qs);
    EXPECT_EQ(body[u"span"][u"description"].toString(), u"scrubbed"_qs);
}

TEST_F(CrashReporterTest, PersonalDataIsAddedOnlyWhenAskedFor)
{
    for (const bool sendDefaultPii : {false, true}) {
        CrashOptions o = options();
        o.sendDefaultPii = sendDefaultPii;
        CrashReporter reporter(o);
        reporter.start();
        reporter.captureMessage(QStringLiteral("pii"));
        // The server is shared by both rounds and keeps its requests, so the expected total grows
        // from 1 to 2, and the last request is the one of this round.
        ASSERT_TRUE(uploaded(reporter, sendDefaultPii ? 2 : 1));
        const QJsonObject event = bodyOf(m_server.requests().last())[u"event"].toObject();
        EXPECT_EQ(event.contains(u"server_name"_qs), sendDefaultPii);
        EXPECT_EQ(event.contains(u"user"_qs), sendDefaultPii);
    }
}

// The store holds three records here. Of the five added with rising times, 1 and 2 are dropped and
// 3, 4 and 5 stay, listed oldest first, which is why the first file reads "3".
TEST(CrashRecordStore, KeepsTheNewestRecordsOwnerOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nested/records"));
    CrashRecordStore store(path, 3);
    ASSERT_TRUE(store.prepare());
    // The folder is open to its owner alone, and so is each record in it, as reports can hold
    // private data.
    EXPECT_EQ(modeOf(path), 0700u);
    for (qint64 time = 1; time <= 5; ++time)
        ASSERT_TRUE(store.add(QByteArray::number(time), 1'700'000'000'000 + time));

    const QStringList pending = store.pending();
    ASSERT_EQ(pending.size(), 3);
    QFile oldest(pending.first());
    ASSERT_TRUE(oldest.open(QIODevice::ReadOnly));
    EXPECT_EQ(oldest.readAll(), "3");
    EXPECT_EQ(modeOf(pending.first()), 0600u);
}

} // namespace
