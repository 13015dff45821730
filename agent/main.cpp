// VantrelDesktopAgent: the tray agent of one desktop user, or, started by root with "--uninstall", the
// uninstaller without a display.
#include "agent/shell/headless_uninstall.h"
#include "agent/shell/vantrel_desktop_agent_app.h"
#include "platform/accounts/user_accounts.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (vantrel::runsHeadlessUninstall(arguments, vantrel::realUserId()))
        return vantrel::runHeadlessUninstall(argc, argv);

    QApplication app(argc, argv);
    vantrel::VantrelDesktopAgentApp agent;
    return app.exec();
}
