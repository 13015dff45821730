// A local-service server for the transport tests: ipc_echo_server <socket> <client program> [--any-owner]
// Prints "ready", then "handled <method>" for each handler call and "refused <pid>" for each refused client.
#include "platform/ipc/ipc_server.h"
#include "tests/support/print_line.h"

#include <QCoreApplication>
#include <QTimer>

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
    QObject::connect(&server, &IpcServer::clientRefused,
        [](qint64 pid, const QString&) { printLine(QStringLiteral("refused %1").arg(pid)); });
    if (!server.listen(args.at(1)))
        return 1;
    printLine(QStringLiteral("ready"));
    return app.exec();
}
