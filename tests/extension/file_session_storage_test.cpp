/*
 * Tests the file that keeps the device session between runs: saving and loading it, the
 * permissions it is created with, and the folders it refuses to use. Each test works in its own
 * temporary directory, where the storage's folder does not exist until the first save creates it.
 * The last test damages that folder in several ways and expects load and save both to refuse it.
 */
#include "extension/file_session_storage.h"

#include "core/kit/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

// Uses lstat, so a symlink reports its own mode and not its target's. The mask leaves the
// permission bits and drops the file type; 0 means the path could not be read.
mode_t modeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

StoredDeviceSession linkedSession()
{
    // A fixed expiry in whole seconds and UTC, so that the loaded session can be compared for
    // equality with the saved one.
    return StoredDeviceSession {
        DeviceTokens {u"access"_s, u"refresh"_s, QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC)}, false};
}

class FileSessionStorageTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }

    QString folder() const { return m_root.filePath(u"state/Vantrel"_s); }
    QString file() const { return folder() + u"/device-session.json"_s; }

    QTemporaryDir m_root;
    // Built from m_root, so it must stay declared after it.
    FileSessionStorage m_storage {m_root.filePath(u"state/Vantrel/device-session.json"_s)};
};

TEST_F(FileSessionStorageTest, LivesInTheDaemonStateFolder)
{
    qputenv("VANTREL_DAEMON_STATE_DIR", "/srv/state");
    EXPECT_EQ(FileSessionStorage::sessionFileURL(), u"/srv/state/Vantrel/device-session.json"_s);
    // The variable belongs to the whole process and is removed again so that other tests do not
    // see it.
    qunsetenv("VANTREL_DAEMON_STATE_DIR");
}

TEST_F(FileSessionStorageTest, SavesOwnerOnlyFromTheFirstByteAndLoadsItBack)
{
    // A permissive umask must not widen what is created.
    const mode_t previous = ::umask(0);
    // The result is asserted only after the umask is restored; a failed assertion here would
    // return early and leave the process with a umask of 0.
    const bool saved = m_storage.save(linkedSession());
    ::umask(previous);
    ASSERT_TRUE(saved);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(m_storage.load(), linkedSession());
    // Nothing but the file is left in the folder.
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {u"device-session.json"_s});
}

TEST_F(FileSessionStorageTest, EmptyAndRevokedSessions)
{
    // Empty and nothing stored yet: success without a file.
    EXPECT_TRUE(m_storage.save({}));
    EXPECT_FALSE(QFile::exists(file()));

    // A revoked session has no tokens but is not empty, so it does get a file.
    ASSERT_TRUE(m_storage.save(StoredDeviceSession {std::nullopt, true}));
    EXPECT_EQ(m_storage.load(), (StoredDeviceSession {std::nullopt, true})) << "the revoked mark survives a restart";

    // Saving an empty session over a stored one removes the file, after which load finds nothing.
    EXPECT_TRUE(m_storage.save({}));
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_EQ(m_storage.load(), std::nullopt);

    ASSERT_TRUE(m_storage.save(linkedSession()));
    m_storage.clear();
    EXPECT_FALSE(QFile::exists(file()));
    // Clearing when there is no file must do no harm.
    m_storage.clear();
}

TEST_F(FileSessionStorageTest, ACorruptFileLoadsAsNothingAndIsKept)
{
    ASSERT_TRUE(m_storage.save(linkedSession()));
    QFile corrupt(file());
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Valid JSON up to the point where it breaks off, as after an interrupted write.
    corrupt.write("{\"tokens\": ");
    corrupt.close();
    EXPECT_EQ(m_storage.load(), std::nullopt);
    EXPECT_TRUE(QFile::exists(file()));
    // The corrupt file does not block the next save, which replaces it.
    ASSERT_TRUE(m_storage.save(linkedSession()));
    EXPECT_EQ(m_storage.load(), linkedSession());
}

TEST_F(FileSessionStorageTest, RefusesFoldersOthersCanReachOrThatAreNotItsOwn)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString& folder)> prepare;
    };
    const QString elsewhere = m_root.filePath(u"elsewhere"_s);
    const Case cases[] = {
        {"readable by others", [](const QString& f) { ::chmod(QFile::encodeName(f).constData(), 0755); }},
        {"writable by the group", [](const QString& f) { ::chmod(QFile::encodeName(f).constData(), 0770); }},
        {"a symlink to a private folder",
            [&](const QString& f) {
                // The real folder has to go first, since a link cannot be created under a name
                // that exists.
                QDir(f).removeRecursively();
                QDir().mkpath(elsewhere);
                ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
                // The target is private and has the right owner, so the link itself is the only
                // ground for refusal.
                QFile::link(elsewhere, f);
            }},
        {"owned by someone else",
            [](const QString& f) {
                if (::geteuid() == 0)
                    ::chown(QFile::encodeName(f).constData(), 65534, 65534);
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string_view(c.name) == "owned by someone else" && ::geteuid() != 0)
            continue; // only root can give a folder away
        // Removes whatever the previous case left, link or changed folder, so that each case
        // starts with a folder the storage creates itself.
        QDir(m_root.filePath(u"state"_s)).removeRecursively();
        QFile::remove(folder());
        QDir(elsewhere).removeRecursively();
        // This save must succeed, which shows that the refusals below come from what prepare
        // changes.
        ASSERT_TRUE(m_storage.save(linkedSession()));
        c.prepare(folder());

        EXPECT_EQ(m_storage.load(), std::nullopt);
        EXPECT_FALSE(m_storage.save(linkedSession()));
        m_storage.clear();
        // In the symlink case this shows that save did not write through the link into its target.
        EXPECT_FALSE(QDir(elsewhere).exists(u"device-session.json"_s));
        ::chmod(QFile::encodeName(folder()).constData(), 0700);
        if (::geteuid() == 0)
            ::chown(QFile::encodeName(folder()).constData(), 0, 0);
    }
}

} // namespace
} // namespace vantrel
