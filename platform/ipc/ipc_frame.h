#pragma once

#include "platform/ipc/ipc_value.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

// The wire format of the local service: a 4-byte big-endian length, then that many bytes of one compact
// JSON object. A request is {"id", "method"} and a reply {"id"}, each with at most one value member:
// "data" (base64), "text" or "bool". A client that no longer waits for a reply sends {"id", "cancel": true}
// with the request's id; the server then answers that request at once, without a value, so that each
// request still gets exactly one reply. Any other shape is refused.
namespace vantrel {

inline constexpr qsizetype kMaxIpcFrameBytes = 256 * 1024;
inline constexpr qsizetype kIpcFrameHeaderBytes = 4;
// Requests of one connection that may await their reply at the same time.
inline constexpr int kMaxOutstandingIpcRequests = 16;
inline constexpr qsizetype kMaxIpcMethodNameLength = 128;

struct IpcRequestFrame
{
    quint64 id = 0;
    QString method;
    IpcValue argument;
};

struct IpcCancelFrame
{
    quint64 id = 0;
};

using IpcClientFrame = std::variant<IpcRequestFrame, IpcCancelFrame>;

struct IpcReplyFrame
{
    quint64 id = 0;
    IpcValue value;
};

// Header and body, ready to write; empty when the body would exceed the frame cap.
QByteArray encodeFrame(const IpcRequestFrame& frame);
QByteArray encodeFrame(const IpcCancelFrame& frame);
QByteArray encodeFrame(const IpcReplyFrame& frame);

std::optional<IpcClientFrame> decodeClientFrame(const QByteArray& body);
std::optional<IpcReplyFrame> decodeReplyFrame(const QByteArray& body);

// Cuts a byte stream into frame bodies. Holds at most one frame beyond what the caller has taken.
class IpcFrameReader final
{
public:
    void append(const QByteArray& bytes) { m_buffer.append(bytes); }
    // The next complete body; none while incomplete or once a header announced more than the cap.
    std::optional<QByteArray> next();
    bool oversized() const { return m_oversized; }
    qsizetype buffered() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
    bool m_oversized = false;
};

} // namespace vantrel
