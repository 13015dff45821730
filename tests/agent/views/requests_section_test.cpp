/*
 * Tests the popover's list of access requests at two levels: the section widget fed with
 * hand-built models, and the section and the cancel helper run against a session that talks to an
 * emulator. The widget tests pass callbacks through `RequestsSectionActions` and watch the rows,
 * with a `Gate` holding a cancel open so that its middle state can be checked. The session tests
 * store a link before making the session, then compare what the emulator received with what the
 * session's list says.
 */
#include "agent/session/access_request_api.h"
#include "agent/views/popover/request_row.h"
#include "agent/views/popover/requests_section.h"
#include "agent/views/popover/requests_section_binding.h"
#include "agent/views/popover/vendor_logo_cache.h"

#include "tests/agent/session/app_session_fixture.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <qcorosignal.h>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// Answers a logo fetch with no bytes, so the rows under test need no server.
QCoro::Task<std::optional<QByteArray>> noLogo(QUrl)
{
    co_return std::nullopt;
}

// Ids count up from r0, so `listOf(2, false)` holds r0 and r1. The same arguments give the same
// ids again, which lets a test replay a reload.
RequestsSectionModel listOf(int count, bool cursor)
{
    RequestsSectionInputs inputs;
    inputs.ready = true;
    for (int i = 0; i < count; ++i) {
        DeviceAccessRequest request;
        request.id = QStringLiteral("r%1").arg(i);
        request.hostname = QStringLiteral("host%1.example").arg(i);
        request.duration = QStringLiteral("1h");
        request.status = QStringLiteral("pending");
        request.requestedAt = QStringLiteral("2026-03-01T12:00:00Z");
        inputs.requests.append(request);
    }
    if (cursor)
        inputs.cursor = QStringLiteral("c1");
    return requestsSectionModel(inputs);
}

// Matches on a prefix because the name changes from "Cancel request" to "Cancelling…" while a
// cancel runs. Null when no button matches.
QAbstractButton* cancelButton(const RequestRow& row)
{
    for (auto* button : row.findChildren<QAbstractButton*>()) {
        if (button->accessibleName().startsWith(QStringLiteral("Cancel")))
            return button;
    }
    return nullptr;
}

// Resolves when `open` is called; stands in for a cancel call and reload that take a while.
class Gate : public QObject
{
    Q_OBJECT

public:
    void open() { emit opened(); }

signals:
    void opened();
};

// The cancel's outcome once the gate opens: none, or the failure's text.
QCoro::Task<std::optional<QString>> waitFor(Gate* gate, std::optional<QString> failure = std::nullopt)
{
    // The wait begins when the cancel is called, so an earlier `open()` is not seen and a second
    // cancel needs an `open()` of its own. `failure` was taken by value, so changing the test's
    // variable does not alter a cancel already waiting.
    co_await qCoro(gate, &Gate::opened);
    co_return failure;
}

class RequestsSectionTest : public ::testing::Test
{
protected:
    // A fixture member, so it outlives the sections, which are locals of the test bodies and are
    // handed a pointer to it.
    VendorLogoCache m_logos {QString(), noLogo};
};

} // namespace

// Only rows that come on screen ask for more, and only the last three of them while a page remains.
TEST_F(RequestsSectionTest, NextPageIsAskedForNearTheEndOfTheList)
{
    for (const bool cursor : {true, false}) {
        SCOPED_TRACE(cursor ? "with a cursor" : "without a cursor");
        int loads = 0;
        RequestsSectionActions actions;
        actions.loadMore = [&loads] { ++loads; };
        RequestsSection section(listOf(10, cursor), actions, nullptr, &m_logos);
        // This height must leave the last three of the ten rows off screen at first, or the zero
        // count below would not hold.
        section.resize(360, 360);
        section.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
        test::drainEvents();
        EXPECT_EQ(loads, 0);

        QScrollBar* bar = section.scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        test::drainEvents();
        // Jumping to the end brings r7, r8 and r9 on screen and each asks for itself. The callback
        // here adds no page, so nothing merges the three calls.
        EXPECT_EQ(loads, cursor ? 3 : 0);
    }
}

TEST_F(RequestsSectionTest, CancelStaysDisabledUntilTheReloadEndsAndShowsItsFailure)
{
    Gate gate;
    QStringList cancelled;
    // The callback captures this by reference, so resetting it before the second click changes
    // that cancel's outcome.
    std::optional<QString> failure = QStringLiteral("Down.");
    RequestsSectionActions actions;
    actions.cancel = [&](QString id) {
        cancelled.append(id);
        return waitFor(&gate, failure);
    };
    RequestsSection section(listOf(2, false), actions, nullptr, &m_logos);
    RequestRow* row = section.row(QStringLiteral("r1"));
    ASSERT_TRUE(row);
    cancelButton(*row)->click();
    // No event loop turn since the click, so the callback and the button's new state must come
    // from within `click()`.
    EXPECT_EQ(cancelled, QStringList {QStringLiteral("r1")});
    EXPECT_EQ(cancelButton(*row)->accessibleName(), QStringLiteral("Cancelling…"));
    EXPECT_FALSE(cancelButton(*row)->isEnabled());

    // A reload that keeps the request keeps its row, still cancelling.
    section.setModel(listOf(2, false));
    // Compares pointers, not contents: a replaced row would leave `row` dangling for the rest of
    // the test.
    EXPECT_EQ(section.row(QStringLiteral("r1")), row);
    EXPECT_TRUE(row->isCancelling());

    EXPECT_EQ(row->cancelError(), std::nullopt);

    gate.open();
    // Lets whatever the resumed coroutine queued run before the row is looked at.
    test::drainEvents();
    EXPECT_FALSE(row->isCancelling());
    EXPECT_EQ(cancelButton(*row)->accessibleName(), QStringLiteral("Cancel request"));
    EXPECT_TRUE(cancelButton(*row)->isEnabled());
    EXPECT_EQ(row->cancelError(), std::optional(QStringLiteral("Down.")));

    // The next try starts without the old failure and, once it goes through, leaves none.
    failure.reset();
    cancelButton(*row)->click();
    EXPECT_EQ(row->cancelError(), std::nullopt);
    gate.open();
    test::drainEvents();
    EXPECT_EQ(row->cancelError(), std::nullopt);
}

class RequestsSectionSessionTest : public test::AppSessionFixture
{
protected:
    // First pages of the list, told apart from the badge's recount by their size.
    int firstPagesFetched() const
    {
        const auto received = m_emulator.received();
        return int(std::count_if(received.cbegin(), received.cend(), [](const auto& request) {
            // Compares the whole target, query included, so a request for the same path with
            // another limit is not counted.
            return request.target == QStringLiteral("/api/device/access-requests?limit=20");
        }));
    }
};

TEST_F(RequestsSectionSessionTest, FailedCancelStillReloadsTheListAndSaysWhy)
{
    storeLink();
    AppSession& session = makeSession(false);
    test::runTask(DeviceAPIClient::submitAccessRequest(QStringLiteral("chat.example"), QStringLiteral("1h"), {}));
    test::runTask(session.loadRequests());
    ASSERT_EQ(session.requests().size(), 1);
    const QString id = session.requests().constFirst().id;
    const QString cancelPath = *accessRequestCancelPath(id);
    // The trailing 1 uses the injected reply up on the first cancel; the second one gets the
    // emulator's normal handling and goes through.
    m_emulator.injectReply(
        cancelPath, emulator::EmulatorReply::error(500, QStringLiteral("server_error"), QStringLiteral("Down.")), 1);
    // Taken after the first load, so the later comparison measures just the reload that the cancel
    // brings.
    const int pages = firstPagesFetched();

    EXPECT_EQ(test::runTask(cancelAccessRequestAndReload(&session, id)), std::optional(QStringLiteral("Down.")));
    EXPECT_EQ(m_emulator.receivedCount(cancelPath), 1);
    EXPECT_EQ(firstPagesFetched(), pages + 1);
    EXPECT_EQ(session.requests().constFirst().status, QStringLiteral("pending"));

    EXPECT_EQ(test::runTask(cancelAccessRequestAndReload(&session, id)), std::nullopt);
    EXPECT_EQ(session.requests().constFirst().status, QStringLiteral("cancelled"));
}

TEST_F(RequestsSectionSessionTest, SectionFollowsTheSessionsTab)
{
    storeLink();
    AppSession& session = makeSession(false);
    // The `unique_ptr` destroys the section at the end of the test body, ahead of the fixture's
    // teardown.
    std::unique_ptr<RequestsSection> section(makeRequestsSection(session, nullptr, nullptr));
    session.selectRequestTab(AccessRequestTab::denied);
    EXPECT_EQ(section->model().tab, AccessRequestTab::denied);
    // Read before the event loop turns, so the switch itself must put up the skeleton, without
    // waiting for a reply.
    EXPECT_EQ(section->model().content, RequestsSectionModel::Content::skeleton);
    // An empty loading tab means the load has ended. This test submits no request, so the denied
    // list comes back empty.
    ASSERT_TRUE(test::spinUntil([&] { return !session.requestsLoadingTab(); }));
    EXPECT_EQ(section->model().content, RequestsSectionModel::Content::empty);
    EXPECT_EQ(section->model().emptyTitle, QStringLiteral("No denied requests"));
}

#include "requests_section_test.moc"
