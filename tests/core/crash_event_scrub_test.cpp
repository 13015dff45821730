/*
 * Checks that scrubbing a crash event's contexts removes the name entry of the device context
 * alone and leaves absent contexts absent.
 */
#include "core/crash_event_scrub.h"

#include <gtest/gtest.h>

using namespace vantrel;

TEST(RemoveDeviceName, DropsOnlyTheDeviceName)
{
    EXPECT_EQ(removeDeviceName(std::nullopt), std::nullopt);

    const CrashContexts withoutDevice{{u"os"_qs, {{u"name"_qs, u"Linux"_qs}}}};
    EXPECT_EQ(removeDeviceName(withoutDevice), withoutDevice);

    // A device context that held nothing but the name stays in the result as an empty map.
    const CrashContexts onlyName{{u"device"_qs, {{u"name"_qs, u"Anna’s laptop"_qs}}}};
    const auto scrubbed = removeDeviceName(onlyName);
    ASSERT_TRUE(scrubbed && scrubbed->contains(u"device"_qs));
    EXPECT_TRUE(scrubbed->value(u"device"_qs).isEmpty());

    const CrashContexts mixed{{u"device"_qs, {{u"name"_qs, u"host"_qs}, {u"arch"_qs, u"x86_64"_qs}}},
                              {u"app"_qs, {{u"name"_qs, u"agent"_qs}}}};
    // The name under app survives, since the key is removed by context and not everywhere.
    const CrashContexts expected{{u"device"_qs, {{u"arch"_qs, u"x86_64"_qs}}}, {u"app"_qs, {{u"name"_qs, u"agent"_qs}}}};
    EXPECT_EQ(removeDeviceName(mixed), expected);
    EXPECT_EQ(mixed.value(u"device"_qs).size(), 2); // the input is untouched
}
