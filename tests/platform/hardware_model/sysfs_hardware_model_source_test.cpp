/*
 * Checks how hardware names are read from device-tree and DMI files, using a fake root folder
 * instead of the machine's own. Each test writes the files it needs into the tree, asks for a
 * source over that root and compares either the raw bytes or the composed marketing name. An
 * absent file and a vendor's fill-in text both have to end in no name.
 */
#include "platform/hardware_model/sysfs_hardware_model_source.h"
#include "tests/support/file_tree.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// A root folder holding the firmware files a test needs.
class FirmwareTree
{
public:
    void add(const QString& relativePath, const QByteArray& bytes) { m_tree.add(relativePath, bytes); }
    // Builds a new source over the same root on each call, so a file added between two calls is
    // there for the second one.
    SysfsHardwareModelSource source() const { return SysfsHardwareModelSource(m_tree.root()); }

private:
    test::FileTree m_tree;
};

TEST(SysfsHardwareModelSource, ReadsTheDeviceTreeModelAndAFilledInDmiProductName)
{
    FirmwareTree tree;
    EXPECT_FALSE(tree.source().productName());
    EXPECT_FALSE(tree.source().hardwareModel());
    // The text has 30 characters; the length of 31 keeps the terminating zero byte, which
    // productName() has to hand back untouched.
    tree.add(QStringLiteral("proc/device-tree/model"), QByteArray("Raspberry Pi 4 Model B Rev 1.4\0", 31));
    tree.add(QStringLiteral("sys/class/dmi/id/product_name"), "MacBookPro16,1\n");
    EXPECT_EQ(tree.source().productName(), QByteArray("Raspberry Pi 4 Model B Rev 1.4\0", 31));
    // The trailing newline stays too: these two getters return file content as it is, while
    // marketingName() has to trim it.
    EXPECT_EQ(tree.source().hardwareModel(), QByteArray("MacBookPro16,1\n"));
    // A product name the firmware vendor never filled in names no model.
    tree.add(QStringLiteral("sys/class/dmi/id/product_name"), "To Be Filled By O.E.M.\n");
    EXPECT_FALSE(tree.source().hardwareModel());
}

TEST(SysfsHardwareModelSource, MarketingNameTable)
{
    const struct
    {
        const char* name;
        const char* vendor;
        const char* version;
        // Passed to marketingName() as its argument, not written to the tree.
        const char* model;
        std::optional<QString> expected;
        // Last and defaulted, so only the row that needs a family has to name one.
        const char* family = nullptr;
    } cases[] = {
        {"vendor and product", "Dell Inc.\n", nullptr, "XPS 13 9310", QStringLiteral("Dell Inc. XPS 13 9310")},
        {"product that names its vendor", "HP\n", nullptr, "HP EliteBook 840 G8",
            QStringLiteral("HP EliteBook 840 G8")},
        {"Lenovo names the model in the version", "LENOVO\n", "ThinkPad X1 Carbon Gen 9\n", "20XW0055GE",
            QStringLiteral("Lenovo ThinkPad X1 Carbon Gen 9")},
        {"Apple names the family of its identifier", "Apple Inc.\n", nullptr, "MacBookPro16,1",
            QStringLiteral("MacBook Pro"), "MacBook Pro\n"},
        {"an Apple identifier without a family", "Apple Inc.\n", nullptr, "MacBookPro16,1", std::nullopt},
        {"fill-in product name", "ASUS\n", nullptr, "System Product Name", std::nullopt},
        {"fill-in vendor", "To Be Filled By O.E.M.\n", nullptr, "B450M", std::nullopt},
        {"no vendor", nullptr, nullptr, "B450M", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FirmwareTree tree;
        // A null field leaves its file out, which is how a row says that the firmware does not
        // provide it.
        if (c.vendor)
            tree.add(QStringLiteral("sys/class/dmi/id/sys_vendor"), c.vendor);
        if (c.version)
            tree.add(QStringLiteral("sys/class/dmi/id/product_version"), c.version);
        if (c.family)
            tree.add(QStringLiteral("sys/class/dmi/id/product_family"), c.family);
        EXPECT_EQ(tree.source().marketingName(QString::fromLatin1(c.model)), c.expected);
    }
}

} // namespace
} // namespace vantrel
