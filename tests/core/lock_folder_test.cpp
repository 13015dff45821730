#include "core/lock_folder.h"
#include "tests/support/qt_printers.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

QStringList s_messages;

void keepMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    s_messages.append(message);
}

} // namespace

// The daemon runs without a user session: asking Qt for the session's runtime folder there warns and
// makes a folder under /tmp, so a folder of its own must spare it that question.
TEST(LockFolder, AChosenFolderAsksNothingOfTheSession)
{
    const QByteArray sessionFolder = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    s_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);

    setLockFolder(QStringLiteral("/run/vantrel/locks"));
    const QString folder = lockFolder();

    qInstallMessageHandler(previous);
    if (!sessionFolder.isEmpty())
        qputenv("XDG_RUNTIME_DIR", sessionFolder);
    EXPECT_EQ(folder, QStringLiteral("/run/vantrel/locks"));
    EXPECT_EQ(s_messages, QStringList());
}
