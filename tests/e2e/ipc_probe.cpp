// A stand-in for the installed agent in the daemon's end-to-end tests, run as any user:
//   ipc_probe call <socket> <method> [none | text:<t> | data:<d>]   one request; prints "reply <value>" or "no reply"
//   ipc_probe race <socket> <method>   connects, then execs "ipc_probe idle" while a child it forked keeps the
//                                      connection, sends the request once the exec is done ("sent") and prints
//                                      what comes back
//   ipc_probe idle                     waits until it is killed
//   ipc_probe rotate <socket> <method> <count>
//                                      asks for the access token, then <count> times for one replacing the token
//                                      it was last given, on one connection; prints "asked <n> tokens <distinct>"
#include "platform/ipc/ipc_frame.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <optional>

using namespace vantrel;

namespace {

constexpr int kReplyWaitMs = 30'000;

void say(const QByteArray& line)
{
    std::fprintf(stdout, "%s\n", line.constData());
    std::fflush(stdout);
}

int connectTo(const char* path, int flags)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | flags, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return -1;
    return fd;
}

IpcValue argumentFrom(const QByteArray& text)
{
    if (text.startsWith("text:"))
        return QString::fromUtf8(text.mid(5));
    if (text.startsWith("data:"))
        return text.mid(5);
    return std::monostate {};
}

QByteArray describe(const IpcValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return text->toUtf8();
    if (const auto* data = std::get_if<QByteArray>(&value))
        return *data;
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag ? "true" : "false";
    return "none";
}

bool sendRequest(int fd, const char* method, const IpcValue& argument)
{
    const QByteArray frame = encodeFrame(IpcRequestFrame {1, QString::fromUtf8(method), argument});
    return ::write(fd, frame.constData(), std::size_t(frame.size())) == frame.size();
}

// The reply to request 1; none when the daemon closes the connection or stays silent.
std::optional<IpcValue> awaitReply(int fd)
{
    IpcFrameReader reader;
    pollfd waiting {fd, POLLIN, 0};
    char buffer[4096];
    while (::poll(&waiting, 1, kReplyWaitMs) == 1) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        reader.append(QByteArray(buffer, int(n)));
        if (const auto body = reader.next()) {
            const auto reply = decodeReplyFrame(*body);
            return reply ? std::optional(reply->value) : std::nullopt;
        }
    }
    return std::nullopt;
}

void reportReply(int fd)
{
    const auto reply = awaitReply(fd);
    say(reply ? "reply " + describe(*reply) : QByteArray("no reply"));
}

int rotate(const char* socketPath, const char* method, int count)
{
    const int fd = connectTo(socketPath, SOCK_CLOEXEC);
    QString held;
    QSet<QString> seen;
    int asked = 0;
    for (; fd >= 0 && asked <= count; ++asked) {
        const IpcValue argument = held.isEmpty() ? IpcValue(std::monostate {}) : IpcValue(held);
        const auto reply = sendRequest(fd, method, argument) ? awaitReply(fd) : std::nullopt;
        const auto* data = reply ? std::get_if<QByteArray>(&*reply) : nullptr;
        held = data ? QJsonDocument::fromJson(*data).object().value(QStringLiteral("accessToken")).toString()
                    : QString();
        if (held.isEmpty())
            break;
        seen.insert(held);
    }
    say("asked " + QByteArray::number(asked) + " tokens " + QByteArray::number(seen.size()));
    return 0;
}

int race(const char* program, const char* socketPath, const char* method)
{
    // Without close-on-exec: the connection outlives the exec below.
    const int fd = connectTo(socketPath, 0);
    int execDone[2];
    if (fd < 0 || ::pipe2(execDone, O_CLOEXEC) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        ::close(execDone[1]);
        char byte = 0;
        while (::read(execDone[0], &byte, 1) < 0 && errno == EINTR) { }
        if (!sendRequest(fd, method, std::monostate {}))
            return 1;
        say("sent");
        reportReply(fd);
        return 0;
    }
    ::execl(program, program, "idle", static_cast<char*>(nullptr));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "idle") == 0) {
        for (;;)
            ::pause();
    }
    if (argc == 4 && std::strcmp(argv[1], "race") == 0)
        return race(argv[0], argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "rotate") == 0)
        return rotate(argv[2], argv[3], std::atoi(argv[4]));
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "call") == 0) {
        const int fd = connectTo(argv[2], SOCK_CLOEXEC);
        if (fd < 0 || !sendRequest(fd, argv[3], argumentFrom(argc == 5 ? QByteArray(argv[4]) : QByteArray()))) {
            say("no reply");
            return 0;
        }
        reportReply(fd);
        return 0;
    }
    return 2;
}
