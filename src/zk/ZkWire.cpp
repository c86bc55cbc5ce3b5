/*
 * Builds and parses the units' wire format: little-endian field helpers, the packet header and its
 * checksum, TCP framing with a stream reader for it, the unit's seconds-based date encoding and
 * the comm-key answer. encodePacket takes the checksum while its own field in bytes 2-3 is still
 * zero and then writes it there. decodePacket repeats that sum with those two bytes zeroed, so
 * both sides agree. tcpFrame puts the magic and the payload length in front of a payload.
 * TcpFrameReader takes that prefix apart again from one growing buffer read through an offset.
 */
#include "ZkWire.h"

#include <QtEndian>

namespace pendrel::zk {

namespace {
// Every TCP frame starts with these four bytes. tcpFrame writes them and TcpFrameReader::next
// compares arriving bytes against them one at a time.
constexpr char Magic[4] = {'\x50', '\x50', '\x82', '\x7D'};
// February has 28 days here; isValidDate adds the leap day itself.
constexpr int DaysPerMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
} // namespace

quint16 readU16(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.data() + at);
}

quint32 readU32(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.data() + at);
}

void putU16(QByteArray& bytes, qsizetype at, quint16 value)
{
    qToLittleEndian<quint16>(value, bytes.data() + at);
}

void putU32(QByteArray& bytes, qsizetype at, quint32 value)
{
    qToLittleEndian<quint32>(value, bytes.data() + at);
}

QByteArray u16Bytes(quint16 value)
{
    QByteArray bytes(2, '\0');
    putU16(bytes, 0, value);
    return bytes;
}

QByteArray u32Bytes(quint32 value)
{
    QByteArray bytes(4, '\0');
    putU32(bytes, 0, value);
    return bytes;
}

// Example: the bytes 01 02 03 give the word 0x0201 plus 0x0003, a sum of 0x0204, so the result is
// 0xFDFB.
quint16 checksum(QByteArrayView bytes)
{
    quint32 sum = 0;
    const auto* p = reinterpret_cast<const quint8*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    for (; i + 1 < n; i += 2)
        sum += quint32(p[i]) | (quint32(p[i + 1]) << 8);
    if (i < n)
        sum += p[i];
    // One fold can carry again (0x1FFFF folds to 0x10000, then to 0x0001), so folding repeats
    // until the high half is zero.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum & 0xFFFF);
}

QByteArray encodePacket(const Packet& packet)
{
    // The header starts as zeros, so the checksum field is zero while the sum is taken; writing
    // the sum last is what decodePacket relies on.
    QByteArray bytes(HeaderSize, '\0');
    putU16(bytes, 0, packet.command);
    putU16(bytes, 4, packet.session);
    putU16(bytes, 6, packet.replyId);
    bytes.append(packet.data);
    putU16(bytes, 2, checksum(bytes));
    return bytes;
}

std::optional<DecodedPacket> decodePacket(QByteArrayView payload)
{
    if (payload.size() < HeaderSize)
        return std::nullopt;
    DecodedPacket decoded;
    decoded.packet.command = readU16(payload, 0);
    decoded.checksum = readU16(payload, 2);
    decoded.packet.session = readU16(payload, 4);
    decoded.packet.replyId = readU16(payload, 6);
    // The data is copied out of the view, so the packet stays valid after the caller's buffer goes
    // away.
    decoded.packet.data = payload.sliced(HeaderSize).toByteArray();
    // A checksum mismatch only clears checksumOk; the packet is still returned and the caller
    // decides what to do with it.
    QByteArray zeroed = payload.toByteArray();
    zeroed[2] = 0;
    zeroed[3] = 0;
    decoded.checksumOk = checksum(zeroed) == decoded.checksum;
    return decoded;
}

QByteArray tcpFrame(QByteArrayView payload)
{
    QByteArray frame(TcpPrefixSize, '\0');
    std::copy(std::begin(Magic), std::end(Magic), frame.begin());
    // The length counts the payload only, not the 8-byte prefix.
    putU32(frame, 4, quint32(payload.size()));
    frame.append(payload);
    return frame;
}

void TcpFrameReader::append(QByteArrayView bytes)
{
    // Once every buffered byte has been handed out, the buffer is emptied before new bytes go in,
    // so a stream that is fully read does not keep growing.
    if (m_offset > 0 && m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    m_buffer.append(bytes);
}

std::optional<QByteArray> TcpFrameReader::next()
{
    if (m_state != State::Ok)
        return std::nullopt;
    const QByteArrayView rest = QByteArrayView(m_buffer).sliced(m_offset);
    // A wrong magic is known as soon as its first wrong byte arrives.
    const qsizetype magicBytes = std::min<qsizetype>(rest.size(), 4);
    for (qsizetype i = 0; i < magicBytes; ++i) {
        if (rest[i] != Magic[i]) {
            m_state = State::BadMagic;
            return std::nullopt;
        }
    }
    // The magic matches so far but the prefix is incomplete, so the reader waits for more bytes.
    if (rest.size() < TcpPrefixSize)
        return std::nullopt;
    const quint32 length = readU32(rest, 4);
    // A length below the 8-byte packet header, or above the limit set through setMaxLength, makes
    // the stream bad until clear is called.
    if (length < quint32(HeaderSize) || qint64(length) > m_maxLength) {
        m_state = State::BadLength;
        return std::nullopt;
    }
    if (rest.size() < TcpPrefixSize + qsizetype(length))
        return std::nullopt;
    QByteArray payload = rest.sliced(TcpPrefixSize, length).toByteArray();
    // Read bytes are only skipped by moving the offset. The buffer is cut once it is all read, or
    // once more than 1 MiB of read bytes sit at its front, so copying stays rare.
    m_offset += TcpPrefixSize + length;
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    } else if (m_offset > 1024 * 1024) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    return payload;
}

void TcpFrameReader::clear()
{
    m_buffer.clear();
    m_offset = 0;
    m_state = State::Ok;
}

std::optional<quint32> encodeTime(const UnitTime& t)
{
    // Example: 2024-03-04 10:00:00 gives 24*372 + 2*31 + 3 = 8993 days, and 8993*86400 + 36000 =
    // 777031200. Every month counts as 31 days, so the largest value (2099-12-31 23:59:59) stays
    // below 2^32.
    if (t.year < 2000 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0
        || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59)
        return std::nullopt;
    const quint32 days = quint32((t.year % 100) * 12 * 31 + (t.month - 1) * 31 + t.day - 1);
    return days * 86400u + quint32((t.hour * 60 + t.minute) * 60 + t.second);
}

UnitTime decodeTime(quint32 value)
{
    UnitTime t;
    // This reverses encodeTime: 777031200 gives back 2024-03-04 10:00:00. A 31st of any month
    // passes, and values past 2099 decode to later years.
    t.second = int(value % 60);
    value /= 60;
    t.minute = int(value % 60);
    value /= 60;
    t.hour = int(value % 24);
    value /= 24;
    t.day = int(value % 31) + 1;
    value /= 31;
    t.month = int(value % 12) + 1;
    value /= 12;
    t.year = int(value) + 2000;
    return t;
}

bool isValidDate(const UnitTime& t)
{
    if (t.month < 1 || t.month > 12 || t.day < 1)
        return false;
    // 2000 is a leap year by the 400 rule and 2100 is not, so 29 February passes only in leap
    // years.
    const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    const int days = DaysPerMonth[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
    return t.day <= days;
}

QByteArray makeCommKey(quint32 key, quint16 session, quint8 ticks)
{
    // The key's 32 bits are reversed (bit 0 becomes bit 31) before the session id is added. The
    // sum wraps in 32 bits.
    quint32 reversed = 0;
    for (int i = 0; i < 32; ++i)
        reversed = (reversed << 1) | ((key >> i) & 1u);
    const quint32 k = reversed + session;
    quint8 b[4];
    qToLittleEndian<quint32>(k, b);
    b[0] ^= 'Z';
    b[1] ^= 'K';
    b[2] ^= 'S';
    b[3] ^= 'O';
    // swap the two 16-bit halves
    const quint8 swapped[4] = {b[2], b[3], b[0], b[1]};
    QByteArray out(4, '\0');
    // Bytes 0, 1 and 3 are the swapped bytes XORed with ticks; byte 2 carries ticks itself.
    out[0] = char(swapped[0] ^ ticks);
    out[1] = char(swapped[1] ^ ticks);
    out[2] = char(ticks);
    out[3] = char(swapped[3] ^ ticks);
    return out;
}

} // namespace pendrel::zk
