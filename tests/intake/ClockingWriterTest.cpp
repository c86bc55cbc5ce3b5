// The clocking writer against the demo site's databases: what one clocking
// leaves in the employee database (presence, location row, hours, its
// position) and in Global-Work (access record, IN/OUT flag).

#include "app/DayListJournal.h"
#include "app/Journal.h"
#include "engine/ClockingSite.h"
#include "intake/ControllerLogins.h"
#include "intake/DatabaseClockingWriter.h"

#include "app/IniFile.h"
#include "app/ListModel.h"
#include "db/EmployeeDatabases.h"

#include <gtest/gtest.h>

namespace pendrel::testing {
namespace {

using intake::ClockingInput;
using intake::DatabaseClockingWriter;
using intake::SourcePosition;
using intake::WriteOutcome;

// A test site with one writer working on the site's context and showing its booked rows in a
// Clockings list. write gives each clocking the source "test" and the next index, so no two writes
// on one site share a position.
class WriterSite : public ClockingSite {
public:
    // Receives the rows the writer shows for booked clockings; tests read it to see what was
    // reported.
    ListModel clockings{ListModel::clockingsColumns()};
    // Declared after clockings, so the list already exists when the writer is built with it.
    DatabaseClockingWriter writer{context, clockings};
    // The next source index that write hands to the writer; it starts at 0 on every site.
    qint64 next = 0;

    WriterSite()
    {
        // Turned off before beginFile opens the first file; tests then set writer.settings
        // directly.
        writer.readSettingsOnBegin = false;
        writer.beginFile();
    }

    // A plain clocking at Front Door from clock 7 of type Clocks, for the site's employee unless
    // another staff number is given.
    static ClockingInput clocking(DateTime time, const QString& staffNo = Employee)
    {
        ClockingInput input;
        input.staffNo = staffNo;
        input.time = time;
        input.location = QStringLiteral("Front Door");
        input.type = QStringLiteral("Clocks");
        input.clockNumber = 7;
        return input;
    }
    // Each clocking committed before the next, as an import does at its progress points.
    intake::ClockingResult write(const ClockingInput& input)
    {
        // Commits after every write, so each clocking's effects are in the databases before the
        // next one is written.
        intake::ClockingResult result = writer.write(input, {QStringLiteral("test"), next++});
        if (!writer.commitBooked())
            ADD_FAILURE() << "the clocking was not committed";
        return result;
    }
    // Returns only the outcome kind of write, for tests that need nothing more.
    WriteOutcome::Kind clock(DateTime time, const QString& staffNo = Employee)
    {
        return write(clocking(time, staffNo)).outcome.kind;
    }

    // Counts the employee's open presences: 1 while clocked in, 0 after the OUT.
    int presences() { return employeeValue(QStringLiteral("select count(*) from TEMPCLK where STAFFNO = ?"), {Employee}).toInt(); }
    // The DIN of the open presence, which is the IN time it runs from.
    QVariant presenceIn() { return employeeValue(QStringLiteral("select DIN from TEMPCLK where STAFFNO = ?"), {Employee}); }
    // Counts access records in Global-Work. LCLOCKIN is "TRUE" for clockings, the default here,
    // and "FALSE" for pure access.
    int accessRows(const QString& clockIn = QStringLiteral("TRUE"))
    {
        return scalar(db::connection::GlobalWork,
                      QStringLiteral("select count(*) from EMPACC where STAFFNO = ? and LCLOCKIN = ?"), {Employee, clockIn})
            .toInt();
    }
    // The controllers' IN_OUT flag for the employee: 1 after an IN and 0 after an OUT in these
    // tests.
    int inOut()
    {
        return scalar(db::connection::GlobalWork, QStringLiteral("select IN_OUT from CONTROLLER_EMP_INFO where STAFFNO = ?"),
                      {Employee})
            .toInt();
    }
    bool logged(const QString& text) { return messages.text().contains(text); }
    // Action items whose text holds the part (any letter case).
    int itemsContaining(const QString& part)
    {
        return scalar(db::connection::Central, QStringLiteral("select count(*) from ACTITEMS where MMESSAGE containing ?"),
                      {part})
            .toInt();
    }
};

// From 08:58 to 17:31 is 513 minutes, giving one hours row. The IN opens a presence, sets IN_OUT
// to 1 and stores the first IN. The OUT closes the presence, sets the location to OUT and writes a
// second access record.
TEST(ClockingWriter, InThenOutBooksThePresence)
{
    WriterSite s;
    EXPECT_EQ(s.clock(at(2026, 3, 2, 8, 58)), WriteOutcome::Kind::Booked);
    EXPECT_EQ(s.presences(), 1);
    EXPECT_EQ(s.inOut(), 1);
    EXPECT_TRUE(s.logged(QStringLiteral("1001 Clock in at 08:58 02/03/2026")));
    EXPECT_EQ(s.employeeValue(QStringLiteral("select AFIRSTIN from TEMPIN where STAFFNO = ?"), {s.Employee}).toString(),
              QStringLiteral("02/03/2026 08:58"));
    EXPECT_EQ(s.clock(at(2026, 3, 2, 17, 31)), WriteOutcome::Kind::Booked);
    EXPECT_EQ(s.presences(), 0);
    EXPECT_EQ(s.inOut(), 0);
    ASSERT_EQ(s.hours().size(), 1u);
    EXPECT_EQ(s.hours()[0].minutes, 513);
    EXPECT_EQ(s.accessRows(), 2);
    EXPECT_EQ(s.employeeValue(QStringLiteral("select ALOCATION from TEMPIN where STAFFNO = ?"), {s.Employee}).toString(),
              QStringLiteral("OUT"));
    ASSERT_EQ(s.clockings.rowCount(), 2);
    // The first Clockings row: staff number, first name, surname, time as hh:mm dd/MM/yyyy,
    // location, employee database and type, then three empty columns.
    EXPECT_EQ(s.clockings.row(0),
              (QStringList{"1001", "Margaret", "Doyle", "08:58 02/03/2026", "Front Door", "EMP1", "Clocks", "", "", ""}));
}

TEST(ClockingWriter, NightShiftIsSplitAtMidnight)
{
    WriterSite s;
    // From 22:00 to 06:10 crosses midnight, giving 120 minutes on the first day and 370 on the
    // second. The minutes are sorted because the test does not fix the row order.
    s.clock(at(2026, 3, 2, 22, 0));
    s.clock(at(2026, 3, 3, 6, 10));
    std::vector<int> minutes;
    for (const HoursRow& row : s.hours())
        minutes.push_back(row.minutes);
    std::sort(minutes.begin(), minutes.end());
    EXPECT_EQ(minutes, (std::vector<int>{120, 370}));
}

// A presence two calendar days old is discarded; one from the day before is not.
TEST(ClockingWriter, MissedLogout)
{
    const struct {
        DateTime next;
        bool discarded;
    } cases[] = {{at(2026, 3, 4, 9, 0), true}, {at(2026, 3, 3, 23, 59), false}};
    for (const auto& c : cases) {
        WriterSite s;
        s.clock(at(2026, 3, 2, 9, 0));
        s.clock(c.next);
        SCOPED_TRACE(c.next.toDateTimeMinutesText().toStdString());
        EXPECT_EQ(s.hours().empty(), c.discarded);
        // After a discard the later clocking opens a presence of its own, so one remains; after a
        // normal OUT none does.
        EXPECT_EQ(s.presences(), c.discarded ? 1 : 0);
        EXPECT_EQ(s.itemsContaining(QStringLiteral("Unable to determine events")), c.discarded ? 1 : 0);
        // The logged text holds two spaces after "on", exactly as matched here.
        EXPECT_EQ(s.logged(QStringLiteral(" last login on  02/03/2026 09:00 Next Event: 04/03/2026 09:00")), c.discarded);
        if (c.discarded) {
            ASSERT_GE(s.history.rowCount(), 1);
            // The history row holds the staff number, the old IN, the next event's time with a
            // trailing blank, and the message.
            EXPECT_EQ(s.history.rows().last(), (QStringList{"1001", "09:00 02/03/2026", "09:00 04/03/2026 ",
                                                            "Event was discarded."}));
        }
    }
}

// An automatic clock-out of a stale presence removes it and tells the
// controllers the employee is out.
TEST(ClockingWriter, AutomaticClockOutOfAStalePresence)
{
    WriterSite s;
    s.clock(at(2026, 3, 2, 9, 0));
    // An out-only clocking three days after the IN is still Booked. It books no hours, closes the
    // presence, sets IN_OUT to 0 and leaves the location OUT.
    ClockingInput out = s.clocking(at(2026, 3, 5, 0, 1));
    out.location = QStringLiteral("Automatic Clock Out");
    out.outOnly = true;
    EXPECT_EQ(s.write(out).outcome.kind, WriteOutcome::Kind::Booked);
    EXPECT_EQ(s.presences(), 0);
    EXPECT_TRUE(s.hours().empty());
    EXPECT_EQ(s.inOut(), 0);
    EXPECT_EQ(s.employeeValue(QStringLiteral("select ALOCATION from TEMPIN where STAFFNO = ?"), {s.Employee}).toString(),
              QStringLiteral("OUT"));
}

TEST(ClockingWriter, PureAccessChangesNoPresence)
{
    for (const bool monitored : {false, true}) {
        WriterSite s;
        // Each pass runs with location monitoring off and then on.
        s.writer.settings.monitorLocation = monitored;
        ClockingInput door = s.clocking(at(2026, 3, 2, 8, 0));
        // isClocking false makes a pure access: one access record with LCLOCKIN FALSE and no
        // presence.
        door.isClocking = false;
        EXPECT_EQ(s.write(door).outcome.kind, WriteOutcome::Kind::Booked);
        EXPECT_EQ(s.presences(), 0);
        EXPECT_EQ(s.accessRows(QStringLiteral("FALSE")), 1);
        // In: a monitored door books the part so far and restarts the presence.
        s.clock(at(2026, 3, 2, 9, 0));
        // At 11:00, with a presence open since 09:00: monitored, 09:00 to 11:00 becomes one hours
        // row and the presence restarts at 11:00; unmonitored, nothing is booked and the presence
        // keeps 09:00.
        door.time = at(2026, 3, 2, 11, 0);
        s.write(door);
        EXPECT_EQ(s.hours().size(), monitored ? 1u : 0u);
        EXPECT_EQ(DateTime::fromQDateTime(s.presenceIn().toDateTime()).toTimeText(),
                  monitored ? QStringLiteral("11:00") : QStringLiteral("09:00"));
    }
}

TEST(ClockingWriter, TranslatedCardNumber)
{
    for (const bool on : {true, false}) {
        WriterSite s;
        // With translation on, the lower-case card "abc123" maps to 1001 through the row "ABC123",
        // so matching ignores case. With it off, the card number is looked up as it stands and is
        // unknown.
        s.writer.settings.translations = {on, {{QStringLiteral("ABC123"), QStringLiteral("1001")}}};
        s.clock(at(2026, 3, 2, 9, 0), QStringLiteral("abc123"));
        EXPECT_EQ(s.presences(), on ? 1 : 0);
        EXPECT_EQ(s.logged(QStringLiteral("Unable to locate database for abc123")), !on);
    }
}

TEST(ClockingWriter, TranslationListIsSavedAndLoaded)
{
    WriterSite s;
    IniFile ini(s.paths().GlobalSystemDirectory() + QStringLiteral("TrEmpNo.ini"));
    intake::StaffTranslations list{true, {{"C1", "1001"}, {"C2", "1002"}}};
    list.save(ini);
    EXPECT_EQ(intake::StaffTranslations::load(ini).rows, list.rows);
    list.rows.removeLast();
    // After the shorter list is saved only one row loads, so a save drops rows no longer listed,
    // and the translate flag stays on.
    list.save(ini);
    EXPECT_EQ(intake::StaffTranslations::load(ini).rows.size(), 1);
    EXPECT_TRUE(intake::StaffTranslations::load(ini).translate);
}

TEST(ClockingWriter, UnknownEmployeeWritesNothing)
{
    WriterSite s;
    // An unknown staff number is still Booked, but it is only logged: there is no access record
    // and no row is shown.
    EXPECT_EQ(s.clock(at(2026, 3, 2, 9, 0), QStringLiteral("9999")), WriteOutcome::Kind::Booked);
    EXPECT_TRUE(s.logged(QStringLiteral("Unable to locate database for 9999")));
    EXPECT_EQ(s.scalar(db::connection::GlobalWork, QStringLiteral("select count(*) from EMPACC")).toInt(), 0);
    EXPECT_EQ(s.clockings.rowCount(), 0);
}

// A clock that pads the staff number with blanks or tabs still books the
// known employee, in and out as one presence, under the number as stored.
TEST(ClockingWriter, TrailingBlanksAfterTheStaffNumberAreIgnored)
{
    // The padding is blanks, a tab, or a mix of both. The OUT uses the stored number and still
    // closes the same presence at 513 minutes.
    for (const QString& padded : {QStringLiteral("1001   "), QStringLiteral("1001\t"), QStringLiteral("1001 \t ")}) {
        SCOPED_TRACE(padded.toStdString());
        WriterSite s;
        EXPECT_EQ(s.clock(at(2026, 3, 2, 8, 58), padded), WriteOutcome::Kind::Booked);
        EXPECT_EQ(s.presences(), 1);
        EXPECT_FALSE(s.logged(QStringLiteral("Unable to locate database")));
        EXPECT_EQ(s.clock(at(2026, 3, 2, 17, 31), s.Employee), WriteOutcome::Kind::Booked);
        EXPECT_EQ(s.presences(), 0);
        ASSERT_EQ(s.hours().size(), 1u);
        EXPECT_EQ(s.hours()[0].minutes, 513);
        EXPECT_EQ(s.accessRows(), 2);
    }
}

// A link row naming a database the list does not know must not be written
// into the database that happens to be open.
TEST(ClockingWriter, DatabaseNotInTheListIsALinkError)
{
    WriterSite s;
    // The link row names a database called NOWHERE. The clocking opens no presence, raises one
    // action item of the kind actionItems(3) counts, and is logged.
    s.exec(db::connection::Personnel, QStringLiteral("update T_HRLNK set ADATABASE = 'NOWHERE' where STAFFNO = '1001'"));
    s.clock(at(2026, 3, 2, 9, 0));
    EXPECT_EQ(s.presences(), 0);
    EXPECT_EQ(s.actionItems(3), 1);
    EXPECT_TRUE(s.logged(QStringLiteral("Unable to find link database for employee number 1001")));
}

// The same position handed on again (a resumed run) books nothing more, and
// an access record missing after a crash is written once.
TEST(ClockingWriter, PositionBookedOnce)
{
    WriterSite s;
    // Two positions of one file, written straight to the writer without the committing helper.
    const SourcePosition in{QStringLiteral("file-1"), 0}, out{QStringLiteral("file-1"), 1};
    EXPECT_EQ(s.writer.write(s.clocking(at(2026, 3, 2, 8, 58)), in).outcome.kind, WriteOutcome::Kind::Booked);
    EXPECT_EQ(s.writer.write(s.clocking(at(2026, 3, 2, 17, 31)), out).outcome.kind, WriteOutcome::Kind::Booked);
    // Deleting the OUT's access record and its INTAKE_ACCESS_BOOKED mark (index 1) and setting
    // IN_OUT back to 1 leaves Global-Work as if the access side of that booking never happened.
    s.exec(db::connection::GlobalWork, QStringLiteral("delete from EMPACC where ATIME = '17:31'"));
    s.exec(db::connection::GlobalWork, QStringLiteral("delete from INTAKE_ACCESS_BOOKED where IDX = 1"));
    s.exec(db::connection::GlobalWork, QStringLiteral("update CONTROLLER_EMP_INFO set IN_OUT = 1"));
    // Both positions return AlreadyBooked, yet the missing access record is written again and
    // IN_OUT returns to 0. Hours and presence stay as they were booked.
    for (const SourcePosition& p : {in, out})
        EXPECT_EQ(s.writer.write(s.clocking(p.index ? at(2026, 3, 2, 17, 31) : at(2026, 3, 2, 8, 58)), p).outcome.kind,
                  WriteOutcome::Kind::AlreadyBooked);
    EXPECT_EQ(s.hours().size(), 1u);
    EXPECT_EQ(s.presences(), 0);
    EXPECT_EQ(s.accessRows(), 2);
    EXPECT_EQ(s.inOut(), 0);
}

// The rows of a batch reach the day-list journal with their positions
// before its commit and show once it committed; a line read again after the
// commit shows no second row, and a booking that failed shows none.
TEST(ClockingWriter, RowsOfCommittedBookingsOnlyEachOnce)
{
    WriterSite s;
    DayListJournal journal(s.paths().programFolder());
    journal.follow(s.clockings, DayListJournal::List::Clockings);
    journal.follow(s.history, DayListJournal::List::History);
    // The writer hands its rows to this journal instead of showing them at once.
    s.writer.dayLists = &journal;
    QList<QStringList> atCommit;
    // The journal calls testPoint at its steps; at "batch" a copy of its records is taken to see
    // what it held before the commit ended.
    journal.testPoint = [&](const char* step) {
        if (qstrcmp(step, "batch") == 0)
            atCommit = journal.journal().read().records;
    };
    const SourcePosition in{QStringLiteral("file-1"), 0}, out{QStringLiteral("file-1"), 1};
    EXPECT_EQ(s.writer.write(s.clocking(at(2026, 3, 2, 8, 58)), in).outcome.kind, WriteOutcome::Kind::Booked);
    EXPECT_EQ(s.writer.write(s.clocking(at(2026, 3, 2, 17, 31)), out).outcome.kind, WriteOutcome::Kind::Booked);
    EXPECT_EQ(s.clockings.rowCount(), 0) << "nothing is shown before the commit";
    ASSERT_TRUE(s.writer.commitBooked());
    int batchRows = 0;
    // In a journal record, field 0 is the kind ("batch") and field 4 is the source.
    for (const QStringList& record : atCommit)
        batchRows += record.value(0) == QLatin1String("batch") && record.value(4) == QLatin1String("file-1");
    EXPECT_GE(batchRows, 3) << "two Clockings rows and the event's History row, before the commit";
    EXPECT_EQ(s.clockings.rowCount(), 2);
    EXPECT_GE(s.history.rowCount(), 1);
    // Writing the same positions after the commit gives AlreadyBooked and adds no rows.
    for (const SourcePosition& p : {in, out})
        EXPECT_EQ(s.writer.write(s.clocking(p.index ? at(2026, 3, 2, 17, 31) : at(2026, 3, 2, 8, 58)), p).outcome.kind,
                  WriteOutcome::Kind::AlreadyBooked);
    ASSERT_TRUE(s.writer.commitBooked());
    EXPECT_EQ(s.clockings.rowCount(), 2);
    // peek({}) returns what the journal keeps. It must equal the shown lists, so each row was
    // journaled once.
    const DayListJournal::Contents kept = journal.peek({});
    EXPECT_EQ(kept.clockings, s.clockings.rows());
    EXPECT_EQ(kept.history, s.history.rows()) << "the engine's rows are journaled once, with the batch";
}

// An Honour file deep in the folders with a long section name gives a source
// longer than its column: it is booked, recognised when read again, and kept
// apart from another long source that differs only at its end.
TEST(ClockingWriter, LongSourcesAreBookedAndRecognised)
{
    WriterSite s;
    // The stem is over 300 characters. The two positions both use index 0 and differ only in their
    // last characters, "58]" and "59]", so only the end of the source tells them apart.
    const QString stem = QStringLiteral("/srv/") + QString(300, u'd') + QStringLiteral("/honour.dat [jsmith %-% 0203202608");
    const SourcePosition in{stem + QStringLiteral("58]"), 0}, out{stem + QStringLiteral("59]"), 0};
    EXPECT_EQ(s.writer.write(s.clocking(at(2026, 3, 2, 8, 58)), in).outcome.kind, WriteOutcome::Kind::Booked);
    EXPECT_EQ(s.writer.write(s.clocking(at(2026, 3, 2, 17, 31)), out).outcome.kind, WriteOutcome::Kind::Booked);
    ASSERT_TRUE(s.writer.commitBooked());
    // Both long positions are recognised after the commit and book nothing more: still one hours
    // row and two access records.
    for (const SourcePosition& p : {in, out})
        EXPECT_EQ(s.writer.write(s.clocking(p == in ? at(2026, 3, 2, 8, 58) : at(2026, 3, 2, 17, 31)), p).outcome.kind,
                  WriteOutcome::Kind::AlreadyBooked);
    EXPECT_EQ(s.hours().size(), 1u);
    EXPECT_EQ(s.accessRows(), 2);
}

// Clockings of both employee databases booked in one batch: one that fails
// is rolled back alone (nothing of it on either side, no report), the
// others commit with their access records and positions at commitBooked.
TEST(ClockingWriter, ABatchCommitsAroundAFailingClocking)
{
    WriterSite s;
    // Three positions of one source, for employees in both employee databases.
    const SourcePosition first{QStringLiteral("batch"), 0}, failing{QStringLiteral("batch"), 1},
        other{QStringLiteral("batch"), 2};
    ClockingInput bad = s.clocking(at(2026, 3, 2, 9, 0), QStringLiteral("1002"));
    // A 300-character PIN makes this clocking's access record fail to write.
    bad.pin = QString(300, u'9'); // longer than the access record's column
    EXPECT_EQ(s.writer.write(s.clocking(at(2026, 3, 2, 8, 58)), first).outcome.kind, WriteOutcome::Kind::Booked);
    // The failing write returns Failed, while the writes before and after it return Booked.
    EXPECT_EQ(s.writer.write(bad, failing).outcome.kind, WriteOutcome::Kind::Failed);
    EXPECT_EQ(s.writer.write(s.clocking(at(2026, 3, 2, 9, 5), QStringLiteral("1007")), other).outcome.kind,
              WriteOutcome::Kind::Booked);
    // Messages are held back until the commit, so none has appeared yet.
    EXPECT_FALSE(s.logged(QStringLiteral("Clock in at"))); // reported once committed
    ASSERT_TRUE(s.writer.commitBooked());
    s.writer.endFile();

    // Opens the named employee database, then returns the employee's open presences and the
    // INTAKE_BOOKED indexes for "batch" in that database.
    const auto booked = [&](const QString& database, const QString& staffNo) {
        EXPECT_TRUE(db::OpenEmployeeDatabase(s.modules, database));
        return std::pair{s.employeeValue(QStringLiteral("select count(*) from TEMPCLK where STAFFNO = ?"), {staffNo}).toInt(),
                         s.employeeValue(QStringLiteral("select list(IDX) from (select IDX from INTAKE_BOOKED where SOURCE = 'batch' "
                                                       "order by 1)"))
                             .toString()};
    };
    // EMP1 holds 1001 at index 0 and EMP2 holds 1007 at index 2, while 1002 left nothing.
    // Global-Work's access records and marks are likewise only 1001 and 1007, at indexes 0 and 2.
    EXPECT_EQ(booked(QStringLiteral("EMP1"), QStringLiteral("1001")), std::pair(1, QStringLiteral("0")));
    EXPECT_EQ(booked(QStringLiteral("EMP1"), QStringLiteral("1002")).first, 0);
    EXPECT_EQ(booked(QStringLiteral("EMP2"), QStringLiteral("1007")), std::pair(1, QStringLiteral("2")));
    EXPECT_EQ(s.scalar(db::connection::GlobalWork, QStringLiteral("select list(STAFFNO) from (select STAFFNO from EMPACC where DACCESS = ? order by 1)"),
                       {at(2026, 3, 2, 0, 0).toQDateTime()})
                  .toString(),
              QStringLiteral("1001,1007"));
    EXPECT_EQ(s.scalar(db::connection::GlobalWork,
                       QStringLiteral("select list(IDX) from (select IDX from INTAKE_ACCESS_BOOKED where SOURCE = 'batch' order by 1)"))
                  .toString(),
              QStringLiteral("0,2"));
    EXPECT_TRUE(s.logged(QStringLiteral("1001 Clock in at 08:58 02/03/2026")));
    EXPECT_TRUE(s.logged(QStringLiteral("1007 Clock in at 09:05 02/03/2026")));
    EXPECT_FALSE(s.logged(QStringLiteral("1002 Clock in at")));
}

TEST(ClockingWriter, SupervisorLogsInAndMoves)
{
    WriterSite s;
    ClockingInput login = s.clocking(at(2026, 3, 2, 9, 0));
    login.isClocking = false;
    // A non-clocking in mode 2 with area "-1" and a supervisor given: supervisorLoggedIn is set
    // and a presence opens with no area.
    login.mode = 2;
    login.area = QStringLiteral("-1");
    login.supervisor = QStringLiteral("1005");
    const intake::ClockingResult first = s.write(login);
    EXPECT_TRUE(first.supervisorLoggedIn);
    EXPECT_EQ(s.presences(), 1);
    EXPECT_EQ(s.employeeValue(QStringLiteral("select coalesce(AAREA, '') from TEMPCLK where STAFFNO = ?"), {s.Employee})
                  .toString(),
              QString());
    // The same input at 11:00 with a real area is a move. It books 09:00 to 11:00, sets the
    // presence's area, logs the move, and shows the area in column 7 of the second Clockings row.
    login.time = at(2026, 3, 2, 11, 0);
    login.area = QStringLiteral("2   Warehouse");
    const intake::ClockingResult move = s.write(login);
    EXPECT_FALSE(move.supervisorLoggedIn);
    EXPECT_EQ(s.hours().size(), 1u);
    EXPECT_EQ(s.employeeValue(QStringLiteral("select AAREA from TEMPCLK where STAFFNO = ?"), {s.Employee}).toString(),
              QStringLiteral("2   Warehouse"));
    EXPECT_TRUE(s.logged(QStringLiteral("Supervisor moved employee1001 to 2   Warehouse")));
    EXPECT_EQ(s.clockings.row(1)[7], QStringLiteral("2   Warehouse"));
}

TEST(LocationRule, FirstInOfTheWorkingDay)
{
    // A location row whose IN and first IN of the day are both 02/03/2026 08:00.
    db::Location row;
    row.in = QStringLiteral("02/03/2026 08:00");
    row.firstIn = QStringLiteral("02/03/2026 08:00");
    // With the gap on, a later IN counts as first of the day only 840 minutes after the first IN:
    // 18:00 is 600 minutes on and does not, 23:00 is 900 minutes on and does. With the gap off,
    // only an IN on another date or before the day's first IN counts.
    const struct {
        DateTime time;
        bool useMinGap;
        bool first;
    } cases[] = {
        {at(2026, 3, 2, 18, 0), true, false}, // 10 hours later: not a first IN with the gap of 840
        {at(2026, 3, 2, 23, 0), true, true},  // 15 hours later
        {at(2026, 3, 2, 12, 0), false, false},
        {at(2026, 3, 3, 7, 0), false, true},  // another date
        {at(2026, 3, 2, 7, 0), false, true},  // before the day's first IN
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time.toDateTimeMinutesText().toStdString());
        // In every case the returned row takes the new location "Door".
        const intake::LocationChange change =
            intake::ApplyLocationRule(row, true, c.time, QStringLiteral("Door"), c.useMinGap, 840);
        EXPECT_EQ(change.firstOfDay, c.first);
        EXPECT_EQ(change.row->location, QStringLiteral("Door"));
    }
    // With no row, a false second argument gives no row, and a true one makes the clocking the
    // first of the day.
    EXPECT_FALSE(intake::ApplyLocationRule(std::nullopt, false, at(2026, 3, 2, 9, 0), {}, false, 840).row);
    EXPECT_TRUE(intake::ApplyLocationRule(std::nullopt, true, at(2026, 3, 2, 9, 0), {}, false, 840).firstOfDay);
}

} // namespace
} // namespace pendrel::testing

namespace pendrel::testing {
namespace {

// A logon, or a logoff when logon is false, for "mdoyle" (staff 1001 in EMP1) at Reception.
intake::HonourLogon honourLogon(DateTime time, bool logon, bool discard = false)
{
    intake::HonourLogon l;
    l.logonName = QStringLiteral("mdoyle");
    l.staffNo = QStringLiteral("1001");
    l.database = QStringLiteral("EMP1");
    l.time = time;
    l.location = QStringLiteral("Reception");
    l.logon = logon;
    l.discard = discard;
    return l;
}

TEST(HonourWriter, LogonThenLogoff)
{
    using Kind = intake::HonourLogonOutcome::Kind;
    const struct {
        const char* name;
        bool discard;
        std::size_t events;
    } cases[] = {{"kept", false, 1}, {"discarded", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriterSite s;
        // Logon names are looked up regardless of letter case.
        EXPECT_EQ(s.writer.LookupLogonStaffNo(QStringLiteral("MDOYLE")), QStringList{QStringLiteral("1001")});
        // A logon at 09:05, then a second logon at 09:30 (ConsecutiveLogon), then a logoff at
        // 16:45 gives 460 minutes. The same logoff position again is AlreadyBooked, and a further
        // logoff finds no logon. When the first logon has discard set, no hours row is written.
        EXPECT_EQ(s.writer.WriteHonourLogon(honourLogon(at(2026, 3, 2, 9, 5), true, c.discard), {"h", 0}).kind, Kind::Written);
        EXPECT_EQ(s.writer.WriteHonourLogon(honourLogon(at(2026, 3, 2, 9, 30), true), {"h", 1}).kind,
                  Kind::ConsecutiveLogon);
        EXPECT_EQ(s.writer.WriteHonourLogon(honourLogon(at(2026, 3, 2, 16, 45), false), {"h", 2}).kind, Kind::Written);
        EXPECT_EQ(s.writer.WriteHonourLogon(honourLogon(at(2026, 3, 2, 16, 45), false), {"h", 2}).kind,
                  Kind::AlreadyBooked);
        EXPECT_EQ(s.writer.WriteHonourLogon(honourLogon(at(2026, 3, 2, 17, 0), false), {"h", 3}).kind,
                  Kind::LogoffWithoutLogon);
        ASSERT_EQ(s.hours().size(), c.events);
        if (c.events) {
            EXPECT_EQ(s.hours()[0].minutes, 460);
        }
        EXPECT_EQ(s.presences(), 0);
        // The Clockings row shows the type Honour in column 6.
        EXPECT_EQ(s.clockings.row(0)[6], QStringLiteral("Honour"));
    }
}

TEST(HonourWriter, EventIsWrittenOnce)
{
    WriterSite s;
    intake::HonourEvent e;
    e.logonName = QStringLiteral("mdoyle");
    e.staffNo = QStringLiteral("1001");
    e.database = QStringLiteral("EMP1");
    e.day = day(2026, 3, 2);
    e.start = *DateTime::fromTime(10, 0);
    e.end = *DateTime::fromTime(12, 0);
    e.event = QStringLiteral("Training");
    e.paid = QStringLiteral("TRUE");
    e.breakFlag = QStringLiteral("FALSE");
    // The same event position written twice is booked once. It gives one hours row of 120 minutes
    // and a history row "Honour event added".
    EXPECT_EQ(s.writer.WriteHonourEvent(e, {"event", 7}).kind, WriteOutcome::Kind::Booked);
    EXPECT_EQ(s.writer.WriteHonourEvent(e, {"event", 7}).kind, WriteOutcome::Kind::AlreadyBooked);
    ASSERT_EQ(s.hours().size(), 1u);
    EXPECT_EQ(s.hours()[0], (HoursRow{"02/03/2026", "10:00", "12:00", 120, "TRUE", "FALSE", "Training"}));
    EXPECT_EQ(s.history.rows().last(),
              (QStringList{"1001", "10:00 02/03/2026", "12:00 02/03/2026", "Honour event added"}));
}

} // namespace
} // namespace pendrel::testing

namespace pendrel::testing {
namespace {

// A controller login reaches the same writer: shown as "CS" with its reader
// side, booked under the queue's position once.
TEST(LoginWriter, LoginIsAClockingOfItsQueuePosition)
{
    WriterSite s;
    intake::LoginClocking login;
    login.staffNo = QStringLiteral("1001");
    login.time = at(2026, 3, 2, 8, 58);
    login.location = QStringLiteral("Main Entrance");
    login.readerSide = QStringLiteral("1");
    login.accessGranted = true;
    login.isClocking = true;
    login.clockNumber = 1;
    // A position in the login queue's source, with index 41.
    const SourcePosition position{intake::LoginQueueSource, 41};
    EXPECT_EQ(s.writer.WriteLogin(login, position).outcome.kind, WriteOutcome::Kind::Booked);
    EXPECT_EQ(s.writer.WriteLogin(login, position).outcome.kind, WriteOutcome::Kind::AlreadyBooked);
    EXPECT_EQ(s.presences(), 1);
    EXPECT_EQ(s.accessRows(), 1);
    ASSERT_EQ(s.clockings.rowCount(), 1) << "the login handed on again is not shown again";
    // Column 6 shows the type CS and column 9 the reader side.
    EXPECT_EQ(s.clockings.row(0)[6], QStringLiteral("CS"));
    EXPECT_EQ(s.clockings.row(0)[9], QStringLiteral("1"));
}

// The queue's numbers come from a generator that a restore of the site
// database from a backup sets back: a number given out again is a new login
// and is booked, and no mark of a removed login is left behind in Global-Work.
TEST(LoginWriter, ALoginNumberGivenOutAgainIsBookedAsANewLogin)
{
    WriterSite s;
    // The queue is emptied so that max(LOGIN_NUM) is always this test's row.
    s.exec(db::connection::GlobalWork, QStringLiteral("delete from CONTROLLER_LOGIN_INFO"));
    // Inserts a login for 1001 at the given time and reads back the number the row received as the
    // largest in the queue.
    const auto queue = [&s](DateTime time) {
        s.exec(db::connection::GlobalWork,
               QStringLiteral("insert into CONTROLLER_LOGIN_INFO (LOGIN_NUM, EMP_NUM, CONTROLLER_NUM, CONTROLLER_TS, "
                              "ACCESS_GRANTED, TIME_USER, CONTROLLER_TYPE, READER_SIDE) values (0, '00001001', 1, ?, 1, 1, 0, '1')"),
               {time.toQDateTime()});
        return s.scalar(db::connection::GlobalWork, QStringLiteral("select max(LOGIN_NUM) from CONTROLLER_LOGIN_INFO")).toInt();
    };
    intake::ControllerLoginImport import(s.modules, s.messages, s.ClockingSite::clock, s.writer);
    const int first = queue(at(2026, 3, 2, 8, 58));
    import.ProcessControllerLogins();
    // The generator is set back so that the next login gets the same number as the first one.
    s.exec(db::connection::GlobalWork, QStringLiteral("ALTER SEQUENCE LOGIN_NUM_GEN RESTART WITH %1").arg(first - 1));
    ASSERT_EQ(queue(at(2026, 3, 2, 17, 31)), first);
    import.ProcessControllerLogins();

    // Both logins are booked: two access records and an OUT closing 08:58 to 17:31 as 513 minutes.
    EXPECT_EQ(s.accessRows(), 2);
    EXPECT_EQ(s.presences(), 0) << "the OUT closed the presence";
    ASSERT_EQ(s.hours().size(), 1u);
    EXPECT_EQ(s.hours()[0].minutes, 513);
    // Processing leaves the queue empty and no access mark under the queue's source.
    EXPECT_EQ(s.scalar(db::connection::GlobalWork, QStringLiteral("select count(*) from CONTROLLER_LOGIN_INFO")).toInt(), 0);
    EXPECT_EQ(s.scalar(db::connection::GlobalWork,
                       QStringLiteral("select count(*) from INTAKE_ACCESS_BOOKED where SOURCE starting with ?"),
                       {intake::LoginQueueSource})
                  .toInt(),
              0);
}

} // namespace
} // namespace pendrel::testing

namespace pendrel::testing {
namespace {

// An OUT rounded down to before its IN books the IN's day with the two times swapped.
TEST(ClockingWriter, OutRoundedToBeforeTheIn)
{
    WriterSite s;
    // The Standard scheme rounds all times down to 30 minutes, and employee 1001's week template
    // uses it.
    s.exec(db::connection::GlobalWork,
           QStringLiteral("update tOvertme set LROUNDALLTIMES = 'TRUE', ATIMEROUNDRULE = 'Down', ITIMEROUNDMINS = 30, "
                          "ITIMEROUNDMINSUP = 0 where ASCHEME = 'Standard'"));
    s.exec(db::connection::Employee, QStringLiteral("update tweektpl set AOVERTIME = 'Standard' where STAFFNO = '1001'"));
    // The IN is at 09:10 and the OUT at 09:20 rounds down to 09:00, before the IN. The times are
    // swapped, giving 09:00 to 09:10 on the IN's day.
    s.clock(at(2026, 3, 2, 9, 10));
    s.clock(at(2026, 3, 2, 9, 20));
    EXPECT_TRUE(s.logged(QStringLiteral("Rounded End time from 02/03/2026 09:20 to 02/03/2026 09:00")));
    ASSERT_EQ(s.hours().size(), 1u);
    EXPECT_EQ(s.hours()[0].date, QStringLiteral("02/03/2026"));
    EXPECT_EQ(s.hours()[0].start, QStringLiteral("09:00"));
    EXPECT_EQ(s.hours()[0].end, QStringLiteral("09:10"));
    EXPECT_EQ(s.presences(), 0);
}

// Each booking keeps the direction and the times it used with its position,
// and its position names the access record, so that a report shows what the
// booking did without working it out again.
TEST(ClockingWriter, ABookingRecordsItsDirectionAndRoundedTime)
{
    WriterSite s;
    s.exec(db::connection::GlobalWork,
           QStringLiteral("update tOvertme set LROUNDALLTIMES = 'TRUE', ATIMEROUNDRULE = 'Down', ITIMEROUNDMINS = 30, "
                          "ITIMEROUNDMINSUP = 0 where ASCHEME = 'Standard'"));
    s.exec(db::connection::Employee, QStringLiteral("update tweektpl set AOVERTIME = 'Standard' where STAFFNO = '1001'"));
    s.clock(at(2026, 3, 2, 8, 10));
    // The IN time the presence was given, compared below with the ROUNDED value of position 0.
    const QVariant presenceIn = s.presenceIn();
    s.clock(at(2026, 3, 2, 17, 20));
    // Reads one column of the INTAKE_BOOKED row for source "test" at the given index.
    const auto booked = [&](int index, const char* column) {
        return s.employeeValue(QStringLiteral("select %1 from INTAKE_BOOKED where SOURCE = 'test' and IDX = ?")
                                   .arg(QLatin1String(column)),
                               {index});
    };
    // DIRECTION is 1 for the IN and 0 for the OUT. RECEIVED keeps the clock's time, and ROUNDED
    // keeps the time used, so 17:20 becomes 17:00.
    EXPECT_EQ(booked(0, "DIRECTION").toInt(), 1);
    EXPECT_EQ(booked(0, "RECEIVED").toDateTime(), QDateTime(QDate(2026, 3, 2), QTime(8, 10)));
    EXPECT_EQ(booked(0, "ROUNDED").toDateTime(), presenceIn.toDateTime()) << "the IN time the presence was given";
    EXPECT_EQ(booked(1, "DIRECTION").toInt(), 0);
    EXPECT_EQ(booked(1, "RECEIVED").toDateTime(), QDateTime(QDate(2026, 3, 2), QTime(17, 20)));
    EXPECT_EQ(booked(1, "ROUNDED").toDateTime(), QDateTime(QDate(2026, 3, 2), QTime(17, 0)));
    ASSERT_EQ(s.hours().size(), 1u);
    EXPECT_EQ(s.hours()[0].end, QStringLiteral("17:00"));
    // The access records keep the received times, 08:10 and 17:20, reached through each mark's
    // EMPACC_KEY.
    EXPECT_EQ(s.scalar(db::connection::GlobalWork,
                       QStringLiteral("select list(ATIME) from (select A.ATIME from EMPACC A join "
                                      "INTAKE_ACCESS_BOOKED B on B.EMPACC_KEY = A.IKEY where B.SOURCE = 'test' "
                                      "order by B.IDX)"))
                  .toString(),
              QStringLiteral("08:10,17:20"))
        << "each position names its access record";
}

} // namespace
} // namespace pendrel::testing

namespace pendrel::testing {
namespace {

using intake::ClockingRole;

TEST(PairingRules, RoleOfAClockingToTheOpenIn)
{
    // The open IN in the cases that have one: 10/09/2026 08:00.
    const DateTime in = at(2026, 9, 10, 8, 0);
    const struct {
        const char* name;
        std::optional<DateTime> open;
        DateTime time;
        ClockingRole role;
    } cases[] = {
        {"no open presence", std::nullopt, at(2026, 9, 9, 9, 0), ClockingRole::In},
        {"a line of the day before, collected late", in, at(2026, 9, 9, 9, 0), ClockingRole::EarlierThanOpenIn},
        {"a minute before the IN", in, at(2026, 9, 10, 7, 59), ClockingRole::EarlierThanOpenIn},
        {"at the IN's minute", in, at(2026, 9, 10, 8, 0), ClockingRole::Out},
        {"later the same day", in, at(2026, 9, 10, 17, 0), ClockingRole::Out},
        {"the next day", in, at(2026, 9, 11, 23, 59), ClockingRole::Out},
        {"two calendar days on", in, at(2026, 9, 12, 0, 0), ClockingRole::MissedLogout},
    };
    // With no open IN a clocking is an In. Anything before the open IN, even by one minute, is
    // EarlierThanOpenIn. From the IN's minute through 23:59 the next day it is an Out, and from
    // 00:00 two calendar days on it is MissedLogout.
    for (const auto& c : cases)
        EXPECT_EQ(intake::RoleOfClocking(c.open, c.time), c.role) << c.name;
}

TEST(PairingRules, HonourPairInTimeOrder)
{
    const struct {
        const char* name;
        DateTime logon, logoff;
        QString day, start, end;
    } cases[] = {
        {"logon then logoff", at(2026, 3, 2, 9, 0), at(2026, 3, 2, 10, 0), "02/03/2026", "09:00", "10:00"},
        {"logoff written before its logon", at(2026, 3, 2, 10, 0), at(2026, 3, 2, 9, 0), "02/03/2026", "09:00", "10:00"},
        {"over midnight", at(2026, 3, 2, 22, 0), at(2026, 3, 3, 6, 0), "03/03/2026", "22:00", "06:00"},
        {"over midnight, the other way round", at(2026, 3, 3, 6, 0), at(2026, 3, 2, 22, 0), "03/03/2026", "22:00",
         "06:00"},
    };
    // HonourPairTimes puts the earlier time first. The event day is the date of the later time,
    // which is why both over-midnight cases give 03/03.
    for (const auto& c : cases) {
        const engine::ClockingPair p = intake::HonourPairTimes(c.logon, c.logoff);
        EXPECT_EQ(p.eventDay.toDateText(), c.day) << c.name;
        EXPECT_EQ(p.start.toTimeText(), c.start) << c.name;
        EXPECT_EQ(p.end.toTimeText(), c.end) << c.name;
    }
}

// A line collected late whose time is before the employee's open IN (from
// the same clock or another one) is no OUT: its access record is written,
// the IN stays open for its real OUT, and an action item names both times
// and where the line came from.
TEST(ClockingWriter, ALineEarlierThanTheOpenInIsNotItsOut)
{
    const struct {
        const char* name;
        QString location;
        int clockNumber;
    } cases[] = {{"same clock", QStringLiteral("Front Door"), 7}, {"another clock", QStringLiteral("Back Door"), 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriterSite s;
        s.clock(at(2026, 9, 10, 8, 0));
        ClockingInput late = s.clocking(at(2026, 9, 9, 9, 0));
        late.location = c.location;
        late.clockNumber = c.clockNumber;
        late.file = QStringLiteral("/clocks/late.dat");
        late.lineNumber = 3;
        EXPECT_EQ(s.write(late).outcome.kind, WriteOutcome::Kind::Booked);
        EXPECT_TRUE(s.hours().empty());
        EXPECT_EQ(s.presences(), 1);
        EXPECT_EQ(DateTime::fromQDateTime(s.presenceIn().toDateTime()).toDateTimeMinutesText(),
                  QStringLiteral("10/09/2026 08:00"));
        EXPECT_EQ(s.accessRows(), 2);
        EXPECT_EQ(s.inOut(), 1);
        const QString text = QStringLiteral("1001: Clocking at 09/09/2026 09:00 is earlier than the open clock-in at "
                                            "10/09/2026 08:00: not paired (file /clocks/late.dat, line 3)");
        EXPECT_TRUE(s.logged(text));
        EXPECT_EQ(s.itemsContaining(text), 1);
        // The real OUT closes the IN.
        s.clock(at(2026, 9, 10, 17, 0));
        ASSERT_EQ(s.hours().size(), 1u);
        EXPECT_EQ(s.hours()[0].date, QStringLiteral("10/09/2026"));
        EXPECT_EQ(s.hours()[0].minutes, 540);
        EXPECT_EQ(s.dayRow(day(2026, 9, 10)).actual, 540);
        EXPECT_EQ(s.presences(), 0);
    }
}

TEST(HonourWriter, LogoffBeforeItsLogonBooksTheSpan)
{
    WriterSite s;
    // A logon at 10:00 followed by a logoff at 09:00 is Written. It books 09:00 to 10:00, 60
    // minutes, and closes the presence.
    s.writer.WriteHonourLogon(honourLogon(at(2026, 3, 2, 10, 0), true), {"h", 0});
    EXPECT_EQ(s.writer.WriteHonourLogon(honourLogon(at(2026, 3, 2, 9, 0), false), {"h", 1}).kind,
              intake::HonourLogonOutcome::Kind::Written);
    ASSERT_EQ(s.hours().size(), 1u);
    EXPECT_EQ(s.hours()[0], (HoursRow{"02/03/2026", "09:00", "10:00", 60, "TRUE", "FALSE", s.hours()[0].event}));
    EXPECT_EQ(s.dayRow(day(2026, 3, 2)).actual, 60);
    EXPECT_EQ(s.presences(), 0);
}

} // namespace
} // namespace pendrel::testing

namespace pendrel::testing {
namespace {

// A location row that cannot be written (a location longer than its column)
// is reported and the clocking goes on: the presence opens and its OUT or
// logoff books the hours.
TEST(ClockingWriter, ALocationRowThatCannotBeWrittenDoesNotStopTheClocking)
{
    // One character more than the 100 of the ALOCATION column.
    const QString longLocation = QString(101, u'L');
    const QString reported = QStringLiteral("Could not post to location table for employee 1001. The value \"") +
                             longLocation + QStringLiteral("\" is longer than the 100 characters of column ALOCATION "
                                                           "of table TEMPIN");
    // The same failure runs once through a clock line and once through an Honour logon.
    for (const bool honour : {false, true}) {
        SCOPED_TRACE(honour ? "Honour logon" : "clock line");
        WriterSite s;
        if (honour) {
            intake::HonourLogon logon = honourLogon(at(2026, 3, 2, 9, 0), true);
            logon.location = longLocation;
            EXPECT_EQ(s.writer.WriteHonourLogon(logon, {"h", 0}).kind, intake::HonourLogonOutcome::Kind::Written);
            EXPECT_EQ(s.presences(), 1);
            EXPECT_EQ(s.writer.WriteHonourLogon(honourLogon(at(2026, 3, 2, 17, 0), false), {"h", 1}).kind,
                      intake::HonourLogonOutcome::Kind::Written);
        } else {
            ClockingInput in = s.clocking(at(2026, 3, 2, 9, 0));
            in.location = longLocation;
            EXPECT_EQ(s.write(in).outcome.kind, WriteOutcome::Kind::Booked);
            EXPECT_EQ(s.presences(), 1);
            EXPECT_EQ(s.accessRows(), 1);
            s.clock(at(2026, 3, 2, 17, 0));
        }
        EXPECT_EQ(s.presences(), 0);
        ASSERT_EQ(s.hours().size(), 1u);
        // From 09:00 to 17:00 is 480 minutes, booked in full despite the failed location row.
        EXPECT_EQ(s.hours()[0].minutes, 480);
        EXPECT_TRUE(s.logged(reported));
        EXPECT_EQ(s.actionItems(11), 1);
        EXPECT_EQ(s.itemsContaining(reported), 1);
        // Nothing of the failed row was kept.
        EXPECT_EQ(s.employeeValue(QStringLiteral("select count(*) from TEMPIN where STAFFNO = ?"), {s.Employee}).toInt(), 0);
    }
}

TEST(PairingRules, ShiftLongerThanTheLimit)
{
    const DateTime in = at(2026, 3, 2, 8, 0);
    const struct {
        DateTime out;
        int limit;
        bool tooLong;
    } cases[] = {
        {at(2026, 3, 3, 0, 0), 16, false},  // 16 hours exactly
        {at(2026, 3, 3, 0, 1), 16, true},
        {at(2026, 3, 3, 8, 0), 16, true},   // a missed clock-out closed the next morning
        {at(2026, 3, 3, 8, 0), 0, false},   // 0: no limit
        {at(2026, 3, 3, 8, 0), 24, false},
        {at(2026, 3, 1, 8, 0), 16, true},   // the length counts either way round
    };
    // The shift's length is taken without regard to order and compared with the limit in hours.
    // Exactly 16 hours (960 minutes) is not too long, one minute more is, and a limit of 0 turns
    // the check off.
    for (const auto& c : cases)
        EXPECT_EQ(intake::ShiftTooLong(in, c.out, c.limit), c.tooLong) << c.out.toDateTimeMinutesText().toStdString()
                                                                       << " limit " << c.limit;
}

// A missed clock-out booked as 08:00 to 08:00 the next day keeps its hours
// and is reported (message log and action item) with staff, IN and OUT.
TEST(ClockingWriter, AShiftLongerThanMaxShiftHoursIsReported)
{
    // From 08:00 to 08:00 the next day is 1440 minutes.
    const QString text = QStringLiteral("1001: Shift from 02/03/2026 08:00 to 03/03/2026 08:00 is longer than 16 "
                                        "hours (1440 minutes booked)");
    for (const int limit : {16, 0}) {
        SCOPED_TRACE(limit);
        WriterSite s;
        s.writer.settings.maxShiftHours = limit;
        s.clock(at(2026, 3, 2, 8, 0));
        s.clock(at(2026, 3, 3, 8, 0));
        int minutes = 0;
        for (const HoursRow& row : s.hours())
            minutes += row.minutes;
        // The minutes are summed because the booking may be split into several rows.
        EXPECT_EQ(minutes, 1440);
        EXPECT_EQ(s.logged(text), limit != 0);
        EXPECT_EQ(s.itemsContaining(text), limit != 0 ? 1 : 0);
    }
}

TEST(ClockingWriter, MaxShiftHoursIsReadFromQuintelIni)
{
    WriterSite s;
    // No key gives 16, "0" gives 0, "20" gives 20, and "-3" falls back to 16. All cases share one
    // site and its file, so the case with no key has to come first.
    const struct {
        const char* value; // nullptr: no key
        int hours;
    } cases[] = {{nullptr, 16}, {"0", 0}, {"20", 20}, {"-3", 16}};
    for (const auto& c : cases) {
        IniFile quintel = s.paths().quintelIni();
        if (c.value)
            quintel.writeString(QStringLiteral("Settings"), QStringLiteral("MaxShiftHours"), QString::fromLatin1(c.value));
        EXPECT_EQ(intake::WriterSettings::read(s.paths()).maxShiftHours, c.hours) << (c.value ? c.value : "none");
    }
}

// An unknown staff number: every line's message names its file and line;
// one action item per staff number and file.
TEST(ClockingWriter, UnknownStaffNumberOfAClockFile)
{
    WriterSite s;
    const auto line = [&](const QString& file, qint64 number, const QString& staffNo) {
        ClockingInput input = s.clocking(at(2026, 3, 2, 9, int(number)), staffNo);
        input.file = file;
        input.lineNumber = number;
        EXPECT_EQ(s.write(input).outcome.kind, WriteOutcome::Kind::Booked);
    };
    line(QStringLiteral("/clocks/a.dat"), 1, QStringLiteral("9999"));
    line(QStringLiteral("/clocks/a.dat"), 2, QStringLiteral("9999"));
    line(QStringLiteral("/clocks/a.dat"), 3, QStringLiteral("8888"));
    // endFile and then beginFile start another file, and action items are kept per staff number
    // and file.
    s.writer.endFile();
    s.writer.beginFile();
    line(QStringLiteral("/clocks/b.dat"), 1, QStringLiteral("9999"));
    for (const char* expected : {"Unable to locate database for 9999 (file /clocks/a.dat, line 1)",
                                 "Unable to locate database for 9999 (file /clocks/a.dat, line 2)",
                                 "Unable to locate database for 8888 (file /clocks/a.dat, line 3)",
                                 "Unable to locate database for 9999 (file /clocks/b.dat, line 1)"})
        EXPECT_TRUE(s.logged(QString::fromLatin1(expected))) << expected;
    // The two lines of 9999 in a.dat are each logged but raise a single action item.
    EXPECT_EQ(s.itemsContaining(QStringLiteral("Unable to locate database for 9999 (file /clocks/a.dat")), 1);
    EXPECT_EQ(s.itemsContaining(QStringLiteral("Unable to locate database for 8888 (file /clocks/a.dat, line 3)")), 1);
    EXPECT_EQ(s.itemsContaining(QStringLiteral("Unable to locate database for 9999 (file /clocks/b.dat, line 1)")), 1);
    // No access record is written for any unknown staff number.
    EXPECT_EQ(s.scalar(db::connection::GlobalWork, QStringLiteral("select count(*) from EMPACC")).toInt(), 0);
}

} // namespace
} // namespace pendrel::testing

namespace pendrel::testing {
namespace {

// In debug mode each path of a clocking leaves its trace markers in the
// message log, in the order the path takes.
TEST(ClockingWriter, DebugMarkersOfEachPath)
{
    // Writes a non-clocking with the given mode and area at the given time.
    const auto access = [](WriterSite& s, DateTime time, int mode, const QString& area) {
        ClockingInput input = s.clocking(time);
        input.isClocking = false;
        input.mode = mode;
        input.area = area;
        s.write(input);
    };
    const struct {
        const char* name;
        std::function<void(WriterSite&)> before;
        std::function<void(WriterSite&)> clocking;
        QStringList markers;
    } cases[] = {
        {"IN", [](WriterSite&) {}, [](WriterSite& s) { s.clock(at(2026, 3, 2, 9, 0)); },
         {"1: Database connected", "3a: Write time", "6a: Unable to locate employee", "3f",
          "4: about to write access", "5a", "5b", "5c"}},
        {"OUT", [](WriterSite& s) { s.clock(at(2026, 3, 2, 9, 0)); },
         [](WriterSite& s) { s.clock(at(2026, 3, 2, 17, 0)); },
         {"3a: Write time", "3B: Staffno Located", "3c: Update clocking", "3d: Update clocking Part II",
          "3d: Update clocking Part III", ",Department,jobtitle,,", "3d: Update clocking Part IV",
          "3d: Update clocking Part V", "3d: Update clocking Part VI", "3e", "4: about to write access", "5a", "5b",
          "5c"}},
        {"missed logout", [](WriterSite& s) { s.clock(at(2026, 3, 2, 9, 0)); },
         [](WriterSite& s) { s.clock(at(2026, 3, 4, 9, 0)); },
         {"3a: Write time", "3B: Staffno Located", "3e: Missed events", "3e: Missed events Part II",
          "3e: Missed events Part III", "3e: Missed events Part IV", "3e: Missed events Part V",
          "3e: Missed events Part VI", "3f: Missed events Part I", "3f: Missed events Part II",
          "3f: Missed events Part III", "3e", "4: about to write access", "5a", "5b", "5c"}},
        {"supervisor logs in", [](WriterSite&) {},
         [&](WriterSite& s) { access(s, at(2026, 3, 2, 9, 0), 2, QStringLiteral("-1")); },
         {"1: Database connected", "4c", "4: about to write access", "5a", "5b", "5c"}},
        {"supervisor moves", [](WriterSite& s) { s.clock(at(2026, 3, 2, 9, 0)); },
         [&](WriterSite& s) { access(s, at(2026, 3, 2, 11, 0), 2, QStringLiteral("2   Warehouse")); },
         {"4b", ",Department,jobtitle,,1   Production", "4: about to write access", "5a", "5b", "5c"}},
    };
    // Each case gets a fresh site in debug mode. It runs the setup step, then clears the messages
    // so that only the markers of the clocking under test are collected.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriterSite s;
        s.writer.debugMode = true;
        c.before(s);
        s.messages.clear();
        c.clocking(s);
        QStringList markers;
        for (const QString& line : s.messages.lines()) {
            if (line.startsWith(QStringLiteral("WriteClockLines, ")))
                markers << line.mid(QStringLiteral("WriteClockLines, ").size());
            else if (line.startsWith(u','))
                markers << line; // the line before an engine call
        }
        // The markers must match in count and in order.
        EXPECT_EQ(markers, c.markers);
    }
}

} // namespace
} // namespace pendrel::testing
