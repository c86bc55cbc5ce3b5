#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

// The units' network protocol: packets, TCP frames, checksums, reply ids,
// the unit's time encoding and the comm-key handshake. No sockets here.
namespace pendrel::zk {

namespace cmd {
constexpr quint16 GetFreeSizes = 50;
constexpr quint16 Connect = 1000;
constexpr quint16 Exit = 1001;
constexpr quint16 EnableDevice = 1002;
constexpr quint16 DisableDevice = 1003;
constexpr quint16 RefreshData = 1013;
constexpr quint16 Auth = 1102;
constexpr quint16 OptionsRead = 11;
constexpr quint16 OptionsWrite = 12;
constexpr quint16 AttLogRead = 13;
constexpr quint16 ClearData = 14;
constexpr quint16 ClearAttLog = 15;
constexpr quint16 UserWrite = 8;
constexpr quint16 UserTemplateRead = 9;
constexpr quint16 DeleteUser = 18;
constexpr quint16 DeleteUserTemplate = 19;
constexpr quint16 TemplateWrite = 87;
constexpr quint16 ChecksumBuffer = 119;
constexpr quint16 DeleteFingerTemplate = 134;
constexpr quint16 GetTime = 201;
constexpr quint16 SetTime = 202;
constexpr quint16 RegEvent = 500;
constexpr quint16 PrepareData = 1500;
constexpr quint16 Data = 1501;
constexpr quint16 FreeData = 1502;
constexpr quint16 DataWithBuffer = 1503;
constexpr quint16 DataReady = 1504;
} // namespace cmd

namespace ack {
constexpr quint16 Ok = 2000;
constexpr quint16 Error = 2001;
constexpr quint16 Data = 2002;
constexpr quint16 Retry = 2003;
constexpr quint16 Repeat = 2004;
constexpr quint16 Unauth = 2005;
constexpr quint16 Unknown = 0xFFFF;
constexpr quint16 ErrorCmd = 0xFFFD;
constexpr quint16 ErrorInit = 0xFFFC;
constexpr quint16 ErrorData = 0xFFFB;
} // namespace ack

// Ones' complement of the 16-bit little-endian word sum, carries folded in;
// an odd last byte counts as a word with a zero high byte.
quint16 checksum(QByteArrayView bytes);

struct Packet {
    quint16 command = 0;
    quint16 session = 0;
    quint16 replyId = 0;
    QByteArray data;
};

// The payload of a packet (the whole of a UDP datagram): header with the
// checksum filled in, then the data.
QByteArray encodePacket(const Packet& packet);

struct DecodedPacket {
    Packet packet;
    quint16 checksum = 0;
    bool checksumOk = false;
};
// Nothing when the bytes are shorter than the 8-byte header.
std::optional<DecodedPacket> decodePacket(QByteArrayView payload);

constexpr int HeaderSize = 8;
constexpr int TcpPrefixSize = 8;
constexpr qint64 MaxTcpFrameLength = 1024 * 1024 + 8;
// A TCP frame: the magic 50 50 82 7D, the u32 payload length, the payload.
QByteArray tcpFrame(QByteArrayView payload);

// Cuts a TCP byte stream into frame payloads, whatever pieces the bytes
// arrive in. A wrong magic or an impossible length makes the stream corrupt
// for good: there is no resynchronising inside a stream.
class TcpFrameReader {
public:
    enum class State { Ok, BadMagic, BadLength };
    void append(QByteArrayView bytes);
    // The next whole payload, or nothing until more bytes arrive.
    std::optional<QByteArray> next();
    State state() const { return m_state; }
    qsizetype buffered() const { return m_buffer.size() - m_offset; }
    void clear();
    // The longest frame length accepted from here on (a reply that announced
    // its size may be one frame larger than the usual limit).
    void setMaxLength(qint64 length) { m_maxLength = length; }
    qint64 maxLength() const { return m_maxLength; }

private:
    QByteArray m_buffer;
    qsizetype m_offset = 0;
    State m_state = State::Ok;
    qint64 m_maxLength = MaxTcpFrameLength;
};

// The reply id that follows, wrapping from 65535 to 0.
constexpr quint16 nextReplyId(quint16 id) { return quint16(id == 0xFFFF ? 0 : id + 1); }

struct UnitTime {
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    friend bool operator==(const UnitTime&, const UnitTime&) = default;
};
// The unit's seconds count; years outside 2000-2099 cannot be told apart
// from another century and are refused.
std::optional<quint32> encodeTime(const UnitTime& time);
// Decodes every value; the date may not exist (31 April) - see isValidDate.
UnitTime decodeTime(quint32 value);
bool isValidDate(const UnitTime& time);

// The 4-byte answer to CMD_AUTH for a comm key and the session id.
QByteArray makeCommKey(quint32 key, quint16 session, quint8 ticks = 50);

// Little-endian helpers over byte arrays (bounds are the caller's).
quint16 readU16(QByteArrayView bytes, qsizetype at);
quint32 readU32(QByteArrayView bytes, qsizetype at);
void putU16(QByteArray& bytes, qsizetype at, quint16 value);
void putU32(QByteArray& bytes, qsizetype at, quint32 value);
QByteArray u16Bytes(quint16 value);
QByteArray u32Bytes(quint32 value);

} // namespace pendrel::zk
