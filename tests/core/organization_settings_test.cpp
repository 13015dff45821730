/*
 * Checks how organization settings travel to and from JSON, and what the defaults are. Decoding is
 * lenient about shape but not about syntax: valid JSON that is not an object of booleans gives
 * empty flags, while broken JSON gives no value.
 */
#include "core/organization_settings.h"

#include "core/kit/json.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

TEST(OrganizationSettingsCoding, Table)
{
    struct Case
    {
        const char* name;
        const char* document;
        QMap<QString, bool> flags;
    };
    // Flags are taken all or none: in {"a":true,"b":1} the valid a is lost along with b. The
    // document still decodes, so these rows expect empty flags and not a failure.
    const Case cases[] = {
        {"two switches", R"({"blockGoogle":true,"other":false})", {{"blockGoogle", true}, {"other", false}}},
        {"empty object", "{}", {}},
        {"string member", R"({"blockGoogle":"true"})", {}},
        {"object member", R"({"blockGoogle":{}})", {}},
        {"array member", R"({"blockGoogle":[]})", {}},
        {"one bad member empties all", R"({"a":true,"b":1})", {}},
        {"array", "[true]", {}},
        {"string", R"("x")", {}},
        {"number", "1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = json::decode<OrganizationSettings>(c.document);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->flags, c.flags);
    }
}

TEST(OrganizationSettingsCoding, NotJsonFailsInTheReader)
{
    EXPECT_FALSE(json::decode<OrganizationSettings>("{blockGoogle"));
}

TEST(OrganizationSettingsCoding, EncodesTheBareObject)
{
    const OrganizationSettings settings {{{"blockGoogle", true}, {"x", false}}};
    // QMap keeps its keys sorted, so blockGoogle comes before x and the text can be compared
    // whole.
    EXPECT_EQ(json::encode(settings), R"({"blockGoogle":true,"x":false})");
    EXPECT_EQ(json::decode<OrganizationSettings>(json::encode(settings)), settings);
}

TEST(OrganizationSettings, DefaultHoldsOnlyBlockGoogleOff)
{
    const OrganizationSettings settings = defaultOrganizationSettings();
    EXPECT_EQ(settings.flags, (QMap<QString, bool> {{"blockGoogle", false}}));
    EXPECT_FALSE(settings.isOn("blockGoogle"));
}

} // namespace
