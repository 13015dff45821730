#pragma once

#include "tools/device_service_emulator/emulator_state.h"
#include "tools/device_service_emulator/emulator_types.h"
#include "tools/device_service_emulator/endpoints.h"
#include "tools/device_service_emulator/full_speed_writer.h"

#include <QAbstractHttpServer>
#include <QList>
#include <QMap>
#include <QString>

#include <chrono>

class QTcpSocket;

namespace vantrel::emulator {

// The device API on a loopback port, over plain HTTP, for tests and local runs. Answers from its
// state, unless a fault scripted for the request's path applies first; logs every request it receives.
class DeviceServiceEmulator final : public QAbstractHttpServer
{
    Q_OBJECT

public:
    explicit DeviceServiceEmulator(QObject* parent = nullptr);

    // Listens on 127.0.0.1; port 0 picks a free one. Answers the port, 0 on failure.
    quint16 listenOnLoopback(quint16 port = 0);
    // "http://127.0.0.1:<port>"
    QString origin() const;

    EmulatorState& state() { return m_state; }

    // Faults for a path (without query), used in the order they were added; each applies to `times`
    // requests, or to every request from then on when `times` is negative.
    void injectReply(const QString& path, EmulatorReply reply, int times = -1);
    // Closes the connection without answering.
    void dropConnections(const QString& path, int times = -1);
    // Keeps the connection open and never answers.
    void stall(const QString& path, int times = -1);
    // Answers 200 with a body of `length` bytes of blanks, or an endless one when `length` is negative: one
    // kilobyte each `pace`, or without one as fast as the client takes it, written on a thread of its own.
    void streamBody(const QString& path, qint64 length, std::chrono::milliseconds pace = {}, int times = -1);
    // Answers of `streamBody` whose connection the client still holds.
    int openStreams() const;
    // Bytes of `streamBody` answers at full speed that clients have taken; safe to read from any thread.
    qint64 streamedBytes() const { return m_fullSpeed.sentBytes(); }
    // Answers every request of the path only after `delay`.
    void setDelay(const QString& path, std::chrono::milliseconds delay);
    void clearFaults();

    QList<ReceivedRequest> received() const { return m_received; }
    // Requests received for a path (without query).
    int receivedCount(const QString& path) const;
    void clearReceived() { m_received.clear(); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Fault
    {
        enum class Kind { reply, drop, stall, stream };
        Kind kind;
        EmulatorReply reply;
        int remaining;
        // `stream`: the body's length (negative: endless) and the pause between kilobytes (none: full speed).
        qint64 length = 0;
        std::chrono::milliseconds pace {0};
    };

    void addFault(const QString& path, Fault fault);
    std::optional<Fault> takeFault(const QString& path);
    EmulatorReply route(const ReceivedRequest& request);
    void answer(QTcpSocket* socket, const QString& path, const EmulatorReply& reply);
    void stream(QTcpSocket* socket, qint64 length, std::chrono::milliseconds pace);

    EmulatorState m_state;
    Routes m_routes;
    QMap<QString, QList<Fault>> m_faults;
    QMap<QString, std::chrono::milliseconds> m_delays;
    QList<ReceivedRequest> m_received;
    int m_openStreams = 0;
    FullSpeedWriter m_fullSpeed;
    quint16 m_port = 0;
};

} // namespace vantrel::emulator
