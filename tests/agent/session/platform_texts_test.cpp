#include "agent/session/platform_texts.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(PlatformTexts, NameWhatAUserOfThisDesktopSeesAndNothingOfAnotherPlatform)
{
    // The places and things of the desktop the agent was first written for.
    const QRegularExpression elsewhere(QStringLiteral(
        R"(\bMac\b|macOS|System Settings|menu bar|Applications folder|network extension|Choose Allow|Dock)"));
    for (int i = 0; i < kPlatformTextCount; ++i) {
        const QString text = platformText(PlatformText(i));
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(text.trimmed().isEmpty());
        EXPECT_FALSE(elsewhere.match(text).hasMatch());
    }
}

} // namespace
} // namespace vantrel
