/*
 * Tests how a name for the machine is chosen and how text is cut by the characters a reader sees.
 * The product text comes first, then the marketing name for the model, then the model itself, and
 * finally the word Computer; blank texts are passed over. A fake source supplies the texts, and
 * each row also checks knownDeviceModelName, which gives nothing where that last word would
 * appear.
 */
#include "agent/session/character_prefix.h"
#include "agent/session/device_model_name.h"
#include "platform/hardware_model/fake_hardware_model_source.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

struct ModelCase
{
    const char* name;
    std::optional<QByteArray> product;
    std::optional<QByteArray> model;
    QMap<QString, QString> marketing;
    QString expected;
};

TEST(DeviceModelName, Table)
{
    const QString longName(70, QLatin1Char('x'));
    // The explicit lengths 27 and 5 keep the embedded zero byte, where a plain literal would end;
    // the name stops there, so "junk" is dropped. The trailing newline goes before the marketing
    // lookup, or "MacBookAir10,1\n" would not be found.
    const ModelCase cases[] = {
        {"product name wins", QByteArray("Raspberry Pi 4 Model B\0junk", 27), QByteArray("MacBookPro18,3"), {},
            QStringLiteral("Raspberry Pi 4 Model B")},
        {"blank product name falls through", QByteArray(" \t\x01\n\0", 5), QByteArray("MacBookAir10,1\n"),
            {{"MacBookAir10,1", "MacBook Air"}}, QStringLiteral("MacBook Air")},
        {"marketing name", std::nullopt, QByteArray("XPS 13 9310\n"), {{"XPS 13 9310", "Dell Inc. XPS 13 9310"}},
            QStringLiteral("Dell Inc. XPS 13 9310")},
        {"a blank marketing name leaves the identifier", std::nullopt, QByteArray("iMac21,1"),
            {{"iMac21,1", " \x7f "}}, QStringLiteral("iMac21,1")},
        {"a model without a marketing name names itself", std::nullopt, QByteArray("B450M DS3H\n"), {},
            QStringLiteral("B450M DS3H")},
        {"nothing readable", std::nullopt, std::nullopt, {}, QStringLiteral("Computer")},
        {"a blank model", std::nullopt, QByteArray(" \n"), {}, QStringLiteral("Computer")},
        {"cut to 64 characters", longName.toUtf8(), std::nullopt, {}, longName.left(64)},
        {"invalid UTF-8 is replaced", QByteArray("Board \xff"), std::nullopt, {}, QStringLiteral("Board \uFFFD")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHardwareModelSource source;
        source.product = c.product;
        source.model = c.model;
        source.marketingNames = c.marketing;
        EXPECT_EQ(deviceModelName(source), c.expected);
        // The label leaves out a model the firmware does not name.
        EXPECT_EQ(knownDeviceModelName(source), c.expected == u"Computer" ? std::nullopt : std::optional(c.expected));
    }
}

TEST(FirstCharacters, CountsUserPerceivedCharacters)
{
    // Each flag is two code points in four UTF-16 units, so two flags are eight units. Cutting
    // after two units would leave half a flag.
    const QString flags = QStringLiteral("🇩🇪🇫🇷🇮🇹");
    EXPECT_EQ(firstCharacters(flags, 2), QStringLiteral("🇩🇪🇫🇷"));
    const QString accented = QStringLiteral("e\u0301e\u0301e\u0301");
    EXPECT_EQ(firstCharacters(accented, 2), QStringLiteral("e\u0301e\u0301"));
    EXPECT_EQ(firstCharacters(QStringLiteral("abc"), 5), QStringLiteral("abc"));
    EXPECT_EQ(firstCharacters(QStringLiteral("abc"), 0), QString());
}

} // namespace
} // namespace vantrel
