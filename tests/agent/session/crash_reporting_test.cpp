/*
 * Checks that crash reports are stripped of personal data and that the reporter is configured to
 * do so. The first tests call the scrubbing functions directly on URLs, data maps, breadcrumbs,
 * spans and whole events; the options test then shows that the hooks set by
 * configureCrashReporting give the same results. Two later tests run a real CrashReporter, one
 * with a collector in place of its beforeSend hook and one posting to a loopback server, and look
 * at what comes out. Both keep their records in a temporary directory and turn off the crash
 * handler and hang tracking.
 */
#include "agent/session/crash_reporting.h"

#include "core/kit/paths.h"
#include "platform/crash_reports/crash_reporter.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/run_task.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv final
{
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        // The old state has been read by now, because the member initialisers run before the
        // constructor body.
        qputenv(name, value);
    }
    ~ScopedEnv() { m_wasSet ? qputenv(m_name, m_old) : qunsetenv(m_name); }

private:
    // Only the pointer is kept, so the name has to outlive the object, as a string literal does.
    const char* m_name;
    // Needed beside m_old because qgetenv gives an empty array both for an unset variable and for
    // one set to nothing. The destructor unsets the first and restores the second.
    bool m_wasSet;
    QByteArray m_old;
};

TEST(StripURLQueryAndFragment, Table)
{
    const struct
    {
        const char* name;
        const char* url;
        const char* stripped;
    } cases[] = {
        {"query and fragment", "https://a.test/p?q=1#f", "https://a.test/p"},
        {"fragment only", "https://a.test/p#f?x", "https://a.test/p"},
        {"neither", "https://a.test/p", "https://a.test/p"},
        {"starts with a query", "?q=1", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stripURLQueryAndFragment(QString::fromUtf8(c.url)), QString::fromUtf8(c.stripped));
    }
}

TEST(ScrubCrashData, Table)
{
    // http.query and http.fragment go as whole entries, while url stays with its value cut. The
    // number 42 under url has to come back as that number, neither turned into text nor dropped.
    const struct
    {
        const char* name;
        QVariantMap data;
        QVariantMap scrubbed;
    } cases[] = {
        {"query keys and url",
            {{u"http.query"_qs, u"a=1"_qs}, {u"http.fragment"_qs, u"f"_qs}, {u"url"_qs, u"https://a.test/p?a=1#f"_qs},
                {u"method"_qs, u"GET"_qs}},
            {{u"url"_qs, u"https://a.test/p"_qs}, {u"method"_qs, u"GET"_qs}}},
        {"url that is not text stays", {{u"url"_qs, 42}}, {{u"url"_qs, 42}}},
        {"nothing to scrub", {{u"status_code"_qs, 200}}, {{u"status_code"_qs, 200}}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scrubCrashData(c.data), c.scrubbed);
    }
}

TEST(ScrubCrashBreadcrumbAndSpan, CutUrlsAndDropQueryKeys)
{
    const CrashBreadcrumb breadcrumb {.category = u"http"_qs,
        .data
        = {{u"http.query"_qs, u"a=1"_qs}, {u"http.fragment"_qs, u"f"_qs}, {u"url"_qs, u"https://a.test/p?a=1#f"_qs}}};
    const CrashBreadcrumb scrubbed = scrubCrashBreadcrumb(breadcrumb);
    EXPECT_EQ(scrubbed.data, (QVariantMap {{u"url"_qs, u"https://a.test/p"_qs}}));
    EXPECT_EQ(scrubbed.category, u"http"_qs);
    // With no data to scrub the result must equal the input, so scrubbing may not add keys or
    // touch the message.
    const CrashBreadcrumb plain {.message = u"no data"_qs};
    EXPECT_EQ(scrubCrashBreadcrumb(plain), plain);

    const CrashSpan span {.operation = u"http.client"_qs,
        .description = u"GET https://a.test/p#token"_qs,
        .data = {{u"http.query"_qs, u"a=1"_qs}, {u"url"_qs, u"https://a.test/p?a=1"_qs}}};
    const CrashSpan scrubbedSpan = scrubCrashSpan(span);
    EXPECT_EQ(scrubbedSpan.description, u"GET https://a.test/p"_qs);
    EXPECT_EQ(scrubbedSpan.data, (QVariantMap {{u"url"_qs, u"https://a.test/p"_qs}}));
    const CrashSpan undescribed {.operation = u"task"_qs};
    EXPECT_EQ(scrubCrashSpan(undescribed), undescribed);
}

TEST(ScrubCrashEvent, KeepsTheRequestButNotItsPersonalParts)
{
    CrashEvent event;
    event.error = QStringLiteral("failed");
    event.user = CrashUser {.id = u"7"_qs};
    event.serverName = QStringLiteral("anna-laptop");
    event.request = CrashRequest {.url = u"https://a.test/p?token=x#f"_qs,
        .method = u"POST"_qs,
        .queryString = u"token=x"_qs,
        .cookies = u"session=1"_qs,
        .headers = {{u"Authorization"_qs, u"Bearer x"_qs}}};
    event.contexts = CrashContexts {{u"device"_qs, {{u"name"_qs, u"anna-laptop"_qs}, {u"arch"_qs, u"arm64"_qs}}}};
    event.extra = {{u"step"_qs, 3}};

    // Starting from a copy means that the parts left alone, here the error and the extra map, are
    // compared as well.
    CrashEvent expected = event;
    expected.user.reset();
    expected.serverName.reset();
    // The token sits in both the URL and queryString, so clearing just one would still send it.
    // Cookies and headers must be back at their defaults too.
    expected.request = CrashRequest {.url = u"https://a.test/p"_qs, .method = u"POST"_qs};
    // Inside the device context only the name goes, which here repeats the server name; the
    // architecture stays.
    expected.contexts = CrashContexts {{u"device"_qs, {{u"arch"_qs, u"arm64"_qs}}}};
    EXPECT_EQ(scrubCrashEvent(event), expected);

    // A request with nothing in it must stay as it is, and the parts never set must not appear.
    CrashEvent bare;
    bare.request = CrashRequest {};
    EXPECT_EQ(scrubCrashEvent(bare), bare);
}

TEST(ConfigureCrashReporting, Options)
{
    // The debug flag decides both the environment name and the share of traces sampled: 0.2 in
    // production, 1.0 in development.
    const struct
    {
        bool debug;
        const char* environment;
        double sampleRate;
    } cases[] = {{false, "production", 0.2}, {true, "development", 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.debug);
        CrashOptions options;
        configureCrashReporting(options, c.debug);
        EXPECT_EQ(options.endpoint, paths::crashReportEndpoint());
        EXPECT_EQ(options.environment, QString::fromUtf8(c.environment));
        EXPECT_EQ(options.debug, c.debug);
        EXPECT_FALSE(options.sendDefaultPii);
        EXPECT_TRUE(options.enableCrashHandler);
        EXPECT_TRUE(options.enableAppHangTracking);
        EXPECT_EQ(options.appHangTimeout, std::chrono::seconds(2));
        // The slash makes this a test for a place inside the user data directory; without it a
        // sibling directory whose name merely starts the same would pass.
        EXPECT_TRUE(options.recordsDir.startsWith(paths::userDataDir() + u'/'));
        // Compared with default options, which shows that the limit is left alone without
        // repeating its number here.
        EXPECT_EQ(options.maxBreadcrumbs, CrashOptions().maxBreadcrumbs);
        EXPECT_EQ(options.tracesSampleRate, c.sampleRate);
        EXPECT_EQ(options.tracePropagationTargets, crashTracePropagationHosts());
        // The hooks are called below, so a missing one has to end the test here.
        ASSERT_TRUE(options.initialScope && options.beforeSend && options.beforeBreadcrumb && options.beforeSendSpan);
        EXPECT_EQ(options.initialScope({}).tags, (QMap<QString, QString> {{u"process"_qs, u"app"_qs}}));

        CrashEvent event;
        event.serverName = QStringLiteral("host");
        // Hooks cannot be compared with functions, so each is judged by its result on an input
        // that scrubbing changes: a server name, a query key, and the path "/p?q".
        EXPECT_EQ(options.beforeSend(event), scrubCrashEvent(event));
        const CrashBreadcrumb breadcrumb {.data = {{u"http.query"_qs, u"a"_qs}}};
        EXPECT_EQ(options.beforeBreadcrumb(breadcrumb), scrubCrashBreadcrumb(breadcrumb));
        const CrashSpan span {.description = u"/p?q"_qs};
        EXPECT_EQ(options.beforeSendSpan(span), scrubCrashSpan(span));
    }
}

TEST(CrashTracePropagationHosts, TheWebOriginsHostOrNothing)
{
    // Only the host is kept, so port 8443 and the path /base are dropped. Without a usable host
    // the list must be empty, not a list holding one empty string.
    const struct
    {
        const char* origin;
        QStringList hosts;
    } cases[] = {
        {"https://app.example.test", {u"app.example.test"_qs}},
        {"https://app.example.test:8443/base", {u"app.example.test"_qs}},
        {"https://", {}},
        {"not a url", {}},
        {"http://exa mple.test", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        // Lives for one pass of the loop, so the variable is restored before the next case sets
        // it. The function has to read it on each call: a host remembered from the first case
        // would fail the third.
        const ScopedEnv origin("VANTREL_WEB_ORIGIN", c.origin);
        EXPECT_EQ(crashTracePropagationHosts(), c.hosts);
    }
}

// The agent's capture of a restart loop without an error: the message at level error, tagged with its
// area on top of the initial scope.
TEST(TagCrashFeature, ScopeEditsTagTheCapturedEvent)
{
    QTemporaryDir dir;
    CrashOptions options;
    configureCrashReporting(options, false);
    // The overrides follow configureCrashReporting because it fills these same fields and would
    // replace them.
    options.endpoint.clear();
    options.recordsDir = dir.path();
    options.enableCrashHandler = false;
    options.enableAppHangTracking = false;
    QList<CrashEvent> sent;
    // Takes the place of the scrubbing hook. It writes to sent by reference, so sent is declared
    // before the reporter and outlives it.
    options.beforeSend = [&sent](CrashEvent event) {
        sent.append(event);
        return event;
    };
    CrashReporter reporter(options);
    reporter.start();
    reporter.captureMessage(QStringLiteral("Tunnel restart loop"),
        [](CrashScope& scope) { tagCrashFeatureWithErrorLevel(scope, QStringLiteral("tunnel-restart-loop")); });
    reporter.captureError(QStringLiteral("load failed"), [](CrashScope& scope) {
        // Set before tagging, since in the opposite order a level overwritten by tagCrashFeature
        // would go unnoticed.
        scope.level = CrashLevel::warning;
        tagCrashFeature(scope, QStringLiteral("tunnel-load"));
    });

    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].message, u"Tunnel restart loop"_qs);
    EXPECT_EQ(sent[0].level, CrashLevel::error);
    EXPECT_EQ(sent[0].tags,
        (QMap<QString, QString> {{u"process"_qs, u"app"_qs}, {u"feature"_qs, u"tunnel-restart-loop"_qs}}));
    EXPECT_EQ(sent[1].level, CrashLevel::warning); // tagCrashFeature leaves the level alone
    EXPECT_EQ(sent[1].tags.value(u"feature"_qs), u"tunnel-load"_qs);
}

// The agent's requests leave breadcrumbs with method, URL and status; their queries and fragments stay in
// the process.
TEST(RecordHttpBreadcrumbs, QueriesAndFragmentsNeverLeaveTheProcess)
{
    QTemporaryDir dir;
    test::LoopbackHttpServer service;
    service.setStatus(404);
    test::LoopbackHttpServer endpoint;
    CrashOptions options;
    configureCrashReporting(options, false);
    // Only the destination changes; the scrubbing hooks stay as configured, because they are what
    // this test exercises.
    options.endpoint = endpoint.url().toString();
    options.recordsDir = dir.path();
    options.enableCrashHandler = false;
    options.enableAppHangTracking = false;
    CrashReporter reporter(options);
    reporter.start();
    QNetworkAccessManager session;
    recordHttpBreadcrumbs(session, reporter);

    const QUrl url = service.url(u"/api/device/policies?token=secret-query#secret-fragment"_qs);
    // The caller has to delete a reply. Declared after session, both replies are destroyed before
    // the manager that made them.
    std::unique_ptr<QNetworkReply> get(session.get(QNetworkRequest(url)));
    std::unique_ptr<QNetworkReply> post(
        session.sendCustomRequest(QNetworkRequest(service.url(u"/api/x#secret-fragment"_qs)), "POST", "{}"));
    // The error is captured only after both replies are finished, because a breadcrumb carries the
    // status code, which is not known before.
    ASSERT_TRUE(test::spinUntil([&] { return get->isFinished() && post->isFinished(); }));
    reporter.captureError(QStringLiteral("failed"));
    ASSERT_TRUE(test::spinUntil([&] { return !endpoint.requests().isEmpty() && !reporter.isUploading(); }));

    const QByteArray body = endpoint.requests().first().body;
    // The GET has the word in its query and its fragment and the POST in its fragment, so one
    // search of the whole body covers all three.
    EXPECT_FALSE(body.contains("secret")) << body.toStdString();
    QJsonArray crumbs;
    // Only category and data are copied, so other fields of a breadcrumb do not enter the
    // comparison.
    for (const QJsonValue crumb : QJsonDocument::fromJson(body)[u"event"][u"breadcrumbs"].toArray())
        crumbs.append(QJsonObject {{u"category"_qs, crumb[u"category"]}, {u"data"_qs, crumb[u"data"]}});
    const QString origin = u"http://127.0.0.1:%1"_qs.arg(service.url().port());
    const QJsonObject getCrumb {{u"category"_qs, u"http"_qs},
        {u"data"_qs,
            QJsonObject {{u"method"_qs, u"GET"_qs}, {u"url"_qs, origin + u"/api/device/policies"_qs},
                {u"status_code"_qs, 404}}}};
    const QJsonObject postCrumb {{u"category"_qs, u"http"_qs},
        {u"data"_qs,
            QJsonObject {{u"method"_qs, u"POST"_qs}, {u"url"_qs, origin + u"/api/x"_qs}, {u"status_code"_qs, 404}}}};
    // The two requests run at the same time and may finish in either order. Comparing the whole
    // array still rules out a missing, extra or repeated breadcrumb.
    EXPECT_TRUE(crumbs == (QJsonArray {getCrumb, postCrumb}) || crumbs == (QJsonArray {postCrumb, getCrumb}))
        << QJsonDocument(crumbs).toJson().toStdString();
}

} // namespace
