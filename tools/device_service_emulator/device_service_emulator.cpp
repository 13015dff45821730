/*
 * Takes each HTTP request through one path: it is logged, then meets the first fault scripted for
 * its path, and only without one is routed to an endpoint handler that works on the shared state.
 * Replies are serialized by hand and written to the socket at once or after the path's delay.
 * Streamed bodies bypass that step and are written by a timer or by the full-speed writer. The
 * routes are filled once, in the constructor.
 */
#include "tools/device_service_emulator/device_service_emulator.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QMetaEnum>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

namespace vantrel::emulator {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    // Other codes in use, such as the 409 for a request that is no longer pending, go out with
    // this filler; clients act on the number.
    default:
        return "Status";
    }
}

// Written by hand rather than through a responder so that an answer can come later than the request.
QByteArray serialize(const EmulatorReply& reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    // HTTP allows no body with these statuses. Bytes sent after such a header would be taken for
    // the start of the next answer on the kept-alive connection.
    const bool bodyless = reply.status == 204 || reply.status == 304 || (reply.status >= 100 && reply.status < 200);
    if (!bodyless) {
        out += "Content-Type: application/json\r\n";
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    }
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    out += "Connection: keep-alive\r\n\r\n";
    if (!bodyless)
        out += reply.body;
    return out;
}

ReceivedRequest toReceived(const QHttpServerRequest& request)
{
    // Only path and query are kept, both still encoded, so an escaped slash in a segment is not
    // mistaken for a separator when routes are matched.
    QString target = request.url().path(QUrl::FullyEncoded);
    if (request.url().hasQuery())
        target += QLatin1Char('?') + request.url().query(QUrl::FullyEncoded);
    // The enum's key is spelled like "Post"; upper case makes it match the "POST" in the route
    // keys.
    return ReceivedRequest {
        QByteArray(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method()))).toUpper(),
        target,
        request.headers(),
        request.body(),
    };
}

} // namespace

DeviceServiceEmulator::DeviceServiceEmulator(QObject* parent)
    : QAbstractHttpServer(parent)
{
    addCatalogEndpoints(m_routes);
    addDevicePolicyEndpoints(m_routes);
    addTokenEndpoints(m_routes);
    addProvisioningEndpoints(m_routes);
    addDeviceAuthorizationEndpoints(m_routes);
    addAccessRequestEndpoints(m_routes);
}

quint16 DeviceServiceEmulator::listenOnLoopback(quint16 port)
{
    m_port = listen(QHostAddress::LocalHost, port);
    return m_port;
}

// Needs a successful listenOnLoopback first; until then the port in it is 0.
QString DeviceServiceEmulator::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void DeviceServiceEmulator::injectReply(const QString& path, EmulatorReply reply, int times)
{
    addFault(path, Fault {Fault::Kind::reply, std::move(reply), times});
}

void DeviceServiceEmulator::dropConnections(const QString& path, int times)
{
    addFault(path, Fault {Fault::Kind::drop, {}, times});
}

void DeviceServiceEmulator::stall(const QString& path, int times)
{
    addFault(path, Fault {Fault::Kind::stall, {}, times});
}

void DeviceServiceEmulator::streamBody(const QString& path, qint64 length, std::chrono::milliseconds pace, int times)
{
    addFault(path, Fault {Fault::Kind::stream, {}, times, length, pace});
}

void DeviceServiceEmulator::setDelay(const QString& path, std::chrono::milliseconds delay)
{
    m_delays.insert(path, delay);
}

// Affects later requests only: answers already waiting on a delay and streams already running go
// on.
void DeviceServiceEmulator::clearFaults()
{
    m_faults.clear();
    m_delays.clear();
}

int DeviceServiceEmulator::receivedCount(const QString& path) const
{
    return int(std::count_if(
        m_received.cbegin(), m_received.cend(), [&](const ReceivedRequest& r) { return r.path() == path; }));
}

void DeviceServiceEmulator::addFault(const QString& path, Fault fault)
{
    m_faults[path].append(std::move(fault));
}

std::optional<DeviceServiceEmulator::Fault> DeviceServiceEmulator::takeFault(const QString& path)
{
    auto it = m_faults.find(path);
    if (it == m_faults.end() || it->isEmpty())
        return std::nullopt;
    Fault& first = it->first();
    // Copied before the count is lowered, since removeFirst destroys the element. A fault added
    // for two requests goes from 2 to 1, then to 0 and is removed, so the third request meets the
    // next one in the list. A negative count is never lowered, so faults queued behind it wait
    // until clearFaults.
    const Fault fault = first;
    if (first.remaining > 0 && --first.remaining == 0)
        it->removeFirst();
    return fault;
}

EmulatorReply DeviceServiceEmulator::route(const ReceivedRequest& request)
{
    auto handler = m_routes.constFind({request.method, request.path()});
    // The nearest "/*" route above the path.
    for (QString prefix = request.path(); handler == m_routes.constEnd() && prefix.lastIndexOf(QLatin1Char('/')) > 0;) {
        prefix.truncate(prefix.lastIndexOf(QLatin1Char('/')));
        handler = m_routes.constFind({request.method, prefix + QStringLiteral("/*")});
    }
    if (handler == m_routes.constEnd())
        return EmulatorReply::error(404, QStringLiteral("not_found"), QStringLiteral("Not found."));
    return (*handler)(request, m_state);
}

bool DeviceServiceEmulator::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const ReceivedRequest entry = toReceived(request);
    // Logged before any fault applies, so dropped and stalled requests count in receivedCount too.
    m_received.append(entry);
    const QString path = entry.path();

    const auto fault = takeFault(path);
    if (fault && fault->kind == Fault::Kind::drop) {
        socket->abort();
        return true;
    }
    // Returning true tells Qt the request is handled; with false it would call missingHandler, and
    // the client would get a 404 instead of silence.
    if (fault && fault->kind == Fault::Kind::stall)
        return true;
    if (fault && fault->kind == Fault::Kind::stream) {
        stream(socket, fault->length, fault->pace);
        return true;
    }
    // The route runs only when no fault was taken, so an injected reply to a submission leaves the
    // state unchanged.
    answer(socket, path, fault ? fault->reply : route(entry));
    return true;
}

void DeviceServiceEmulator::missingHandler(const QHttpServerRequest&, QTcpSocket* socket)
{
    answer(socket, {}, EmulatorReply::empty(404));
}

void DeviceServiceEmulator::answer(QTcpSocket* socket, const QString& path, const EmulatorReply& reply)
{
    // Serialized before the delay, so a late answer shows the state as it was when the request
    // arrived.
    const QByteArray bytes = serialize(reply);
    const auto delay = m_delays.value(path, std::chrono::milliseconds(0));
    if (delay.count() <= 0) {
        socket->write(bytes);
        return;
    }
    // The socket is the timer's context, so an answer due after the socket is destroyed is never
    // written.
    QTimer::singleShot(delay, socket, [target = QPointer<QTcpSocket>(socket), bytes] {
        if (target)
            target->write(bytes);
    });
}

void DeviceServiceEmulator::stream(QTcpSocket* socket, qint64 length, std::chrono::milliseconds pace)
{
    const bool endless = length < 0;
    // An endless body ends with the connection, not in chunks. Over cleartext, as here, Qt reads a chunked body
    // straight from the socket for as long as the socket has bytes, so a writer that keeps ahead would be read
    // without a pause. The service is reached over TLS, where Qt decrypts more only on a turn of its event loop
    // whatever the framing; a body that ends with the connection is read that way over cleartext too.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
        + (endless ? QByteArray() : "Content-Length: " + QByteArray::number(length) + "\r\n")
        + "Connection: close\r\n\r\n";
    if (pace.count() <= 0) {
        // The writer gets its own descriptor for the same connection, which stays valid when Qt
        // closes the original.
        if (const int descriptor = ::dup(int(socket->socketDescriptor())); descriptor >= 0)
            m_fullSpeed.start(descriptor, head, length);
        return;
    }
    socket->write(head);
    // Blanks are JSON whitespace, so the body is nothing a client could stop at before its end.
    const QByteArray blanks(1024, ' ');
    // The timer fires after this function has returned, so the remaining count is owned by the
    // lambda rather than by the stack.
    auto left = std::make_shared<qint64>(length);
    ++m_openStreams;
    // The count falls when the socket is destroyed, which deleteLater puts off to a later turn of
    // the event loop. A test that waits for openStreams to reach 0 must keep the loop running.
    connect(socket, &QObject::destroyed, this, [this] { --m_openStreams; });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // As a child of the socket the timer ends with it. Once a finite body is complete it keeps
    // firing but writes nothing, and the stream counts as open until the client leaves.
    auto* timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket, [target = QPointer<QTcpSocket>(socket), blanks, endless, left] {
        if (!target || target->state() != QAbstractSocket::ConnectedState || (!endless && *left <= 0))
            return;
        // The last chunk is cut to what is left: 2500 bytes go out as 1024, 1024 and 452, matching
        // the announced length.
        const QByteArray chunk = endless ? blanks : blanks.left(std::min<qint64>(*left, blanks.size()));
        target->write(chunk);
        if (!endless)
            *left -= chunk.size();
    });
    timer->start(pace);
}

int DeviceServiceEmulator::openStreams() const
{
    return m_openStreams + m_fullSpeed.running();
}

} // namespace vantrel::emulator
