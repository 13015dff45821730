// Serves the device API on a loopback port for local runs:
//   device_service_emulator [--approve-device-codes] [port] [state.json]
// The state file may give "vendors", "policies" and "settings"; without one the service starts with a small
// catalog of AI services and one organization policy that allows one of them.
#include "tools/device_service_emulator/device_service_emulator.h"
#include "tools/device_service_emulator/realtime_gateway.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>

namespace {

// Used only when no state file is named, and parsed the same way as one. A file replaces it whole;
// the two are not merged.
constexpr char kDefaultState[] = R"({
  "vendors": [
    {"id": "quillon", "name": "Quillon Chat", "mainDomain": "quillon.example",
     "hosts": ["quillon.example", "chat.quillon.example", "api.quillon.example"], "logoUrl": ""},
    {"id": "parlo", "name": "Parlo Assistant", "mainDomain": "parlo.example",
     "hosts": ["parlo.example", "app.parlo.example"], "logoUrl": ""},
    {"id": "sketchwise", "name": "Sketchwise", "mainDomain": "sketchwise.example",
     "hosts": ["sketchwise.example"], "logoUrl": ""},
    {"id": "notely", "name": "Notely AI", "mainDomain": "notely.example",
     "hosts": ["notely.example"], "logoUrl": ""}
  ],
  "policies": [
    {"id": "allow-notely", "type": "access-gate", "effect": "allow", "pattern": "notely.example",
     "managedUserIds": []}
  ],
  "settings": {}
})";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    const QCommandLineOption approveOption(QStringLiteral("approve-device-codes"),
        QStringLiteral("Approve each device code as it is handed out, as if its user had entered it at once."));
    parser.addOption(approveOption);
    parser.addPositionalArgument(QStringLiteral("port"), QStringLiteral("Loopback port; 0 or none picks one."));
    parser.addPositionalArgument(QStringLiteral("state"), QStringLiteral("JSON file of the initial state."));
    // Ends the process itself on an unknown option, so the code below sees only arguments that
    // parsed.
    parser.process(app);
    const QStringList args = parser.positionalArguments();

    bool portOk = true;
    // toUShort clears portOk for text that is not a number and for values above 65535, so "70000"
    // prints the usage. Without an argument the port stays 0 and portOk stays true.
    const quint16 port = args.size() > 0 ? args.at(0).toUShort(&portOk) : 0;
    if (!portOk || args.size() > 2) {
        err << "usage: device_service_emulator [--approve-device-codes] [port] [state.json]\n";
        return 2;
    }

    QByteArray seedText = kDefaultState;
    if (args.size() > 1) {
        QFile file(args.at(1));
        // A file that does not open leaves the text empty, which then fails the object check below
        // just as malformed JSON does.
        seedText = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    const QJsonObject seed = QJsonDocument::fromJson(seedText).object();
    // An empty object is refused too, so a state file has to hold at least one key.
    if (seed.isEmpty()) {
        err << "cannot read a JSON object from " << args.value(1) << "\n";
        return 2;
    }

    vantrel::emulator::DeviceServiceEmulator emulator;
    auto& state = emulator.state();
    // A key that is absent or of another type becomes an empty array or object here. A null
    // "policies" is therefore served as an empty list, although the state itself could hold null.
    state.vendors = seed.value(QStringLiteral("vendors")).toArray();
    state.policies = seed.value(QStringLiteral("policies")).toArray();
    state.settings = seed.value(QStringLiteral("settings")).toObject();
    state.deviceAuthorization.approvesOnIssue = parser.isSet(approveOption);

    // Answers 0 on failure; otherwise the port is read back through origin, which matters when 0
    // was asked for.
    if (emulator.listenOnLoopback(port) == 0) {
        err << "cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    out << "listening on " << emulator.origin() << "\n";
    // The realtime gateway on a port of its own, for VANTREL_REALTIME_GATEWAY.
    vantrel::emulator::RealtimeGateway gateway(state);
    // The gateway is optional: if it cannot listen, its line is left out and the device API still
    // runs. It refers to the emulator's state, so it is declared after the emulator and destroyed
    // first.
    if (gateway.listenOnLoopback() != 0)
        out << "realtime gateway on " << gateway.host() << "\n";
    // The stream buffers its text, and exec does not return while the service runs. Without the
    // flush, a script waiting for the port might never read it.
    out.flush();
    return app.exec();
}
