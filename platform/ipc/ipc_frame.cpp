/*
 * Turns request, cancel and reply frames into bytes and back: a 32-bit big-endian body length
 * followed by a compact JSON object. On the receiving side IpcFrameReader cuts the stream into
 * bodies, and the decode functions give none for a body with an unknown key, a wrong type or more
 * than one value. Encoding gives an empty array when the body is over the size limit, which
 * callers must treat as a failure.
 */
#include "platform/ipc/ipc_frame.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <cmath>

namespace vantrel {

namespace {

const QString kId = QStringLiteral("id");
const QString kMethod = QStringLiteral("method");
const QString kData = QStringLiteral("data");
const QString kText = QStringLiteral("text");
const QString kBool = QStringLiteral("bool");
const QString kCancel = QStringLiteral("cancel");

// Ids stay within the integers that a JSON number carries exactly.
constexpr double kMaxId = 9007199254740991.0;

// Bytes travel as Base64 because JSON has no type for them. A value that holds none of the three
// types adds no member, and readValue() turns that absence into a default IpcValue.
void insertValue(QJsonObject& object, const IpcValue& value)
{
    if (const auto* data = std::get_if<QByteArray>(&value))
        object.insert(kData, QString::fromLatin1(data->toBase64()));
    else if (const auto* text = std::get_if<QString>(&value))
        object.insert(kText, *text);
    else if (const auto* flag = std::get_if<bool>(&value))
        object.insert(kBool, *flag);
}

QByteArray withHeader(const QJsonObject& object)
{
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // The limit covers the body without its header, the same measure that next() applies on
    // arrival.
    if (body.size() > kMaxIpcFrameBytes)
        return {};
    QByteArray frame(kIpcFrameHeaderBytes, Qt::Uninitialized);
    // A body of 300 bytes is preceded by 00 00 01 2C. The length counts UTF-8 bytes, not
    // characters.
    qToBigEndian(quint32(body.size()), frame.data());
    return frame + body;
}

std::optional<QJsonObject> parseObject(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<quint64> readId(const QJsonObject& object)
{
    const QJsonValue value = object.value(kId);
    if (!value.isDouble())
        return std::nullopt;
    const double id = value.toDouble();
    // Refuses 0, negative numbers and fractions such as 1.5. 9007199254740993 is refused too: as a
    // double it becomes 9007199254740992, which is above the limit.
    if (!(id >= 1 && id <= kMaxId) || std::floor(id) != id)
        return std::nullopt;
    return quint64(id);
}

// The one value member, if any; none when a member is of the wrong type or there is more than one.
std::optional<IpcValue> readValue(const QJsonObject& object)
{
    IpcValue value;
    int members = 0;
    if (object.contains(kData)) {
        ++members;
        const QJsonValue data = object.value(kData);
        if (!data.isString())
            return std::nullopt;
        // Without the abort flag stray characters would be skipped and altered data accepted. A
        // character outside Latin-1 becomes a question mark, which is not Base64 and so fails as
        // well.
        auto decoded = QByteArray::fromBase64Encoding(
            data.toString().toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        value = std::move(*decoded);
    }
    if (object.contains(kText)) {
        ++members;
        if (!object.value(kText).isString())
            return std::nullopt;
        value = object.value(kText).toString();
    }
    if (object.contains(kBool)) {
        ++members;
        if (!object.value(kBool).isBool())
            return std::nullopt;
        value = object.value(kBool).toBool();
    }
    // Presence counts, not content: an object with both an empty "data" and an empty "text" is
    // refused.
    if (members > 1)
        return std::nullopt;
    return value;
}

// The cancel key is not accepted here for either kind, so a reply that carries it is refused;
// decodeClientFrame() deals with cancels before it calls this.
bool onlyKnownKeys(const QJsonObject& object, bool request)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString& key = it.key();
        if (key == kId || key == kData || key == kText || key == kBool)
            continue;
        if (request && key == kMethod)
            continue;
        return false;
    }
    return true;
}

} // namespace

QByteArray encodeFrame(const IpcRequestFrame& frame)
{
    QJsonObject object {{kId, double(frame.id)}, {kMethod, frame.method}};
    insertValue(object, frame.argument);
    return withHeader(object);
}

QByteArray encodeFrame(const IpcCancelFrame& frame)
{
    return withHeader(QJsonObject {{kId, double(frame.id)}, {kCancel, true}});
}

QByteArray encodeFrame(const IpcReplyFrame& frame)
{
    QJsonObject object {{kId, double(frame.id)}};
    insertValue(object, frame.value);
    return withHeader(object);
}

std::optional<IpcClientFrame> decodeClientFrame(const QByteArray& body)
{
    const auto object = parseObject(body);
    if (!object)
        return std::nullopt;
    const auto id = readId(*object);
    if (object->contains(kCancel)) {
        // Two members means the id and the cancel mark with nothing beside them. A cancel of false
        // is refused, not read as a request.
        if (!id || object->size() != 2 || object->value(kCancel) != QJsonValue(true))
            return std::nullopt;
        return IpcCancelFrame {*id};
    }
    if (!onlyKnownKeys(*object, true))
        return std::nullopt;
    const QJsonValue method = object->value(kMethod);
    if (!id || !method.isString())
        return std::nullopt;
    const QString name = method.toString();
    // The length is counted in UTF-16 units, as QString does.
    if (name.isEmpty() || name.size() > kMaxIpcMethodNameLength)
        return std::nullopt;
    auto argument = readValue(*object);
    // None here means a malformed value; a request without an argument passes with the default
    // one.
    if (!argument)
        return std::nullopt;
    return IpcRequestFrame {*id, name, std::move(*argument)};
}

std::optional<IpcReplyFrame> decodeReplyFrame(const QByteArray& body)
{
    const auto object = parseObject(body);
    if (!object || !onlyKnownKeys(*object, false))
        return std::nullopt;
    const auto id = readId(*object);
    auto value = readValue(*object);
    if (!id || !value)
        return std::nullopt;
    return IpcReplyFrame {*id, std::move(*value)};
}

// Takes one body off the front of the buffer. One read can bring several frames, so the caller
// repeats this until it gives none.
std::optional<QByteArray> IpcFrameReader::next()
{
    if (m_oversized || m_buffer.size() < kIpcFrameHeaderBytes)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    if (length > quint32(kMaxIpcFrameBytes)) {
        // Past a refused length there is no telling where the next frame begins, so the buffer is
        // dropped and nothing more is handed out while the flag is set.
        m_oversized = true;
        m_buffer.clear();
        return std::nullopt;
    }
    // The header stays in the buffer and is read again when more bytes have arrived.
    if (m_buffer.size() < kIpcFrameHeaderBytes + qsizetype(length))
        return std::nullopt;
    QByteArray body = m_buffer.mid(kIpcFrameHeaderBytes, length);
    m_buffer.remove(0, kIpcFrameHeaderBytes + length);
    // An idle connection keeps no room of a large frame it sent.
    if (m_buffer.isEmpty())
        m_buffer.clear();
    return body;
}

} // namespace vantrel
