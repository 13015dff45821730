/*
 * Checks the wire format between IPC clients and the server, without a socket. Frames are encoded,
 * stripped of their header and decoded again, and hand-written JSON bodies cover the shapes the
 * decoders must refuse. The reader tests feed a byte stream in awkward pieces to show that bodies
 * come out whole and in order, and that an excessive length ends the reading for good.
 */
#include "platform/ipc/ipc_frame.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// The decoders take a body alone, so the length header that encodeFrame() puts in front has to be
// cut off first.
QByteArray bodyOf(const QByteArray& frame)
{
    return frame.mid(kIpcFrameHeaderBytes);
}

TEST(IpcFrame, RequestsAndRepliesRoundTripEveryValueKind)
{
    // The explicit length 11 keeps the zero byte and the 0xff inside the data. Empty bytes and
    // empty text must come back as their own kind and not as no value, since comparing variants
    // compares the kind too.
    const IpcValue values[] = {
        std::monostate {}, QByteArray("not json \x00\xff", 11), QByteArray(), QString("saved"), QString(), true, false};
    for (const IpcValue& value : values) {
        const auto decoded = decodeClientFrame(bodyOf(encodeFrame(IpcRequestFrame {42, QStringLiteral("m:"), value})));
        ASSERT_TRUE(decoded);
        const auto* request = std::get_if<IpcRequestFrame>(&*decoded);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->id, 42u);
        EXPECT_EQ(request->method, QStringLiteral("m:"));
        EXPECT_EQ(request->argument, value);

        const auto reply = decodeReplyFrame(bodyOf(encodeFrame(IpcReplyFrame {7, value})));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->id, 7u);
        EXPECT_EQ(reply->value, value);
    }
}

TEST(IpcFrame, ACancelNamesTheRequestItGivesUp)
{
    const auto decoded = decodeClientFrame(bodyOf(encodeFrame(IpcCancelFrame {42})));
    ASSERT_TRUE(decoded);
    const auto* cancel = std::get_if<IpcCancelFrame>(&*decoded);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->id, 42u);
}

TEST(IpcFrame, RefusesEveryOtherShape)
{
    struct Case
    {
        const char* name;
        const char* body;
    };
    // A client body is either a request, with a positive whole id, a non-empty method and at most
    // one value, or a cancel, with an id and nothing else besides "cancel":true.
    const Case requests[] = {
        {"not JSON", "hello"},
        {"an array", "[1]"},
        {"no id", R"({"method":"m"})"},
        {"id zero", R"({"id":0,"method":"m"})"},
        {"negative id", R"({"id":-3,"method":"m"})"},
        {"fractional id", R"({"id":1.5,"method":"m"})"},
        {"id beyond exact integers", R"({"id":1e300,"method":"m"})"},
        {"id as text", R"({"id":"1","method":"m"})"},
        {"no method", R"({"id":1})"},
        {"empty method", R"({"id":1,"method":""})"},
        {"method not text", R"({"id":1,"method":3})"},
        {"two values", R"({"id":1,"method":"m","text":"a","bool":true})"},
        {"data not base64", R"({"id":1,"method":"m","data":"***"})"},
        {"data not text", R"({"id":1,"method":"m","data":5})"},
        {"text not text", R"({"id":1,"method":"m","text":false})"},
        {"bool not bool", R"({"id":1,"method":"m","bool":"yes"})"},
        {"unknown member", R"({"id":1,"method":"m","extra":1})"},
        {"cancel without id", R"({"cancel":true})"},
        {"cancel not true", R"({"id":1,"cancel":false})"},
        {"cancel with a method", R"({"id":1,"method":"m","cancel":true})"},
        {"cancel with a value", R"({"id":1,"text":"a","cancel":true})"},
    };
    for (const auto& c : requests) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decodeClientFrame(QByteArray(c.body)));
    }
    // One character above the longest method name allowed.
    const QByteArray longName = R"({"id":1,"method":")" + QByteArray(kMaxIpcMethodNameLength + 1, 'a') + "\"}";
    EXPECT_FALSE(decodeClientFrame(longName));
    EXPECT_FALSE(decodeReplyFrame(R"({"id":1,"method":"m"})")) << "a reply names no method";
    EXPECT_FALSE(decodeReplyFrame(R"({"id":1,"text":"a","data":""})"));
}

TEST(IpcFrameReader, CutsAStreamIntoBodiesAndStopsAtAnOversizedHeader)
{
    const QByteArray first = encodeFrame(IpcReplyFrame {1, QString("one")});
    const QByteArray second = encodeFrame(IpcReplyFrame {2, true});
    const QByteArray stream = first + second;

    IpcFrameReader reader;
    reader.append(stream.left(3));
    EXPECT_FALSE(reader.next()) << "a header in pieces";
    // Ends three bytes into the second frame: the first body is complete, but the second header is
    // still in pieces.
    reader.append(stream.mid(3, first.size()));
    EXPECT_EQ(reader.next(), bodyOf(first));
    EXPECT_FALSE(reader.next()) << "the second frame is not complete yet";
    reader.append(stream.mid(3 + first.size()));
    EXPECT_EQ(reader.next(), bodyOf(second));
    EXPECT_EQ(reader.buffered(), 0);

    QByteArray header(kIpcFrameHeaderBytes, Qt::Uninitialized);
    // Only the header is appended, so the refusal has to come from the announced length, before a
    // body byte arrives.
    qToBigEndian(quint32(kMaxIpcFrameBytes + 1), header.data());
    IpcFrameReader oversized;
    oversized.append(header);
    EXPECT_FALSE(oversized.next());
    EXPECT_TRUE(oversized.oversized());
    // A valid frame after the bad header must not revive the reader, because the frame boundaries
    // are lost by then.
    oversized.append(first);
    EXPECT_FALSE(oversized.next()) << "nothing is read past an oversized header";
}

TEST(IpcFrame, AnArgumentAboveTheCapEncodesToNothing)
{
    // The data alone fills the cap, so the id and method around it push the frame over. The
    // encoder reports this with an empty result.
    const QByteArray big(kMaxIpcFrameBytes, 'x');
    EXPECT_TRUE(encodeFrame(IpcRequestFrame {1, QStringLiteral("m"), big}).isEmpty());
}

} // namespace
} // namespace vantrel
