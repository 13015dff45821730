/*
 * Checks how the list of access requests is turned into what the user reads, without building
 * widgets. A section model picks between skeleton, empty text and rows and pairs the rows with
 * catalog vendors; a second step turns one row into its texts, color and flag. Smaller functions
 * decide when to load the next page and which moments in a row are relative to the present. Dates
 * are built as text around one fixed present, so wordings such as "5 min. ago" stay the same on
 * each run.
 */
#include "agent/views/popover/request_list_model.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// Requests carry their dates as ISO text, so parsing is part of what these tests cover.
QString at(qint64 secondsFromNow)
{
    return kNow.addSecs(secondsFromNow).toString(Qt::ISODate);
}

// The defaults describe a request made 300 s before the fixed present, which is where "5 min. ago"
// in the expected texts comes from.
DeviceAccessRequest request(const char* status, std::optional<QString> grantExpiresAt = std::nullopt,
    std::optional<QString> justification = std::nullopt, QString requestedAt = at(-300))
{
    DeviceAccessRequest r;
    r.id = QStringLiteral("r1");
    r.hostname = QStringLiteral("chat.example");
    r.duration = QStringLiteral("1h");
    r.status = QString::fromUtf8(status);
    r.justification = std::move(justification);
    r.requestedAt = std::move(requestedAt);
    r.grantExpiresAt = std::move(grantExpiresAt);
    return r;
}

AiVendor chatVendor()
{
    AiVendor v;
    v.id = QStringLiteral("chat");
    v.name = QStringLiteral("Chatter");
    v.mainDomain = QStringLiteral("chat.example");
    // This host equals the hostname that request() sets, which is what lets the two be paired.
    v.hosts = {QStringLiteral("chat.example")};
    v.logoUrl = QStringLiteral("/logos/chat.svg");
    return v;
}

} // namespace

TEST(RequestsSectionModel, ContentFollowsLoadingAndEmptiness)
{
    struct Case
    {
        const char* name;
        bool ready;
        bool loadingTab;
        bool hasRequests;
        RequestsSectionModel::Content content;
    };
    // The cases fix an order of precedence. A loading tab wins over rows that are already there,
    // then rows win even if nothing is marked ready, and without rows the ready flag decides
    // between the empty text and the skeleton.
    const Case cases[] = {
        {"a tab loading hides stale rows", true, true, true, RequestsSectionModel::Content::skeleton},
        {"nothing loaded yet", false, false, false, RequestsSectionModel::Content::skeleton},
        {"loaded and empty", true, false, false, RequestsSectionModel::Content::empty},
        {"loaded rows", true, false, true, RequestsSectionModel::Content::list},
        {"rows restored from the cache", false, false, true, RequestsSectionModel::Content::list},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestsSectionInputs inputs;
        inputs.ready = c.ready;
        inputs.loadingTab = c.loadingTab;
        if (c.hasRequests)
            inputs.requests = {request("pending")};
        EXPECT_EQ(requestsSectionModel(inputs).content, c.content);
    }
}

TEST(RequestsSectionModel, TabsAndEmptyTitles)
{
    struct Case
    {
        AccessRequestTab tab;
        const char* title;
        const char* emptyTitle;
    };
    const Case cases[] = {
        {AccessRequestTab::all, "All", "No requests yet"},
        {AccessRequestTab::pending, "Pending", "Nothing waiting for approval"},
        {AccessRequestTab::approved, "Approved", "No approved requests"},
        {AccessRequestTab::denied, "Denied", "No denied requests"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        RequestsSectionInputs inputs;
        // Ready and without requests is the state in which the empty title is the one on show.
        inputs.ready = true;
        inputs.tab = c.tab;
        EXPECT_EQ(accessRequestTabTitle(c.tab), QString::fromUtf8(c.title));
        EXPECT_EQ(requestsSectionModel(inputs).emptyTitle, QString::fromUtf8(c.emptyTitle));
    }
}

TEST(RequestsSectionModel, RowsMatchTheCatalogByHost)
{
    RequestsSectionInputs inputs;
    inputs.vendors = {chatVendor()};
    DeviceAccessRequest other = request("pending");
    other.id = QStringLiteral("r2");
    // No vendor has this host. The request must still get its row, just without a vendor, and the
    // order of the requests must hold.
    other.hostname = QStringLiteral("unknown.example");
    inputs.requests = {request("pending"), other};
    const RequestsSectionModel model = requestsSectionModel(inputs);
    // Fatal, because the rows are indexed right after it.
    ASSERT_EQ(model.rows.size(), 2);
    EXPECT_EQ(model.rows[0].vendor, chatVendor());
    EXPECT_FALSE(model.rows[1].vendor);
}

TEST(LoadsMoreAt, OnlyTheLastThreeRowsWithACursor)
{
    struct Case
    {
        const char* name;
        int index;
        int rows;
        bool cursor;
        bool loads;
    };
    // Loading starts three rows before the end: with 10 rows index 7 loads and 6 does not. With
    // two rows that threshold falls below zero, so even the first row loads. Without a cursor
    // there is no further page, and the last row loads nothing.
    const Case cases[] = {
        {"row 6 of 10", 6, 10, true, false},
        {"row 7 of 10", 7, 10, true, true},
        {"last row", 9, 10, true, true},
        {"first of two", 0, 2, true, true},
        {"no cursor", 9, 10, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadsMoreAt(c.index, c.rows, c.cursor), c.loads);
    }
}

TEST(RequestRowTexts, Table)
{
    struct Case
    {
        const char* name;
        DeviceAccessRequest request;
        bool matched;
        RequestRowTexts texts;
    };
    // The host goes into the subtitle only if the title shows a vendor name. The access line needs
    // both an approved status and an end still ahead: at(7200) gives "in 2 hr.", while a past end
    // or another status gives none. An empty justification counts as none, an unknown status is
    // put in title case with a muted color, and dates that do not parse drop out of the texts.
    const Case cases[] = {
        {"pending with a catalog match", request("pending"), true,
            {"Chatter", "/logos/chat.svg", "Chatter", "1 hour · chat.example · 5 min. ago", std::nullopt, std::nullopt,
                "Pending", BrandColor::Brand, true}},
        {"no match shows the host once", request("pending"), false,
            {"chat.example", "", "chat.example", "1 hour · 5 min. ago", std::nullopt, std::nullopt, "Pending",
                BrandColor::Brand, true}},
        {"approved with time left", request("approved", at(7200)), false,
            {"chat.example", "", "chat.example", "1 hour · 5 min. ago", "Access ends in 2 hr.", std::nullopt,
                "Approved", BrandColor::Success, false}},
        {"approved grant already over", request("approved", at(-60)), false,
            {"chat.example", "", "chat.example", "1 hour · 5 min. ago", std::nullopt, std::nullopt, "Approved",
                BrandColor::Success, false}},
        {"denied with a justification", request("denied", std::nullopt, QStringLiteral("for a report")), false,
            {"chat.example", "", "chat.example", "1 hour · 5 min. ago", std::nullopt, "“for a report”", "Denied",
                BrandColor::Danger, false}},
        {"unknown status, empty justification", request("IN review", at(7200), QString()), false,
            {"chat.example", "", "chat.example", "1 hour · 5 min. ago", std::nullopt, std::nullopt, "In Review",
                BrandColor::InkMuted, false}},
        {"dates that do not parse", request("approved", QStringLiteral("soon"), std::nullopt, QStringLiteral("x")),
            false,
            {"chat.example", "", "chat.example", "1 hour", std::nullopt, std::nullopt, "Approved", BrandColor::Success,
                false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The vendor is set by hand, so this table does not depend on the matching by host tested
        // above.
        const RequestListRow row {c.request, c.matched ? std::optional(chatVendor()) : std::nullopt};
        EXPECT_EQ(requestRowTexts(row, kNow), c.texts);
    }
}

TEST(RequestRowTexts, UnknownDurationCodeShowsAsItIs)
{
    DeviceAccessRequest r = request("pending");
    // Known codes are spelled out, as "1h" becomes "1 hour". One the table of durations lacks is
    // passed through, so the row still says something.
    r.duration = QStringLiteral("3w");
    EXPECT_EQ(requestRowTexts({r, std::nullopt}, kNow).subtitle, QStringLiteral("3w · 5 min. ago"));
}

TEST(RequestTimelineMoments, RequestedAtAndTheGrantEndOfAnApprovedRequest)
{
    EXPECT_EQ(requestTimelineMoments(request("approved", at(7200))),
        (QList<QDateTime> {kNow.addSecs(-300), kNow.addSecs(7200)}));
    // The same grant end is ignored here because the request is not approved; its row shows no
    // time that depends on it.
    EXPECT_EQ(requestTimelineMoments(request("pending", at(7200))), QList<QDateTime> {kNow.addSecs(-300)});
    // Dates that do not parse are left out and not returned as invalid entries, so the list can be
    // empty.
    EXPECT_TRUE(requestTimelineMoments(request("approved", QStringLiteral("soon"), std::nullopt, QStringLiteral("x")))
                    .isEmpty());
}
