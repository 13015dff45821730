// VantrelDesktopAgent: the tray agent of one desktop user, or, started by root with "--uninstall", the
// uninstaller without a display.
#include "agent/session/background_session_storage.h"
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
    auto keychain = vantrel::KeychainSessionStorage::makeDefault(std::make_shared<vantrel::LibsecretSecretStore>());

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (vantrel::runsHeadlessUninstall(arguments, vantrel::realUserId())) {
        // No interface to hold up: the uninstaller removes the keyring's copy itself.
        vantrel::DeviceSessionStore::replaceSessionStorage(keychain);
        return vantrel::runHeadlessUninstall(argc, argv);
    }

    QApplication app(argc, argv);
    // The tray agent never waits on the keyring: the session lives in memory and the keyring follows.
    auto storage = std::make_shared<vantrel::BackgroundSessionStorage>(std::move(keychain));
    vantrel::DeviceSessionStore::replaceSessionStorage(storage);
    int status = 0;
    {
        vantrel::VantrelDesktopAgentApp agent(storage);
        status = app.exec();
    }
    // An uninstall removed the session just before it ended the agent.
    storage->waitUntilWritten(vantrel::BackgroundSessionStorage::kFinalWritePatience);
    return status;
}
