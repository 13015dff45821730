/*
 * Pins down how strict the JSON helpers are: which documents decode into a typed value, which are
 * refused, and how scalars and integers are read. Sample stands in for a decoded type;
 * json::decode reports a refusal as an empty optional, while parse and requireInteger throw
 * DecodeError.
 */
#include "core/kit/json.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

struct Sample
{
    QString name;
    std::optional<qint64> count;
    QDateTime at;

    static Sample fromJson(const QJsonValue& value)
    {
        // A value that is not an object is refused here, before a member is looked up. A missing
        // or null count gives an empty optional, but a count of the wrong kind, such as "3" or
        // 1.5, makes the whole document fail.
        const QJsonObject o = json::toObject(value);
        return {json::requireString(o, QLatin1StringView("name")), json::optionalInteger(o, QLatin1StringView("count")),
                json::requireDate(o, QLatin1StringView("at"))};
    }
};

struct Case
{
    const char* name;
    const char* document;
    bool decodes;
};

constexpr Case kCases[] = {
    {"complete", R"({"name":"a","count":3,"at":"2026-01-01T00:00:00Z"})", true},
    {"optional missing", R"({"name":"a","at":"2026-01-01T00:00:00Z"})", true},
    {"optional null", R"({"name":"a","count":null,"at":"2026-01-01T00:00:00Z"})", true},
    {"unknown keys ignored", R"({"name":"a","x":[1],"at":"2026-01-01T00:00:00Z"})", true},
    {"required missing", R"({"at":"2026-01-01T00:00:00Z"})", false},
    {"required null", R"({"name":null,"at":"2026-01-01T00:00:00Z"})", false},
    {"wrong type", R"({"name":1,"at":"2026-01-01T00:00:00Z"})", false},
    {"optional of wrong type", R"({"name":"a","count":"3","at":"2026-01-01T00:00:00Z"})", false},
    {"fractional integer", R"({"name":"a","count":1.5,"at":"2026-01-01T00:00:00Z"})", false},
    {"fractional date", R"({"name":"a","at":"2026-01-01T00:00:00.5Z"})", false},
    {"not an object", R"(["name"])", false},
    {"not JSON", R"({"name":)", false},
    {"two documents", R"({"name":"a","at":"2026-01-01T00:00:00Z"},{})", false},
    {"empty", "", false},
};

} // namespace

TEST(StrictJson, DecodeTable)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json::decode<Sample>(QByteArray(c.document)).has_value(), c.decodes);
    }
}

TEST(StrictJson, ParsesScalarsAtTopLevel)
{
    EXPECT_EQ(json::parse("\"saved\"").toString(), u"saved");
    EXPECT_TRUE(json::parse("true").toBool());
    // The text must hold one value and nothing after it, so a valid first value does not save it.
    EXPECT_THROW(json::parse("true false"), json::DecodeError);
}

TEST(StrictJson, IntegersKeepFullRange)
{
    const auto o = json::toObject(json::parse(R"({"big":9007199254740993,"neg":-5})"));
    EXPECT_EQ(json::requireInteger(o, QLatin1StringView("neg")), -5);
    // A qint64 ends near 9.2e18, so 1e300 has no integer value to return and is refused instead of
    // being clamped.
    EXPECT_THROW(json::requireInteger(json::toObject(json::parse(R"({"x":1e300})")), QLatin1StringView("x")),
                 json::DecodeError);
}
