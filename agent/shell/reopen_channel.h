#pragma once

#include <QLocalServer>
#include <QString>

#include <chrono>
#include <functional>

namespace vantrel {

// Where the instance that holds the lock hears that the user opened the agent again: a Unix socket in a
// folder only this user can enter. Each connection of this user that says "reopen" counts once; others
// are dropped unread. Main thread only; nothing blocks.
class ReopenListener final
{
public:
    explicit ReopenListener(std::function<void()> onReopen);

    // Creates the folder 0700 when missing and replaces a socket left by an agent that died. False, and
    // logged, when the folder is not this user's alone or the socket cannot be made.
    bool listen(const QString& socketPath);

private:
    void acceptPending();

    std::function<void()> m_onReopen;
    QLocalServer m_server;
};

// Tells the instance listening on `socketPath` that the user opened the agent again. The instance that holds
// the lock may still be starting and not listen yet, so this asks again until `patience` ends. Blocks for at
// most that long; false when no instance took the word.
bool sendReopen(const QString& socketPath, std::chrono::milliseconds patience);

} // namespace vantrel
