/*
 * Checks when a JSON file of managed settings is accepted and what it then forces. Each test
 * writes the file into a temporary folder, builds a FileManagedPreferences for that path and an
 * expected owner, and calls synchronize(), which is the step that reads the file. A file that
 * fails any check on its mode, owner, size, kind or content forces nothing.
 */
#include "platform/managed_preferences/file_managed_preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {

class FileManagedPreferencesTest : public ::testing::Test
{
protected:
    QString path() const { return m_folder.filePath(QStringLiteral("managed.json")); }

    // The mode is set by chmod after writing, because the mode of a newly created file depends on
    // the umask. The default 0644 lets only the owner write, which the tests expect to be
    // accepted.
    void write(const QByteArray& bytes, mode_t mode = 0644)
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), mode), 0);
    }

    // The files here belong to whoever runs the test; the product requires root.
    FileManagedPreferences preferences(uid_t owner = ::geteuid()) const
    {
        return FileManagedPreferences(path(), owner);
    }

    QTemporaryDir m_folder;
};

TEST_F(FileManagedPreferencesTest, AnAcceptedFileForcesEachOfItsKeys)
{
    write(R"({"EnrollmentToken":"tok","UserName":7})");
    auto prefs = preferences();
    // The file is already there, but nothing is forced before the first synchronize().
    EXPECT_FALSE(prefs.isForced(QStringLiteral("EnrollmentToken")));
    prefs.synchronize();
    EXPECT_TRUE(prefs.isForced(QStringLiteral("EnrollmentToken")));
    EXPECT_EQ(prefs.value(QStringLiteral("EnrollmentToken")), QJsonValue(QStringLiteral("tok")));
    EXPECT_EQ(prefs.value(QStringLiteral("UserName")), QJsonValue(7));
    // A key missing from the file is not forced, and its value is empty rather than a JSON null.
    EXPECT_FALSE(prefs.isForced(QStringLiteral("UserEmail")));
    EXPECT_FALSE(prefs.value(QStringLiteral("UserEmail")));
}

TEST_F(FileManagedPreferencesTest, UntrustedOrUnreadableFilesForceNothing)
{
    // Good content, so in the cases using it the mode, owner or kind of file is the one reason
    // left to refuse it.
    const QByteArray valid = R"({"EnrollmentToken":"tok"})";
    const struct
    {
        const char* name;
        // Run inside the loop, after the path was cleared, since each case builds something
        // different at the same path.
        std::function<void()> arrange;
        // Without a value the runner is expected to own the file. The "another owner" case changes
        // the expectation instead of the file, so it needs no root to run chown.
        std::optional<uid_t> owner;
    } cases[] = {
        {"missing", [] {}, std::nullopt},
        {"writable by group", [&] { write(valid, 0664); }, std::nullopt},
        {"writable by others", [&] { write(valid, 0646); }, std::nullopt},
        {"another owner", [&] { write(valid); }, ::geteuid() + 1},
        {"not an object", [&] { write(R"(["EnrollmentToken"])"); }, std::nullopt},
        {"not JSON", [&] { write("EnrollmentToken=tok"); }, std::nullopt},
        {"too large",
            [&] {
                // Still valid JSON with the token in it. The padding alone is kMaxFileSize bytes,
                // so the text around it takes the file over the limit.
                write(R"({"EnrollmentToken":"tok","pad":")" + QByteArray(FileManagedPreferences::kMaxFileSize, 'x')
                    + R"("})");
            },
            std::nullopt},
        {"a symbolic link to an accepted file",
            [&] {
                const QString target = m_folder.filePath(QStringLiteral("target.json"));
                QFile file(target);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(valid);
                file.close();
                // The link sits at the path being read and its target beside it, so reading
                // through the link would find the token.
                ASSERT_TRUE(QFile::link(target, path()));
            },
            std::nullopt},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(path())); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a file, or a link without its target; the next line deals with a folder, which
        // this one cannot remove. Without both, a case could meet what the one before left.
        QFile::remove(path());
        QDir(path()).removeRecursively();
        c.arrange();
        auto prefs = preferences(c.owner.value_or(::geteuid()));
        prefs.synchronize();
        EXPECT_FALSE(prefs.isForced(QStringLiteral("EnrollmentToken")));
    }
}

TEST_F(FileManagedPreferencesTest, EverySynchronizeReadsTheFileAgain)
{
    // One object is kept through the whole test, and it is made before the file exists, so each
    // change seen below comes from synchronize().
    auto prefs = preferences();
    write(R"({"UserName":"alice"})");
    prefs.synchronize();
    EXPECT_EQ(prefs.value(QStringLiteral("UserName")), QJsonValue(QStringLiteral("alice")));

    write(R"({"UserName":"bob"})");
    prefs.synchronize();
    EXPECT_EQ(prefs.value(QStringLiteral("UserName")), QJsonValue(QStringLiteral("bob")));

    // Loosened permissions withdraw everything at once.
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0666), 0);
    // The content is still good and "bob" was already read, so this shows that a refused file also
    // clears what was loaded before.
    prefs.synchronize();
    EXPECT_FALSE(prefs.isForced(QStringLiteral("UserName")));
}

} // namespace
} // namespace vantrel
