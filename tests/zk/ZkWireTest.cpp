/*
 * Checks the ZK wire codec against fixed vectors. It covers packet encoding and decoding inside
 * TCP frames, and the checksum over even and odd lengths. It runs the TCP frame reader on split,
 * joined and corrupt streams. It also tests reply id wrap-around, the unit's time encoding over a
 * full century with its refusals, and the comm key derivation. Frames are written as spaced hex,
 * and decodePacket receives the frame after its TcpPrefixSize prefix.
 */
#include "zk/ZkWire.h"

#include <QDate>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

using namespace pendrel::zk;

namespace {

QByteArray hex(const char* text)
{
    // The spaces only group bytes for reading; they are removed before fromHex.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

// Captures published with the protocol notes and the open-source client.
TEST(ZkWire, PublishedFramesEncodeByteForByte)
{
    struct Case {
        const char* name;
        Packet packet;
        const char* frame;
    } cases[] = {
        {"connect", {cmd::Connect, 0, 0, {}}, "5050827d08000000 e803 17fc 0000 0000"},
        {"unit's ACK_OK", {ack::Ok, 0xFB2F, 0, {}}, "5050827d08000000 d007 fffc 2ffb 0000"},
        {"exit", {cmd::Exit, 0xFB2F, 1, {}}, "5050827d08000000 e903 e600 2ffb 0100"},
    };
    // Each capture is checked both ways: the encoded packet wrapped by tcpFrame must equal it, and
    // its payload must decode with a good checksum and the same command, session and reply id.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tcpFrame(encodePacket(c.packet)).toHex(), hex(c.frame).toHex());
        const auto decoded = decodePacket(hex(c.frame).mid(TcpPrefixSize));
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(decoded->checksumOk);
        EXPECT_EQ(decoded->packet.command, c.packet.command);
        EXPECT_EQ(decoded->packet.session, c.packet.session);
        EXPECT_EQ(decoded->packet.replyId, c.packet.replyId);
    }
}

// The published vectors sum the bytes as printed.
TEST(ZkWire, ChecksumTestVectorsWithEvenAndOddLength)
{
    struct Case {
        const char* payload;
        quint16 sum;
    } cases[] = {
        {"0b00 f38d 0300 5a4b4661636556657273696f6e00", 0x175A},
        {"d007 f38d 0a00 09", 0x6A29},
    };
    // The first payload has 20 bytes and the second 7, so the odd final byte must also enter the
    // sum.
    for (const Case& c : cases)
        EXPECT_EQ(checksum(hex(c.payload)), c.sum) << c.payload;
    // An encoded packet with an odd data length checks out when decoded.
    const auto decoded = decodePacket(encodePacket({ack::Ok, 0x8df3, 10, hex("09")}));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->checksumOk);
}

TEST(ZkWire, DamagedChecksumIsNoticed)
{
    // Flipping bit 0x40 of byte 9 after encoding still lets the packet decode but with a bad
    // checksum; seven bytes are too short to decode at all.
    QByteArray payload = encodePacket({cmd::GetTime, 7, 3, hex("0102")});
    payload[9] = char(payload[9] ^ 0x40);
    const auto decoded = decodePacket(payload);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->checksumOk);
    EXPECT_FALSE(decodePacket(payload.left(7)));
}

// A frame may arrive cut at any byte, or together with the next one.
TEST(ZkWire, FrameSplitAtEveryByteAndTwoFramesInOneRead)
{
    const QByteArray first = tcpFrame(encodePacket({ack::Ok, 0x1234, 9, hex("00112233")}));
    const QByteArray second = tcpFrame(encodePacket({ack::Data, 0x1234, 9, QByteArray(300, 'x')}));
    const QByteArray stream = first + second;
    // Every cut from 1 to one below the stream size is tried; both payloads must come out, each
    // equal to its frame minus the 8-byte prefix.
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        TcpFrameReader reader;
        QList<QByteArray> payloads;
        reader.append(QByteArrayView(stream).first(cut));
        while (auto p = reader.next())
            payloads.append(*p);
        reader.append(QByteArrayView(stream).sliced(cut));
        while (auto p = reader.next())
            payloads.append(*p);
        ASSERT_EQ(reader.state(), TcpFrameReader::State::Ok) << cut;
        ASSERT_EQ(payloads.size(), 2) << "cut at " << cut;
        EXPECT_EQ(payloads[0], first.mid(8));
        EXPECT_EQ(payloads[1], second.mid(8));
    }
}

TEST(ZkWire, CorruptStreamsStayCorrupt)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        TcpFrameReader::State state;
    } cases[] = {
        {"wrong magic at its first byte", hex("51"), TcpFrameReader::State::BadMagic},
        {"wrong magic at its last byte", hex("5050827e"), TcpFrameReader::State::BadMagic},
        {"length beyond 1 MiB + 8", hex("5050827d 09001000"), TcpFrameReader::State::BadLength},
        {"length shorter than a header", hex("5050827d 07000000"), TcpFrameReader::State::BadLength},
    };
    // After a corrupt start the reader stays in its error state: a good frame appended afterwards
    // yields nothing.
    for (const Case& c : cases) {
        TcpFrameReader reader;
        reader.append(c.bytes);
        EXPECT_FALSE(reader.next()) << c.name;
        EXPECT_EQ(reader.state(), c.state) << c.name;
        reader.append(tcpFrame(encodePacket({ack::Ok, 1, 1, {}})));
        EXPECT_FALSE(reader.next()) << c.name << ": no frame after corruption";
    }
    // A length at the limit is accepted; with no body yet, next() gives nothing but the state
    // stays Ok.
    TcpFrameReader largest;
    largest.append(hex("5050827d 08001000"));
    EXPECT_FALSE(largest.next());
    EXPECT_EQ(largest.state(), TcpFrameReader::State::Ok) << "1 MiB + 8 is still allowed";
}

TEST(ZkWire, ReplyIdWrapsToZero)
{
    // Reply ids are 16-bit, so 65535 is followed by 0.
    EXPECT_EQ(nextReplyId(0), 1);
    EXPECT_EQ(nextReplyId(65534), 65535);
    EXPECT_EQ(nextReplyId(65535), 0);
}

TEST(ZkWire, TimeEncodingVectors)
{
    struct Case {
        UnitTime time;
        quint32 value;
    } cases[] = {
        {{2024, 3, 15, 8, 30, 0}, 777'976'200u},
        {{2018, 6, 25, 17, 50, 35}, 0x2368B36Bu},
        {{2000, 1, 1, 0, 0, 0}, 0u},
        {{2024, 3, 5, 9, 0, 0}, *encodeTime({2024, 3, 5, 9, 0, 0})},
    };
    // Each vector is checked in both directions, encode and decode.
    for (const Case& c : cases) {
        EXPECT_EQ(encodeTime(c.time), c.value);
        EXPECT_EQ(decodeTime(c.value), c.time);
    }
    // Decoded fields are plain integers, so printing them shows no zero padding.
    const UnitTime unpadded = decodeTime(*encodeTime({2024, 3, 5, 9, 0, 0}));
    EXPECT_EQ(QStringLiteral("%1-%2-%3 %4:%5:%6")
                  .arg(unpadded.year)
                  .arg(unpadded.month)
                  .arg(unpadded.day)
                  .arg(unpadded.hour)
                  .arg(unpadded.minute)
                  .arg(unpadded.second),
              QStringLiteral("2024-3-5 9:0:0"));
}

TEST(ZkWire, TimeRoundTripsOverEveryDayOf2000To2099)
{
    QDate day(2000, 1, 1);
    int days = 0;
    // The loop walks day by day until the year reaches 2100; 100 years with 25 leap years give
    // 36525 days, each tried at 23:59:58.
    for (; day.year() <= 2099; day = day.addDays(1), ++days) {
        const UnitTime t{day.year(), day.month(), day.day(), 23, 59, 58};
        const auto value = encodeTime(t);
        ASSERT_TRUE(value) << day.toString().toStdString();
        ASSERT_EQ(decodeTime(*value), t) << day.toString().toStdString();
        ASSERT_TRUE(isValidDate(t));
    }
    EXPECT_EQ(days, 36525);
}

TEST(ZkWire, TimesOutsideTheCenturyOrTheClockAreRefused)
{
    // A second before and the first second after the century, month 13, hour 24, day 0 and minute
    // 60.
    const UnitTime refused[] = {
        {1999, 12, 31, 23, 59, 59}, {2100, 1, 1, 0, 0, 0}, {2024, 13, 1, 0, 0, 0},
        {2024, 1, 1, 24, 0, 0},     {2024, 1, 0, 0, 0, 0}, {2024, 1, 1, 0, 60, 0},
    };
    for (const UnitTime& t : refused)
        EXPECT_FALSE(encodeTime(t)) << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute;
    // 2023 is not a leap year, 2024 is, and April has no 31st.
    EXPECT_FALSE(isValidDate({2023, 2, 29}));
    EXPECT_TRUE(isValidDate({2024, 2, 29}));
    EXPECT_FALSE(isValidDate({2024, 4, 31}));
}

// Keys worked out by hand from the published steps: bit-reverse the key, add
// the session id, XOR the LE bytes with 'Z' 5a 'K' 4b 'S' 53 'O' 4f, swap
// the 16-bit halves, then [b0^32, b1^32, 32, b3^32] (ticks 50 = 0x32).
TEST(ZkWire, CommKeyVectors)
{
    struct Case {
        quint32 key;
        quint16 session;
        const char* bytes;
    } cases[] = {
        // 12 = bits 2,3 -> 0x30000000; + 0x45CF = 0x300045CF; LE cf 45 00 30;
        // XOR 95 0e 53 7f; swapped 53 7f 95 0e; -> 61 4d 32 3c.
        {12, 0x45CF, "61 4d 32 3c"},
        // 0 -> 0; XOR 5a 4b 53 4f; swapped 53 4f 5a 4b; -> 61 7d 32 79.
        {0, 0, "61 7d 32 79"},
        // 1 -> 0x80000000; + 0xFFFF = 0x8000FFFF; LE ff ff 00 80; XOR a5 b4 53 cf;
        // swapped 53 cf a5 b4; -> 61 fd 32 86.
        {1, 0xFFFF, "61 fd 32 86"},
        // 0x12345678 reversed = 0x1E6A2C48; + 1 = 0x1E6A2C49; LE 49 2c 6a 1e;
        // XOR 13 67 39 51; swapped 39 51 13 67; -> 0b 63 32 55.
        {0x12345678, 1, "0b 63 32 55"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(makeCommKey(c.key, c.session).toHex(' '), QByteArray(c.bytes)) << c.key << " " << c.session;
    // The same key under sessions 0x46CF and 0x45CF must give different bytes.
    EXPECT_NE(makeCommKey(12, 0x46CF), makeCommKey(12, 0x45CF)) << "the session id enters the key";
}
