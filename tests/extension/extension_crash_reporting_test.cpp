/*
 * Checks that crash reports from the extension leave without personal data, at three levels: the
 * options that configureExtensionCrashReporting sets, the scrubbing function on its own, and a
 * real CrashReporter uploading to a loopback server. The link between them is the beforeSend hook,
 * which has to give the same result as scrubExtensionCrashEvent. One event with every kind of
 * sensitive field filled in serves all three.
 */
#include "extension/extension_crash_reporting.h"

#include "core/kit/paths.h"
#include "platform/crash_reports/crash_reporter.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/run_task.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Fills both what must survive (message, process tag, device architecture) and what must go, so a
// scrubber that drops too much fails as well as one that drops too little.
CrashEvent eventWithEverything()
{
    CrashEvent event;
    event.message = QStringLiteral("crash");
    event.tags = {{u"process"_qs, u"dns-extension"_qs}};
    event.contexts = CrashContexts {{u"device"_qs, {{u"name"_qs, u"anna-laptop"_qs}, {u"arch"_qs, u"x86_64"_qs}}}};
    event.user = CrashUser {.id = u"42"_qs, .email = u"anna@example.test"_qs};
    event.serverName = QStringLiteral("anna-laptop");
    event.request = CrashRequest {.url = u"https://x.test/a?b"_qs, .cookies = u"c=1"_qs};
    event.breadcrumbs = {CrashBreadcrumb {.message = u"step"_qs}};
    event.extra = {{u"path"_qs, u"/home/anna"_qs}};
    return event;
}

TEST(ExtensionCrashReporting, Options)
{
    for (const bool development : {false, true}) {
        SCOPED_TRACE(development);
        CrashOptions options;
        // Starts from a value other than zero, so the check for 0 below proves that the
        // configuration sets it.
        options.maxBreadcrumbs = 50;
        configureExtensionCrashReporting(options, development);
        EXPECT_EQ(options.endpoint, paths::crashReportEndpoint());
        EXPECT_EQ(options.environment, development ? u"development"_qs : u"production"_qs);
        EXPECT_FALSE(options.sendDefaultPii);
        EXPECT_TRUE(options.enableCrashHandler);
        EXPECT_FALSE(options.enableAppHangTracking);
        EXPECT_EQ(options.maxBreadcrumbs, 0);
        EXPECT_TRUE(options.recordsDir.startsWith(paths::daemonStateDir() + u'/'));
        EXPECT_EQ(options.tracesSampleRate, 0.0);
        // These two hooks stay unset: with breadcrumbs limited to 0 and a trace sample rate of
        // 0.0, there is nothing for them to filter.
        EXPECT_FALSE(options.beforeBreadcrumb || options.beforeSendSpan);
        ASSERT_TRUE(options.initialScope && options.beforeSend);
        // The process tag is added to an empty scope, which shows that it does not depend on what
        // the event carries.
        EXPECT_EQ(options.initialScope({}).tags, (QMap<QString, QString> {{u"process"_qs, u"dns-extension"_qs}}));
        EXPECT_EQ(options.beforeSend(eventWithEverything()), scrubExtensionCrashEvent(eventWithEverything()));
    }
}

TEST(ScrubExtensionCrashEvent, DropsPersonalAndRequestData)
{
    const CrashEvent scrubbed = scrubExtensionCrashEvent(eventWithEverything());
    CrashEvent expected;
    expected.message = QStringLiteral("crash");
    expected.tags = {{u"process"_qs, u"dns-extension"_qs}};
    // The device context is kept and loses only its name; the architecture stays.
    expected.contexts = CrashContexts {{u"device"_qs, {{u"arch"_qs, u"x86_64"_qs}}}};
    EXPECT_EQ(scrubbed, expected);

    CrashEvent bare;
    // Missing contexts stay missing instead of turning into an empty map.
    EXPECT_EQ(scrubExtensionCrashEvent(bare).contexts, std::nullopt);

    CrashEvent nameless;
    nameless.contexts = CrashContexts {{u"device"_qs, {{u"arch"_qs, u"arm64"_qs}}}};
    // A device context that has no name passes through unchanged.
    EXPECT_EQ(scrubExtensionCrashEvent(nameless).contexts, nameless.contexts);
}

// Whatever an event carries, the report that reaches the endpoint holds none of the personal data and
// no device name, even though the client itself adds the host name to the device context.
TEST(ExtensionCrashReporting, ReportsReachTheEndpointScrubbed)
{
    QTemporaryDir dir;
    test::LoopbackHttpServer server;
    CrashOptions options;
    configureExtensionCrashReporting(options, false);
    // These overrides must follow configureExtensionCrashReporting, which sets the endpoint and
    // records folder itself.
    options.endpoint = server.url().toString();
    options.recordsDir = dir.path();
    // The test process keeps its own crash handling; the event is captured by hand below.
    options.enableCrashHandler = false;
    options.sendDefaultPii = true; // the hook must hold even if the client adds personal data
    CrashReporter reporter(options);
    reporter.start();
    reporter.addBreadcrumb({.message = u"ignored"_qs});
    CrashEvent event = eventWithEverything();
    // Without contexts of its own, the event carries only the device context that the client adds,
    // host name included.
    event.contexts.reset();
    // Likewise, a breadcrumb in the report could now come only from the one added to the reporter
    // above.
    event.breadcrumbs.clear();
    reporter.captureEvent(event);
    // The request may arrive before the upload has finished on the client's side, so both are
    // waited for.
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 1 && !reporter.isUploading(); }));

    const QJsonObject sent = QJsonDocument::fromJson(server.requests().first().body).object()[u"event"].toObject();
    for (const char* key : {"user", "server_name", "request", "breadcrumbs", "extra"})
        EXPECT_FALSE(sent.contains(QLatin1String(key))) << key;
    EXPECT_EQ(sent[u"tags"][u"process"].toString(), u"dns-extension"_qs);
    const QJsonObject device = sent[u"contexts"][u"device"].toObject();
    // Proves that the client did add a device context; otherwise the missing name below would show
    // nothing.
    EXPECT_FALSE(device.isEmpty());
    EXPECT_FALSE(device.contains(u"name"_qs));
}

} // namespace
