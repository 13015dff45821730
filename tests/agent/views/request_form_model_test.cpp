/*
 * Checks what the request form shows for a given catalog and form state, without building a
 * widget. The tests pass both to requestFormModel and compare the returned rows, chips, titles and
 * enabled flags. Tables cover how load state, query, selection and the busy flag combine, since
 * several of them affect the same output. The last test covers the length limit on the
 * justification, which is counted in characters as a reader sees them.
 */
#include "agent/views/popover/request_form_model.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// The id doubles as the name, so a list of ids also shows how rows were ordered by name.
AiVendor vendor(const char* id, const char* domain, bool featured = false)
{
    AiVendor v;
    v.id = QString::fromUtf8(id);
    v.name = QString::fromUtf8(id);
    v.mainDomain = QString::fromUtf8(domain);
    if (featured)
        v.featured = true;
    return v;
}

// Keeps the order of the rows, so one comparison checks both filtering and sorting.
QStringList idsOf(const RequestFormModel& model)
{
    QStringList ids;
    for (const auto& row : model.rows)
        ids.append(row.vendor.id);
    return ids;
}

// Given in neither name order nor featured order: a model that passed the catalog through
// unchanged would list Quill first and fail the ordering cases.
const QList<AiVendor> kCatalog
    = {vendor("Quill", "quill.example"), vendor("Chatter", "chat.example", true), vendor("Atlas", "atlas.example")};

} // namespace

TEST(RequestFormModel, OpensWithOneHourChosenAndNothingToSubmit)
{
    // The default state already carries the one hour choice but no service, which is why submit
    // starts disabled.
    const RequestFormModel model = requestFormModel({kCatalog, CatalogLoadState::ready}, {});
    QStringList chosen;
    QStringList labels;
    for (const auto& chip : model.chips) {
        labels.append(chip.label);
        if (chip.selected)
            chosen.append(chip.label);
    }
    EXPECT_EQ(labels, (QStringList {"15 minutes", "30 minutes", "1 hour", "2 hours", "4 hours", "1 day", "Permanent"}));
    EXPECT_EQ(chosen, QStringList {"1 hour"});
    EXPECT_EQ(model.submitTitle, QStringLiteral("Submit request"));
    EXPECT_FALSE(model.submitEnabled);
    EXPECT_FALSE(model.error);
}

TEST(RequestFormModel, ListShowsWhatTheCatalogAndQueryAllow)
{
    struct Case
    {
        const char* name;
        QList<AiVendor> vendors;
        CatalogLoadState loadState;
        const char* query;
        RequestFormModel::List list;
        QStringList ids;
        const char* noMatchText;
    };
    // The load state decides the list only while there are no vendors; with cached ones a failed
    // refresh still shows rows. "  QUILL.EX " can match only through the domain quill.example, as
    // the name is just Quill. The message for " Zed " keeps the spaces that matching ignores.
    const Case cases[] = {
        {"empty catalog still loading", {}, CatalogLoadState::loading, "", RequestFormModel::List::loading, {}, ""},
        {"empty catalog that failed", {}, CatalogLoadState::failed, "", RequestFormModel::List::failed, {}, ""},
        {"cached catalog while a refresh failed", kCatalog, CatalogLoadState::failed, "",
            RequestFormModel::List::vendors, {"Chatter", "Atlas", "Quill"}, ""},
        {"featured first, then by name", kCatalog, CatalogLoadState::ready, "", RequestFormModel::List::vendors,
            {"Chatter", "Atlas", "Quill"}, ""},
        {"trimmed, case-insensitive query over name and domain", kCatalog, CatalogLoadState::ready, "  QUILL.EX ",
            RequestFormModel::List::vendors, {"Quill"}, ""},
        {"no match quotes the query as typed", kCatalog, CatalogLoadState::ready, " Zed ",
            RequestFormModel::List::noMatch, {}, "No AI services match “ Zed ”."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestFormState state;
        state.query = QString::fromUtf8(c.query);
        const RequestFormModel model = requestFormModel({c.vendors, c.loadState}, state);
        EXPECT_EQ(model.list, c.list);
        EXPECT_EQ(idsOf(model), c.ids);
        // Cases that have a match, or no catalog to search, expect this text to be empty.
        EXPECT_EQ(model.noMatchText, QString::fromUtf8(c.noMatchText));
    }
}

TEST(RequestFormModel, SeparatorFollowsTheLastFeaturedServiceOnlyInAMixedList)
{
    struct Case
    {
        const char* name;
        QList<AiVendor> vendors;
        QStringList separatedAfter;
    };
    // In the mixed case the mark is expected after a, not b, so the featured b and a stay in the
    // order given instead of being sorted by name, and c comes below them. With one kind of
    // service there is nothing to separate.
    const Case cases[] = {
        {"mixed", {vendor("b", "b.example", true), vendor("c", "c.example"), vendor("a", "a.example", true)}, {"a"}},
        {"only featured", {vendor("b", "b.example", true), vendor("a", "a.example", true)}, {}},
        {"none featured", {vendor("b", "b.example"), vendor("a", "a.example")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList separatedAfter;
        for (const auto& row : requestFormModel({c.vendors, CatalogLoadState::ready}, {}).rows) {
            if (row.separatorBelow)
                separatedAfter.append(row.vendor.id);
        }
        EXPECT_EQ(separatedAfter, c.separatedAfter);
    }
}

TEST(RequestFormModel, SubmitFollowsSelectionAndBusy)
{
    struct Case
    {
        const char* name;
        bool selected;
        const char* query;
        bool busy;
        bool enabled;
        const char* title;
    };
    // The choice lives in the state, not in the visible rows. Searching for "atlas" hides the
    // chosen Quill, yet submit stays enabled. Busy overrides a valid choice and changes the title
    // as well.
    const Case cases[] = {
        {"nothing chosen", false, "", false, false, "Submit request"},
        {"a service chosen", true, "", false, true, "Submit request"},
        {"chosen service searched away", true, "atlas", false, true, "Submit request"},
        {"sending", true, "", true, false, "Sending…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestFormState state;
        if (c.selected)
            state.selected = kCatalog[0];
        state.query = QString::fromUtf8(c.query);
        state.busy = c.busy;
        const RequestFormModel model = requestFormModel({kCatalog, CatalogLoadState::ready}, state);
        EXPECT_EQ(model.submitEnabled, c.enabled);
        EXPECT_EQ(model.submitTitle, QString::fromUtf8(c.title));
        const bool rowSelected
            = std::any_of(model.rows.cbegin(), model.rows.cend(), [](const auto& row) { return row.selected; });
        // A row can be marked only while it is listed. The one non-empty query in the table hides
        // Quill, so an empty query stands for "the chosen row is visible".
        EXPECT_EQ(rowSelected, c.selected && QString::fromUtf8(c.query).isEmpty());
    }
}

TEST(RequestFormModel, RetryReadsTryingWhileTheCatalogRefreshes)
{
    // The load state stays failed in both models; the third catalog field alone turns the retry
    // button into a disabled "Trying…".
    const RequestFormModel idle = requestFormModel({{}, CatalogLoadState::failed, false}, {});
    EXPECT_EQ(idle.retryTitle, QStringLiteral("Try again"));
    EXPECT_TRUE(idle.retryEnabled);
    const RequestFormModel trying = requestFormModel({{}, CatalogLoadState::failed, true}, {});
    EXPECT_EQ(trying.retryTitle, QStringLiteral("Trying…"));
    EXPECT_FALSE(trying.retryEnabled);
}

TEST(LimitedJustification, KeepsTheFirstFiveHundredCharacters)
{
    // A base emoji and a skin tone modifier, each a surrogate pair. Cutting inside the group would
    // leave a broken or different character.
    const QString thumb = QStringLiteral("👍🏽"); // one character of four UTF-16 units
    struct Case
    {
        const char* name;
        QString text;
        QString kept;
    };
    // The thumbs tell characters from code units. 501 of them take 2004 units and are cut to 500,
    // which is 2000 units. 200 of them take 800 units and must stay whole, though a limit of 500
    // units would cut them.
    const Case cases[] = {
        {"short", QStringLiteral("for a report"), QStringLiteral("for a report")},
        {"exactly the limit", QString(500, u'a'), QString(500, u'a')},
        {"pasted 600", QString(600, u'a'), QString(500, u'a')},
        {"characters, not code units", thumb.repeated(501), thumb.repeated(500)},
        {"within the limit in characters", thumb.repeated(200), thumb.repeated(200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(limitedJustification(c.text), c.kept);
    }
}
