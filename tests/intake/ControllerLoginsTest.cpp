/*
 * Tests the controller-login import: first the helpers for staff numbers, repeat windows and area
 * texts, then ControllerLoginImport::ProcessControllerLogins run against a test database whose
 * CONTROLLER_LOGIN_INFO queue each test fills. FakeLoginWriter receives the logins the import
 * hands on, keyed by the queue row's LOGIN_NUM, so a test can make single rows fail or look
 * already booked. LoginSite builds the site, the fake writer and the import in that order, since
 * each takes the one before. Results are read back from the writer, the queue, ACTITEMS, the
 * operator messages and the copy files in the folder LoginCopyFolder derives from the clock's
 * time. The last test runs the import in a child process that is killed and restarted.
 */
#include "intake/ClockFileCopies.h"
#include "intake/ControllerLogins.h"
#include "app/IniFile.h"
#include "app/SitePaths.h"
#include "app/TextFiles.h"
#include "db/Connections.h"
#include "support/DbSite.h"

#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>
#include <random>

using namespace pendrel;
using namespace pendrel::intake;
using namespace pendrel::testing;

namespace {

// Every test date is 4 March 2024, which messages and copies show as 04/03/2024; value() assumes
// the date and time are valid.
DateTime at(int hour, int minute) { return DateTime::fromDateAndTime(2024, 3, 4, hour, minute).value(); }

// Stands in for the clocking writer: books each login once per position (a
// clocking leaves an access record, as the real writer's does), and fails
// or skips the logins it is told to.
class FakeLoginWriter final : public LoginWriter {
public:
    explicit FakeLoginWriter(DbSite& site) : m_site(site) {}
    // In these tests position.index is the queue row's LOGIN_NUM, because failing and booked are
    // filled with numbers returned by LoginSite::queue. A failing index is checked before booked,
    // so it fails on every call until it is removed. A booked index returns alreadyBooked without
    // being recorded, which is how a booking made before a stop is simulated.
    LoginBooking WriteLogin(const LoginClocking& login, const SourcePosition& position) override
    {
        if (failing.contains(position.index))
            return {WriteOutcome::failed(QStringLiteral("Area text too long for login %1").arg(position.index))};
        if (booked.contains(position.index))
            return {WriteOutcome::alreadyBooked()};
        booked.insert(position.index);
        received << login;
        // Only clockings get an EMPACC access row; door accesses (isClocking false) leave none.
        if (login.isClocking)
            m_site.exec(db::connection::GlobalWork,
                        QStringLiteral("insert into EMPACC (STAFFNO, DTIMESTAMP, LCLOCKIN) values (?, ?, 'TRUE')"),
                        {login.staffNo, login.time.toQDateTime()});
        // The second value is true only for logins whose mode is 2.
        return {WriteOutcome::booked(), login.mode == 2};
    }
    // Indexes the writer refuses; tests fill it and clear it between runs.
    QSet<qint64> failing;
    // Indexes already booked, both from earlier calls and from tests; it lives as long as the
    // writer, so a second run on the same object cannot book a row twice.
    QSet<qint64> booked;
    // Logins in the order they were booked; refused and already-booked ones never reach it.
    QList<LoginClocking> received;

private:
    DbSite& m_site;
};

struct LoginSite {
    LoginSite()
    {
        // The clock is fixed at noon, so the run's first message reads 12:00 and copies go to that
        // day's folder.
        site.clock.set(at(12, 0));
        // Each test starts from an empty queue, so counts and LOGIN_NUM order cover only its own
        // rows.
        site.exec(db::connection::GlobalWork, QStringLiteral("delete from CONTROLLER_LOGIN_INFO")); // the demo's
        IniFile quintel = site.paths().quintelIni();
        // Repeat discarding is off here; RepeatsWithinTheWindowAreDiscarded turns it on.
        quintel.writeBool(QStringLiteral("Settings"), QStringLiteral("Discard"), false);
        // Area code 7 gets a description, which LoginArea turns into "7   Stores".
        site.exec(db::connection::Personnel, QStringLiteral("insert into tArea (IAREA, ADESC) values (7, 'Stores')"));
    }
    // Queues a login; returns its LOGIN_NUM.
    int queue(const QString& card, int controller, DateTime ts, int timeUser, int type = 0, const QString& area = {},
              const QString& supervisor = {})
    {
        // LOGIN_NUM is written as 0 and read back as the column's maximum, which relies on the
        // database giving each new row a higher number; every queued row has ACCESS_GRANTED 1 and
        // READER_SIDE '1'.
        site.exec(db::connection::GlobalWork,
                  QStringLiteral("insert into CONTROLLER_LOGIN_INFO (LOGIN_NUM, EMP_NUM, CONTROLLER_NUM, CONTROLLER_TS, "
                                 "ACCESS_GRANTED, TIME_USER, CONTROLLER_TYPE, AREA_CODE, SPRVISOR_NUM, READER_SIDE) "
                                 "values (0, ?, ?, ?, 1, ?, ?, ?, ?, '1')"),
                  {card, controller, ts.toQDateTime(), timeUser, type, area, supervisor});
        return site.scalar(db::connection::GlobalWork, QStringLiteral("select max(LOGIN_NUM) from CONTROLLER_LOGIN_INFO")).toInt();
    }
    int queued()
    {
        return site.scalar(db::connection::GlobalWork, QStringLiteral("select count(*) from CONTROLLER_LOGIN_INFO")).toInt();
    }
    // Counts ACTITEMS rows with the given ISOLUTION on the central connection; tests compare this
    // with the number of failures or discards they caused.
    int actionItems(int solution)
    {
        return site.scalar(db::connection::Central, QStringLiteral("select count(*) from ACTITEMS where ISOLUTION = ?"),
                           {solution})
            .toInt();
    }
    // A missing copy file reads as an empty string, the same as an empty one.
    QString copy(const QString& name)
    {
        const QString folder = LoginCopyFolder(site.paths().programFolder(), site.clock.now());
        return readLatin1File(folder + name).value_or(QString());
    }

    // Members are built in declaration order: the site first, then the writer and the import that
    // take it.
    DbSite site{true};
    FakeLoginWriter writer{site};
    ControllerLoginImport import{site.modules, site.messages, site.clock, writer};
};

} // namespace

TEST(ControllerLogins, StaffNumberOfACardNumber)
{
    // Only card "77" has a mapped staff number, and the mapping wins over any padding.
    const QHash<QString, QString> cards = {{QStringLiteral("77"), QStringLiteral("555")}};
    struct Case {
        const char* card;
        bool checkPad;
        int padding;
        const char* staff;
    };
    // The other cards are changed only when checkPad is set. The expected values show padding 0
    // acting as eight digits, an eight-digit card cut to its last four for padding 4, and cards of
    // nine or more digits kept whole whatever the padding.
    const QList<Case> cases = {
        {"77", true, 6, "555"},          {"1234", true, 6, "001234"},     {"1234", true, 0, "00001234"},
        {"1234", true, 8, "00001234"},   {"12345678", true, 4, "5678"},   {"1234", true, 10, "0000001234"},
        {"1234", false, 6, "1234"},      {"123456789", true, 6, "123456789"}, {"1234567890", true, 8, "1234567890"},
        {"1234567890", true, 10, "1234567890"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoginStaffNumber(QString::fromLatin1(c.card), cards, c.checkPad, c.padding), QString::fromLatin1(c.staff))
            << c.card << " padding " << c.padding;
}

TEST(ControllerLogins, RepeatWindowHoldsBothEnds)
{
    const DateTime last = at(8, 0);
    // With no earlier login there is nothing to be close to.
    EXPECT_FALSE(IsTooClose(std::nullopt, last, 5));
    struct Case {
        double minutes;
        bool tooClose;
    };
    // The window counts in both directions and includes its end: 5 minutes before or after is too
    // close, 5.01 is not.
    for (const Case& c : QList<Case>{{3, true}, {5, true}, {5.01, false}, {6, false}, {-3, true}, {-6, false}})
        EXPECT_EQ(IsTooClose(last, last.addMinutes(c.minutes), 5), c.tooClose) << c.minutes;
}

TEST(ControllerLogins, AreaText)
{
    const QList<db::AreaRow> areas = {{7, QStringLiteral("Stores")}};
    // Only a code found in the area list gets its description, after the code and three spaces.
    // Other codes come back as given, except XX in either case and the empty code, which give an
    // empty text.
    for (const auto& [code, text] : QList<std::pair<const char*, const char*>>{
             {"XX", ""}, {"xx", ""}, {"", ""}, {"7", "7   Stores"}, {"8", "8"}, {"A1", "A1"}, {"-1", "-1"}})
        EXPECT_EQ(LoginArea(QString::fromLatin1(code), areas), QString::fromLatin1(text)) << code;
}

TEST(ProcessControllerLogins, HandsEveryLoginOnInQueueOrderAndEmptiesTheQueue)
{
    LoginSite s;
    // Cards 00001001 to 00001012 repeat every twelve rows, one minute apart; odd rows go to
    // controller 1, even rows to 9, and TIME_USER 0 makes every row a door access.
    for (int i = 0; i < 120; ++i)
        s.queue(QStringLiteral("0000%1").arg(1001 + i % 12), i % 2 ? 1 : 9, at(8, 0).addMinutes(i), 0);
    s.import.ProcessControllerLogins();
    ASSERT_EQ(s.writer.received.size(), 120);
    for (int i = 0; i < 120; ++i) {
        const LoginClocking& login = s.writer.received[i];
        EXPECT_EQ(login.staffNo, QString::number(1001 + i % 12)) << i;
        EXPECT_EQ(login.time.toDateTimeText(), at(8, 0).addMinutes(i).toDateTimeText()) << i;
        // lineIndex counts the logins handed on, starting at 0.
        EXPECT_EQ(login.lineIndex, i);
        // Controller 1 is reported by its name, controller 9 by its bare number.
        EXPECT_EQ(login.location, i % 2 ? QStringLiteral("Main Entrance") : QStringLiteral("9")) << i;
        EXPECT_FALSE(login.isClocking);
        EXPECT_TRUE(login.accessGranted);
    }
    EXPECT_EQ(s.queued(), 0);
    EXPECT_EQ(s.copy(QStringLiteral("control.dat")), QString()); // door accesses are no clockings
    EXPECT_EQ(s.site.messages.lines().first(), QStringLiteral("Checking Clocks at 04/03/2024 12:00"));
}

// A login the writer cannot book stays queued; the same employee's later
// logins wait behind it, everybody else's are booked; the next run goes on.
TEST(ProcessControllerLogins, FailureAtRow70HoldsBackOnlyThatEmployee)
{
    LoginSite s;
    QList<int> numbers;
    for (int i = 0; i < 120; ++i)
        numbers << s.queue(QStringLiteral("0000%1").arg(1001 + i % 12), 1, at(8, 0).addMinutes(i), 1);
    // Index 69 gives 1001 + 69 % 12 = 1010.
    s.writer.failing.insert(numbers[69]); // staff 1010
    s.import.ProcessControllerLogins();
    EXPECT_EQ(s.writer.received.size(), 120 - 5); // 1010's logins from the 70th on: 69, 81, 93, 105, 117
    EXPECT_EQ(s.queued(), 5);
    for (const LoginClocking& login : s.writer.received)
        EXPECT_FALSE(login.staffNo == QLatin1String("1010") && login.time > at(8, 0).addMinutes(68));
    // The failure leaves one ACTITEMS row with ISOLUTION 21 and a message that carries the
    // writer's error text.
    EXPECT_EQ(s.actionItems(21), 1);
    EXPECT_TRUE(s.site.messages.lines().contains(QStringLiteral("Area text too long for login %1").arg(numbers[69])));

    // The same writer, booked set included, runs again: only the five held rows remain, and they
    // arrive in queue order at 69, 81, 93, 105 and 117 minutes.
    s.writer.failing.clear();
    s.writer.received.clear();
    s.import.ProcessControllerLogins();
    ASSERT_EQ(s.writer.received.size(), 5);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(s.writer.received[k].time.toDateTimeText(), at(8, 0).addMinutes(69 + 12 * k).toDateTimeText());
    EXPECT_EQ(s.queued(), 0);
}

// A login booked before a stop, whose row was still queued, is not booked again.
TEST(ProcessControllerLogins, LoginBookedBeforeAStopIsRemovedWithoutACopy)
{
    LoginSite s;
    const int first = s.queue(QStringLiteral("00001001"), 1, at(8, 0), 1);
    s.queue(QStringLiteral("00001002"), 1, at(8, 1), 1);
    // The first row looks already booked to the writer, as it would after a stop.
    s.writer.booked.insert(first);
    s.import.ProcessControllerLogins();
    ASSERT_EQ(s.writer.received.size(), 1);
    EXPECT_EQ(s.writer.received[0].staffNo, QStringLiteral("1002"));
    EXPECT_EQ(s.queued(), 0);
    // The copy holds only the second login: day, month, year, hour, minute and staff number
    // joined, 04032024 0801 1002, ended by CR LF.
    EXPECT_EQ(s.copy(QStringLiteral("control.dat")), QStringLiteral("0403202408011002\r\n"));
}

TEST(ProcessControllerLogins, RepeatsWithinTheWindowAreDiscarded)
{
    LoginSite s;
    IniFile quintel = s.site.paths().quintelIni();
    // Discarding is on with a five-minute window, counted per staff number: 1002's 08:00 is not a
    // repeat of 1001's.
    quintel.writeBool(QStringLiteral("Settings"), QStringLiteral("Discard"), true);
    quintel.writeInteger(QStringLiteral("Settings"), QStringLiteral("Dmins"), 5);
    s.queue(QStringLiteral("00001001"), 1, at(8, 0), 1);
    s.queue(QStringLiteral("00001001"), 1, at(8, 3), 1); // discarded
    s.queue(QStringLiteral("00001002"), 1, at(8, 0), 1);
    s.queue(QStringLiteral("00001002"), 1, at(8, 6), 1);
    s.queue(QStringLiteral("00001003"), 1, at(8, 0), 1);
    s.queue(QStringLiteral("00001003"), 1, at(8, 5), 1); // discarded: the window's end counts
    // Type 2 with a supervisor number: both of 1004's rows are kept though a minute apart, and
    // these are the rows written to area.kel.
    s.queue(QStringLiteral("00001004"), 1, at(8, 0), 1, 2, QStringLiteral("7"), QStringLiteral("123"));
    s.queue(QStringLiteral("00001004"), 1, at(8, 1), 1, 2, QStringLiteral("XX"), QStringLiteral("123")); // supervisor: kept
    s.queue(QStringLiteral("00001005"), 1, at(8, 0), 1);
    s.queue(QStringLiteral("00001005"), 1, at(8, 2), 0); // a door access is no clocking: kept
    s.import.ProcessControllerLogins();
    QStringList booked;
    for (const LoginClocking& login : s.writer.received)
        booked << login.staffNo + u' ' + login.time.toTimeText() + u' ' + login.area;
    EXPECT_EQ(booked, (QStringList{QStringLiteral("1001 08:00 "), QStringLiteral("1002 08:00 "), QStringLiteral("1002 08:06 "),
                                   QStringLiteral("1003 08:00 "), QStringLiteral("1004 08:00 7   Stores"),
                                   QStringLiteral("1004 08:01 "), QStringLiteral("1005 08:00 "), QStringLiteral("1005 08:02 ")}));
    EXPECT_EQ(s.queued(), 0);
    // Two discards, 1001's and 1003's, give two ACTITEMS rows with ISOLUTION 29.
    EXPECT_EQ(s.actionItems(29), 2);
    EXPECT_TRUE(s.site.messages.lines().contains(
        QStringLiteral("Clocking discarded for 1001 at 04/03/2024 08:03:00. Too close to another clocking.")));
    // Index 5 is 1004's 08:01 login, which was the eighth row queued.
    EXPECT_EQ(s.writer.received[5].lineIndex, 5); // discarded logins are not counted
    // area.kel gets four lines per supervisor login: timestamp with staff number, area text (empty
    // for XX), supervisor and TRUE.
    EXPECT_EQ(s.copy(QStringLiteral("area.kel")),
              QStringLiteral("0403202408001004\r\n7   Stores\r\n123\r\nTRUE\r\n0403202408011004\r\n\r\n123\r\nTRUE\r\n"));
    // Seven copy lines: the eight logins handed on minus 1005's door access.
    EXPECT_EQ(s.copy(QStringLiteral("control.dat")).count(QStringLiteral("\r\n")), 7);
}

// A stop after a login was booked but before its row left the queue (here a
// failing delete at the 70th row): the rows before it are gone for good, and
// the next run books none of them again and the stopped one not twice.
TEST(ProcessControllerLogins, StopAfterABookingNeitherLosesNorDoublesALogin)
{
    LoginSite s;
    QList<int> numbers;
    for (int i = 0; i < 120; ++i)
        numbers << s.queue(QStringLiteral("0000%1").arg(1001 + i % 12), 1, at(8, 0).addMinutes(i), 1);
    // The trigger makes the delete of the 70th row fail after the writer has booked it, so that
    // row stays queued.
    s.site.exec(db::connection::GlobalWork, QStringLiteral("CREATE EXCEPTION QUEUE_LOCKED 'queue row locked'"));
    s.site.exec(db::connection::GlobalWork,
                QStringLiteral("CREATE TRIGGER HOLD_LOGIN FOR CONTROLLER_LOGIN_INFO BEFORE DELETE AS BEGIN "
                               "IF (OLD.LOGIN_NUM = %1) THEN EXCEPTION QUEUE_LOCKED; END").arg(numbers[69]));
    s.import.ProcessControllerLogins();
    // The run stops at that row: 70 bookings, and the 70th plus the 50 after it still queued, none
    // of those 50 handed on.
    EXPECT_EQ(s.writer.received.size(), 70);
    EXPECT_EQ(s.queued(), 51);
    EXPECT_EQ(s.actionItems(21), 1);

    // On the second run the writer's booked set answers alreadyBooked for the 70th, so only the
    // remaining 50 are added to received.
    s.site.exec(db::connection::GlobalWork, QStringLiteral("DROP TRIGGER HOLD_LOGIN"));
    s.import.ProcessControllerLogins();
    ASSERT_EQ(s.writer.received.size(), 120); // the 70th was not handed on again as a new booking
    for (int i = 0; i < 120; ++i)
        EXPECT_EQ(s.writer.received[i].time.toDateTimeText(), at(8, 0).addMinutes(i).toDateTimeText()) << i;
    EXPECT_EQ(s.queued(), 0);
    // One copy line per login: the already-booked 70th is not copied twice.
    EXPECT_EQ(s.copy(QStringLiteral("control.dat")).count(QStringLiteral("\r\n")), 120);
}

// The demo's queue: an IN and an OUT with a repeat between them, a door
// access, and a supervisor moving an employee to the warehouse.
TEST(ProcessControllerLogins, TheDemosQueue)
{
    // The demo's rows stay and no Discard setting is written, so the demo's own settings apply;
    // under them 1009's 09:01 login, three minutes after 08:58, is discarded.
    DbSite site(true);
    site.clock.set(DateTime::fromDateAndTime(2026, 3, 2, 18, 0).value());
    FakeLoginWriter writer(site);
    ControllerLoginImport import(site.modules, site.messages, site.clock, writer);
    import.ProcessControllerLogins();
    QStringList booked;
    for (const LoginClocking& login : writer.received)
        booked << QStringLiteral("%1 %2 %3 %4 %5 %6")
                      .arg(login.staffNo, login.time.toTimeText(), login.isClocking ? QStringLiteral("clocking") : QStringLiteral("access"),
                           login.location, login.area, login.supervisor);
    // Empty area and supervisor fields leave trailing spaces in the joined strings.
    EXPECT_EQ(booked, (QStringList{QStringLiteral("1009 08:58 clocking Main Entrance  "),
                                   QStringLiteral("1002 12:30 access Main Entrance  "),
                                   QStringLiteral("1008 10:15 clocking Main Entrance 2   Warehouse 1005"),
                                   QStringLiteral("1009 17:04 clocking Main Entrance  ")}));
    EXPECT_TRUE(site.messages.lines().contains(
        QStringLiteral("Clocking discarded for 1009 at 02/03/2026 09:01:00. Too close to another clocking.")));
}

// The login step run by a child process that is killed (SIGKILL) at random
// moments and started again: afterwards every queued login is booked exactly
// once, in queue order, and the queue is empty.
TEST(ControllerLoginKillTest, EveryLoginBookedOnceThroughKills)
{
    LoginSite s;
    // 300 clockings, one minute apart, cycling through twelve cards.
    for (int i = 0; i < 300; ++i)
        s.queue(QStringLiteral("0000%1").arg(1001 + i % 12), 1, at(8, 0).addMinutes(i), 1);
    const QString bookings = s.site.paths().programFolder() + QStringLiteral("bookings.txt");
    // The parent's connections are closed, so only the child processes hold connections to the
    // site while they run.
    s.site.modules.connections().closeAll();
    // The seed is new on each run; SCOPED_TRACE prints it with any failure so the delays of a
    // failing run can be reproduced.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(300, 1200);
    const auto startChild = [&](QProcess& child) {
        child.start(QStringLiteral(LOGIN_KILL_CHILD), {s.site.paths().programFolder(), bookings, QStringLiteral("20000")});
        ASSERT_TRUE(child.waitForStarted());
    };
    int kills = 0;
    // At most 40 rounds and 8 kills; each child gets 300 to 1200 ms before it is killed.
    for (int round = 0; kills < 8 && round < 40; ++round) {
        QProcess child;
        startChild(child);
        if (child.waitForFinished(delayMs(random)))
            break; // the queue was emptied before a kill came
        child.kill();
        child.waitForFinished();
        ++kills;
    }
    QFile partial(bookings);
    // Lines in the bookings file before the final run; a missing file counts as none.
    const qint64 bookedBeforeLastRun = partial.open(QIODevice::ReadOnly) ? partial.readAll().count('\n') : 0;
    QProcess last;
    startChild(last);
    // The final child runs without a kill for up to 120 s and must exit with code 0.
    ASSERT_TRUE(last.waitForFinished(120000));
    EXPECT_EQ(last.exitCode(), 0) << last.readAllStandardError().toStdString();
    EXPECT_GE(kills, 1);
    // At least one kill must have come after a booking, otherwise no restart happened partway
    // through the queue.
    EXPECT_GT(bookedBeforeLastRun, 0) << "no kill came after a booking";

    QFile file(bookings);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<int> numbers;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            numbers << line.split(' ').front().split('#').last().toInt();
    }
    ASSERT_EQ(numbers.size(), 300) << "kills: " << kills << ", booked before the last run: " << bookedBeforeLastRun;
    // Strictly rising numbers over all 300 lines rule out both a double booking and a reordering.
    for (qsizetype i = 1; i < numbers.size(); ++i)
        EXPECT_LT(numbers[i - 1], numbers[i]) << "booked twice or out of order at " << i;
    EXPECT_EQ(s.queued(), 0);
}
