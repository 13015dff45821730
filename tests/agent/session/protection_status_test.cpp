/*
 * Checks how a protection status is stored in settings and restored at launch. Recording writes
 * the raw text of the status, and reading turns it back; when the text is missing or unknown, the
 * link flag decides instead. Each fixture test has its own ini file, so no test sees another's
 * value.
 */
#include "agent/session/protection_status.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

class ProtectionStatusTest : public ::testing::Test
{
protected:
    // Declared before the settings, so the folder exists when its path is taken and is deleted
    // only after the settings have closed their file.
    QTemporaryDir m_folder;
    QSettings m_defaults {m_folder.filePath(u"defaults.ini"_s), QSettings::IniFormat};
};

TEST_F(ProtectionStatusTest, EachStorableStatusIsRestoredAtTheNextLaunch)
{
    for (const auto status :
        {ProtectionStatus::off, ProtectionStatus::connecting, ProtectionStatus::on, ProtectionStatus::stopping}) {
        SCOPED_TRACE(rawValue(status).toStdString());
        recordLaunchProtectionState(status, m_defaults);
        m_defaults.sync();
        const QSettings nextLaunch(m_defaults.fileName(), QSettings::IniFormat);
        // Both values of the link flag must give the same result: a known text outweighs it.
        EXPECT_EQ(launchProtectionState(nextLaunch, false), status);
        EXPECT_EQ(launchProtectionState(nextLaunch, true), status);
    }
}

TEST_F(ProtectionStatusTest, UnavailableLeavesThePreviousValue)
{
    recordLaunchProtectionState(ProtectionStatus::on, m_defaults);
    // Recording this status writes nothing, so the earlier text is neither replaced nor removed.
    recordLaunchProtectionState(ProtectionStatus::unavailable, m_defaults);
    EXPECT_EQ(m_defaults.value(kLaunchProtectionKey).toString(), u"on"_s);
}

TEST_F(ProtectionStatusTest, AnUnknownOrMissingTextFallsBackToTheLinkState)
{
    const struct
    {
        const char* name;
        std::optional<QString> stored;
    } cases[] = {
        {"missing", std::nullopt},
        {"letter case differs", u"On"_s},
        {"never stored", u"unavailable-ish"_s},
        {"empty", u""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the text of one case would reach the next.
        m_defaults.remove(kLaunchProtectionKey);
        if (c.stored)
            m_defaults.setValue(kLaunchProtectionKey, *c.stored);
        EXPECT_EQ(launchProtectionState(m_defaults, true), ProtectionStatus::connecting);
        EXPECT_EQ(launchProtectionState(m_defaults, false), ProtectionStatus::off);
    }
}

TEST(ProtectionStatusRawValue, RoundTripsExactly)
{
    for (const auto status : {ProtectionStatus::off, ProtectionStatus::connecting, ProtectionStatus::on,
             ProtectionStatus::stopping, ProtectionStatus::unavailable})
        EXPECT_EQ(protectionStatusFromRawValue(rawValue(status)), status);
    // Matching is case sensitive: off is a status, OFF is none.
    EXPECT_EQ(protectionStatusFromRawValue(u"OFF"_s), std::nullopt);
}

} // namespace
} // namespace vantrel
