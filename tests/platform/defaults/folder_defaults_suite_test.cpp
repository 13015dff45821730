/*
 * Checks a key-value store that keeps each key as a file in one private folder. Most tests open
 * the suite below a fresh temporary directory, write through it, and then look at the files and
 * modes on disk as well as at what the suite reads back. Opening is where a folder is accepted or
 * refused, and a refusal is a null pointer. The JSON helpers and the shared suite are tested on
 * top of the same folder, and the last test has two processes write to it.
 */
#include "platform/defaults/folder_defaults_suite.h"

#include "core/shared_suite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantrel;

namespace {

// Uses lstat, so a symbolic link would be judged by itself and not by its target. The mask keeps
// the setuid, setgid and sticky bits too, so comparing with 0700 also shows that none of them is
// set.
mode_t modeOf(const QString& path)
{
    // Zeroed so that a failed lstat, already recorded as a test failure, returns mode 0 and not
    // garbage.
    struct stat st
    {
    };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// A JSON object type for the suite's read helpers.
struct Named
{
    QString name;
    static Named fromJson(const QJsonValue& value)
    {
        return {json::requireString(json::toObject(value), QLatin1StringView("name"))};
    }
    QJsonObject toJson() const { return {{QLatin1StringView("name"), name}}; }
};

class FolderDefaultsSuiteTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(FolderDefaultsSuiteTest, CreatesAPrivateFolderWhateverTheUmask)
{
    // With a umask of 0 nothing is masked away, so the 0700 below has to come from open itself.
    // The umask belongs to the whole process and is put back before any assertion can leave the
    // test. The parent folder data does not exist yet either, so open must create both levels.
    const mode_t previous = ::umask(0);
    auto suite = FolderDefaultsSuite::open(path(u"data/group"_qs));
    ::umask(previous);

    ASSERT_TRUE(suite);
    EXPECT_EQ(modeOf(path(u"data/group"_qs)), 0700u);
    ASSERT_TRUE(suite->setData(u"policiesJSON"_qs, "[]"));
    EXPECT_EQ(modeOf(path(u"data/group/policiesJSON"_qs)), 0600u);
}

TEST_F(FolderDefaultsSuiteTest, RefusesUnsafeFolders)
{
    ASSERT_TRUE(QDir().mkpath(path(u"real"_qs)));
    // The mode is set explicitly because mkpath leaves it to the umask. This folder is one that
    // open accepts, so the link to it is refused for being a link and not for its target.
    ASSERT_EQ(::chmod(QFile::encodeName(path(u"real"_qs)).constData(), 0700), 0);
    ASSERT_EQ(
        ::symlink(QFile::encodeName(path(u"real"_qs)).constData(), QFile::encodeName(path(u"link"_qs)).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(path(u"shared"_qs)));
    ASSERT_EQ(::chmod(QFile::encodeName(path(u"shared"_qs)).constData(), 0755), 0);
    QFile file(path(u"file"_qs));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));

    EXPECT_NE(FolderDefaultsSuite::open(path(u"real"_qs)), nullptr);
    EXPECT_EQ(FolderDefaultsSuite::open(path(u"link"_qs)), nullptr);
    EXPECT_EQ(FolderDefaultsSuite::open(path(u"shared"_qs)), nullptr);
    EXPECT_EQ(FolderDefaultsSuite::open(path(u"file"_qs)), nullptr);
    EXPECT_EQ(FolderDefaultsSuite::open(u"relative/group"_qs), nullptr);
}

TEST_F(FolderDefaultsSuiteTest, RefusesAFolderOfAnotherUser)
{
    // Only root may give a folder away. Where the environment demands root, a run without it
    // fails, so that the test cannot go missing as a mere skip.
    if (::geteuid() != 0) {
        if (qEnvironmentVariable("VANTREL_TESTS_REQUIRE_ROOT") == u"1"_qs)
            FAIL() << "needs root to hand a folder to another user";
        GTEST_SKIP() << "needs root to hand a folder to another user";
    }
    ASSERT_TRUE(QDir().mkpath(path(u"other"_qs)));
    ASSERT_EQ(::chown(QFile::encodeName(path(u"other"_qs)).constData(), 65534, 65534), 0);
    EXPECT_EQ(FolderDefaultsSuite::open(path(u"other"_qs)), nullptr);
}

TEST_F(FolderDefaultsSuiteTest, StoresDataAndStringLists)
{
    auto suite = FolderDefaultsSuite::open(path(u"group"_qs));
    ASSERT_TRUE(suite);
    // A key that was never stored reads as nullopt, which differs from the empty list read further
    // down.
    EXPECT_EQ(suite->data(u"vendorsJSON"_qs), std::nullopt);

    ASSERT_TRUE(suite->setData(u"vendorsJSON"_qs, "[1]"));
    ASSERT_TRUE(suite->setData(u"vendorsJSON"_qs, "[2]"));
    EXPECT_EQ(suite->data(u"vendorsJSON"_qs), QByteArray("[2]"));

    const QStringList domains {u"a.example"_qs, u"b.example"_qs};
    ASSERT_TRUE(suite->setStringList(u"matchDomains"_qs, domains));
    EXPECT_EQ(suite->stringList(u"matchDomains"_qs), domains);
    // A string list is stored as a compact JSON array under its key, so data and stringList read
    // the same file.
    EXPECT_EQ(suite->data(u"matchDomains"_qs), QByteArray(R"(["a.example","b.example"])"));
    EXPECT_EQ(suite->stringList(u"vendorsJSON"_qs), std::nullopt) << "numbers are no string list";

    ASSERT_TRUE(suite->setStringList(u"matchDomains"_qs, {}));
    EXPECT_EQ(suite->stringList(u"matchDomains"_qs), QStringList());

    // Two keys were written, one of them twice, so two files must remain. Hidden files are counted
    // as well, since a leftover temporary file could have a name with a leading dot.
    EXPECT_EQ(QDir(path(u"group"_qs)).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left";
}

TEST_F(FolderDefaultsSuiteTest, RefusesKeysThatAreNoPlainFileName)
{
    auto suite = FolderDefaultsSuite::open(path(u"group"_qs));
    ASSERT_TRUE(suite);
    for (const QString& key : {u""_qs, u"../escape"_qs, u"a/b"_qs, u".hidden"_qs, u"."_qs}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(suite->setData(key, "x"));
        EXPECT_EQ(suite->data(key), std::nullopt);
    }
    // From inside group, the key ../escape would have landed here, next to the folder.
    EXPECT_FALSE(QFile::exists(path(u"escape"_qs)));
}

TEST_F(FolderDefaultsSuiteTest, SharedJSONOfAnotherShapeReadsAsNoneAndStaysStored)
{
    auto suite = FolderDefaultsSuite::open(path(u"group"_qs));
    ASSERT_TRUE(suite);
    // A JSON string, an array where an object is wanted, and text that is cut off. Each must read
    // as none, and the read must leave the stored bytes as they were.
    for (const QByteArray& stored : {QByteArray(R"("text")"), QByteArray(R"([{"name":"a"}])"), QByteArray("{")}) {
        SCOPED_TRACE(stored.toStdString());
        ASSERT_TRUE(suite->setData(u"organizationSettingsJSON"_qs, stored));
        EXPECT_FALSE(readSharedJSON<Named>(u"organizationSettingsJSON"_qs, suite.get()));
        EXPECT_EQ(suite->data(u"organizationSettingsJSON"_qs), stored);
    }
    // The reverse case: a single object where an array is wanted.
    ASSERT_TRUE(suite->setData(u"policiesJSON"_qs, R"({"name":"a"})"));
    EXPECT_FALSE(readSharedJSONArray<Named>(u"policiesJSON"_qs, suite.get()));

    writeSharedJSON(Named {u"b"_qs}, u"organizationSettingsJSON"_qs, suite.get());
    EXPECT_EQ(readSharedJSON<Named>(u"organizationSettingsJSON"_qs, suite.get())->name, u"b"_qs);
    writeSharedJSONArray(QList<Named> {}, u"policiesJSON"_qs, suite.get());
    // An empty list is written as an empty array; the key is not removed.
    EXPECT_EQ(suite->data(u"policiesJSON"_qs), QByteArray("[]"));
    // A null suite must be tolerated: the call only has to return.
    writeSharedJSON(Named {u"c"_qs}, u"organizationSettingsJSON"_qs, nullptr);
}

TEST_F(FolderDefaultsSuiteTest, OpenSharedSuiteUsesTheProgramsFolder)
{
    setSharedSuiteFolder(path(u"daemon/group"_qs));
    auto suite = openSharedSuite();
    ASSERT_TRUE(suite);
    ASSERT_TRUE(suite->setData(u"matchDomains"_qs, "[]"));
    EXPECT_TRUE(QFile::exists(path(u"daemon/group/matchDomains"_qs)));
    EXPECT_EQ(modeOf(path(u"daemon/group"_qs)), 0700u);

    // The folder was accepted a moment ago, so the refusal shows that the mode is checked at every
    // opening and not just when the folder is created.
    ASSERT_EQ(::chmod(QFile::encodeName(path(u"daemon/group"_qs)).constData(), 0777), 0);
    EXPECT_EQ(openSharedSuite(), nullptr);
}

// Two programs store different keys of one suite at the same time; neither loses the other's key.
TEST_F(FolderDefaultsSuiteTest, TwoProcessesWritingDifferentKeysBothPersist)
{
    auto suite = FolderDefaultsSuite::open(path(u"group"_qs));
    ASSERT_TRUE(suite);
    constexpr int kRounds = 200;
    // The suite is opened before the fork, so both processes work through their own copy of the
    // same object.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so neither the test framework's shutdown nor the destructor
    // of m_dir runs in it; that destructor would delete the folder while the parent still uses it.
    if (child == 0) {
        bool ok = true;
        for (int i = 0; i < kRounds; ++i)
            ok = suite->setData(u"vendorsJSON"_qs, QByteArray::number(i)) && ok;
        ::_exit(ok ? 0 : 1);
    }
    bool ok = true;
    for (int i = 0; i < kRounds; ++i) {
        // The write stands left of the &&, so it still happens after an earlier one has failed.
        ok = suite->setData(u"policiesJSON"_qs, QByteArray::number(i)) && ok;
        // The child may not have stored its key yet, so none is a valid answer here; an empty
        // value is not.
        if (const auto other = suite->data(u"vendorsJSON"_qs)) {
            EXPECT_FALSE(other->isEmpty()) << "a reader never sees a half-written value";
        }
    }
    int status = 0;
    // The child must have ended before its key is compared, or its last value, 199, might not be
    // there yet.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(suite->data(u"policiesJSON"_qs), QByteArray::number(kRounds - 1));
    EXPECT_EQ(suite->data(u"vendorsJSON"_qs), QByteArray::number(kRounds - 1));
}
