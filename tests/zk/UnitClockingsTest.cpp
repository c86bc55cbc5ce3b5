// What each record path makes of a unit record, without a database or a
// unit: the look-ups come from a small table.
#include "zk/UnitClockings.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::zk;

namespace {

// Stands in for the site's look-ups with fixed answers, so each path can be checked without a
// database; every case below uses unit 901 and the staff numbers S1000 and S1001.
class TableLookups final : public ClockingLookups {
public:
    // Only the five-digit IDs 01000 and 01001 are known; any other gives "0". On translated T1
    // that "0" is written as the employee, while on T2 and W the record ends with the denied line
    // and no row.
    QString BioIdToStaffNo(const QString& bioId) override
    {
        // Collects every bio ID asked for, in call order.
        asked << bioId;
        if (bioId == u"01000")
            return QStringLiteral("S1000");
        if (bioId == u"01001")
            return QStringLiteral("S1001");
        return QStringLiteral("0");
    }
    // S1000 maps to E1000; anything else is padded on the left with zeros to eight characters, so
    // S1001 becomes 000S1001.
    QString StaffNoToEmpNum(const QString& staffNo) override
    {
        return staffNo == u"S1000" ? QStringLiteral("E1000") : staffNo.rightJustified(8, u'0');
    }
    // Security exists only on unit 901: S1000 gets "Time and Access", every other staff number
    // "Access". Any other unit returns empty text, which FlagsForSecurity turns into neither flag.
    QString UnitSecurityFor(const QString& staffNo, int unitNo) override
    {
        if (unitNo != 901)
            return {};
        if (staffNo == u"S1000")
            return QStringLiteral("Time and Access");
        return QStringLiteral("Access");
    }
    // Only S1001 has an open area, whatever the time, which makes W with work code 0 add the
    // return line and area "-1".
    std::optional<QString> FindReturnArea(const QString& staffNo, DateTime) override
    {
        if (staffNo == u"S1001")
            return QStringLiteral("Ward 3");
        return std::nullopt;
    }
    QStringList asked;
};

// Every expected row carries 05/03/2024 08:59: the record's 08:59:59 with the seconds dropped.
DateTime at(int hour, int minute)
{
    return DateTime::fromDateAndTime(2024, 3, 5, hour, minute, 0).value();
}

// A record of 05/03/2024 08:59:59.
UnitLogRecord record(int id, int workCode = 0)
{
    UnitLogRecord r;
    r.id = id;
    r.verify = 1;
    r.inOut = 0;
    // The comma expressions set all six time fields in one statement.
    r.year = 2024, r.month = 3, r.day = 5, r.hour = 8, r.minute = 59, r.second = 59;
    r.workCode = workCode;
    // The same instant as text, which T1 and T2 print after "Time: " as it stands.
    r.timeText = QStringLiteral("2024-03-05 08:59:59");
    return r;
}

// Text-ID record for paths S and P: the numeric ID is 0 and the time text is cleared, so those
// paths print the time built from the fields, as "05/03/2024 08:59".
UnitLogRecord textRecord(const QString& id)
{
    UnitLogRecord r = record(0);
    r.idText = id;
    r.timeText.clear();
    return r;
}

// One table case: settings and unit type choose the path, and lines and row are the expected
// outcome; an empty row means the record writes nothing.
struct PathCase {
    const char* name;
    UnitReadSettings settings;
    QString type;
    UnitLogRecord record;
    ReadPath path;
    QStringList lines;
    std::optional<UnitClockingRow> row;
};

// Arguments in the order integer IDs, work codes, translate IDs.
UnitReadSettings with(bool integerIds, bool workCodes, bool translate)
{
    UnitReadSettings s;
    s.integerIds = integerIds;
    s.workCodes = workCodes;
    s.translateIds = translate;
    return s;
}

// The unit number matches the 901 passed to ReadUnitRecord in the loop.
UnitClockingRow row(const QString& emp, bool time, bool access, const QString& supervisor = {},
                    const QString& area = {})
{
    return {emp, 901, supervisor, area, time, access, at(8, 59)};
}

// The ID is printed right-aligned in eight places after one space: 1000 gives four spaces plus
// 1000, 7 gives seven spaces plus 7.
const QString T = QStringLiteral("Bio Id:     1000 mode: 1 in/out: 0 Time: 2024-03-05 08:59:59");
// Last line of any record whose ID leads to no employee; those cases expect no row.
const QString Denied = QStringLiteral("Access denied recorded, no employee number found.");

} // namespace

TEST(UnitClockingsTest, EveryPathOfTheTable)
{
    const UnitReadSettings plain = with(true, false, false);
    // Translation pads the ID to five digits before the look-up: 1000 is asked as 01000, 7 as
    // 00007. A work code other than 0 gives supervisor 4444444, the code as area and no time flag.
    const QList<PathCase> cases = {
        {"T1: the ID itself, seconds dropped", plain, "A10", record(1000), ReadPath::T1,
         {T, "Time recorded for 00001000"}, row("00001000", true, false)},
        {"T1 translated", with(true, false, true), "A10", record(1000), ReadPath::T1,
         {T, "ID: 01000 translated to S1000", "Time recorded for S1000"}, row("S1000", true, false)},
        {"T1 translated, unknown ID writes employee 0", with(true, false, true), "", record(7), ReadPath::T1,
         {"Bio Id:        7 mode: 1 in/out: 0 Time: 2024-03-05 08:59:59", "ID: 00007 translated to 0",
          "Time recorded for 0"},
         row("0", true, false)},
        {"T2 on A12: translated, flags from security", plain, "A12", record(1000), ReadPath::T2,
         {T, "Employee Number S1000 Id Number: E1000", "Time and access recorded for E1000"},
         row("E1000", true, true)},
        {"T2 on A14: access only", plain, "A14", record(1001), ReadPath::T2,
         {"Bio Id:     1001 mode: 1 in/out: 0 Time: 2024-03-05 08:59:59",
          "Employee Number S1001 Id Number: 000S1001", "Access recorded for 000S1001"},
         row("000S1001", false, true)},
        {"T2 unknown bio ID: no row", plain, "A12", record(42), ReadPath::T2,
         {"Bio Id:       42 mode: 1 in/out: 0 Time: 2024-03-05 08:59:59", Denied}, std::nullopt},
        {"W with a work code", with(true, true, false), "A12", record(1000, 12), ReadPath::W,
         {"Bio Id:     1000 mode: 1 in/out: 0 workcode:12 Time:05/03/2024 08:59",
          "Employee Number S1000 Id Number: E1000", "Access recorded for E1000"},
         row("E1000", false, true, "4444444", "12")},
        {"W, work code 0, returning from an area", with(true, true, false), "A10", record(1001, 0), ReadPath::W,
         {"Bio Id:     1001 mode: 1 in/out: 0 workcode:0 Time:05/03/2024 08:59",
          "Employee Number S1001 Id Number: 000S1001", "Clock employee back after returning from Ward 3",
          "Access recorded for 000S1001"},
         row("000S1001", false, true, "4444444", "-1")},
        {"W, work code 0 as none", with(true, true, false), "A10", record(1000, 0), ReadPath::W,
         {"Bio Id:     1000 mode: 1 in/out: 0 workcode:0 Time:05/03/2024 08:59",
          "Employee Number S1000 Id Number: E1000", "Time and access recorded for E1000"},
         row("E1000", true, true)},
        {"W unknown bio ID: no row", with(true, true, false), "A12", record(5, 3), ReadPath::W,
         {"Bio Id:        5 mode: 1 in/out: 0 workcode:3 Time:05/03/2024 08:59", Denied}, std::nullopt},
        {"S: text ID itself", with(false, true, true), "A12", textRecord("AB7"), ReadPath::S,
         {"employee: AB7 mode: 1 in/out: 0 Time: 05/03/2024 08:59", "Time recorded for 00000AB7"},
         row("00000AB7", true, false)},
        {"P on A300: translated from the text ID", plain, "A300", textRecord("1000"), ReadPath::P,
         {"Bio Id:     1000 mode: 1 in/out: 0 Time: 05/03/2024 08:59", "Employee Number S1000 Id Number: E1000",
          "Time and access recorded for E1000"},
         row("E1000", true, true)},
        {"P with a text ID that is no number", with(false, false, false), "A300", textRecord("X9"), ReadPath::P,
         {"Bio Id:       X9 mode: 1 in/out: 0 Time: 05/03/2024 08:59", Denied}, std::nullopt},
    };
    // A fresh TableLookups per case, so the collected IDs never carry over between cases.
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The chosen path is checked apart from what the record yields, so a wrong choice shows up
        // on its own.
        EXPECT_EQ(ReadPathFor(c.settings, c.type), c.path);
        TableLookups lookups;
        const RecordOutcome out = ReadUnitRecord(c.settings, c.type, 901, c.record, lookups);
        EXPECT_TRUE(out.error.isEmpty()) << out.error.toStdString();
        EXPECT_EQ(out.lines, c.lines) << out.lines.join(" | ").toStdString();
        EXPECT_EQ(out.row, c.row);
    }
}

TEST(UnitClockingsTest, OperationsOfThePaths)
{
    EXPECT_EQ(readOperationFor(ReadPath::W), "NextLogExt");
    EXPECT_EQ(readOperationFor(ReadPath::T1), "NextLogTimeText");
    EXPECT_EQ(readOperationFor(ReadPath::T2), "NextLogTimeText");
    EXPECT_EQ(readOperationFor(ReadPath::S), "NextLogStr");
    EXPECT_EQ(readOperationFor(ReadPath::P), "NextLogStr");
    // A300 reads text IDs whatever the settings; A12 and A14 are compared exactly.
    EXPECT_EQ(ReadPathFor(with(true, true, false), "A300"), ReadPath::P);
    // Lower-case a12 is not taken as A12; with integer IDs and no work codes it falls back to T1.
    EXPECT_EQ(ReadPathFor(with(true, false, false), "a12"), ReadPath::T1);
}

TEST(UnitClockingsTest, TimeTextThatIsNoTimeIsAnErrorNotARow)
{
    UnitLogRecord r = record(1000);
    // February 30 is no date; the outcome is an error naming the text, with no row.
    r.timeText = QStringLiteral("2024-02-30 08:59:59");
    TableLookups lookups;
    const RecordOutcome out = ReadUnitRecord(with(true, false, false), "A10", 901, r, lookups);
    EXPECT_FALSE(out.row);
    EXPECT_TRUE(out.error.contains("2024-02-30")) << out.error.toStdString();
}

TEST(UnitClockingsTest, SecurityFlags)
{
    // Upper, lower and mixed case give the same flags; "No Access" alone gives neither, while "No
    // Access Time" gives both.
    const QList<std::tuple<QString, bool, bool>> cases = {
        {"", false, false}, {"No Access", false, false}, {"NO ACCESS", false, false}, {"Time", true, false},
        {"Access", false, true}, {"time and access", true, true}, {"No Access Time", true, true}};
    for (const auto& [text, time, access] : cases) {
        const SecurityFlags f = FlagsForSecurity(text);
        EXPECT_EQ(f.time, time) << text.toStdString();
        EXPECT_EQ(f.access, access) << text.toStdString();
    }
}

TEST(UnitClockingsTest, RowsThatDoNotFitTheQueue)
{
    // Ten characters fit the employee number; eleven make the check return a problem. The area
    // code has the same ten-character limit.
    EXPECT_FALSE(CheckUnitClockingRow(row("1234567890", true, false)));
    EXPECT_TRUE(CheckUnitClockingRow(row("12345678901", true, false)));
    EXPECT_TRUE(CheckUnitClockingRow(row("E1", false, true, "4444444", "12345678901")));
}

TEST(UnitClockingsTest, DuplicatesWithinTheWindow)
{
    // Arguments are the queue number, the time and whether the row carries an area.
    const auto login = [](int number, int hour, int minute, bool area) {
        return QueuedLogin{number, at(hour, minute), area};
    };
    struct Case {
        const char* name;
        QList<QueuedLogin> logins;
        QList<int> deleted;
    };
    // With a window of 5, rows 3 minutes apart are duplicates and rows 5 apart are not. In the
    // chain 09:00, 09:04, 09:08 rows 1 and 2 go and row 3 stays, with 12:00 well apart. In the
    // last case the row later in the queue stays although its time is earlier.
    const QList<Case> cases = {
        {"3 minutes apart: the later stays", {login(1, 9, 0, false), login(2, 9, 3, false)}, {1}},
        {"only the earlier has an area: it stays", {login(1, 9, 0, true), login(2, 9, 3, false)}, {2}},
        {"both have areas: the later stays", {login(1, 9, 0, true), login(2, 9, 3, true)}, {1}},
        {"only the later has an area: it stays", {login(1, 9, 0, false), login(2, 9, 3, true)}, {1}},
        {"5 minutes apart is no duplicate", {login(1, 9, 0, false), login(2, 9, 5, false)}, {}},
        {"a chain: each kept row is compared with the next",
         {login(1, 9, 0, false), login(2, 9, 4, false), login(3, 9, 8, false), login(4, 12, 0, false)},
         {1, 2}},
        {"earlier time later in the queue", {login(1, 9, 3, false), login(2, 9, 0, false)}, {1}},
    };
    // The result is the queue numbers to delete, in ascending order.
    for (const Case& c : cases)
        EXPECT_EQ(DuplicateLoginsToDelete(c.logins, 5), c.deleted) << c.name;
}

TEST(UnitClockingsTest, DigestOfARecordPrefix)
{
    QList<UnitLogRecord> records = {record(1000), record(1001), record(1002)};
    // Digest of the first two records only; the same prefix gives the same digest.
    const QString two = RecordsDigest(records, 2);
    EXPECT_EQ(RecordsDigest(records, 2), two);
    // Taking a third record into the prefix changes the digest.
    EXPECT_NE(RecordsDigest(records, 3), two);
    records[1].inOut = 1;
    // Changing only the in/out flag of a record inside the prefix changes the digest too.
    EXPECT_NE(RecordsDigest(records, 2), two);
}
