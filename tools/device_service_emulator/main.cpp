// Serves the device API on a loopback port for local runs: device_service_emulator [port] [state.json]
// The state file may give "vendors", "policies" and "settings".
#include "tools/device_service_emulator/device_service_emulator.h"
#include "tools/device_service_emulator/realtime_gateway.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    QTextStream err(stderr);

    bool portOk = true;
    const quint16 port = args.size() > 1 ? args.at(1).toUShort(&portOk) : 0;
    if (!portOk) {
        err << "usage: device_service_emulator [port] [state.json]\n";
        return 2;
    }

    vantrel::emulator::DeviceServiceEmulator emulator;
    auto& state = emulator.state();
    if (args.size() > 2) {
        QFile file(args.at(2));
        const QJsonObject seed
            = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
        if (seed.isEmpty()) {
            err << "cannot read a JSON object from " << args.at(2) << "\n";
            return 2;
        }
        state.vendors = seed.value(QStringLiteral("vendors")).toArray();
        state.policies = seed.value(QStringLiteral("policies")).toArray();
        state.settings = seed.value(QStringLiteral("settings")).toObject();
    }

    if (emulator.listenOnLoopback(port) == 0) {
        err << "cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    out << "listening on " << emulator.origin() << "\n";
    // The realtime gateway on a port of its own, for VANTREL_REALTIME_GATEWAY.
    vantrel::emulator::RealtimeGateway gateway(state);
    if (gateway.listenOnLoopback() != 0)
        out << "realtime gateway on " << gateway.host() << "\n";
    out.flush();
    return app.exec();
}
