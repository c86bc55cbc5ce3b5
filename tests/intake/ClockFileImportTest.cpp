/*
 * Runs ClockFileImport end to end on the IntakeFixture's site folders. Each test writes a clock
 * file and a ClockLocation entry into Quintel.ini, calls RunClockFiles with a
 * RecordingClockingWriter, and then checks four things: what the writer booked, the messages and
 * action items raised, and which files remain (source, working copy, progress or partial file,
 * backups). ClockFileImportOptions supplies checkpoint callbacks, a rename stub and progressEvery,
 * and the writer offers answer and onWrite hooks. Tests use these to fail a line or throw Killed
 * at a chosen step, then run again to check the resume. Writer, messages and action items persist
 * across runs within a test, so looping tests clear them per case.
 */
#include "IntakeFixture.h"

#include "app/IniFile.h"
#include "intake/ClockFileCopies.h"
#include "intake/ClockFileImport.h"
#include "intake/IntakeSources.h"
#include "intake/WorkingCopy.h"

#include <QDir>
#include <QProcess>
#include <cerrno>
#include <sys/file.h>

using namespace pendrel;
using namespace pendrel::intake;
using namespace pendrel::testing;

namespace {

using Result = ClockFileImport::FileResult;

// Fixture for the import tests: paths of the clock file and working copies, a helper that writes
// the clock entry, and a writer shared by every run of a test.
class ClockFileImportTest : public IntakeFixture {
protected:
    // The default clock file is clocks/CLOCK1.DAT under the program folder; the backup tests
    // expect backups named after it, with a counter appended.
    QString clockFile(const QString& name = QStringLiteral("CLOCK1.DAT")) const { return program(QStringLiteral("clocks/") + name); }
    // Working copy k of the program folder, named with the clock working stem; the writer-failure
    // test expects k = 1 to be used while k = 0 still waits.
    QString workingCopy(int k = 0) const { return WorkingCopyName(program(), ClockWorkingStem, k); }

    // One clock entry (and optionally a hardware unit naming its file).
    void configureClock(const QString& file, const QString& name, bool physical = false)
    {
        // Writes a single ClockLocation record with ReadYear False; Physical True makes the import
        // read the network layout, as the first test's physical case shows.
        IniFile quintel = site.paths().quintelIni();
        quintel.saveRecords(QStringLiteral("ClockLocation"),
                            {QStringLiteral("Name"), QStringLiteral("Location"), QStringLiteral("ReadYear"),
                             QStringLiteral("Physical")},
                            {{name, file, QStringLiteral("False"), physical ? QStringLiteral("True") : QStringLiteral("False")}});
    }
    // Builds an importer on the fixture's services and writer. The site-files test keeps one
    // instance for two runs to show a refusal is reported only once.
    ClockFileImport import(ClockFileImportOptions options = {})
    {
        return ClockFileImport(services, writer, std::move(options));
    }
    // Each call builds a fresh importer, so whatever a later run resumes from must come from disk
    // or from the shared writer.
    void run(ClockFileImportOptions options = {}) { import(std::move(options)).RunClockFiles(); }

    // Records bookings, positions, call counts and open files; hooks answer and onWrite shape its
    // replies and let tests throw inside a write.
    RecordingClockingWriter writer;
};

// Clocks layout lines of one employee each, 08:00 + i minutes on 05/01/2024.
QByteArray clocksLines(int count, int from = 0)
{
    // Example: i = 61 gives hour 8 + 61/60 = 09 and minute 01, so the line is
    // I0501202409010100001061 with staff 00001061. Up to 400 lines stay within one day (i = 399 is
    // 14:39).
    QByteArray text;
    for (int i = from; i < from + count; ++i)
        text += "I05012024" + QByteArray::number(8 + i / 60).rightJustified(2, '0') +
                QByteArray::number(i % 60).rightJustified(2, '0') + "01" + "0000" + QByteArray::number(1000 + i) + "\r\n";
    return text;
}

QStringList staffRange(int count, int from = 0)
{
    // Gives the staff numbers clocksLines books for the same count and start, e.g. staffRange(2,
    // 10) is 00001010 and 00001011.
    QStringList staff;
    for (int i = from; i < from + count; ++i)
        staff << QStringLiteral("0000%1").arg(1000 + i);
    return staff;
}

} // namespace

TEST_F(ClockFileImportTest, LinesOfAFileAreHandedOnAsTheRulesSay)
{
    // One file's content and the bookings, duplicate messages and bad-line messages it must
    // produce.
    struct Case {
        const char* name;
        bool physical;
        QByteArray file;
        QStringList booked; // staff numbers, in order
        QList<int> duplicateLines; // the line numbers the messages name (blank lines counted)
        QList<int> errorLines;
    };
    const Case cases[] = {
        {"clocks layout, direction letters ignored", false,
         "I0501202408150100001234\r\nO0501202417300100001234\r\n0501202412000100005678\r\n",
         {"00001234", "00001234", "00005678"}, {}, {}},
        {"physical clock reads the network layout", true, "05012024081500001234010\n05012024251500005678010\n",
         {"00001234", "00005678"}, {}, {}},
        {"consecutive duplicate ignored, later repeat imported", false,
         "I0501202408150100001234\r\n  I0501202408150100001234 \r\n0501202409000100005678\r\nI0501202408150100001234\r\n",
         {"00001234", "00005678", "00001234"}, {2}, {}},
        {"blank lines dropped before the duplicate test", false,
         "I0501202408150100001234\r\n\r\n   \r\nI0501202408150100001234\r\n", {"00001234"}, {4}, {}},
        {"a line that does not convert is reported and passed over", false,
         "I3201202408150100001234\r\n0501202409000100005678\r\nI05012024\r\n", {"00005678"}, {}, {1, 3}},
    };
    // Every case reuses the same file and entry, so the writer's records, messages and items are
    // cleared first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writer.bookings.clear();
        writer.positions.clear();
        messages.clear();
        actionItems.clear();
        write(clockFile(), c.file);
        configureClock(clockFile(), QStringLiteral("Front door"), c.physical);
        run();
        EXPECT_EQ(writer.staffBooked(), c.booked);
        // Every message about a line names the clock file and the line.
        const auto place = [&](int line) {
            return QStringLiteral(" (file %1, line %2)").arg(clockFile()).arg(line);
        };
        // The count check keeps a second, unexpected duplicate message from slipping past the
        // per-line checks below.
        EXPECT_EQ(messages.lines().filter(QStringLiteral("Duplicate Clocking found")).size(), c.duplicateLines.size());
        for (const int line : c.duplicateLines)
            EXPECT_EQ(loggedCount(QStringLiteral("Duplicate Clocking found - second Clocking ignored") + place(line)), 1)
                << line;
        // Each bad line is logged with its place; the file gets one item.
        for (const int line : c.errorLines)
            EXPECT_TRUE(loggedContaining(place(line))) << line;
        // However many lines fail, a file raises at most one item of number 2; its text counts the
        // bad lines and names the first.
        ASSERT_EQ(itemsNumbered(2).size(), c.errorLines.isEmpty() ? 0 : 1);
        if (!c.errorLines.isEmpty()) {
            EXPECT_TRUE(itemsNumbered(2).front().contains(
                QStringLiteral("%1 lines of %2 could not be read; first at line %3: ")
                    .arg(c.errorLines.size()).arg(clockFile()).arg(c.errorLines.front())))
                << itemsNumbered(2).front().toStdString();
        }
        // Every booking carries the entry's Name as its location and its Physical flag as network.
        for (const auto& booking : writer.bookings) {
            EXPECT_EQ(booking.clocking.location, QStringLiteral("Front door"));
            EXPECT_EQ(booking.clocking.network, c.physical);
        }
        // After a complete read, the source, the working copy and its progress file are all gone,
        // and the writer holds no file open.
        EXPECT_FALSE(exists(clockFile()));
        EXPECT_FALSE(exists(workingCopy()));
        EXPECT_FALSE(exists(ProgressFileOf(workingCopy())));
        EXPECT_EQ(writer.openFiles, 0);
    }
}

// Item text starts "Yes|", holds the raw bad line and the fixture's current time. The booked
// second line has index 1, so booking indexes count file lines from zero while messages count from
// one.
TEST_F(ClockFileImportTest, ABadLineIsReportedWithItsErrorAndTheLineIndexesStayTheFiles)
{
    write(clockFile(), "I3201202408150100001234\r\n0501202409000100005678\r\n");
    configureClock(clockFile(), QStringLiteral("Gate"));
    run();
    ASSERT_EQ(itemsNumbered(2).size(), 1);
    EXPECT_TRUE(itemsNumbered(2).front().startsWith(QStringLiteral("Yes|")));
    EXPECT_TRUE(itemsNumbered(2).front().contains(QStringLiteral("I3201202408150100001234")));
    EXPECT_TRUE(itemsNumbered(2).front().contains(QStringLiteral(" at 05/01/2024 10:00|")));
    ASSERT_EQ(writer.bookings.size(), 1u);
    EXPECT_EQ(writer.bookings[0].position.index, 1);
    EXPECT_EQ(writer.bookings[0].clocking.lineIndex, 1);
    EXPECT_EQ(writer.bookings[0].clocking.time, DateTime::fromDateAndTime(2024, 1, 5, 9, 0).value());
}

// A clock whose date is wrong must not open a presence in the future: the
// line is refused (logged with its place, one item), nothing is booked, and
// the backups keep it.
TEST_F(ClockFileImportTest, AClockingDatedBeyondTheToleranceIsRefused)
{
    // now is 05/01/2024 10:00
    const struct {
        // Case rows: the refused line goes first, followed by a valid 09:00 line for staff 5678
        // that must be booked every time.
        const char* name;
        const char* tolerance; // Quintel.ini value, nullptr: not set
        QByteArray line;
        bool booked;
    } cases[] = {
        {"year 9999", nullptr, "I0501999908150100001234", false},
        {"a year ahead", nullptr, "I0501202508150100001234", false},
        {"one day and one minute ahead", nullptr, "I0601202410010100001234", false},
        {"exactly the default day ahead", nullptr, "I0601202410000100001234", true},
        {"an hour ahead with a tolerance of 30 minutes", "30", "I0501202411000100001234", false},
        {"twenty minutes ahead with a tolerance of 30 minutes", "30", "I0501202410200100001234", true},
        {"the past is never refused", "0", "I0501202309000100001234", true},
    };
    // Configured once; only the tolerance setting and the file change per case.
    configureClock(clockFile(), QStringLiteral("Gate"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writer.bookings.clear();
        writer.positions.clear();
        messages.clear();
        actionItems.clear();
        // Each case writes the tolerance key, so a value from an earlier case cannot carry over.
        IniFile quintel = site.paths().quintelIni();
        quintel.writeString(QStringLiteral("Settings"), QStringLiteral("FutureToleranceMinutes"),
                            c.tolerance ? QString::fromLatin1(c.tolerance) : QString());
        // With now at 05/01/2024 10:00, the default allows exactly one day: 06/01 10:00 is booked,
        // 06/01 10:01 is refused. A 30-minute tolerance refuses 11:00 (60 minutes ahead) and books
        // 10:20.
        write(clockFile(), c.line + "\r\n0501202409000100005678\r\n");
        run();
        // The second line is booked in every case, so a refusal stops only its own line.
        EXPECT_EQ(writer.staffBooked(),
                  c.booked ? (QStringList{"00001234", "00005678"}) : QStringList{QStringLiteral("00005678")});
        EXPECT_EQ(itemsNumbered(2).size(), c.booked ? 0 : 1);
        if (!c.booked) {
            EXPECT_TRUE(loggedContaining(QStringLiteral(" (file %1, line 1)").arg(clockFile())));
            EXPECT_TRUE(itemsNumbered(2).front().contains(QStringLiteral("first at line 1: Clocking at ")))
                << itemsNumbered(2).front().toStdString();
        }
    }
    // Every refused line is still in the day's backup.
    const QString backups = ClockBackupFolder(program(), clock.now());
    QByteArray all;
    for (const QString& name : QDir(backups).entryList(QDir::Files))
        all += read(backups + name);
    EXPECT_TRUE(all.contains("I0501999908150100001234"));
}

// A file of noise: every bad line is logged with its place, but the file
// raises one action item, and what the log and the item show of the file's
// bytes is escaped and cut.
TEST_F(ClockFileImportTest, AFileOfBadLinesRaisesOneItemWithEscapedText)
{
    QByteArray noise;
    noise += QByteArray("\x1b[2J\x07") + QByteArray(1, '\0') + "not a clocking\n";
    noise += QByteArray(500, 'Z') + "\n";
    for (int i = 0; i < 300; ++i)
        noise += "junk" + QByteArray::number(i) + "\x1b\n";
    noise += "I0501202408150100001234\n";
    write(clockFile(), noise);
    configureClock(clockFile(), QStringLiteral("Gate"));
    run();
    EXPECT_EQ(writer.staffBooked(), QStringList{QStringLiteral("00001234")});
    ASSERT_EQ(actionItems.size(), 1) << actionItems.join(u'\n').toStdString();
    const QString item = actionItems.front();
    EXPECT_TRUE(item.startsWith(QStringLiteral("Yes|302 lines of %1 could not be read; first at line 1: ").arg(clockFile())))
        << item.toStdString();
    // Control bytes show up as \x followed by two upper-case hex digits, so the item holds no raw
    // control character.
    EXPECT_TRUE(item.contains(QStringLiteral("\\x1B[2J\\x07\\x00not a clocking"))) << item.toStdString();
    for (int line = 1; line <= 302; ++line)
        EXPECT_TRUE(loggedContaining(QStringLiteral(" (file %1, line %2)").arg(clockFile()).arg(line))) << line;
    // No message or item may contain a character below space, and each stays within the clock
    // path's length plus 300 characters, even for the 500-letter line.
    for (const QString& text : messages.lines() + actionItems) {
        for (const QChar c : text)
            ASSERT_GE(c.unicode(), u' ') << text.toStdString();
        EXPECT_LE(text.size(), 200 + 100 + clockFile().size()) << text.toStdString();
    }
}

TEST_F(ClockFileImportTest, ClockNumberComesFromTheHardwareUnitNamingTheFile)
{
    // Three hardware units: one names another file, and the next two name the clock file, first
    // upper-cased and then exactly.
    IniFile quintel = site.paths().quintelIni();
    quintel.saveRecords(QStringLiteral("HWLocation"), {QStringLiteral("Mode"), QStringLiteral("Filename"), QStringLiteral("code")},
                        {{QStringLiteral("1"), QStringLiteral("/other/file.dat"), QStringLiteral("3")},
                         {QStringLiteral("1"), clockFile().toUpper(), QStringLiteral("7")},
                         {QStringLiteral("1"), clockFile(), QStringLiteral("9")}});
    // The upper-cased entry gives 7 rather than 9, so names match without regard to case and the
    // first match wins; a file no unit names gives 0.
    EXPECT_EQ(ClockNumberOf(quintel, clockFile()), 7); // first unit, letter case ignored
    EXPECT_EQ(ClockNumberOf(quintel, clockFile(QStringLiteral("NONE.DAT"))), 0);

    write(clockFile(), "I0501202408150100001234\r\n");
    configureClock(clockFile(), QStringLiteral("Gate"));
    run();
    ASSERT_EQ(writer.bookings.size(), 1u);
    EXPECT_EQ(writer.bookings[0].clocking.clockNumber, 7);
}

TEST_F(ClockFileImportTest, EntriesReadTheirFlagsWithoutRegardToCase)
{
    // Entry A spells true in two cases and reads both flags as true; entry B's empty ReadYear and
    // "yes" for Physical both read as false.
    IniFile quintel = site.paths().quintelIni();
    quintel.saveRecords(QStringLiteral("ClockLocation"),
                        {QStringLiteral("Name"), QStringLiteral("Location"), QStringLiteral("ReadYear"), QStringLiteral("Physical")},
                        {{QStringLiteral("A"), QStringLiteral("/a.dat"), QStringLiteral("true"), QStringLiteral("TRUE")},
                         {QStringLiteral("B"), QStringLiteral("/b.dat"), QString(), QStringLiteral("yes")}});
    EXPECT_EQ(ReadClockEntries(quintel),
              (QList<ClockEntry>{{QStringLiteral("A"), QStringLiteral("/a.dat"), true, true},
                                 {QStringLiteral("B"), QStringLiteral("/b.dat"), false, false}}));
}

// Only the entry is configured; with no file, the writer is never called and nothing is logged or
// raised.
TEST_F(ClockFileImportTest, AMissingFileIsPassedOverSilently)
{
    configureClock(clockFile(), QStringLiteral("Gate"));
    run();
    EXPECT_EQ(writer.calls, 0);
    EXPECT_TRUE(messages.lines().isEmpty());
    EXPECT_TRUE(actionItems.isEmpty());
}

// The scope holds an exclusive flock on the file for the first run only; closing the QFile at its
// end releases it for the second run.
TEST_F(ClockFileImportTest, ALockedFileIsTriedFor501AttemptsAndReadInTheNextCycle)
{
    write(clockFile(), "I0501202408150100001234\r\n");
    configureClock(clockFile(), QStringLiteral("Gate"));
    {
        QFile held(clockFile());
        ASSERT_TRUE(held.open(QIODevice::ReadOnly));
        ASSERT_EQ(::flock(held.handle(), LOCK_EX), 0);
        run();
        // 500 waits of 20 ms each, 10000 ms in all; no events are pumped during them.
        EXPECT_EQ(pump.waitedMs, 500 * 20);
        EXPECT_EQ(pump.pumps, 0) << "the waits block: nothing else runs inside a take-over";
        EXPECT_TRUE(logged(QStringLiteral("Unable to open file") + clockFile() + QStringLiteral(" for exclusive use")));
        // A file that could not be opened stays where it is, and no working copy or progress file
        // is left behind.
        EXPECT_TRUE(exists(clockFile()));
        EXPECT_FALSE(exists(workingCopy()));
        EXPECT_FALSE(exists(ProgressFileOf(workingCopy())));
        EXPECT_EQ(writer.calls, 0);
    }
    // With the lock gone, the next run takes the file over and books its line.
    run();
    EXPECT_EQ(writer.staffBooked(), QStringList{QStringLiteral("00001234")});
    EXPECT_FALSE(exists(clockFile()));
}

// The same file name imported twice on one day is backed up as CLOCK1.DAT0 and then CLOCK1.DAT1,
// in both the program and the shared backup folders.
TEST_F(ClockFileImportTest, TwoFilesOfOneNameInADayAreBackedUpAsZeroAndOne)
{
    configureClock(clockFile(), QStringLiteral("Gate"));
    const QString programFolder = ClockBackupFolder(program(), clock.now());
    const QString sharedFolder = SharedClockBackupFolder(shared(), clock.now());
    write(clockFile(), "I0501202408150100001234\r\n");
    run();
    write(clockFile(), "I0501202417150100001234\r\n");
    run();
    for (const QString& folder : {programFolder, sharedFolder}) {
        EXPECT_EQ(read(folder + QStringLiteral("CLOCK1.DAT0")), QByteArray("I0501202408150100001234\r\n")) << folder.toStdString();
        EXPECT_EQ(read(folder + QStringLiteral("CLOCK1.DAT1")), QByteArray("I0501202417150100001234\r\n")) << folder.toStdString();
    }
    EXPECT_EQ(writer.bookings.size(), 2u);
}

TEST_F(ClockFileImportTest, AWriterFailureStopsTheFileAndItsLinesWaitAheadOfTheClocksNextFile)
{
    configureClock(clockFile(), QStringLiteral("Gate"));
    write(clockFile(), clocksLines(4));
    bool databaseDown = true;
    writer.answer = [&](const FileClocking& c) {
        if (databaseDown && c.lineIndex == 2)
            return WriteOutcome::failed(QStringLiteral("connection lost"));
        return WriteOutcome::booked();
    };
    run();
    EXPECT_EQ(writer.staffBooked(), staffRange(2));
    const QString failed = QStringLiteral("connection lost (file %1, line 3)").arg(clockFile());
    EXPECT_TRUE(logged(failed));
    ASSERT_EQ(itemsNumbered(2).size(), 1);
    // The item holds the writer's reason with the file and line, the fixture's current time, and a
    // trailing 2.
    EXPECT_EQ(itemsNumbered(2).front(), QStringLiteral("Yes|%1 at 05/01/2024 10:00|2").arg(failed));
    EXPECT_TRUE(exists(workingCopy()));

    // The clock writes a new file; while the database is still down neither
    // the waiting lines nor the new file move.
    write(clockFile(), clocksLines(2, 10));
    // Still failing: nothing more is booked, and the clock's new file stays in its folder rather
    // than being taken over.
    run();
    EXPECT_EQ(writer.staffBooked(), staffRange(2));
    EXPECT_TRUE(exists(clockFile()));

    databaseDown = false;
    // Once the writer recovers, the waiting lines are booked first (1002, 1003), then the new
    // file's (1010, 1011), and both working copies are gone.
    run();
    EXPECT_EQ(writer.staffBooked(), staffRange(4) + staffRange(2, 10));
    EXPECT_FALSE(exists(clockFile()));
    EXPECT_FALSE(exists(workingCopy()));
    EXPECT_FALSE(exists(workingCopy(1)));
}

TEST_F(ClockFileImportTest, ALineTheWriterSkipsIsReportedAndTheRestIsRead)
{
    configureClock(clockFile(), QStringLiteral("Gate"));
    write(clockFile(), clocksLines(3));
    writer.answer = [](const FileClocking& c) {
        return c.lineIndex == 1 ? WriteOutcome::skipped(QStringLiteral("staff number too long")) : WriteOutcome::booked();
    };
    run();
    EXPECT_EQ(writer.staffBooked(), (QStringList{QStringLiteral("00001000"), QStringLiteral("00001002")}));
    EXPECT_EQ(itemsNumbered(2).size(), 1);
    EXPECT_FALSE(exists(workingCopy()));
}

TEST_F(ClockFileImportTest, AForeignWorkingCopyIsSetAsideReportedAndNeverDeleted)
{
    // A working copy already on disk, with no progress file, is one the import did not leave.
    write(workingCopy(), "someone else's file\r\n");
    configureClock(clockFile(), QStringLiteral("Gate"));
    write(clockFile(), clocksLines(1));
    run();
    // It is moved into the program's unclaimed folder under a name beginning "temp.dat." with its
    // bytes unchanged, rather than read or deleted.
    const QStringList aside = QDir(program(QStringLiteral("unclaimed"))).entryList(QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(aside.front().startsWith(QStringLiteral("temp.dat.")));
    EXPECT_EQ(read(program(QStringLiteral("unclaimed/")) + aside.front()), QByteArray("someone else's file\r\n"));
    EXPECT_TRUE(loggedContaining(QStringLiteral("was not left by this import")));
    EXPECT_EQ(itemsNumbered(2).size(), 1);
    EXPECT_EQ(writer.staffBooked(), staffRange(1)); // the clock's own file is read as usual
    EXPECT_FALSE(exists(workingCopy()));
}

// A crash at each step of a reading, simulated by stopping the run there; a
// fresh run afterwards must book every line exactly once, in file order.
TEST_F(ClockFileImportTest, AKilledRunResumesWithoutLosingOrDoublingALine)
{
    // Each case names where the first run is stopped and whether the clock file should still be in
    // its folder afterwards.
    struct Case {
        const char* name;
        const char* step;    // checkpoint to stop at ("" for none)
        int stepCount;       // stop at this occurrence of the step
        int lineInFlight;    // stop inside the writer at this line (-1: none)
        bool afterCommit;    // ... after its booking was recorded
        bool sourceStays;    // the clock file is still in its folder after the kill
    };
    // Step strings must match the import's checkpoint names. A step of "" or a lineInFlight of -1
    // never fires: seen is at least 1 after the increment and never equals 0, and line indexes
    // start at 0. "after line" with count 5 stops after the fifth line, between the progress saves
    // made every 3 lines.
    const Case cases[] = {
        {"before the move", "before move", 1, -1, false, true},
        {"after the move", "after move", 1, -1, false, false},
        {"line 3 in flight, not committed", "", 0, 3, false, false},
        {"line 3 in flight, committed", "", 0, 3, true, false},
        {"after line 4, progress not yet saved", "after line", 5, -1, false, false},
        {"after the last line", "before delete", 1, -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh writer per case, so staffBooked holds only this case's bookings across both
        // runs.
        writer = RecordingClockingWriter();
        configureClock(clockFile(), QStringLiteral("Gate"));
        write(clockFile(), clocksLines(8));
        int seen = 0;
        ClockFileImportOptions killing;
        killing.progressEvery = 3;
        killing.checkpoint = [&](QStringView step) {
            if (step == QString::fromLatin1(c.step) && ++seen == c.stepCount)
                throw Killed{};
        };
        writer.onWrite = [&](const FileClocking& clocking, bool committed) {
            if (clocking.lineIndex == c.lineInFlight && committed == c.afterCommit)
                throw Killed{};
        };
        // Only a stop before the move leaves the clock file in its folder.
        EXPECT_THROW(run(killing), Killed);
        EXPECT_EQ(exists(clockFile()), c.sourceStays);

        // The resumed run has no kill hooks; every one of the eight lines must come out once, in
        // order, with nothing left or set aside as unclaimed.
        writer.onWrite = nullptr;
        ClockFileImportOptions resumed;
        resumed.progressEvery = 3;
        run(resumed);
        EXPECT_EQ(writer.staffBooked(), staffRange(8));
        EXPECT_FALSE(exists(clockFile()));
        EXPECT_FALSE(exists(workingCopy()));
        EXPECT_FALSE(exists(ProgressFileOf(workingCopy())));
        EXPECT_FALSE(exists(program(QStringLiteral("unclaimed"))));
    }
}

// After the first line is handled, two more lines are appended to the working copy, as a clock
// still writing through its open handle would.
TEST_F(ClockFileImportTest, LinesAddedAfterTheTakeOverAreHandledAndBackedUp)
{
    configureClock(clockFile(), QStringLiteral("Gate"));
    write(clockFile(), clocksLines(2));
    int lines = 0;
    ClockFileImportOptions options;
    options.checkpoint = [&](QStringView step) {
        // the clock still holds the renamed file open and writes on
        if (step == u"after line" && ++lines == 1)
            append(workingCopy(), clocksLines(2, 2));
    };
    run(options);
    EXPECT_EQ(writer.staffBooked(), staffRange(4));
    // Both backups hold all four lines, the appended ones included.
    const QByteArray all = clocksLines(4);
    EXPECT_EQ(read(ClockBackupFolder(program(), clock.now()) + QStringLiteral("CLOCK1.DAT0")), all);
    EXPECT_EQ(read(SharedClockBackupFolder(shared(), clock.now()) + QStringLiteral("CLOCK1.DAT0")), all);
    EXPECT_FALSE(exists(workingCopy()));
}

TEST_F(ClockFileImportTest, AMoveAcrossFileSystemsCopiesSyncsAndRemovesTheSource)
{
    configureClock(clockFile(), QStringLiteral("Gate"));
    write(clockFile(), clocksLines(3));
    ClockFileImportOptions options;
    // Every rename fails with EXDEV, so the import must move the file by copying it.
    options.rename = [](const QString&, const QString&) { return EXDEV; };
    options.checkpoint = [&](QStringView step) {
        // A line is added to the source after the copy, then the run is killed with both the
        // source and the partial copy on disk.
        if (step == u"after copy") {
            // the clock adds a line to its file between the copy and the removal
            append(clockFile(), clocksLines(1, 3));
            throw Killed{};
        }
    };
    EXPECT_THROW(run(options), Killed);
    // killed with the source and a full copy both on disk: the progress file
    // claims the copy, so the next run neither reads the source as new nor
    // loses the line added to it
    EXPECT_TRUE(exists(clockFile()));
    EXPECT_TRUE(exists(PartialFileOf(workingCopy())));
    // The resume books the copied three lines and the one added afterwards, and leaves no source,
    // working copy or partial file behind.
    options.checkpoint = nullptr;
    run(options);
    EXPECT_EQ(writer.staffBooked(), staffRange(4));
    EXPECT_FALSE(exists(clockFile()));
    EXPECT_FALSE(exists(workingCopy()));
    EXPECT_FALSE(exists(PartialFileOf(workingCopy())));
}

TEST_F(ClockFileImportTest, AProgressFileLeftWithoutItsCopyIsTidiedAndTheFileReadOnce)
{
    // killed after the last line's copy was deleted but before its progress file
    configureClock(clockFile(), QStringLiteral("Gate"));
    write(clockFile(), clocksLines(2));
    // A complete first read; the planted progress file below, marked Reading with 2 lines handled,
    // has no working copy beside it.
    run();
    WorkingCopyProgress done;
    done.id = QStringLiteral("old");
    done.phase = WorkingCopyProgress::Phase::Reading;
    done.handled = 2;
    done.save(ProgressFileOf(workingCopy()));
    write(clockFile(), clocksLines(1, 5));
    // The new one-line file (staff 1005) is read in full despite the stale count of 2; the stale
    // progress file is removed without a foreign-file report.
    run();
    EXPECT_EQ(writer.staffBooked(), staffRange(2) + staffRange(1, 5));
    EXPECT_FALSE(exists(ProgressFileOf(workingCopy())));
    EXPECT_TRUE(messages.lines().filter(QStringLiteral("not left by this import")).isEmpty());
}

TEST_F(ClockFileImportTest, ALastLineWithoutItsLineEndWaitsUntilTheClockHasFinishedIt)
{
    configureClock(clockFile(), QStringLiteral("Gate"));
    // The file ends in a half-written third line with no line end.
    write(clockFile(), clocksLines(2) + "I050120240");
    int lines = 0;
    ClockFileImportOptions options;
    // After the first line, the appended text completes it as I0501202409300100009999.
    options.checkpoint = [&](QStringView step) {
        if (step == u"after line" && ++lines == 1)
            append(workingCopy(), "9300100009999\r\n"); // the clock ends its line
    };
    run(options);
    // The completed line is booked as staff 00009999, and no item is raised, so the unfinished
    // text was never treated as a bad line.
    EXPECT_EQ(writer.staffBooked(), staffRange(2) + QStringList{QStringLiteral("00009999")});
    EXPECT_TRUE(actionItems.isEmpty());
}

TEST_F(ClockFileImportTest, InDebugModeANetworkLineIsTracedAsCut)
{
    // With debug mode on, a network-layout line is logged as its input text together with the
    // fields read from it.
    services.debugMode = [] { return true; };
    configureClock(clockFile(), QStringLiteral("Gate"), true);
    write(clockFile(), "05012024081500001234010\n");
    run();
    EXPECT_TRUE(logged(QStringLiteral("Input:05012024081500001234010 output: Day 05,Month 01,Year 2024,hour 08,Min "
                                      "15,Emp 00001234")));
}

// A link in a clock folder is never followed: what it points to is not read,
// copied to a backup or moved; the link stays, and says so once.
TEST_F(ClockFileImportTest, ASymbolicLinkIsRefusedAndLeftInPlace)
{
    // The link's target lies outside the clock folder and holds one valid clock line followed by
    // settings text.
    const QString secret = site.path(QStringLiteral("outside/secret.txt"));
    write(secret, "I0501202408150100001234\r\n[Database]\r\nPassword=masterkey\r\n");
    QDir().mkpath(program(QStringLiteral("clocks")));
    ASSERT_TRUE(QFile::link(secret, clockFile()));
    configureClock(clockFile(), QStringLiteral("Gate"));
    // Two runs, so the single expected message also shows that the refusal is not repeated on
    // later runs.
    run();
    run();
    EXPECT_EQ(writer.calls, 0);
    EXPECT_TRUE(QFileInfo(clockFile()).isSymLink());
    EXPECT_EQ(read(secret), QByteArray("I0501202408150100001234\r\n[Database]\r\nPassword=masterkey\r\n"));
    EXPECT_FALSE(exists(workingCopy()));
    EXPECT_TRUE(QDir(ClockBackupFolder(program(), clock.now())).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(SharedClockBackupFolder(shared(), clock.now())).entryList(QDir::Files).isEmpty());
    const QString text = QStringLiteral("Clock file ") + clockFile() +
                         QStringLiteral(" is a symbolic link: it is not read and is left where it is");
    EXPECT_EQ(loggedCount(text), 1);
    EXPECT_EQ(itemsNumbered(2).size(), 1);
    // None of the target's settings text appears in any message.
    for (const QString& line : messages.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("masterkey")));
}

// A clock entry naming one of the site's own files must not take it over
// (which would move it away and delete it).
TEST_F(ClockFileImportTest, AnEntryNamingTheSitesOwnFilesIsRefused)
{
    // Each case points the clock entry at one of the site's own files, creating it with a clock
    // line when it does not exist.
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"the suite's Kelvra.ini", site.paths().systemFolder() + QStringLiteral("Kelvra.ini")},
        {"the program folder's Quintel.ini", program(QStringLiteral("Quintel.ini"))},
        {"a database", program(QStringLiteral("data/database.fdb"))},
        {"a message log", program(QStringLiteral("logs/2024/01/05/0.log"))},
        {"the audit log", site.paths().timeDataFolder() + QStringLiteral("05012024.tdl")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        actionItems.clear();
        configureClock(c.path, QStringLiteral("Gate"));
        if (!exists(c.path))
            write(c.path, "I0501202408150100001234\r\n");
        const QByteArray before = read(c.path);
        // One importer runs twice; the refusal must be logged only once, and the file must keep
        // its bytes and its place.
        ClockFileImport once = import();
        once.RunClockFiles();
        once.RunClockFiles();
        EXPECT_EQ(writer.calls, 0);
        ASSERT_TRUE(exists(c.path));
        EXPECT_EQ(read(c.path), before);
        EXPECT_EQ(messages.lines().filter(QStringLiteral(" names ")).size(), 1) << messages.lines().join(u'\n').toStdString();
        EXPECT_TRUE(loggedContaining(QStringLiteral("Clock location ") + c.path + QStringLiteral(" names ")));
        // the same check at start-up
        IntakeReports reports(services);
        RefusedSources fresh;
        EXPECT_EQ(ReportEntriesNamingSiteFiles(site.paths(), reports, fresh), 1);
    }
    // INI text in a clock folder (an Honour file) is not a settings file of the site
    EXPECT_EQ(SiteFileNamedBy(site.paths(), program(QStringLiteral("clocks/honour.ini"))), std::nullopt);
    // a clock file beside them is still read
    configureClock(clockFile(), QStringLiteral("Gate"));
    // With the entry pointing back at the clock file, it is read, and the start-up check finds
    // nothing to report.
    write(clockFile(), "I0501202408150100001234\r\n");
    run();
    EXPECT_EQ(writer.calls, 1);
    IntakeReports reports(services);
    RefusedSources fresh;
    EXPECT_EQ(ReportEntriesNamingSiteFiles(site.paths(), reports, fresh), 0);
}

// A clock that keeps its file open while it appends: the file is not taken
// over while it is open for writing, a working copy is not deleted while
// anyone holds it, and every line the clock wrote is booked once, in order.
TEST_F(ClockFileImportTest, AClockHoldingItsFileOpenLosesNoLine)
{
    // An external appender process writes 400 lines to the clock file while the test keeps running
    // imports.
    constexpr int Lines = 400;
    configureClock(clockFile(), QStringLiteral("Gate"));
    QDir().mkpath(program(QStringLiteral("clocks")));
    QProcess clockProcess;
    clockProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    clockProcess.start(QStringLiteral(INTAKE_FILE_APPENDER),
                       {QStringLiteral("clock"), clockFile(), QString::number(Lines), QStringLiteral("1")});
    // Waits up to 10 s for the appender's first output before the first run.
    ASSERT_TRUE(clockProcess.waitForReadyRead(10000));
    int cycles = 0;
    // Import cycles keep running until the appender exits; three more runs then drain what it
    // wrote last.
    do {
        run();
        ++cycles;
    } while (!clockProcess.waitForFinished(1));
    ASSERT_EQ(clockProcess.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(clockProcess.exitCode(), 0);
    for (int i = 0; i < 3; ++i)
        run();
    EXPECT_EQ(writer.staffBooked(), staffRange(Lines)) << "after " << cycles << " cycles";
    EXPECT_FALSE(exists(workingCopy()));
    // At most one "open for writing" message for the whole test, and more than one cycle, so the
    // file really was imported while the clock was still writing to it.
    EXPECT_LE(messages.lines().filter(QStringLiteral(" is open for writing by process ")).size(), 1);
    EXPECT_GT(cycles, 1);
}
