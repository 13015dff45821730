/*
 * Checks the atomic file writer and its cleanup against real temporary folders. The cleanup test
 * plants exact matches and near misses of the temporary name pattern, runs the cleanup once and
 * compares what is left. The write test replaces a file under both flush orders and a strict
 * umask, then reads back its mode, its bytes and the folder listing.
 */
#include "platform/files/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vantrel {
namespace {

TEST(AtomicWrite, OnlyItsOwnStaleTemporariesAreRemoved)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto touch = [&](const QString& name) {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    };
    struct Case
    {
        const char* name;
        bool removed;
    };
    // A temporary is a dot, a non-empty name, a dot and exactly 16 lowercase hex digits. The rows
    // miss by one property each, such as uppercase digits, 15 or 17 digits, or an empty name.
    const Case cases[] = {
        {".device-session.json.0123456789abcdef", true},
        {".vendorsJSON.fedcba9876543210", true},
        {"device-session.json", false},
        {".hidden", false},
        {".vendorsJSON.0123456789ABCDEF", false},
        {".vendorsJSON.0123456789abcde", false},
        {".vendorsJSON.0123456789abcdefa", false},
        {"..0123456789abcdef", false},
        {"x.vendorsJSON.0123456789abcdef", false},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(touch(QString::fromLatin1(c.name))) << c.name;
    // A symlink or a folder of the pattern is nobody's temporary.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("device-session.json")),
        folder.filePath(QStringLiteral(".link.0123456789abcdef"))));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral(".folder.0123456789abcdef")));

    files::removeStaleTemporaries(folder.path());

    for (const auto& c : cases)
        EXPECT_EQ(!QFile::exists(folder.filePath(QString::fromLatin1(c.name))), c.removed) << c.name;
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral(".link.0123456789abcdef"))).isSymLink());
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral(".folder.0123456789abcdef"))).isDir());
}

TEST(AtomicWrite, TheFileHasItsModeWhateverTheUmaskAndNoTemporaryRemains)
{
    for (const auto flush : {files::Flush::beforeRename, files::Flush::afterRename}) {
        SCOPED_TRACE(int(flush));
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("servers.conf"));
        ASSERT_TRUE(files::writeFileAtomically(path, "old\n", 0600, flush));
        // Creating a file with 0644 under umask 0077 gives 0600, which is also the old file's
        // mode, so finding 0644 later shows the mode was set explicitly. The umask belongs to the
        // whole process and is put back before an assertion can leave the test.
        const mode_t previous = ::umask(0077);
        const bool written = files::writeFileAtomically(path, "server=/a/1.2.3.4\n", 0644, flush);
        ::umask(previous);
        ASSERT_TRUE(written);
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(files::readFile(path), QByteArray("server=/a/1.2.3.4\n"));
        // Temporaries start with a dot, so without QDir::Hidden a leftover would not be listed.
        EXPECT_EQ(
            QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("servers.conf")});
    }
}

} // namespace
} // namespace vantrel
