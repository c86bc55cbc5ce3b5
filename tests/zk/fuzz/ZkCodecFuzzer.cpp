// Feeds arbitrary bytes, as a unit could send them, to every reader of the
// ZK codec and checks what the readers promise: nothing is read outside the
// bytes (the sanitizers watch that), a TCP stream cut anywhere yields the
// same frames as in one piece, frames re-encode to the bytes they came from,
// and a bulk buffer that is accepted accounts for every byte.
#include "zk/ZkRecords.h"
#include "zk/ZkWire.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace pendrel::zk;

namespace {

// Aborts with a message, so the fuzzer records the input as a crash when a checked promise fails.
void require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

// Feeds the stream in two pieces split at cut and collects every payload. It writes the reader's
// final state through state. A cut equal to the size leaves an empty second piece.
QList<QByteArray> frames(QByteArrayView stream, qsizetype cut, TcpFrameReader::State* state)
{
    TcpFrameReader reader;
    QList<QByteArray> out;
    reader.append(stream.first(cut));
    while (auto p = reader.next())
        out.append(*p);
    reader.append(stream.sliced(cut));
    while (auto p = reader.next())
        out.append(*p);
    *state = reader.state();
    return out;
}

void checkStream(QByteArrayView bytes)
{
    TcpFrameReader::State whole{}, split{};
    const QList<QByteArray> a = frames(bytes, bytes.size(), &whole);
    // Half the size rounds down, so for a one-byte input the first piece is empty.
    const QList<QByteArray> b = frames(bytes, bytes.size() / 2, &split);
    require(a == b, "a stream cut in two gives the same frames");
    require(whole == split, "a stream cut in two ends in the same state");
    QByteArray rebuilt;
    // Every frame must decode, but only frames with a good checksum must re-encode exactly; the
    // rebuilt frames must be the stream's start.
    for (const QByteArray& payload : a) {
        rebuilt += tcpFrame(payload);
        const auto packet = decodePacket(payload);
        require(packet.has_value(), "a frame holds at least a header");
        QByteArray again = encodePacket(packet->packet);
        if (packet->checksumOk)
            require(again == payload, "a frame with a good checksum re-encodes to its bytes");
    }
    require(QByteArrayView(rebuilt) == bytes.first(rebuilt.size()), "frames are the start of the stream");
}

void checkBuffers(QByteArrayView bytes)
{
    // The first two bytes choose a record count below 64 and the rest is the buffer; inputs
    // shorter than two bytes use count 0 and the whole input.
    const quint32 count = bytes.size() >= 2 ? readU16(bytes, 0) % 64 : 0;
    const quint32 latest = *encodeTime({2030, 1, 1, 0, 0, 0});
    const QByteArrayView buffer = bytes.size() >= 2 ? bytes.sliced(2) : bytes;
    // Every layout, Auto included, must keep the accounting promise; the 4 added in the check are
    // the bytes outside the records.
    for (EightByteLayout l : {EightByteLayout::Auto, EightByteLayout::A, EightByteLayout::B}) {
        const auto read = decodeAttendanceBuffer(buffer, count, latest, l);
        if (read.ok()) {
            const qsizetype size = attendanceRecordSize(read->layout);
            require(4 + (read->records.size() + read->skipped.size()) * size == buffer.size(),
                    "an accepted attendance buffer accounts for every byte");
            for (const AttendanceRecord& r : read->records)
                require(isValidDate(decodeTime(r.time)), "records kept have real dates");
        }
    }
    const auto users = decodeUserBuffer(buffer, count);
    if (users.ok())
        require(4 + users->users.size() * userEntrySize(users->layout) == buffer.size(),
                "an accepted user buffer accounts for every byte");
    const auto templates = decodeTemplateBuffer(buffer);
    // Accepted templates must go through encodeTemplateEntries and bulkBuffer back to the same
    // bytes.
    if (templates.ok())
        require(bulkBuffer(encodeTemplateEntries(*templates)) == buffer, "templates re-encode to their buffer");
    (void)decodeFreeSizes(buffer);
    // Only a decoded time that encodeTime accepts must come back unchanged; refused times are
    // skipped.
    if (bytes.size() >= 4) {
        const UnitTime t = decodeTime(readU32(bytes, 0));
        const auto value = encodeTime(t);
        if (value)
            require(decodeTime(*value) == t, "a decoded time encodes back");
    }
}

} // namespace

// Called by libFuzzer once per input; it always returns 0, as libFuzzer expects.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkStream(bytes);
    checkBuffers(bytes);
    (void)checksum(bytes);
    return 0;
}
