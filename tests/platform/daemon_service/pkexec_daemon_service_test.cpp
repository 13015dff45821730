/*
 * Runs PkexecDaemonService against shell scripts in a temporary folder and checks what it reports.
 * A test writes the scripts it needs, then run submits one request and waits for its finished or
 * error callback. The fake pkexec can leave its arguments in a file beside it, which shows whether
 * it ran and with what. The polkit answer is handed in by the test, and the action ids asked about
 * collect in m_asked.
 */
#include "platform/daemon_service/pkexec_daemon_service.h"

#include "tests/support/file_tree.h"
#include "tests/support/run_task.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

using Code = DaemonServiceError::Code;

// Stand-ins for pkexec, the helper and the daemon program in a folder of the test's own.
class PkexecDaemonServiceTest : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return m_folder.root() + u'/' + name; }

    void writeScript(const QString& name, const QByteArray& body) { m_folder.addScript(name, body); }

    PkexecDaemonService::Programs programs() const
    {
        // These are only paths: a program is missing until a test writes its script, which is how
        // the tests for missing programs work.
        return {path(u"helper"_s), path(u"pkexec"_s), path(u"daemon"_s), path(u"enabled.service"_s)};
    }

    struct Answers
    {
        bool approval = false;
        bool finished = false;
        std::optional<DaemonServiceError> error;
        // Approval alone does not end the wait, since the outcome still follows it.
        bool done() const { return finished || error; }
    };

    // Takes its arguments by value so that the coroutine frame owns them. Being a static function
    // and not a capturing lambda, it does not depend on a closure that may be gone when it runs;
    // only the list behind asked must outlive it.
    static QCoro::Task<std::optional<PolkitAnswer>> answer(
        std::optional<PolkitAnswer> polkit, QStringList* asked, QString actionId)
    {
        asked->append(actionId);
        co_return polkit;
    }

    Answers run(DaemonServiceRequest::Action action, std::optional<PolkitAnswer> polkit = PolkitAnswer::challenge)
    {
        // Declared before the service, so it is destroyed after it, and the callbacks that hold
        // references to it stay valid for as long as the service lives.
        Answers answers;
        PkexecDaemonService service(
            programs(), [this, polkit](QString actionId) { return answer(polkit, &m_asked, std::move(actionId)); });
        service.submit({action, [&] { answers.approval = true; }, [&] { answers.finished = true; },
            [&](DaemonServiceError error) { answers.error = error; }});
        EXPECT_TRUE(test::spinUntil([&] { return answers.done(); }));
        return answers;
    }

    // Gives an empty array when the file is missing, so a pkexec that never ran fails the
    // comparison with the expected arguments.
    QByteArray pkexecArguments() const
    {
        QFile file(path(u"arguments"_s));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    test::FileTree m_folder;
    QStringList m_asked;
};

TEST_F(PkexecDaemonServiceTest, RunsOnlyTheFixedHelperWithItsVerbAndMapsItsStatus)
{
    // 126 and 127 are the statuses pkexec itself uses for a dismissed dialog and a missing
    // authorization. Here the helper script exits with them, which looks the same to the service
    // because of the exec below.
    const struct
    {
        const char* name;
        int status;
        std::optional<Code> code;
    } cases[] = {
        {"done", 0, std::nullopt},
        {"dialog dismissed", 126, Code::authorizationDismissed},
        {"not authorized", 127, Code::notAuthorized},
        {"package incomplete", PkexecDaemonService::kHelperNotInstalledStatus, Code::notInstalled},
        {"helper failed", 1, Code::helperFailed},
    };
    // Writes the arguments on one line, then becomes the helper through exec, so the helper's exit
    // status is what the service sees from pkexec. For activate the file holds the helper's path,
    // a space, the verb and a newline.
    writeScript(u"pkexec"_s, "echo \"$@\" > \"$(dirname \"$0\")/arguments\"\nexec \"$@\"\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeScript(u"helper"_s, "exit " + QByteArray::number(c.status) + "\n");
        const Answers answers = run(DaemonServiceRequest::Action::activate);
        EXPECT_TRUE(answers.approval);
        // Exactly one outcome is expected: finished when the row has no code, otherwise the error
        // with that code.
        EXPECT_EQ(answers.finished, !c.code);
        EXPECT_EQ(answers.error ? std::optional(answers.error->code) : std::nullopt, c.code);
        EXPECT_EQ(pkexecArguments(), (path(u"helper"_s) + u" activate\n"_s).toUtf8());
    }

    writeScript(u"helper"_s, "exit 0\n");
    EXPECT_TRUE(run(DaemonServiceRequest::Action::deactivate).finished);
    EXPECT_EQ(pkexecArguments(), (path(u"helper"_s) + u" deactivate\n"_s).toUtf8());
}

TEST_F(PkexecDaemonServiceTest, ApprovalIsAwaitedOnlyWhenPolkitWillPrompt)
{
    const struct
    {
        const char* name;
        std::optional<PolkitAnswer> polkit;
        bool approval;
    } cases[] = {
        {"prompt", PolkitAnswer::challenge, true},
        {"allowed already", PolkitAnswer::authorized, false},
        {"refused", PolkitAnswer::notAuthorized, false},
        {"polkit not reachable", std::nullopt, false},
    };
    writeScript(u"pkexec"_s, "exec \"$@\"\n");
    writeScript(u"helper"_s, "exit 0\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each run appends to the list, so without this the second row would find two action ids
        // and not one.
        m_asked.clear();
        const Answers answers = run(DaemonServiceRequest::Action::activate, c.polkit);
        EXPECT_EQ(answers.approval, c.approval);
        EXPECT_TRUE(answers.finished) << "pkexec has the last word";
        EXPECT_EQ(m_asked, QStringList {PkexecDaemonService::kHelperAction});
    }
}

TEST_F(PkexecDaemonServiceTest, AMissingHelperIsNotInstalledAndPkexecNeverRuns)
{
    // No helper is written here. This pkexec would leave the arguments file if it were started, so
    // the file's absence at the end shows that it was not.
    writeScript(u"pkexec"_s, "touch \"$(dirname \"$0\")/arguments\"\n");
    const Answers answers = run(DaemonServiceRequest::Action::activate);
    ASSERT_TRUE(answers.error);
    EXPECT_EQ(answers.error->code, Code::notInstalled);
    EXPECT_FALSE(answers.approval);
    EXPECT_FALSE(QFile::exists(path(u"arguments"_s)));
}

TEST_F(PkexecDaemonServiceTest, InstalledDaemonIsTheProgramsBuildAndWhetherItsUnitIsEnabled)
{
    PkexecDaemonService service(programs(), {});
    EXPECT_EQ(test::runTask(service.installedDaemon()), std::nullopt) << "no program";

    // Prints 42 only when the first argument is --version; with another argument the test fails
    // and so does the script. The newline from echo must not end up in the build.
    writeScript(u"daemon"_s, "[ \"$1\" = --version ] && echo 42\n");
    EXPECT_EQ(test::runTask(service.installedDaemon()), (InstalledDaemon {u"42"_s, false}));
    // An empty file is enough to count as enabled. The same service object must notice it, so the
    // answer is worked out anew at each call.
    QFile link(path(u"enabled.service"_s));
    ASSERT_TRUE(link.open(QIODevice::WriteOnly));
    link.close();
    EXPECT_EQ(test::runTask(service.installedDaemon()), (InstalledDaemon {u"42"_s, true}));

    // The unit file still exists, but without a build there is no installed daemon to report.
    writeScript(u"daemon"_s, "exit 1\n");
    EXPECT_EQ(test::runTask(service.installedDaemon()), std::nullopt) << "no build reported";
}

} // namespace
} // namespace vantrel
