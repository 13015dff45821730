#include "agent/views/popover/logo_svg_normalizer.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

QString normalized(const char* svg, bool dark)
{
    return QString::fromUtf8(normalizeLogoSVG(QByteArray(svg), dark));
}

} // namespace

TEST(NormalizeLogoSVG, ClassRuleTakesTheColourSchemeOverride)
{
    const char* svg = "<svg><style>.a{fill:#111}@media (prefers-color-scheme: dark){.a{fill:#eee}}</style>"
                      "<path class=\"a\" d=\"M0 0\"/><path class=\"a b\" d=\"M1 1\"/></svg>";
    EXPECT_TRUE(normalized(svg, false).contains(u"<path class=\"a\" fill=\"#111\" d=\"M0 0\"/>"));
    EXPECT_TRUE(normalized(svg, true).contains(u"<path class=\"a\" fill=\"#eee\" d=\"M0 0\"/>"));
    // Two classes in one attribute match neither.
    EXPECT_TRUE(normalized(svg, true).contains(u"<path class=\"a b\" d=\"M1 1\"/>"));
}

TEST(NormalizeLogoSVG, MediaConditionWithoutTheSpaceIsDroppedInBothAppearances)
{
    const char* svg = "<svg><style>@media (prefers-color-scheme:dark){.a{fill:#eee}}</style>"
                      "<path class=\"a\"/></svg>";
    EXPECT_EQ(normalized(svg, false), QString::fromUtf8(svg));
    EXPECT_EQ(normalized(svg, true), QString::fromUtf8(svg));
}

TEST(NormalizeLogoSVG, RootFillReachesTheRootTagAndPathsWithoutAFill)
{
    struct Case
    {
        const char* name;
        const char* svg;
        const char* expected;
    };
    const Case cases[] = {
        {"double quotes", "<svg fill=\"none\"><style>:root{fill:#fff}</style><path d=\"a\"/><path fill=\"red\"/></svg>",
            "<svg fill=\"#fff\"><style>:root{fill:#fff}</style><path fill=\"#fff\" d=\"a\"/><path "
            "fill=\"red\"/></svg>"},
        {"single quotes, any case", "<SVG FILL='NONE'><style>:root{fill:#fff}</style><PATH d='a'/></SVG>",
            "<SVG fill='#fff'><style>:root{fill:#fff}</style><path fill=\"#fff\" d='a'/></SVG>"},
        {"root tag without none stays", "<svg width=\"2\"><style>:root { fill: #fff; }</style><path/></svg>",
            "<svg width=\"2\"><style>:root { fill: #fff; }</style><path fill=\"#fff\"/></svg>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalized(c.svg, false), QString::fromUtf8(c.expected));
    }
}

TEST(NormalizeLogoSVG, LeavesBytesThatAreNotUtf8Unchanged)
{
    const QByteArray bytes("<svg>\xff\xfe<style>.a{fill:red}</style><path class=\"a\"/></svg>");
    EXPECT_EQ(normalizeLogoSVG(bytes, true), bytes);
}

TEST(ParseFillRules, SelectorsAndContexts)
{
    struct Case
    {
        const char* name;
        const char* text;
        LogoFillRules expected;
    };
    const Case cases[] = {
        {"last word of the selector is the tag", "svg path { fill: #123 }", {std::nullopt, {}, {{"path", "#123"}}}},
        {"use is not fillable", "svg use{fill:#123}", {}},
        {"tag compared lower-cased", "RECT{fill:red}", {std::nullopt, {}, {{"rect", "red"}}}},
        {"decimal point before the fill takes the class", ".a{opacity:.5;fill:#f00}",
            {std::nullopt, {{"5", "#f00"}}, {}}},
        {"inline style read by its context", "<style>.a{stroke:red}</style><path style=\"fill:#abc\"/>",
            {std::nullopt, {{"a", "#abc\"/>"}}, {}}},
        {"value kept as written", ".x{fill:url(#g) !important}", {std::nullopt, {{"x", "url(#g) !important"}}, {}}},
        {"longer property ending in fill", "a{-webkit-text-fill:red}", {}},
        {"empty value skipped", ".a{fill: ;}", {}},
        {"later declaration wins", ".a{fill:red}.a{fill:blue}", {std::nullopt, {{"a", "blue"}}, {}}},
        {"root", ":root{fill:#fff}", {QStringLiteral("#fff"), {}, {}}},
        {"unicode class name", ".é-1{fill:red}", {std::nullopt, {{"é-1", "red"}}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseFillRules(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(ParseFillRules, ContextIsTheLast120CharactersOfTheRest)
{
    // The class selector lies 121 characters before the declaration, out of the window.
    const QString text = QStringLiteral(".a{") + QString(118, u' ') + QStringLiteral("xx fill:red}");
    EXPECT_EQ(parseFillRules(text), LogoFillRules {});
    const QString inside = QStringLiteral(".a{") + QString(116, u' ') + QStringLiteral("fill:red}");
    EXPECT_EQ(parseFillRules(inside).classFills.value(QStringLiteral("a")), QStringLiteral("red"));
}

TEST(StripMediaBlocks, RemovesBalancedBlocksOnly)
{
    EXPECT_EQ(stripMediaBlocks(QStringLiteral("a@media x{b{c}}d")), QStringLiteral("ad"));
    EXPECT_EQ(stripMediaBlocks(QStringLiteral("a@media x{b{c}")), QStringLiteral("a@media x{b{c}"));
    EXPECT_EQ(stripMediaBlocks(QStringLiteral("@media")), QStringLiteral("@media"));
    EXPECT_EQ(matchingBraceIndex(QStringLiteral("{a{b}c}d"), 0), 6);
    EXPECT_EQ(matchingBraceIndex(QStringLiteral("{a{b}c"), 0), std::nullopt);
    EXPECT_EQ(colorSchemeBlock(QStringLiteral("@media (prefers-color-scheme: light){x}"), QStringLiteral("light")),
        QStringLiteral("x"));
    EXPECT_EQ(colorSchemeBlock(QStringLiteral("(prefers-color-scheme: dark){x"), QStringLiteral("dark")), std::nullopt);
}

TEST(ApplyFill, TagPassSkipsTagsWithAFillAndStopsAtAnUnclosedTag)
{
    const QString fill = QStringLiteral("#0f0");
    EXPECT_EQ(applyTagFill(QStringLiteral("<g><glyph/><g fill=\"x\"/>"), QStringLiteral("g"), fill),
        QStringLiteral("<g fill=\"#0f0\"><g fill=\"#0f0\"lyph/><g fill=\"x\"/>"));
    EXPECT_EQ(applyTagFill(QStringLiteral("<rect/><rect d='x'"), QStringLiteral("rect"), fill),
        QStringLiteral("<rect fill=\"#0f0\"/><rect d='x'"));
    // The class pass looks only right after the class attribute, so a fill elsewhere gets a second one.
    EXPECT_EQ(applyClassFill(QStringLiteral("<p fill=\"1\" class='a'/>"), QStringLiteral("a"), fill),
        QStringLiteral("<p fill=\"1\" class='a' fill='#0f0'/>"));
    EXPECT_EQ(applyClassFill(QStringLiteral("<p class=\"a\" fill=\"1\"/><q class=\"a\"/>"), QStringLiteral("a"), fill),
        QStringLiteral("<p class=\"a\" fill=\"1\"/><q class=\"a\"/>"));
}

TEST(LogoDetection, SVGClipPathAndEmbeddedImages)
{
    EXPECT_TRUE(isSVGData("<?xml version=\"1.0\"?><svg/>"));
    EXPECT_FALSE(isSVGData("\x89PNG\r\n"));
    // The first 512 bytes end inside a two-byte character.
    EXPECT_FALSE(isSVGData("<svg" + QByteArray(507, ' ') + "\xc3\xa9"));
    EXPECT_TRUE(isSVGData("<svg" + QByteArray(506, ' ') + "\xc3\xa9"));

    EXPECT_TRUE(usesClipPath("<svg><CLIPPATH id=\"c\"/></svg>"));
    EXPECT_TRUE(usesClipPath("<svg><g Clip-Path=\"url(#c)\"/></svg>"));
    EXPECT_FALSE(usesClipPath("<svg><path/></svg>"));

    const QByteArray ten(10, 'a');
    const QByteArray forty(40, 'b');
    const QByteArray otherForty(40, 'c');
    const auto image = [](const QByteArray& bytes, const char* header = "image/png;base64") {
        return "<image href=\"data:" + QByteArray(header) + "," + bytes.toBase64() + "\"/>";
    };
    EXPECT_EQ(extractEmbeddedRaster("<svg>" + image(ten) + image(forty) + "</svg>"), forty);
    EXPECT_EQ(extractEmbeddedRaster("<svg>" + image(forty) + image(otherForty) + "</svg>"), forty);
    EXPECT_EQ(extractEmbeddedRaster("<svg>" + image(forty, "image/png;utf8") + image(ten) + "</svg>"), ten);
    // Encoded line breaks inside the payload are dropped before decoding; a real one ends the payload.
    QByteArray wrapped = forty.toBase64();
    wrapped.insert(8, "&#10;");
    EXPECT_EQ(extractEmbeddedRaster("<svg><image href='DATA:IMAGE/png;base64," + wrapped + "'/></svg>"), forty);
    EXPECT_EQ(extractEmbeddedRaster("<svg><image href='data:image/png;base64,abc'/></svg>"), std::nullopt);
    EXPECT_EQ(extractEmbeddedRaster("<svg></svg>"), std::nullopt);
}

TEST(ResolveLogoURL, Table)
{
    const QString base = QStringLiteral("https://app.example");
    struct Case
    {
        const char* name;
        const char* raw;
        const char* expected;
    };
    const Case cases[] = {
        {"absolute https", "https://cdn.example/a.svg", "https://cdn.example/a.svg"},
        {"scheme in upper case", " HTTP://cdn.example/a.svg\n", "http://cdn.example/a.svg"},
        {"path on the web site", "/logos/chat.svg", "https://app.example/logos/chat.svg"},
        {"relative path", "logos/chat.svg", nullptr},
        {"other scheme", "file:///etc/passwd", nullptr},
        {"data address", "data:image/png;base64,AAAA", nullptr},
        {"blank", "  \n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto url = resolveLogoURL(QString::fromUtf8(c.raw), base);
        if (c.expected)
            EXPECT_EQ(url, QUrl(QString::fromUtf8(c.expected)));
        else
            EXPECT_EQ(url, std::nullopt);
    }
}

TEST(ReferencesExternalResource, Table)
{
    struct Case
    {
        const char* svg;
        bool external;
    };
    const Case cases[] = {
        {"<svg><use href=\"#a\"/><use xlink:href='#b'/></svg>", false},
        {"<svg><image href=\"data:image/png;base64,AA\"/><g fill=\"url(#g)\" style=\"fill:url( '#h' )\"/></svg>",
            false},
        {"<svg><image href=\"\"/></svg>", false},
        {"<svg><image href=\"https://tracker.example/p.png\"/></svg>", true},
        {"<svg><use xlink:href = 'other.svg#a'/></svg>", true},
        {"<svg><g style=\"fill:url(file:///etc/x)\"/></svg>", true},
        {"<svg><style>@import url(x.css);</style></svg>", true},
        {"<!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><svg>&x;</svg>", true},
        {"<?xml-stylesheet href=\"s.css\"?><svg/>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.svg);
        EXPECT_EQ(referencesExternalResource(QString::fromUtf8(c.svg)), c.external);
    }
}
