/*
 * Checks styled text in two forms: the ready-made message for a failed catalog load and the output
 * of parseMarkdown. Both are compared as runs, where a link is a run of its own, and as the HTML
 * made from them.
 */
#include "agent/session/catalog_load_state.h"
#include "core/kit/build_settings.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(CatalogLoadFailureMessage, LinksTheSupportAddressAndEndsWithAFullStop)
{
    const QString address = QString::fromUtf8(build::kSupportEmail);
    const StyledText message = catalogLoadFailureMessage();
    // The size is asserted first because at() must not go past the end of the list.
    ASSERT_EQ(message.runs.size(), 3);
    EXPECT_EQ(message.runs.at(0),
        (StyledRun {
            QStringLiteral("Couldn't load the list of AI services. Try again, or please contact "), std::nullopt}));
    EXPECT_EQ(message.runs.at(1), (StyledRun {address, QUrl(QStringLiteral("mailto:") + address)}));
    EXPECT_EQ(message.runs.at(2), (StyledRun {QStringLiteral("."), std::nullopt}));
    EXPECT_EQ(message.toHtml(),
        QStringLiteral(
            "Couldn't load the list of AI services. Try again, or please contact <a href=\"mailto:%1\">%1</a>.")
            .arg(address));
}

TEST(ParseMarkdown, KeepsStraightQuotesEntitiesAndRawHtmlAsText)
{
    const auto styled
        = parseMarkdown(QStringLiteral("\"Don't\" -- a &amp; b <b>x</b> [*y*](https://e.io/?a=1&amp;b=2)\n\nnext"));
    ASSERT_TRUE(styled);
    // Emphasis marks vanish and &amp; becomes a plain ampersand, but the raw <b> tags stay as
    // visible text.
    EXPECT_EQ(styled->plainText(), QStringLiteral("\"Don't\" -- a & b <b>x</b> y\n\nnext"));
    ASSERT_EQ(styled->runs.size(), 3);
    // The address is decoded once, from &amp;b to &b. The HTML below escapes it again and turns
    // the paragraph break into two <br> tags.
    EXPECT_EQ(styled->runs.at(1).link, QUrl(QStringLiteral("https://e.io/?a=1&b=2")));
    EXPECT_EQ(styled->toHtml(),
        QStringLiteral("&quot;Don't&quot; -- a &amp; b &lt;b&gt;x&lt;/b&gt; "
                       "<a href=\"https://e.io/?a=1&amp;b=2\">y</a><br><br>next"));
}

} // namespace
} // namespace vantrel
