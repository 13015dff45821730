/*
 * Checks how a distribution name is obtained from os-release data: first how one key is parsed out
 * of a byte buffer, then which file under a root folder wins. The first test hands literal
 * contents to osReleaseValue and needs no files. The second adds files to one tree step by step,
 * so each expectation depends on what was added before it.
 */
#include "platform/os_release/os_release.h"
#include "tests/support/file_tree.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(OsReleaseValue, Table)
{
    const struct
    {
        const char* name;
        const char* contents;
        const char* key;
        // nullopt covers both a missing key and a key with an empty value: NAME="" gives the same
        // result as no NAME line.
        std::optional<QString> expected;
    } cases[] = {
        {"double quotes", "NAME=\"Debian GNU/Linux\"\n", "NAME", QStringLiteral("Debian GNU/Linux")},
        {"single quotes", "NAME='Arch Linux'\n", "NAME", QStringLiteral("Arch Linux")},
        {"bare", "NAME=Fedora\n", "NAME", QStringLiteral("Fedora")},
        {"escapes in double quotes", "PRETTY_NAME=\"My \\\"Own\\\" \\$Linux\"", "PRETTY_NAME",
            QStringLiteral("My \"Own\" $Linux")},
        {"a longer key with the same start does not match", "NAME_EXTRA=x\nNAME=y\n", "NAME", QStringLiteral("y")},
        {"comments and blank lines", "# NAME=comment\n\n  NAME=z  \n", "NAME", QStringLiteral("z")},
        {"UTF-8", "NAME=\"Linux Mint \xc3\xa9\"\n", "NAME", QStringLiteral("Linux Mint é")},
        {"empty value", "NAME=\"\"\n", "NAME", std::nullopt},
        {"absent", "ID=debian\n", "NAME", std::nullopt},
        {"unbalanced quote is kept as it stands", "NAME=\"Half\n", "NAME", QStringLiteral("\"Half")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(osReleaseValue(QByteArray(c.contents), QString::fromLatin1(c.key)), c.expected);
    }
}

TEST(DistributionName, PrefersThePrettyNameOfEtcThenTheNameThenTheVendorFileThenLinux)
{
    test::FileTree tree;
    const auto add = [&](const char* path, const QByteArray& bytes) { tree.add(QString::fromLatin1(path), bytes); };
    // Reads the tree anew on each call, so every expectation sees the files as they stand at that
    // point.
    const auto name = [&] { return distributionName(tree.root()); };
    EXPECT_EQ(name(), QStringLiteral("Linux"));
    add("usr/lib/os-release", "NAME=\"Vendor OS\"\nPRETTY_NAME=\"Vendor OS 1\"\n");
    EXPECT_EQ(name(), QStringLiteral("Vendor OS 1"));
    add("etc/os-release", "NAME=\"Debian GNU/Linux\"\nID=debian\n");
    EXPECT_EQ(name(), QStringLiteral("Debian GNU/Linux"));
    add("etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian\"\n");
    EXPECT_EQ(name(), QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    // The etc file now has neither name key, and the answer is Linux although the vendor file
    // still says "Vendor OS 1": an etc file that exists hides the vendor file completely.
    add("etc/os-release", "ID=nameless\n");
    EXPECT_EQ(name(), QStringLiteral("Linux"));
}

} // namespace
} // namespace vantrel
