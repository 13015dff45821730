/*
 * Carries one fixed word from a second copy of the agent to the running one. The receiving side is
 * driven by the event loop: listen() checks the folder and opens the server, new connections go
 * through acceptPending(), and the callback runs from a socket's readyRead handler. The sending
 * side needs no event loop; sendReopen() waits on its socket directly and retries until its
 * deadline.
 */
#include "agent/shell/reopen_channel.h"

#include "platform/files/atomic_file.h"
#include "platform/ipc/ipc_peer.h"
#include "platform/logging/logger.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

#include <algorithm>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

constexpr QByteArrayView kReopenWord = "reopen";
constexpr std::chrono::milliseconds kReopenRetry {100};

const Logger& reopenLog()
{
    static const Logger log(u"reopen"_s);
    return log;
}

bool preparePrivateFolder(const QString& folder)
{
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    // The result of mkdir() is not looked at, since it also fails when the folder already exists;
    // this check judges whatever folder is there now.
    if (!files::isSafeFolder(folder, files::FolderAccess::ownerOnly)) {
        reopenLog().error(u"reopen folder not private path=%1"_s.arg(folder));
        return false;
    }
    return true;
}

} // namespace

ReopenListener::ReopenListener(std::function<void()> onReopen)
    : m_onReopen(std::move(onReopen))
{
    QObject::connect(&m_server, &QLocalServer::newConnection, &m_server, [this] { acceptPending(); });
}

bool ReopenListener::listen(const QString& socketPath)
{
    if (!preparePrivateFolder(QFileInfo(socketPath).absolutePath()))
        return false;
    // Only the holder of the instance lock listens, so a socket already there is one a dead agent left.
    QLocalServer::removeServer(socketPath);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(socketPath)) {
        reopenLog().error(u"reopen listen failed path=%1 reason=%2"_s.arg(socketPath, m_server.errorString()));
        return false;
    }
    return true;
}

void ReopenListener::acceptPending()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        const auto peer = readIpcPeerCredentials(socket->socketDescriptor());
        // Unreadable credentials count as a refusal too, and are logged as pid 0.
        if (!peer || peer->uid != ::geteuid()) {
            reopenLog().error(u"reopen peer refused pid=%1"_s.arg(peer ? peer->pid : 0));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Nothing beyond the word is ever taken from the peer.
        socket->setReadBufferSize(kReopenWord.size());
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Pending sockets are children of m_server, so they and this handler, which captures the
        // listener, go when the listener does.
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            // A stream may deliver the word in pieces: after "reo" the handler returns and waits
            // for the next readyRead.
            if (socket->bytesAvailable() < kReopenWord.size())
                return;
            const bool reopen = socket->read(kReopenWord.size()) == kReopenWord;
            socket->abort();
            socket->deleteLater();
            if (reopen)
                m_onReopen();
        });
    }
}

bool sendReopen(const QString& socketPath, std::chrono::milliseconds patience)
{
    const QDeadlineTimer deadline(patience);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(socketPath, QIODevice::WriteOnly);
        // The lower bound of 1 ms gives even a zero patience one real attempt, and keeps a
        // negative value, which Qt reads as "no timeout", out of the wait.
        if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
            const bool written = socket.write(kReopenWord.data(), kReopenWord.size()) == kReopenWord.size();
            // Disconnecting writes out what is still buffered first.
            socket.disconnectFromServer();
            // The state is tested first because the disconnect may already be complete, and
            // waitForDisconnected() returns false on an unconnected socket.
            return written
                && (socket.state() == QLocalSocket::UnconnectedState
                    || socket.waitForDisconnected(int(std::max<qint64>(deadline.remainingTime(), 1))));
        }
        if (deadline.hasExpired()) {
            reopenLog().notice(u"reopen not delivered reason=%1"_s.arg(socket.errorString()));
            return false;
        }
        // If attempts fail at once, a patience of 250 ms gives tries at about 0, 100, 200 and 250
        // ms: the last sleep is cut to the 50 ms left.
        std::this_thread::sleep_for(std::min(kReopenRetry, std::chrono::milliseconds(deadline.remainingTime())));
    }
}

} // namespace vantrel
