// A local-service server for the transport tests: ipc_echo_server <socket> <client program> [--any-owner]
// Prints "ready", then "handled <method>" for each handler call, "given up hold" each time a client stops
// waiting for a "hold" reply, and "refused <pid>" for each refused client.
#include "platform/ipc/ipc_server.h"
#include "tests/support/print_line.h"

#include <QCoreApplication>
#include <QTimer>

#include <map>
#include <memory>

using namespace vantrel;
using test::printLine;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    // The test binaries are not root's when the tests run as another user.
    const bool anyOwner = args.contains(QStringLiteral("--any-owner"));
    IpcServer server(IpcPeerRequirement {args.at(2), std::nullopt, !anyOwner});

    // "echo": the text "<delay ms> <text>" comes back as <text> after the delay.
    server.registerMethod(QStringLiteral("echo"), std::monostate {}, [](IpcRequest request, IpcReply reply) {
        printLine(QStringLiteral("handled echo"));
        const QString text = std::get_if<QString>(&request.argument) ? std::get<QString>(request.argument) : QString();
        const int delay = text.section(QLatin1Char(' '), 0, 0).toInt();
        auto pending = std::make_shared<IpcReply>(std::move(reply));
        QTimer::singleShot(delay, [pending, answer = text.section(QLatin1Char(' '), 1)] { pending->send(answer); });
    });
    // "drop": the handler lets its reply go unsent.
    server.registerMethod(QStringLiteral("drop"), QStringLiteral("default"),
        [](IpcRequest, IpcReply) { printLine(QStringLiteral("handled drop")); });
    // "hold": never answered; its reply waits until the client gives it up or leaves.
    std::map<quint64, std::unique_ptr<IpcReply>> held;
    quint64 nextHeld = 0;
    server.registerMethod(QStringLiteral("hold"), std::monostate {}, [&](IpcRequest, IpcReply reply) {
        printLine(QStringLiteral("handled hold"));
        const quint64 key = nextHeld++;
        auto& kept = held[key] = std::make_unique<IpcReply>(std::move(reply));
        kept->givenUp().onCancel([&held, key] {
            held.erase(key);
            printLine(QStringLiteral("given up hold"));
        });
    });
    QObject::connect(&server, &IpcServer::clientRefused,
        [](qint64 pid, const QString&) { printLine(QStringLiteral("refused %1").arg(pid)); });
    if (!server.listen(args.at(1)))
        return 1;
    printLine(QStringLiteral("ready"));
    return app.exec();
}
