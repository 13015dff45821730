// VantrelDesktopAgent: the tray agent of one desktop user, or, started by root with "--uninstall", the
// uninstaller without a display.
#include "agent/shell/headless_uninstall.h"
#include "agent/shell/vantrel_desktop_agent_app.h"
#include "core/device_session_store.h"
#include "core/keychain_session_storage.h"
#include "platform/accounts/user_accounts.h"
#include "platform/keychain/libsecret_secret_store.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Both the tray agent and the uninstaller keep the device session in the user's keychain.
    vantrel::DeviceSessionStore::replaceSessionStorage(
        vantrel::KeychainSessionStorage::makeDefault(std::make_shared<vantrel::LibsecretSecretStore>()));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (vantrel::runsHeadlessUninstall(arguments, vantrel::realUserId()))
        return vantrel::runHeadlessUninstall(argc, argv);

    QApplication app(argc, argv);
    vantrel::VantrelDesktopAgentApp agent;
    return app.exec();
}
