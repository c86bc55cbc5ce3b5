/*
 * Encodes and decodes the units' byte layouts: user entries in a 72- or 28-byte form, attendance
 * records in five forms, fingerprint template entries and the free-sizes block. The bulk-buffer
 * decoders first check, through entriesOf, that the leading u32 byte count matches the bytes that
 * arrived. They then pick a layout from the announced count or, when there is none, from the byte
 * total, and read each entry with the matching decode function. Where attendance sizes are
 * ambiguous, a layout is kept only if all its dates lie in range and, if still tied, all its
 * in/out states are documented. Records whose date does not exist are left out and listed as hex.
 */
#include "ZkRecords.h"

#include <algorithm>

namespace pendrel::zk {

namespace {

// Text up to its first NUL (or the field's end).
QByteArray cString(QByteArrayView bytes, qsizetype at, qsizetype width)
{
    // sliced does not clamp, so the caller must pass a view at least at + width bytes long; the
    // decoders here pass fixed offsets inside a slice of the layout's full size.
    const QByteArrayView field = bytes.sliced(at, width);
    const qsizetype end = field.indexOf('\0');
    // With no NUL the whole field is the text, so a name that fills all 24 bytes keeps all 24
    // characters.
    return (end < 0 ? field : field.first(end)).toByteArray();
}

void putText(QByteArray& bytes, qsizetype at, qsizetype width, const QByteArray& text)
{
    // Text longer than the field is cut to width with no terminator. A shorter text is followed by
    // the zeros the buffer was created with, which cString reads back as its end.
    const qsizetype n = std::min<qsizetype>(text.size(), width);
    std::copy_n(text.constData(), n, bytes.data() + at);
}

bool timeWithin(quint32 time, quint32 latest)
{
    constexpr quint32 Earliest = 0; // 2000-01-01 00:00:00
    // A time counts only if it is no later than latest and decodes to a real calendar date;
    // allDatesWithin uses this to reject a layout that reads the wrong bytes as the time.
    return time >= Earliest && time <= latest && isValidDate(decodeTime(time));
}

Result<AttendanceBuffer> readRecords(QByteArrayView entries, AttendanceLayout layout)
{
    AttendanceBuffer out;
    out.layout = layout;
    const int size = attendanceRecordSize(layout);
    out.records.reserve(entries.size() / size);
    // Trailing bytes short of a whole record are passed over by the loop condition;
    // decodeAttendanceBuffer calls this only with totals that the size divides evenly.
    for (qsizetype at = 0; at + size <= entries.size(); at += size) {
        const QByteArrayView bytes = entries.sliced(at, size);
        AttendanceRecord record = decodeAttendance(bytes, layout);
        // A record whose time is no real date is dropped instead of failing the whole read; its
        // raw bytes go to skipped as space-separated hex so the log can name it.
        if (!isValidDate(decodeTime(record.time))) {
            out.skipped.append(QString::fromLatin1(bytes.toByteArray().toHex(' ')));
            continue;
        }
        out.records.append(std::move(record));
    }
    return out;
}

bool allDatesWithin(QByteArrayView entries, AttendanceLayout layout, quint32 latest)
{
    const int size = attendanceRecordSize(layout);
    // A single record out of range rejects the whole layout: a layout is trusted only if every
    // record reads as a plausible date. An empty view gives true, but decodeAttendanceBuffer
    // returns before probing when there are no entries.
    for (qsizetype at = 0; at + size <= entries.size(); at += size)
        if (!timeWithin(decodeAttendance(entries.sliced(at, size), layout).time, latest))
            return false;
    return true;
}

// In/out states the units document: check in 0, check out 1, break out 2,
// break in 3, overtime in 4, overtime out 5.
bool allStatesDocumented(QByteArrayView entries, AttendanceLayout layout)
{
    const int size = attendanceRecordSize(layout);
    for (qsizetype at = 0; at + size <= entries.size(); at += size)
        if (decodeAttendance(entries.sliced(at, size), layout).inOut > 5)
            return false;
    return true;
}

// The entries of a bulk buffer after its byte count has been checked.
Result<QByteArrayView> entriesOf(QByteArrayView buffer)
{
    if (buffer.size() < 4)
        return Result<QByteArrayView>::failure(QStringLiteral("buffer of %1 bytes has no size field").arg(buffer.size()));
    // The count must equal exactly the bytes after it. For example, an 84-byte buffer announcing
    // 80 passes with 80 bytes of entries, but one announcing 72 fails, so both a cut-short and an
    // over-long transfer are rejected before any entry is read.
    const quint32 total = readU32(buffer, 0);
    if (qsizetype(total) != buffer.size() - 4)
        return Result<QByteArrayView>::failure(
            QStringLiteral("buffer announces %1 bytes of entries, %2 arrived").arg(total).arg(buffer.size() - 4));
    return buffer.sliced(4);
}

} // namespace

QByteArray encodeUser(const UserEntry& user, UserLayout layout)
{
    // The buffer starts all zero, so the fields a layout lacks (ownTimezones and timezones 1 and 2
    // on the 28-byte form) and the unused bytes of each text field go out as zeros.
    QByteArray bytes(userEntrySize(layout), '\0');
    putU16(bytes, 0, user.uid);
    bytes[2] = char(user.permission);
    if (layout == UserLayout::Entry72) {
        putText(bytes, 3, 8, user.password);
        putText(bytes, 11, 24, user.name);
        putU32(bytes, 35, user.card);
        bytes[39] = char(user.group);
        putU16(bytes, 40, user.ownTimezones);
        for (int i = 0; i < 3; ++i)
            putU16(bytes, 42 + 2 * i, user.timezones[i]);
        putText(bytes, 48, 24, user.userId);
    } else {
        putText(bytes, 3, 5, user.password);
        putText(bytes, 8, 8, user.name);
        putU32(bytes, 16, user.card);
        bytes[21] = char(user.group);
        putU16(bytes, 22, user.timezones[0]);
        // toUInt yields 0 for text that is not an unsigned number, such as "A12", so such an ID is
        // written as 0 on the 28-byte form.
        putU32(bytes, 24, user.userId.toUInt());
    }
    return bytes;
}

UserEntry decodeUser(QByteArrayView entry, UserLayout layout)
{
    UserEntry user;
    user.uid = readU16(entry, 0);
    user.permission = quint8(entry[2]);
    if (layout == UserLayout::Entry72) {
        user.password = cString(entry, 3, 8);
        user.name = cString(entry, 11, 24);
        user.card = readU32(entry, 35);
        user.group = quint8(entry[39]);
        user.ownTimezones = readU16(entry, 40);
        for (int i = 0; i < 3; ++i)
            user.timezones[i] = readU16(entry, 42 + 2 * i);
        user.userId = cString(entry, 48, 24);
    } else {
        user.password = cString(entry, 3, 5);
        user.name = cString(entry, 8, 8);
        user.card = readU32(entry, 16);
        user.group = quint8(entry[21]);
        user.timezones[0] = readU16(entry, 22);
        // The number is turned back into decimal text, so an ID written as "007" reads back as
        // "7".
        user.userId = QByteArray::number(readU32(entry, 24));
    }
    return user;
}

quint8 permissionFor(int privilege, bool enabled)
{
    // Indexed by privilege, these set bits 3-1 to 000, 001, 011 or 111. For example, privilege 2
    // gives 6 when enabled and 7 when disabled; an out-of-range privilege is clamped first, so 9
    // gives 14.
    static constexpr quint8 Bits[4] = {0, 2, 6, 14};
    const quint8 bits = Bits[std::clamp(privilege, 0, 3)];
    return quint8(bits | (enabled ? 0 : 1));
}

int privilegeOf(quint8 permission)
{
    // Shifting drops the disabled bit and the mask keeps bits 3-1: permission 7 gives (7 >> 1) & 7
    // = 3, which is privilege 2 whether or not the user is enabled.
    switch ((permission >> 1) & 7) {
    case 0: return 0;
    case 1: return 1;
    case 3: return 2;
    case 7: return 3;
    default: return (permission >> 1) & 7; // a pattern the documentation does not name
    }
}

int attendanceRecordSize(AttendanceLayout layout)
{
    switch (layout) {
    case AttendanceLayout::Record40: return 40;
    case AttendanceLayout::Record49: return 49;
    case AttendanceLayout::Record16: return 16;
    case AttendanceLayout::Record8a:
    case AttendanceLayout::Record8b: return 8;
    }
    // Reached only for a value outside the enumerators, which is then sized as the 40-byte form.
    return 40;
}

QString attendanceLayoutName(AttendanceLayout layout)
{
    switch (layout) {
    case AttendanceLayout::Record40: return QStringLiteral("40");
    case AttendanceLayout::Record49: return QStringLiteral("49");
    case AttendanceLayout::Record16: return QStringLiteral("16");
    case AttendanceLayout::Record8a: return QStringLiteral("8a");
    case AttendanceLayout::Record8b: return QStringLiteral("8b");
    }
    return {};
}

QByteArray encodeAttendance(const AttendanceRecord& r, AttendanceLayout layout)
{
    // The 40- and 49-byte forms are written alike, so every byte from offset 36 to the record's
    // end stays zero in both.
    QByteArray bytes(attendanceRecordSize(layout), '\0');
    switch (layout) {
    case AttendanceLayout::Record40:
    case AttendanceLayout::Record49:
        putU16(bytes, 0, r.uid);
        putText(bytes, 2, 24, r.userId);
        bytes[26] = char(r.verify);
        putU32(bytes, 27, r.time);
        bytes[31] = char(r.inOut);
        putU32(bytes, 32, r.workCode);
        break;
    case AttendanceLayout::Record16:
        // Record16 carries no uid and holds the user ID as a u32, so an ID that is not a number is
        // written as 0; bytes 10 and 11 stay zero.
        putU32(bytes, 0, r.userId.toUInt());
        putU32(bytes, 4, r.time);
        bytes[8] = char(r.verify);
        bytes[9] = char(r.inOut);
        putU32(bytes, 12, r.workCode);
        break;
    // The two 8-byte forms differ only in where the time and the in/out byte sit, and neither
    // carries a user ID or work code; that is why decodeAttendanceBuffer must tell them apart by
    // their dates and states.
    case AttendanceLayout::Record8a:
        putU16(bytes, 0, r.uid);
        bytes[2] = char(r.verify);
        putU32(bytes, 3, r.time);
        bytes[7] = char(r.inOut);
        break;
    case AttendanceLayout::Record8b:
        putU16(bytes, 0, r.uid);
        bytes[2] = char(r.verify);
        bytes[3] = char(r.inOut);
        putU32(bytes, 4, r.time);
        break;
    }
    return bytes;
}

AttendanceRecord decodeAttendance(QByteArrayView b, AttendanceLayout layout)
{
    AttendanceRecord r;
    switch (layout) {
    case AttendanceLayout::Record40:
    case AttendanceLayout::Record49:
        r.uid = readU16(b, 0);
        r.userId = cString(b, 2, 24);
        r.verify = quint8(b[26]);
        r.time = readU32(b, 27);
        r.inOut = quint8(b[31]);
        r.workCode = readU32(b, 32);
        break;
    case AttendanceLayout::Record16:
        // The u32 ID becomes decimal text, so Record16 records look like the text IDs of the
        // longer forms; uid stays 0.
        r.userId = QByteArray::number(readU32(b, 0));
        r.time = readU32(b, 4);
        r.verify = quint8(b[8]);
        r.inOut = quint8(b[9]);
        r.workCode = readU32(b, 12);
        break;
    case AttendanceLayout::Record8a:
        r.uid = readU16(b, 0);
        r.verify = quint8(b[2]);
        r.time = readU32(b, 3);
        r.inOut = quint8(b[7]);
        break;
    case AttendanceLayout::Record8b:
        r.uid = readU16(b, 0);
        r.verify = quint8(b[2]);
        r.inOut = quint8(b[3]);
        r.time = readU32(b, 4);
        break;
    }
    return r;
}

QByteArray encodeFreeSizes(const FreeSizes& s)
{
    // Only the listed offsets are filled; every other byte of the 92-byte block stays zero.
    QByteArray bytes(FreeSizesBlockSize, '\0');
    putU32(bytes, 16, s.users);
    putU32(bytes, 24, s.templates);
    putU32(bytes, 32, s.records);
    putU32(bytes, 56, s.templateCapacity);
    putU32(bytes, 60, s.userCapacity);
    putU32(bytes, 64, s.recordCapacity);
    // Each free count is capacity minus used, floored at zero: a capacity of 100 with 120 used
    // writes 0 instead of letting the unsigned subtraction wrap.
    putU32(bytes, 68, s.templateCapacity - std::min(s.templateCapacity, s.templates));
    putU32(bytes, 72, s.userCapacity - std::min(s.userCapacity, s.users));
    putU32(bytes, 76, s.recordCapacity - std::min(s.recordCapacity, s.records));
    return bytes;
}

std::optional<FreeSizes> decodeFreeSizes(QByteArrayView data)
{
    // A block shorter than 80 bytes is refused as a whole rather than read in part. The free
    // counts at 68 to 76 are not read back, since they follow from the other fields.
    if (data.size() < 80)
        return std::nullopt;
    FreeSizes s;
    s.users = readU32(data, 16);
    s.templates = readU32(data, 24);
    s.records = readU32(data, 32);
    s.templateCapacity = readU32(data, 56);
    s.userCapacity = readU32(data, 60);
    s.recordCapacity = readU32(data, 64);
    return s;
}

QByteArray bulkBuffer(const QByteArray& entries)
{
    // The prefix is the entries' byte length, not their number, and it is what entriesOf checks on
    // the way back in.
    return u32Bytes(quint32(entries.size())) + entries;
}

Result<AttendanceBuffer> decodeAttendanceBuffer(QByteArrayView buffer, quint32 announcedCount, quint32 latest,
                                                EightByteLayout eightByte)
{
    using R = Result<AttendanceBuffer>;
    const auto entries = entriesOf(buffer);
    if (!entries)
        return R::failure(entries.error());
    const qsizetype total = entries->size();
    // An empty buffer is accepted only when the unit also announced no records.
    if (total == 0) {
        if (announcedCount != 0)
            return R::failure(QStringLiteral("no records arrived, the unit announced %1").arg(announcedCount));
        return AttendanceBuffer{};
    }
    QList<int> sizes;
    // An announced count fixes the record size: 400 bytes for 10 records gives 40, while 400 bytes
    // for 7 records fails at once.
    if (announcedCount > 0) {
        if (total % announcedCount != 0)
            return R::failure(
                QStringLiteral("%1 bytes do not divide into the %2 records announced").arg(total).arg(announcedCount));
        sizes = {int(total / announcedCount)};
    } else {
        // Tried in this order, so a total several sizes divide is read as the first size that
        // fits. For example, 80 bytes is tried as 40-byte records and moves on to 16 only if those
        // dates are out of range; 49 does not divide 80.
        sizes = {40, 49, 16, 8}; // no count announced: probe the layouts by their dates
    }
    for (int size : std::as_const(sizes)) {
        if (total % size != 0)
            continue;
        QList<AttendanceLayout> layouts;
        switch (size) {
        case 40: layouts = {AttendanceLayout::Record40}; break;
        case 49: layouts = {AttendanceLayout::Record49}; break;
        case 16: layouts = {AttendanceLayout::Record16}; break;
        case 8:
            // A layout set for the unit is read without any date check, even where the dates would
            // favour the other form.
            if (eightByte == EightByteLayout::A)
                return readRecords(*entries, AttendanceLayout::Record8a);
            if (eightByte == EightByteLayout::B)
                return readRecords(*entries, AttendanceLayout::Record8b);
            layouts = {AttendanceLayout::Record8a, AttendanceLayout::Record8b};
            break;
        default:
            // Reached only with an announced count, for example 400 bytes for 8 records, which
            // gives the unknown size 50.
            return R::failure(QStringLiteral("record size %1 is not a known layout").arg(size));
        }
        // With a count announced, a lone candidate is read without the date check; records with
        // impossible dates are then skipped one by one instead of rejecting the layout.
        if (layouts.size() == 1 && announcedCount > 0)
            return readRecords(*entries, layouts.front());
        QList<AttendanceLayout> fitting;
        for (AttendanceLayout layout : std::as_const(layouts))
            if (allDatesWithin(*entries, layout, latest))
                fitting.append(layout);
        // Only the 8-byte size yields two candidates, so this tie-break applies only to 8a against
        // 8b.
        if (fitting.size() > 1) {
            // Both read as dates: a time byte read as the in/out state is
            // rarely one of the documented states.
            QList<AttendanceLayout> plausible;
            for (AttendanceLayout layout : std::as_const(fitting))
                if (allStatesDocumented(*entries, layout))
                    plausible.append(layout);
            if (plausible.size() == 1)
                fitting = plausible;
        }
        if (fitting.size() == 1)
            return readRecords(*entries, fitting.front());
        // For 8 bytes the specific reason is reported. Other sizes fall through to the next
        // candidate size, and if none fits the general message below is returned.
        if (size == 8)
            return R::failure(fitting.isEmpty()
                                  ? QStringLiteral("8-byte records have impossible dates under both layouts")
                                  : QStringLiteral("8-byte records read as valid dates under both layouts; "
                                                   "set the AttLog layout of the unit"));
    }
    return R::failure(QStringLiteral("%1 bytes of records fit no known layout").arg(total));
}

Result<UserBuffer> decodeUserBuffer(QByteArrayView buffer, quint32 announcedCount)
{
    using R = Result<UserBuffer>;
    const auto entries = entriesOf(buffer);
    if (!entries)
        return R::failure(entries.error());
    const qsizetype total = entries->size();
    if (total == 0 && announcedCount == 0)
        return UserBuffer{};
    UserBuffer out;
    // An announced count must match one entry size exactly: 3 users in 216 bytes gives the 72-byte
    // form, and 3 users in 84 bytes the 28-byte form. Without a count, 72 is tried first, so 504
    // bytes, which both sizes divide, is read as seven 72-byte entries.
    if (announcedCount > 0 && total == qsizetype(announcedCount) * 72)
        out.layout = UserLayout::Entry72;
    else if (announcedCount > 0 && total == qsizetype(announcedCount) * 28)
        out.layout = UserLayout::Entry28;
    else if (announcedCount == 0 && total % 72 == 0)
        out.layout = UserLayout::Entry72;
    else if (announcedCount == 0 && total % 28 == 0)
        out.layout = UserLayout::Entry28;
    else
        return R::failure(QStringLiteral("%1 bytes of users fit no known entry size for %2 users")
                              .arg(total)
                              .arg(announcedCount));
    const int size = userEntrySize(out.layout);
    out.users.reserve(total / size);
    // The checks above make total a whole multiple of size, so each slice is a full entry.
    for (qsizetype at = 0; at < total; at += size)
        out.users.append(decodeUser(entries->sliced(at, size), out.layout));
    return out;
}

QByteArray encodeTemplateEntries(const QList<TemplateEntry>& templates)
{
    QByteArray out;
    for (const TemplateEntry& t : templates) {
        // Each entry is a 6-byte head followed by the template. The head's first field is the
        // entry's whole length including the head, so a 500-byte template gives 506.
        QByteArray head(6, '\0');
        putU16(head, 0, quint16(t.bytes.size() + 6));
        putU16(head, 2, t.uid);
        head[4] = char(t.finger);
        head[5] = char(t.flag);
        out += head + t.bytes;
    }
    return out;
}

Result<QList<TemplateEntry>> decodeTemplateBuffer(QByteArrayView buffer)
{
    using R = Result<QList<TemplateEntry>>;
    const auto entries = entriesOf(buffer);
    if (!entries)
        return R::failure(entries.error());
    QList<TemplateEntry> out;
    qsizetype at = 0;
    while (at < entries->size()) {
        if (entries->size() - at < 6)
            return R::failure(QStringLiteral("template entry at byte %1 is cut short").arg(at));
        // Entries are walked by their own length field. A length below 6 could never get past its
        // head, and one reaching past the end would read beyond the buffer, so either stops the
        // decode with an error.
        const quint16 size = readU16(*entries, at);
        if (size < 6 || at + size > entries->size())
            return R::failure(QStringLiteral("template entry at byte %1 announces %2 bytes").arg(at).arg(size));
        TemplateEntry t;
        t.uid = readU16(*entries, at + 2);
        t.finger = quint8((*entries)[at + 4]);
        t.flag = quint8((*entries)[at + 5]);
        // The template is the bytes after the head, copied out of the view so the entry outlives
        // the buffer.
        t.bytes = entries->sliced(at + 6, size - 6).toByteArray();
        out.append(std::move(t));
        at += size;
    }
    return out;
}

} // namespace pendrel::zk
