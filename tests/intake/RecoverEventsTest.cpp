/*
 * Drives recovery of employee events end to end against a real employee database. RecoverSite
 * builds inputs for a Monday period, pairs clockings or takes declared honour events, and lists
 * old events into an EventViewer. It then calls RecreateEvents or RunRecovery and inspects
 * TempHrs, TLock, the queued synch days, History rows and the manual update files. The tests pin
 * the outcome kind each employee gets when its commit throws, a client holds a lock, another
 * program books after the listing, or an event cannot be booked. OtherProgram stands in for that
 * second program, with a connection of its own.
 */
#include "app/Error.h"
#include "engine/ClockingSite.h"
#include "intake/RecoverEvents.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::intake;
using namespace pendrel::testing;
using Kind = RecoverEmployeeOutcome::Kind;

namespace {

// Another program on the employee database (the running server, a client):
// a connection of its own, each statement committed at once.
class OtherProgram {
public:
    // Each instance takes a connection prefix numbered from a shared counter, so two OtherPrograms
    // in one process never ask for the same connection name.
    explicit OtherProgram(DbSite& site) : m_connections(QStringLiteral("other%1:").arg(++s_count))
    {
        // Aims its one connection at the same employee target the site's modules use, so rows it
        // inserts land in the database the recovery reads.
        m_connections.configure(Name, site.modules.connections().target(db::connection::Employee));
    }
    void exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery query(m_connections.database(Name));
        query.prepare(sql);
        for (const QVariant& value : values)
            query.addBindValue(value);
        // A failing statement is reported with ADD_FAILURE, which does not abort, so the test
        // still runs its own checks afterwards.
        if (!query.exec())
            ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
    }

private:
    static inline int s_count = 0;
    static inline const QString Name = QStringLiteral("other");
    db::Connections m_connections;
};

// Placeholders are bound by position in the order eventValues builds. LPAID, LBREAK and APAYCODE
// are fixed to 'TRUE', 'FALSE' and 'BASE' for every inserted event.
const QString InsertEvent = QStringLiteral(
    "insert into TempHrs (STAFFNO, IKEY, DWEEKDATE, DEVENT, ADAYOFWEEK, TEVENTTIMESTART, TEVENTTIMEEND, IEVENTMINS, "
    "LPAID, LBREAK, LHOLIDAY, APAYCODE, AEVENT) values (?, ?, ?, ?, ?, ?, ?, ?, 'TRUE', 'FALSE', ?, 'BASE', ?)");

// Values in InsertEvent's placeholder order. The week date is always Monday whatever day is given.
// The minutes come from the span, so 10:00-18:00 gives 480. The holiday flag switches both
// LHOLIDAY and the event name, from Work to Holiday.
QVariantList eventValues(const char* staff, int key, DateTime day, DateTime from, DateTime to, bool holiday = false)
{
    return {QString::fromLatin1(staff), key, sql(Monday), sql(day), day.weekdayNameUpper(), sql(from), sql(to),
            DateTime::minutesBetween(from, to), holiday ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
            holiday ? QStringLiteral("Holiday") : QStringLiteral("Work")};
}

class RecoverSite : public ClockingSite {
public:
    // The site clock reads 06/03/2024 10:00, the same date the expected manual update file names
    // carry.
    RecoverSite() { clock.set(at(2024, 3, 6, 10, 0)); }

    RecoverInputs inputs(std::vector<RecoverClocking> rows) const
    {
        RecoverInputs in;
        in.database = QStringLiteral("EMP1");
        in.start = Monday;
        // The period runs from Monday 00:00 to Monday 23:59, so any clocking on Tuesday falls
        // outside it.
        in.end = Monday + hhnn(23, 59).days();
        in.employees = {{QStringLiteral("1001"), QStringLiteral("Mary")},
                        {QStringLiteral("1002"), QStringLiteral("Liam")},
                        {QStringLiteral("1003"), QStringLiteral("Aoife")}};
        in.clockings = std::move(rows);
        return in;
    }
    static RecoverClocking clocking(const char* staff, DateTime day, int hour, int minute = 0)
    {
        // The clocking time is the day plus the given hour and minute, rendered as
        // date-and-minutes text. The third member is left empty and the fourth set to FALSE.
        return {QString::fromLatin1(staff), (day + hhnn(hour, minute).days()).toDateTimeMinutesText(), {},
                QStringLiteral("FALSE")};
    }
    // The standard inputs: 1001 08:00-12:00 and 13:00-17:00, 1002 07:00-15:00, 1003 09:00-13:00 on Monday.
    RecoverInputs threeEmployees() const
    {
        return inputs({clocking("1001", Monday, 8), clocking("1001", Monday, 12), clocking("1001", Monday, 13),
                       clocking("1001", Monday, 17), clocking("1002", Monday, 7), clocking("1002", Monday, 15),
                       clocking("1003", Monday, 9), clocking("1003", Monday, 13)});
    }
    void oldEvent(const char* staff, int key, DateTime day, DateTime from, DateTime to, bool holiday = false)
    {
        exec(db::connection::Employee, InsertEvent, eventValues(staff, key, day, from, to, holiday));
    }

    std::unique_ptr<EventViewer> view(const RecoverInputs& in)
    {
        // Clocks mode pairs clockings and may ask the operator about an unpaired one; any other
        // mode takes declared events as they are. A stop here counts as a failure. ListOldEvents
        // reads the database at this moment, so the viewer holds a snapshot that later bookings
        // can make stale.
        const PairOutcome paired = in.mode == RecoverMode::Clocks ? PairClockings(in, operatorInterface) : HonourRecovery(in);
        EXPECT_FALSE(paired.stopped.has_value()) << paired.stopped.value_or(QString()).toStdString();
        return std::make_unique<EventViewer>(in.mode, paired.events, ListOldEvents(modules, in, paired.events));
    }
    RecoverOutcome recover(const RecoverInputs& in, const RecreateOptions& options = {})
    {
        // A fresh viewer is built on every call, so old events are listed just before recreation.
        // Cases that need a stale listing build their viewer themselves and call RecreateEvents
        // directly.
        return RecreateEvents(context, in, *view(in), RecoverSettings::read(paths()), options);
    }

    // The events of an employee from Sunday to Wednesday: "dd/mm hh:nn-hh:nn <event>" (and key with keys).
    QStringList events(const char* staff, bool keys = false)
    {
        // Reads Sunday to Wednesday, wider than the Monday period, so the piece a night shift
        // writes after midnight and any event on a neighbouring day show up.
        QSqlQuery query(database(db::connection::Employee));
        query.prepare(QStringLiteral("select DEVENT, TEVENTTIMESTART, TEVENTTIMEEND, AEVENT, IKEY from TEMPHRS where "
                                     "STAFFNO = ? and DEVENT >= ? and DEVENT <= ? order by DEVENT, TEVENTTIMESTART"));
        query.addBindValue(QString::fromLatin1(staff));
        query.addBindValue(sql(Monday.addDays(-1)));
        query.addBindValue(sql(Monday.addDays(2)));
        QStringList rows;
        EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
        while (query.next()) {
            const DateTime end = DateTime::fromQDateTime(query.value(2).toDateTime());
            // An end one whole day past the time base prints as 24:00, so the first piece of a
            // night shift reads 22:00-24:00 rather than 22:00-00:00.
            rows << DateTime::fromQDateTime(query.value(0).toDateTime()).format(u"dd/mm") + u' ' +
                        DateTime::fromQDateTime(query.value(1).toDateTime()).toTimeText() + u'-' +
                        (end.wholeDays() == 1 ? QStringLiteral("24:00") : end.toTimeText()) + u' ' +
                        query.value(3).toString() + (keys ? u' ' + query.value(4).toString() : QString());
        }
        return rows;
    }
    QStringList locks()
    {
        QStringList rows;
        QSqlQuery query(database(db::connection::Employee));
        // Each field is trimmed before joining, so rows read as id|record|user, for example
        // frmEmpWork|1002|clerk.
        query.exec(QStringLiteral("select ALockID, ALockRecord, ALockUser from TLock"));
        while (query.next())
            rows << query.value(0).toString().trimmed() + u'|' + query.value(1).toString().trimmed() + u'|' +
                        query.value(2).toString().trimmed();
        return rows;
    }
    static QStringList kinds(const RecoverOutcome& outcome)
    {
        QStringList list;
        // Both kinds overloads produce staff:number using the enum's integer value, so an outcome
        // and an expected list compare as plain text in employee order.
        for (const RecoverEmployeeOutcome& e : outcome.employees)
            list << e.staffNo + u':' + QString::number(int(e.kind));
        return list;
    }
    static QString kinds(std::initializer_list<std::pair<const char*, Kind>> expected)
    {
        QStringList list;
        for (const auto& [staff, kind] : expected)
            list << QString::fromLatin1(staff) + u':' + QString::number(int(kind));
        return list.join(u',');
    }
    QStringList fileLines(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        // Update files use CRLF line ends. Empty pieces are skipped, so a trailing line end adds
        // no entry.
        return QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    bool hasEvent(const char* staff, const QString& text) { return events(staff).contains(text); }
};

} // namespace

TEST(RecreateEvents, ReplacesEachEmployeesOldEventsInOneUnitAndLeavesTheUpdateFile)
{
    RecoverSite site;
    // 1001's old 09:00-17:00 overlaps the new shifts. 1001 loses that one event and gains two, the
    // 08:00-12:00 and 13:00-17:00 pairs, which the deleted and created counts check.
    site.oldEvent("1001", 900001, Monday, hhnn(9, 0), hhnn(17, 0));
    site.oldEvent("1002", 900002, Monday, hhnn(10, 0), hhnn(18, 0));
    const QString productBefore = site.modules.product;
    const RecoverOutcome outcome = site.recover(site.threeEmployees());

    EXPECT_EQ(site.kinds(outcome).join(u','),
              RecoverSite::kinds({{"1001", Kind::Done}, {"1002", Kind::Done}, {"1003", Kind::Done}}));
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(outcome.employees[0].deleted, 1);
    EXPECT_EQ(outcome.employees[0].created, 2);
    const QStringList mary = site.events("1001");
    EXPECT_FALSE(mary.join(u',').contains(QStringLiteral("09:00-17:00"))) << mary.join(u',').toStdString();
    EXPECT_TRUE(mary.filter(QStringLiteral("04/03 08:00-")).size() == 1) << mary.join(u',').toStdString();
    EXPECT_TRUE(mary.join(u',').contains(QStringLiteral("-17:00"))) << mary.join(u',').toStdString();
    EXPECT_FALSE(site.events("1002", true).join(u',').contains(QStringLiteral("900002")));

    // Days queued with the History rows; the audit records name the recovery.
    EXPECT_TRUE(site.synchRows().contains(QStringLiteral("1001 04/03/2024 04/03/2024")));
    EXPECT_TRUE(site.synchRows().contains(QStringLiteral("1003 04/03/2024 04/03/2024")));
    EXPECT_TRUE(site.historyRows().contains(QStringLiteral("1001|08:00 04/03/2024|12:00 04/03/2024|Event recovered")));
    EXPECT_TRUE(site.historyRows().contains(
        QStringLiteral("1002|10:00 04/03/2024|18:00 04/03/2024|Old event deleted by recover")));
    EXPECT_FALSE(site.auditRecords().filter(QStringLiteral("Pendrel Recover")).isEmpty());
    // The recovery must leave modules.product as it found it, and TLock must be empty when the run
    // ends.
    EXPECT_EQ(site.modules.product, productBefore);
    EXPECT_TRUE(site.locks().isEmpty()) << site.locks().join(u',').toStdString();

    // The manual update files: two Network lines per event, temp and its copy.
    EXPECT_EQ(outcome.tempFile, site.paths().timeDataFolder() + QStringLiteral("manualUp/temp06032024.dat"));
    EXPECT_EQ(outcome.updateFile, site.paths().timeDataFolder() + QStringLiteral("manualUp/update06032024.dat"));
    const QStringList lines = site.fileLines(outcome.updateFile);
    // One line per clocking, in input order: eight clockings give eight lines. Each line holds the
    // clocking's date, time and staff number, so 1001's 08:00 on 04/03/2024 begins
    // 0403202408001001.
    EXPECT_EQ(lines, (QStringList{"0403202408001001AAA", "0403202412001001AAA", "0403202413001001AAA",
                                  "0403202417001001AAA", "0403202407001002AAA", "0403202415001002AAA",
                                  "0403202409001003AAA", "0403202413001003AAA"}));
    EXPECT_EQ(site.fileLines(outcome.tempFile), lines);
}

TEST(RecreateEvents, AFailureAtTheSecondEmployeeLeavesItUntouchedAndTheFirstCommitted)
{
    RecoverSite site;
    site.oldEvent("1001", 900001, Monday, hhnn(9, 0), hhnn(17, 0));
    site.oldEvent("1002", 900002, Monday, hhnn(10, 0), hhnn(18, 0));
    site.oldEvent("1003", 900003, Monday, hhnn(6, 0), hhnn(14, 0));
    const QStringList liamBefore = site.events("1002", true);
    const QStringList aoifeBefore = site.events("1003", true);
    RecreateOptions options;
    // Throwing for 1002 just before its commit makes that unit fail after 1001's unit has already
    // committed.
    options.beforeCommit = [](const QString& staffNo) {
        if (staffNo == QStringLiteral("1002"))
            throw Error(QStringLiteral("disk full"));
    };
    const RecoverOutcome outcome = site.recover(site.threeEmployees(), options);

    EXPECT_EQ(site.kinds(outcome).join(u','),
              RecoverSite::kinds({{"1001", Kind::Done}, {"1002", Kind::Failed}, {"1003", Kind::NotRun}}));
    // The run stops at the failure and 1003 is never reached. The stop text names the failing
    // employee and the error, ends with the employees already recovered, and also goes to the
    // message log.
    EXPECT_TRUE(outcome.stopped);
    EXPECT_TRUE(outcome.stopText.contains(QStringLiteral("1002: disk full"))) << outcome.stopText.toStdString();
    EXPECT_TRUE(outcome.stopText.endsWith(QStringLiteral("Recovered: 1001"))) << outcome.stopText.toStdString();
    EXPECT_TRUE(site.messages.lines().contains(outcome.stopText));
    // Nothing of 1002 deleted, nothing written; 1003 not reached; 1001 kept.
    EXPECT_EQ(site.events("1002", true), liamBefore);
    EXPECT_EQ(site.events("1003", true), aoifeBefore);
    EXPECT_FALSE(site.events("1001", true).join(u',').contains(QStringLiteral("900001")));
    EXPECT_TRUE(site.synchRows().filter(QStringLiteral("1002 ")).isEmpty()) << site.synchRows().join(u',').toStdString();
    EXPECT_TRUE(site.historyRows().filter(QStringLiteral("1002|")).isEmpty());
    // Only 1001's lines reach the update file, so the failed employee adds nothing there.
    EXPECT_EQ(site.fileLines(outcome.updateFile),
              (QStringList{"0403202408001001AAA", "0403202412001001AAA", "0403202413001001AAA", "0403202417001001AAA"}));
    EXPECT_TRUE(site.locks().isEmpty()) << site.locks().join(u',').toStdString();
}

TEST(RecreateEvents, ABookingMadeAfterTheListingAbortsThatEmployeeAlone)
{
    // The same booking is made either before RecreateEvents starts or from beforeCommit while
    // 1002's unit is open. In both cases the listing predates it.
    for (const bool insideTheUnit : {false, true}) {
        SCOPED_TRACE(insideTheUnit ? "booked while its unit is open" : "booked before its unit began");
        RecoverSite site;
        site.oldEvent("1002", 900002, Monday, hhnn(10, 0), hhnn(18, 0));
        const RecoverInputs in = site.threeEmployees();
        // The viewer is built before the other program books, so its list of 1002's old events is
        // out of date by the time recreation reaches 1002.
        const std::unique_ptr<EventViewer> viewer = site.view(in);
        OtherProgram server(site);
        const auto book = [&] {
            server.exec(InsertEvent, eventValues("1002", 900009, Monday, hhnn(19, 0), hhnn(20, 0)));
        };
        RecreateOptions options;
        if (insideTheUnit)
            options.beforeCommit = [&](const QString& staffNo) {
                if (staffNo == QStringLiteral("1002"))
                    book();
            };
        else
            book();
        const RecoverOutcome outcome = RecreateEvents(site.context, in, *viewer, RecoverSettings::read(site.paths()), options);

        // Only 1002 is marked Changed. 1001 and 1003 still complete, and the run does not stop.
        EXPECT_EQ(site.kinds(outcome).join(u','),
                  RecoverSite::kinds({{"1001", Kind::Done}, {"1002", Kind::Changed}, {"1003", Kind::Done}}));
        EXPECT_FALSE(outcome.stopped);
        EXPECT_TRUE(outcome.employees[1].text.contains(QStringLiteral("changed after they were listed")));
        // Both the old 10:00-18:00 and the newly booked 19:00-20:00 stay, so nothing of 1002 was
        // deleted.
        EXPECT_EQ(site.events("1002"), (QStringList{"04/03 10:00-18:00 Work", "04/03 19:00-20:00 Work"}));
        EXPECT_FALSE(site.events("1003").isEmpty());
        EXPECT_EQ(site.fileLines(outcome.updateFile).filter(QStringLiteral("1002AAA")), QStringList{});
        EXPECT_TRUE(site.locks().isEmpty());
    }
}

TEST(RecreateEvents, AClientsLockLeavesThatEmployeeUntouchedAndNamed)
{
    RecoverSite site;
    site.oldEvent("1002", 900002, Monday, hhnn(10, 0), hhnn(18, 0));
    // A TLock row held by another user for 1002 makes the recovery leave that employee alone and
    // carry on with the rest.
    site.exec(db::connection::Employee, QStringLiteral("insert into TLock values ('frmEmpWork', '1002', 'clerk')"));
    const RecoverOutcome outcome = site.recover(site.threeEmployees());

    EXPECT_EQ(site.kinds(outcome).join(u','),
              RecoverSite::kinds({{"1001", Kind::Done}, {"1002", Kind::Locked}, {"1003", Kind::Done}}));
    EXPECT_EQ(outcome.employees[1].text, QStringLiteral("1002 is locked by clerk and was left as it is"));
    EXPECT_TRUE(site.messages.lines().contains(QStringLiteral("Recover: 1002 is locked by clerk and was left as it is")));
    EXPECT_EQ(site.events("1002"), QStringList{QStringLiteral("04/03 10:00-18:00 Work")});
    // The other user's lock row is still present afterwards, and untouched() names 1002 alone.
    EXPECT_EQ(site.locks(), QStringList{QStringLiteral("frmEmpWork|1002|clerk")});
    EXPECT_EQ(outcome.untouched(), QStringList{QStringLiteral("1002")});
}

TEST(RecreateEvents, ANightShiftIsWrittenOnBothDaysAndRecoveredAgainWithoutDoubling)
{
    RecoverSite site;
    // 22:00 Monday to 06:00 Tuesday crosses one midnight, so the shift is written as two pieces,
    // one on each day.
    const RecoverInputs in =
        site.inputs({RecoverSite::clocking("1001", Monday, 22), RecoverSite::clocking("1001", Tuesday, 6)});
    const RecoverOutcome first = site.recover(in);
    ASSERT_EQ(first.done(), QStringList{QStringLiteral("1001")});
    const QStringList once = site.events("1001");
    EXPECT_EQ(once.filter(QStringLiteral("04/03 22:00-24:00")).size(), 1) << once.join(u',').toStdString();
    EXPECT_EQ(once.filter(QStringLiteral("05/03 00:00-06:00")).size(), 1) << once.join(u',').toStdString();
    // The queued row for the piece after midnight names Tuesday first and Monday second.
    EXPECT_TRUE(site.synchRows().contains(QStringLiteral("1001 05/03/2024 04/03/2024")));

    // The piece after midnight lies outside the period; it overlaps the shift to create, so it goes too.
    const std::unique_ptr<EventViewer> viewer = site.view(in);
    // A second listing finds both pieces, although the Tuesday one lies outside the period.
    // Deleting that piece along with the Monday one is what stops the rerun from doubling it.
    EXPECT_EQ(viewer->listing().rows.size(), size_t(once.size()));
    const RecoverOutcome second = RecreateEvents(site.context, in, *viewer, RecoverSettings::read(site.paths()));
    ASSERT_EQ(second.done(), QStringList{QStringLiteral("1001")});
    EXPECT_EQ(site.events("1001"), once);
}

TEST(RecreateEvents, AHolidayStaysUnlessItsBoxIsTicked)
{
    RecoverSite site;
    site.oldEvent("1001", 900005, Monday, hhnn(0, 0), hhnn(7, 30), true);
    RecoverRequest request;
    request.inputs = site.inputs({RecoverSite::clocking("1001", Monday, 8), RecoverSite::clocking("1001", Monday, 12)});
    request.apply = true;
    // 123456 is not the key of any listed event. RunRecovery reports it in unknownKeys and returns
    // no outcome, so nothing changes.
    request.drop = {123456};
    RecoverRun refused = RunRecovery(site.context, site.operatorInterface, request, RecoverSettings::read(site.paths()));
    EXPECT_EQ(refused.unknownKeys, QStringList{QStringLiteral("123456")});
    EXPECT_FALSE(refused.outcome.has_value()) << "an unknown key changes nothing";
    ASSERT_TRUE(refused.viewer);
    // The viewer still comes back, and its old events page shows No in the last column of the
    // holiday row.
    EXPECT_EQ(refused.viewer->oldEventsPage().row(0).last(), QStringLiteral("No"));

    request.drop.clear();
    // With nothing to drop, the 00:00-07:30 holiday survives while the 08:00-12:00 shift is
    // recreated.
    RecoverRun run = RunRecovery(site.context, site.operatorInterface, request, RecoverSettings::read(site.paths()));
    ASSERT_TRUE(run.outcome.has_value());
    EXPECT_TRUE(site.hasEvent("1001", QStringLiteral("04/03 00:00-07:30 Holiday")));

    // Naming the holiday's own key, 900005, in drop is what lets the recovery delete it.
    request.drop = {900005};
    run = RunRecovery(site.context, site.operatorInterface, request, RecoverSettings::read(site.paths()));
    ASSERT_TRUE(run.outcome.has_value());
    EXPECT_EQ(run.outcome->done(), QStringList{QStringLiteral("1001")});
    EXPECT_FALSE(site.hasEvent("1001", QStringLiteral("04/03 00:00-07:30 Holiday")));
}

TEST(RecreateEvents, HonourEventsAreWrittenAsDeclared)
{
    RecoverSite site;
    RecoverInputs in = site.inputs({});
    in.mode = RecoverMode::Honour;
    // Honour mode writes this declared event as given, and the clocking list stays empty.
    in.honourEvents = {{QStringLiteral("1001"), QStringLiteral("04/03/2024 09:00"), QStringLiteral("04/03/2024 11:00"),
                        QStringLiteral("Training"), {}, QStringLiteral("True"), QStringLiteral("False"), {},
                        QStringLiteral("0"), QStringLiteral("0"), {}, {}, {}}};
    const RecoverOutcome outcome = site.recover(in);
    EXPECT_EQ(outcome.done(), QStringList{QStringLiteral("1001")});
    EXPECT_TRUE(site.hasEvent("1001", QStringLiteral("04/03 09:00-11:00 Training"))) << site.events("1001").join(u',').toStdString();
    EXPECT_TRUE(site.historyRows().contains(QStringLiteral("1001|09:00 04/03/2024|11:00 04/03/2024|Honour event added")));
}

TEST(RecreateEvents, AnEventTheEngineCannotBookFailsItsEmployeeWithNothingDeleted)
{
    RecoverSite site;
    site.oldEvent("1001", 900001, Monday, hhnn(9, 0), hhnn(17, 0));
    // Over two midnights: the engine would report it and write nothing.
    const RecoverOutcome outcome = site.recover(
        site.inputs({RecoverSite::clocking("1001", Monday, 22), RecoverSite::clocking("1001", Monday.addDays(2), 6)}));
    EXPECT_EQ(site.kinds(outcome).join(u','), RecoverSite::kinds({{"1001", Kind::Failed}}));
    EXPECT_TRUE(outcome.stopText.contains(QStringLiteral("cannot be booked"))) << outcome.stopText.toStdString();
    EXPECT_EQ(site.events("1001"), QStringList{QStringLiteral("04/03 09:00-17:00 Work")});
}

TEST(RecreateEvents, TheQueuedDaysAreKeptBeforeEachCommitOrNothingCommits)
{
    RecoverSite site;
    site.oldEvent("1002", 900002, Monday, hhnn(10, 0), hhnn(18, 0));
    QStringList kept;
    // Throwing when 1002's queued day is handed over fails that employee before its commit. 1001's
    // day was kept first, 1003 is never run, and 1002's old event remains.
    site.context.rememberQueuedDays = [&](const std::vector<engine::SynchEntry>& days) {
        for (const engine::SynchEntry& day : days) {
            if (day.employee == QStringLiteral("1002"))
                throw Error(QStringLiteral("SynchInbox.txt cannot be written"));
            kept << day.employee + u' ' + day.date.toDateText();
        }
    };
    const RecoverOutcome outcome = site.recover(site.threeEmployees());
    EXPECT_EQ(site.kinds(outcome).join(u','),
              RecoverSite::kinds({{"1001", Kind::Done}, {"1002", Kind::Failed}, {"1003", Kind::NotRun}}));
    EXPECT_TRUE(kept.contains(QStringLiteral("1001 04/03/2024"))) << kept.join(u',').toStdString();
    EXPECT_EQ(site.events("1002"), QStringList{QStringLiteral("04/03 10:00-18:00 Work")});
}

TEST(RecreateEvents, AnUnpairedClockingAnsweredNoChangesNothing)
{
    RecoverSite site;
    site.oldEvent("1001", 900001, Monday, hhnn(9, 0), hhnn(17, 0));
    // The operator answers no when asked about the unpaired 13:00 clocking, which stops the run
    // while pairing.
    site.operatorInterface.answer = false;
    RecoverRequest request;
    request.inputs = site.inputs({RecoverSite::clocking("1001", Monday, 8), RecoverSite::clocking("1001", Monday, 12),
                                  RecoverSite::clocking("1001", Monday, 13)});
    request.apply = true;
    const RecoverRun run = RunRecovery(site.context, site.operatorInterface, request, RecoverSettings::read(site.paths()));
    // The stop text equals the pair question for that clocking. No outcome is made, the old event
    // stays, no update file is written and no day is queued.
    EXPECT_EQ(run.stopped, PairQuestion(QStringLiteral("1001"), QStringLiteral("Mary"), QStringLiteral("04/03/2024 13:00")));
    EXPECT_FALSE(run.outcome.has_value());
    EXPECT_EQ(site.events("1001"), QStringList{QStringLiteral("04/03 09:00-17:00 Work")});
    EXPECT_FALSE(QFile::exists(site.paths().timeDataFolder() + QStringLiteral("manualUp/update06032024.dat")));
    EXPECT_TRUE(site.synchRows().isEmpty());
}
