/*
 * Tests HonourImport end to end over a small Honour INI file, with RecordingHonourWriter standing
 * in for the employee databases. Each test writes the file, runs one or more import cycles, and
 * then checks four things: what the writer booked, which sections are still in the file, the
 * action items and log lines raised, and the status label. The writer's open presences and booked
 * positions outlive each cycle, while every cycle builds a new HonourImport. A booked section is
 * recognised when it is read again, so it is neither booked twice nor lost.
 */
#include "IntakeFixture.h"

#include "app/IniFile.h"
#include "intake/ClockFileCopies.h"
#include "intake/HonourImport.h"

#include <QMap>
#include <QProcess>

using namespace pendrel;
using namespace pendrel::intake;
using namespace pendrel::testing;

namespace {

// Keeps open presences and what was booked the way the employee databases
// would, with a record of the positions booked.
class RecordingHonourWriter final : public HonourWriter {
public:
    // An open logon: its time, and the Discard flag it carried, which decides what its matching
    // logoff records.
    struct Presence {
        DateTime in;
        bool discard = false;
    };
    // Holding more than one staff number for a name models a shared logon, which the import
    // refuses to book.
    QMap<QString, QStringList> logins;     // upper-cased logon name -> staff numbers
    QMap<QString, QString> databases;      // staff number -> database name
    QSet<QString> failingDatabases;        // writes there fail
    QMap<QString, Presence> presences;     // staff number -> open presence
    // The format is staff number, logon time and logoff time; for example "1001 08:15-17:30".
    QStringList pairs;                     // "staff in-out" booked from logoffs
    QStringList discarded;
    std::vector<HonourEvent> events;
    // These are the keys of every position that has been written. A position seen again is
    // answered as already booked, which is how a section read again after a crash is skipped.
    QSet<QString> positions;
    // Called with false before any state changes and with true after the position is recorded. A
    // test throws from the true call to stop a cycle between booking and erasing.
    std::function<void(bool committed)> onWrite;

    // An unknown name gives an empty list, which the import reports as having no staff number.
    QStringList LookupLogonStaffNo(const QString& logonName) override { return logins.value(logonName.toUpper()); }
    QString LookupEmployeeDatabase(const QString& staffNo) override
    {
        // An unknown staff number yields "INVALID DATABASE". As the "employee without a database"
        // case shows, the import reports that as no link database.
        return databases.value(staffNo, QStringLiteral("INVALID DATABASE"));
    }
    // Checks run in a fixed order: a booked position, then a failing database, then a presence
    // already open for a logon or none open for a logoff. State changes only when all of them
    // pass, so a refused logon leaves the earlier presence untouched.
    HonourLogonOutcome WriteHonourLogon(const HonourLogon& logon, const SourcePosition& position) override
    {
        using Kind = HonourLogonOutcome::Kind;
        if (positions.contains(positionKey(position)))
            return {Kind::AlreadyBooked, {}};
        if (failingDatabases.contains(logon.database))
            return {Kind::Failed, QStringLiteral("Cannot open ") + logon.database};
        const bool open = presences.contains(logon.staffNo);
        if (logon.logon && open)
            return {Kind::ConsecutiveLogon, {}};
        if (!logon.logon && !open)
            return {Kind::LogoffWithoutLogon, {}};
        if (onWrite)
            onWrite(false);
        if (logon.logon) {
            presences.insert(logon.staffNo, {logon.time, logon.discard});
        } else {
            // take removes the presence, so the next logon for this staff number starts a new
            // pair.
            const Presence presence = presences.take(logon.staffNo);
            if (presence.discard)
                discarded << logon.staffNo;
            else
                pairs << logon.staffNo + u' ' + presence.in.toTimeText() + u'-' + logon.time.toTimeText();
        }
        // Only a Written outcome records its position; failed and refused sections can be handed
        // in again without looking booked.
        positions.insert(positionKey(position));
        if (onWrite)
            onWrite(true);
        return {Kind::Written, {}};
    }
    // Events pass through the same position and database checks as logons, but keep no presence.
    WriteOutcome WriteHonourEvent(const HonourEvent& event, const SourcePosition& position) override
    {
        if (positions.contains(positionKey(position)))
            return WriteOutcome::alreadyBooked();
        if (failingDatabases.contains(event.database))
            return WriteOutcome::failed(QStringLiteral("Cannot open ") + event.database);
        events.push_back(event);
        positions.insert(positionKey(position));
        return WriteOutcome::booked();
    }
};

class HonourImportTest : public IntakeFixture {
protected:
    // The HonourLocation record names "Reception" and points it at the test's Honour file, which
    // is how the import finds the file to read.
    HonourImportTest()
    {
        site.paths().quintelIni().saveRecords(QStringLiteral("HonourLocation"),
                                              {QStringLiteral("Name"), QStringLiteral("Location")},
                                              {{QStringLiteral("Reception"), honourFile()}});
        // Most sections use the logon jsmith, which matches JSMITH through the upper-casing lookup
        // and resolves to staff 1001 in database EMP1.
        writer.logins.insert(QStringLiteral("JSMITH"), {QStringLiteral("1001")});
        writer.databases.insert(QStringLiteral("1001"), QStringLiteral("EMP1"));
    }
    QString honourFile() const { return program(QStringLiteral("honour/honour.dat")); }
    // A new HonourImport is made on each call, so anything carried from one cycle to the next
    // lives in the writer, the file or the fixture. The label receives the status text.
    void run(bool synchBusy = false) { HonourImport(services, writer).ReadHonourFiles(synchBusy, label); }
    QStringList sectionsLeft() const
    {
        // Parses the file's current bytes as Latin-1; an empty list means every section was
        // erased.
        return IniDocument::fromText(QString::fromLatin1(read(honourFile()))).sectionNames();
    }

    RecordingHonourWriter writer;
    QString label;
};

// A logon at 08:15 and a logoff at 17:30 on 05/01/2024 for jsmith, with CRLF line ends. The twelve
// digits are day, month, year, hour and minute.
const QByteArray LogonAndLogoff = "[jsmith %-% 050120240815]\r\nLocation=Reception\r\nLogon=1\r\nDiscard=0\r\n\r\n"
                                  "[jsmith %-% 050120241730]\r\nLocation=Reception\r\nLogon=0\r\n";

} // namespace

TEST_F(HonourImportTest, ALogonThenItsLogoffBooksThePairAndBothSectionsGo)
{
    write(honourFile(), LogonAndLogoff);
    run();
    EXPECT_EQ(writer.pairs, QStringList{QStringLiteral("1001 08:15-17:30")});
    EXPECT_TRUE(writer.presences.isEmpty());
    EXPECT_TRUE(sectionsLeft().isEmpty());
    // The fixture clock reads 10:00 on 05/01/2024, and that time appears in the label.
    EXPECT_EQ(label, QStringLiteral("The Honour data was last checked on 10:00 05/01/2024"));
    // every section and key in both dated copies
    for (const QString& folder : {HonourCopyFolder(program(), clock.now()), SharedHonourCopyFolder(shared(), clock.now())}) {
        // Each dated folder holds the copy as honour.dat0, with the sections exactly as they were
        // read.
        const IniFile copy(folder + QStringLiteral("honour.dat0"));
        EXPECT_EQ(copy.readString(QStringLiteral("jsmith %-% 050120240815"), QStringLiteral("Location")),
                  QStringLiteral("Reception"));
        EXPECT_EQ(copy.readString(QStringLiteral("jsmith %-% 050120241730"), QStringLiteral("Logon")), QStringLiteral("0"));
    }
    EXPECT_TRUE(actionItems.isEmpty());
}

// Each case starts with cleared items and messages, then runs a cycle on its own file. A second
// cycle must raise nothing, which shows the bad section was erased rather than kept for a retry.
TEST_F(HonourImportTest, SectionsThatCanNeverBeBookedAreReportedOnceAndErased)
{
    struct Case {
        const char* name;
        QByteArray file;
        QStringList items;    // action items expected, in order
        QStringList logLines; // lines expected in the message log
    };
    // SHARED resolves to two staff numbers, so no single employee can be chosen. NODB resolves to
    // 3001, which has no database entry.
    writer.logins.insert(QStringLiteral("SHARED"), {QStringLiteral("2001"), QStringLiteral("2002")});
    writer.logins.insert(QStringLiteral("NODB"), {QStringLiteral("3001")});
    const Case cases[] = {
        {"unknown logon", "[nobody %-% 050120240815]\nLogon=1\n",
         {QStringLiteral("Yes|Logon: nobody does not have a corresponding staffno at 050120240815 Please go to the "
                         "Employee Templates Screen to correct this problem|8")},
         {QStringLiteral("Logon: nobody does not have a corresponding staffno at 050120240815"),
          QStringLiteral("Please go to the Employee Templates Screen to correct this problem")}},
        {"shared logon", "[shared %-% 050120240815]\nLogon=1\n",
         {QStringLiteral("Yes|The following employee numbers have the same user logon|15"),
          QStringLiteral("Yes|Employee number: 2001|16"), QStringLiteral("Yes|Employee number: 2002|16"),
          QStringLiteral("Yes|Logon: shared does not have a corresponding staffno at 050120240815 Please go to the "
                         "Employee Templates Screen to correct this problem|8")},
         {QStringLiteral("The following employee numbers have the same user logon"), QStringLiteral("2001"),
          QStringLiteral("2002")}},
        {"unknown logon of an event", "[nobody &-& 050120240000]\nstartTime=09:00\nEndTime=10:00\n",
         {QStringLiteral("Yes|Logon: nobody does not have a corresponding staffno at 050120240000 Please go to the "
                         "Employee Templates Screen to correct this problem|8")},
         {QStringLiteral("Logon: nobody does not have a corresponding staffno"),
          QStringLiteral("Please go to the employee's template screen to correct this problem")}},
        {"employee without a database", "[nodb %-% 050120240815]\nLogon=1\n",
         {QStringLiteral("Yes|Unable to find link database for employee number 3001 at 05/01/2024 10:00|9")},
         {QStringLiteral("Unable to find link database for employee number 3001")}},
        {"event of an employee without a database", "[nodb &-& 050120240000]\nstartTime=09:00\nEndTime=10:00\n",
         {QStringLiteral("Yes|Unable to find link database for employee number 3001 at 05/01/2024 10:00|9")},
         {QStringLiteral("Unable to find link database for employee number 3001")}},
        {"logoff without a logon", "[jsmith %-% 050120241730]\nLogon=0\n", {},
         {QStringLiteral("User: jsmith had 2 or more Consecutive logoff events without a logon event. Occurred at "
                         "17:30 05/01/2024")}},
        {"event ending at 00:00 after an 18:00 start", "[jsmith &-& 050120240000]\nstartTime=18:00\nevent=Late\n",
         {QStringLiteral("Yes|Honour event \"Late\" of jsmith on 05/01/2024 was not written: its end 00:00 is not "
                         "after its start 18:00 at 05/01/2024 10:00|10")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all cases, so the items and messages of earlier cases are
        // cleared first.
        actionItems.clear();
        messages.clear();
        write(honourFile(), c.file);
        run();
        EXPECT_EQ(actionItems, c.items);
        for (const QString& line : c.logLines)
            EXPECT_TRUE(logged(line)) << line.toStdString();
        EXPECT_TRUE(sectionsLeft().isEmpty());
        EXPECT_TRUE(writer.events.empty());
        EXPECT_TRUE(writer.pairs.isEmpty());
        // reported once: the next cycle finds nothing
        actionItems.clear();
        // The file is now empty of sections, so this cycle must add no action item.
        run();
        EXPECT_TRUE(actionItems.isEmpty());
    }
}

// The logon carries Discard=1. Its logoff closes the presence and records the staff number as
// discarded instead of booking a pair.
TEST_F(HonourImportTest, ADiscardedLogonEndsWithoutHours)
{
    write(honourFile(), "[jsmith %-% 050120240815]\nLogon=1\nDiscard=1\n\n[jsmith %-% 050120241730]\nLogon=0\n");
    run();
    EXPECT_TRUE(writer.pairs.isEmpty());
    EXPECT_EQ(writer.discarded, QStringList{QStringLiteral("1001")});
    EXPECT_TRUE(sectionsLeft().isEmpty());
}

// The 09:00 logon meets the 08:15 presence still open. It is logged and erased, and the presence
// keeps its 08:15 start.
TEST_F(HonourImportTest, ASecondLogonWithoutALogoffIsReportedAndLeavesThePresence)
{
    write(honourFile(), "[jsmith %-% 050120240815]\nLogon=1\n\n[jsmith %-% 050120240900]\nLogon=1\n");
    run();
    EXPECT_EQ(writer.presences.value(QStringLiteral("1001")).in, DateTime::fromDateAndTime(2024, 1, 5, 8, 15).value());
    EXPECT_TRUE(logged(QStringLiteral("User: jsmith had 2 or more Consecutive logon events without a logoff event. "
                                      "Occurred at 09:00 05/01/2024")));
    EXPECT_TRUE(sectionsLeft().isEmpty());
}

// The day comes from the section's stamp; Paid is absent, so the event takes its default of
// "True".
TEST_F(HonourImportTest, AnEventSectionIsWrittenWithItsKeys)
{
    write(honourFile(), "[jsmith &-& 050120240000]\nstartTime=09:00\nEndTime=12:30\nevent=Training\nClass=T\n"
                        "PayCat=Basic\nCode=C1\nJobCode=J9\nbreak=False\n");
    run();
    ASSERT_EQ(writer.events.size(), 1u);
    const HonourEvent& e = writer.events.front();
    EXPECT_EQ(e.staffNo, QStringLiteral("1001"));
    EXPECT_EQ(e.database, QStringLiteral("EMP1"));
    EXPECT_EQ(e.day, DateTime::fromDate(2024, 1, 5).value());
    EXPECT_EQ(e.start.toTimeText(), QStringLiteral("09:00"));
    EXPECT_EQ(e.end.toTimeText(), QStringLiteral("12:30"));
    EXPECT_EQ(e.event, QStringLiteral("Training"));
    EXPECT_EQ(e.eventClass, QStringLiteral("T"));
    EXPECT_EQ(e.paid, QStringLiteral("True")); // default
    EXPECT_EQ(e.breakFlag, QStringLiteral("False"));
    EXPECT_EQ(e.payCategory, QStringLiteral("Basic"));
    EXPECT_EQ(e.code, QStringLiteral("C1"));
    EXPECT_EQ(e.jobCode, QStringLiteral("J9"));
    EXPECT_TRUE(sectionsLeft().isEmpty());
}

// EMP1 fails for the logon, the logoff and the event, so all three sections stay and each raises
// one item carrying the writer's message.
TEST_F(HonourImportTest, ASectionWhoseDatabaseFailsIsKeptForTheNextCycle)
{
    writer.failingDatabases.insert(QStringLiteral("EMP1"));
    write(honourFile(), LogonAndLogoff + "\n[jsmith &-& 050120240000]\nstartTime=09:00\nEndTime=10:00\n");
    run();
    EXPECT_EQ(sectionsLeft().size(), 3);
    EXPECT_EQ(itemsNumbered(10).size(), 3);
    EXPECT_EQ(itemsNumbered(10).front(), QStringLiteral("Yes|Cannot open EMP1 at 05/01/2024 10:00|10"));

    // With the database working again, the logon is written before the logoff in the next cycle,
    // so the two still pair up as 08:15-17:30.
    writer.failingDatabases.clear();
    run();
    EXPECT_TRUE(sectionsLeft().isEmpty());
    EXPECT_EQ(writer.pairs, QStringList{QStringLiteral("1001 08:15-17:30")});
    EXPECT_EQ(writer.events.size(), 1u);
}

TEST_F(HonourImportTest, ASectionBookedBeforeACrashIsErasedWithoutBookingItAgain)
{
    write(honourFile(), LogonAndLogoff);
    // Throws only after the logon's presence and position are recorded, so the cycle stops before
    // that section is erased.
    writer.onWrite = [](bool committed) {
        if (committed)
            throw Killed{};
    };
    EXPECT_THROW(run(), Killed);
    EXPECT_EQ(sectionsLeft().size(), 2); // the logon was booked, its section not yet erased
    writer.onWrite = nullptr;
    // The logon section is read again and answered as already booked, so no consecutive logon is
    // logged and the logoff pairs with the stored presence.
    run();
    EXPECT_TRUE(messages.lines().filter(QStringLiteral("Consecutive")).isEmpty());
    EXPECT_EQ(writer.pairs, QStringList{QStringLiteral("1001 08:15-17:30")});
    EXPECT_TRUE(sectionsLeft().isEmpty());
}

// When synchBusy is true, the step changes only the label: the sections stay and no dated copy
// folder is made.
TEST_F(HonourImportTest, WhileSynchIsBusyTheStepOnlySaysItWasSkipped)
{
    write(honourFile(), LogonAndLogoff);
    run(true);
    EXPECT_EQ(label, QStringLiteral("The Honour data was skipped at 10:00 05/01/2024"));
    EXPECT_EQ(sectionsLeft().size(), 2);
    EXPECT_FALSE(exists(HonourCopyFolder(program(), clock.now())));
}

TEST_F(HonourImportTest, AFileThatCannotBeCopiedIsReportedAndKept)
{
    write(honourFile(), LogonAndLogoff);
    // A plain file sits at the path of the dated copy folder, so the copy cannot be made.
    write(program(QStringLiteral("05012024")), "a file where the copy folder belongs");
    run();
    ASSERT_EQ(itemsNumbered(22).size(), 1);
    EXPECT_TRUE(itemsNumbered(22).front().contains(QStringLiteral(", unable to read from honour dat file at 05/01/2024 10:00")));
    EXPECT_EQ(sectionsLeft().size(), 2);
    EXPECT_TRUE(writer.pairs.isEmpty());
    // Even though the copy failed and nothing was booked, the label still reports the check time.
    EXPECT_EQ(label, QStringLiteral("The Honour data was last checked on 10:00 05/01/2024"));
}

// Both cycles write the same section name, yet the second event is booked, so a position must tell
// them apart by more than the name. The third write repeats the second exactly and is recognised
// as already booked.
TEST_F(HonourImportTest, ALaterEventOfTheSameDayIsANewItemThoughItsSectionNameRepeats)
{
    write(honourFile(), "[jsmith &-& 050120240000]\nstartTime=09:00\nEndTime=10:00\nevent=Training\n");
    run();
    write(honourFile(), "[jsmith &-& 050120240000]\nstartTime=14:00\nEndTime=15:00\nevent=Meeting\n");
    run();
    ASSERT_EQ(writer.events.size(), 2u);
    EXPECT_EQ(writer.events[1].event, QStringLiteral("Meeting"));
    // the same section read again (erased too late) is not booked twice
    write(honourFile(), "[jsmith &-& 050120240000]\nstartTime=14:00\nEndTime=15:00\nevent=Meeting\n");
    run();
    EXPECT_EQ(writer.events.size(), 2u);
    EXPECT_TRUE(sectionsLeft().isEmpty());
}

// An Honour file that is a link is not followed: its target is neither read,
// copied nor rewritten, and the link is reported once.
TEST_F(HonourImportTest, ASymbolicLinkIsRefusedAndLeftInPlace)
{
    // The link's target lies outside the honour folder and holds valid sections; nothing there may
    // be booked or changed.
    const QString target = site.path(QStringLiteral("outside/other.txt"));
    write(target, LogonAndLogoff);
    QDir().mkpath(program(QStringLiteral("honour")));
    ASSERT_TRUE(QFile::link(target, honourFile()));
    run();
    // A second cycle checks that the link is reported only once.
    run();
    EXPECT_TRUE(writer.pairs.isEmpty());
    EXPECT_TRUE(writer.presences.isEmpty());
    EXPECT_TRUE(QFileInfo(honourFile()).isSymLink());
    EXPECT_EQ(read(target), LogonAndLogoff);
    EXPECT_FALSE(exists(HonourCopyFolder(program(), clock.now()) + QStringLiteral("honour.dat0")));
    EXPECT_EQ(loggedCount(QStringLiteral("Honour file ") + honourFile() +
                          QStringLiteral(" is a symbolic link: it is not read and is left where it is")),
              1);
    EXPECT_EQ(itemsNumbered(2).size(), 1);
}

// A client appends a section every millisecond, under the file's lock, while
// cycles read the file and erase what they booked: every section the client
// wrote is booked exactly once, and none is left or lost.
TEST_F(HonourImportTest, SectionsAClientAppendsWhileSectionsAreErasedAreNeverLost)
{
    // The appender is given the name "honour", the file path, the count of 300 sections and 1 ms
    // between sections.
    constexpr int Sections = 300;
    write(honourFile(), QByteArray());
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QStringLiteral(INTAKE_FILE_APPENDER),
                 {QStringLiteral("honour"), honourFile(), QString::number(Sections), QStringLiteral("1")});
    // Waits up to ten seconds for the client's first output before the cycles begin.
    ASSERT_TRUE(client.waitForReadyRead(10000));
    int cycles = 0;
    // Cycles run back to back while the client is still appending; each loop polls for the
    // client's exit for 1 ms.
    do {
        run();
        ++cycles;
    } while (!client.waitForFinished(1));
    ASSERT_EQ(client.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(client.exitCode(), 0);
    // One last cycle picks up whatever the client appended after the final cycle in the loop.
    run();
    QMap<QString, int> booked;
    // The client names its events "E0" to "E299", so counting by event name shows each section's
    // bookings.
    for (const HonourEvent& event : writer.events)
        ++booked[event.event];
    QStringList missing, doubled;
    for (int i = 0; i < Sections; ++i) {
        const int times = booked.value(QStringLiteral("E%1").arg(i));
        if (times == 0)
            missing << QString::number(i);
        if (times > 1)
            doubled << QString::number(i);
    }
    EXPECT_TRUE(missing.isEmpty()) << "lost after " << cycles << " cycles: " << missing.join(u' ').toStdString();
    EXPECT_TRUE(doubled.isEmpty()) << doubled.join(u' ').toStdString();
    EXPECT_TRUE(sectionsLeft().isEmpty()) << sectionsLeft().join(u' ').toStdString();
    // A single cycle would mean no reading ever overlapped the appending.
    EXPECT_GT(cycles, 1) << "the cycles ran while the client wrote";
}
