// The synch server's queues on a demo site: quick edits in TEmpClkIns
// become events in the employee's database, hours rows queued in TEmpClkDel
// are deleted with their audit records and their days queued, and every
// queued event is booked once: a row whose event committed but which was
// not removed (a crash, a second process) is recognised by its mark.

#include "app/IniFile.h"
#include "app/ListModel.h"
#include "app/MainScheduler.h"
#include "app/TextFiles.h"
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "engine/ClockingContext.h"
#include "engine/Templates.h"
#include "support/DbSite.h"
#include "synch/SiteSynchServer.h"

#include <QFile>
#include <algorithm>
#include <QSet>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::db;
using namespace pendrel::synch;
using namespace pendrel::testing;

namespace {

// Monday 4 March 2024 starts the demo employees' week.
DateTime date(int day) { return DateTime::fromDate(2024, 3, day).value(); }
QVariant timeValue(int hour, int minute = 0) { return DateTime::fromDays((hour * 60 + minute) / 1440.0).toQDateTime(); }

// A host that hands everything to the site's host and lets a test act
// before each event is inserted.
class HookedHost final : public SynchServerHost {
public:
    explicit HookedHost(SynchServerHost& host) : m_host(host) {}
    std::function<void(const EventEntry&)> beforeInsert;

    void runDeletions(const LogLine& log) override { m_host.runDeletions(log); }
    std::vector<EventEntry> queuedEvents(const LogLine& log) override { return m_host.queuedEvents(log); }
    std::vector<EventEntry> fileEvents(const QStringList& files, const LogLine& log) override
    {
        return m_host.fileEvents(files, log);
    }
    void insertEvents(const std::vector<EventEntry>& entries, const EntryDone& done, const LogLine& log) override
    {
        if (beforeInsert)
            for (const EventEntry& entry : entries)
                beforeInsert(entry);
        m_host.insertEvents(entries, done, log);
    }
    void eraseBookedSections(const std::vector<EventEntry>& booked, const LogLine& log) override
    {
        m_host.eraseBookedSections(booked, log);
    }
    void runRequests(const QStringList& files, ListModel& synch, ListModel& history, const LogLine& log,
                     const std::function<void(int, int)>& progress) override
    {
        m_host.runRequests(files, synch, history, log, progress);
    }
    DailySaved saveDailyFiles(const ListModel& history, const ListModel& events, const QString& log) override
    {
        return m_host.saveDailyFiles(history, events, log);
    }
    void saveFileList(const QStringList& added, const QStringList& removed) override
    {
        m_host.saveFileList(added, removed);
    }
    void dump(const QString& name, const ListModel& list) override { m_host.dump(name, list); }
    void trace(const QString& text) override { m_host.trace(text); }

private:
    SynchServerHost& m_host;
};

// One server process on the site: its modules (the site's, or a second set
// with connections of their own), lists and context.
struct Process {
    Process(DbSite& site, db::DataModules& modules) : site(site), modules(modules)
    {
        modules.currentUser = QStringLiteral("Pendrel");
        context.rememberQueuedDays = [this](const std::vector<engine::SynchEntry>& days) {
            remembered.insert(remembered.end(), days.begin(), days.end());
        };
    }
    DbSite& site;
    db::DataModules& modules;
    ListModel history{ListModel::historyColumns()};
    ListModel synchList{ListModel::synchColumns()};
    ListModel clockings{ListModel::clockingsColumns()};
    engine::ClockingContext context{modules, history, synchList};
    std::vector<engine::SynchEntry> remembered;
    RunFlags flags;
    SiteSynchServerHost siteHost{context, &clockings};
    HookedHost host{siteHost};
    SynchServer server{host, flags, site.clock, site.pump};

    QStringList queued() const
    {
        QStringList rows;
        for (const QStringList& row : synchList.rows())
            rows << row.join(u' ');
        return rows;
    }
};

// Inserts one entry through a host; how it ended.
EventOutcome::Kind insertOne(SynchServerHost& host, const EventEntry& entry)
{
    EventOutcome::Kind kind = EventOutcome::Kind::Failed;
    host.insertEvents({entry}, [&](std::size_t, const EventOutcome& outcome) { kind = outcome.kind; },
                      [](const QString&) {});
    return kind;
}

struct QueueSite {
    DbSite site{true};
    Process process{site, site.modules};
    QSet<QString> weeks; // the weeks hoursRow created

    void insertRow(const QString& staff, int key, int day, QVariant start, QVariant end, const QString& area = {},
                   const QString& paidBreak = {}, const QString& database = {})
    {
        site.exec(connection::GlobalWork,
                  QStringLiteral("insert into TEmpClkIns (STAFFNO, IKEY, DDATE, TTIMESTART, TTIMEEND, ACOSTAREA, "
                                 "AEVENT, LPROCESSED, ACOSTCODE, AJOBCODE, ADATABASE, APAIDBREAK) "
                                 "values (?, ?, ?, ?, ?, ?, 'Work', 'False', 'CC1', 'JOB7', ?, ?)"),
                  {staff, key, date(day).toQDateTime(), start, end, area, database, paidBreak});
    }
    void deleteRequest(const QString& staff, int key)
    {
        site.exec(connection::GlobalWork, QStringLiteral("insert into TEmpClkDel (STAFFNO, IKEY) values (?, ?)"),
                  {staff, key});
    }
    // An hours row of a demo employee on a day of the week of 4 March.
    void hoursRow(const QString& database, const QString& staff, int key, int day)
    {
        EXPECT_TRUE(OpenEmployeeDatabase(site.modules, database));
        if (!weeks.contains(database + staff)) {
            weeks.insert(database + staff);
            EXPECT_TRUE(engine::CreateWeek(site.modules, staff, QStringLiteral("37.5 hour week"), date(4)));
        }
        site.exec(connection::Employee,
                  QStringLiteral("insert into TempHrs (STAFFNO, IKEY, DWEEKDATE, DEVENT, ADAYOFWEEK, TEVENTTIMESTART, "
                                 "TEVENTTIMEEND, IEVENTMINS, LPAID, LBREAK, LHOLIDAY, APAYCODE, AEVENT) "
                                 "values (?, ?, ?, ?, ?, ?, ?, 600, 'TRUE', 'FALSE', 'FALSE', 'BASE', 'Work')"),
                  {staff, key, date(4).toQDateTime(), date(day).toQDateTime(), date(day).weekdayNameUpper(),
                   timeValue(8), timeValue(18)});
    }
    int globalCount(const QString& table)
    {
        return site.scalar(connection::GlobalWork, QStringLiteral("select count(*) from ") + table).toInt();
    }
    // The events of a staff number in an employee database, one text each.
    QStringList events(const QString& database, const QString& staff)
    {
        EXPECT_TRUE(OpenEmployeeDatabase(site.modules, database));
        QSqlQuery query(site.database(connection::Employee));
        query.prepare(QStringLiteral("select IKEY, DEVENT, DWEEKDATE, TEVENTTIMESTART, TEVENTTIMEEND, IEVENTMINS, "
                                     "LPAID, LBREAK, IAREA, ICODE, IJOBCODE from TempHrs where STAFFNO = ? "
                                     "order by DEVENT, TEVENTTIMESTART"));
        query.addBindValue(staff);
        EXPECT_TRUE(query.exec());
        QStringList rows;
        while (query.next()) {
            const auto when = [&](int i) {
                return DateTime::fromQDateTime(query.value(i).toDateTime()).format(u"dd/mm/yyyy hh:nn");
            };
            rows << QStringLiteral("%1-%2 %3 %4 week %5 %6/%7 %8 %9 %10")
                        .arg(when(3).right(5), when(4).right(5), query.value(5).toString(), when(1).left(10),
                             when(2).left(10), query.value(6).toString().trimmed(), query.value(7).toString().trimmed(),
                             query.value(8).toString().trimmed(), query.value(9).toString().trimmed(),
                             query.value(10).toString().trimmed());
        }
        return rows;
    }
    // The audit records written from now on, as "<kind> <dataset>".
    QStringList audited;
    void recordAudit()
    {
        site.modules.auditLog().OnLogged = [this](UpdateKind kind, const QString& dataset, const QString&,
                                                  const QString&) {
            audited << QString::number(int(kind)) + u' ' + dataset;
        };
    }
};

} // namespace

// A client's edit of a clocking: the old hours row queued for deletion and
// the new times queued for insertion, for one employee. The old row goes
// (with an audit record), the new event is written, both queues are empty,
// the day is queued for recalculation and was saved before the commit.
TEST(SynchQueue, DeleteThenInsertOfOneEmployee)
{
    QueueSite s;
    s.hoursRow(QStringLiteral("EMP1"), QStringLiteral("1001"), 900001, 5);
    s.recordAudit();
    s.deleteRequest(QStringLiteral("1001"), 900001);
    s.insertRow(QStringLiteral("1001"), 1, 5, timeValue(8, 30), timeValue(17), QStringLiteral("Packing"));
    ASSERT_TRUE(s.process.server.pass());

    const QStringList events = s.events(QStringLiteral("EMP1"), QStringLiteral("1001"));
    ASSERT_EQ(events.size(), 1) << s.process.server.logText().toStdString() << s.site.messages.lines().join(u'\n').toStdString();
    EXPECT_TRUE(events[0].startsWith(QStringLiteral("08:30-17:00 510 05/03/2024 week 04/03/2024 True/FALSE Packing CC1 JOB7")))
        << events[0].toStdString();
    EXPECT_EQ(s.globalCount(QStringLiteral("TEmpClkIns")), 0);
    EXPECT_EQ(s.globalCount(QStringLiteral("TEmpClkDel")), 0);
    EXPECT_TRUE(s.process.queued().contains(QStringLiteral("1001 05/03/2024 04/03/2024")))
        << s.process.queued().join(u'\n').toStdString();
    EXPECT_FALSE(s.process.remembered.empty());
    // The deletion wrote its audit record, the event its own and its day row's.
    EXPECT_EQ(s.audited, QStringList({"2 qryEmpDay", "1 qryEmpDay", "0 qryEmpWeek"}));
    // The two "Quick Edit" rows of the Clockings list.
    ASSERT_EQ(s.process.clockings.size(), 2);
    EXPECT_EQ(s.process.clockings.row(0).value(3), "08:30 05/03/2024");
    EXPECT_EQ(s.process.clockings.row(1).value(3), "17:00 05/03/2024");
    EXPECT_EQ(s.process.clockings.row(0).value(4), "Quick Edit");
    EXPECT_EQ(s.process.clockings.row(0).value(5), "EMP1");
    EXPECT_FALSE(s.process.clockings.row(0).value(2).isEmpty()); // the surname from t_hrLnk
    ASSERT_EQ(s.process.server.eventsHistory.size(), 1);
}

// Deletions of staff numbers without inserts: the row of that staff number
// and key goes (another employee's row with the same key stays); a request
// whose hours row is gone is just removed, queueing nothing.
TEST(SynchQueue, DeletesWithoutInserts)
{
    QueueSite s;
    s.hoursRow(QStringLiteral("EMP1"), QStringLiteral("1002"), 900002, 6);
    s.hoursRow(QStringLiteral("EMP1"), QStringLiteral("1003"), 900002, 6);
    s.deleteRequest(QStringLiteral("1002"), 900002);
    s.deleteRequest(QStringLiteral("1004"), 424242);
    // A row another program marked processed is neither booked nor removed,
    // and does not hold back its staff number's deletions.
    s.hoursRow(QStringLiteral("EMP1"), QStringLiteral("1005"), 900005, 7);
    s.deleteRequest(QStringLiteral("1005"), 900005);
    s.site.exec(connection::GlobalWork,
                QStringLiteral("insert into TEmpClkIns (STAFFNO, IKEY, DDATE, TTIMESTART, TTIMEEND, LPROCESSED) "
                               "values ('1005', 8, ?, ?, ?, 'True')"),
                {date(7).toQDateTime(), timeValue(8), timeValue(9)});
    ASSERT_TRUE(s.process.server.pass());
    EXPECT_TRUE(s.events(QStringLiteral("EMP1"), QStringLiteral("1002")).isEmpty());
    EXPECT_EQ(s.events(QStringLiteral("EMP1"), QStringLiteral("1003")).size(), 1);
    EXPECT_TRUE(s.events(QStringLiteral("EMP1"), QStringLiteral("1005")).isEmpty());
    EXPECT_EQ(s.globalCount(QStringLiteral("TEmpClkDel")), 0);
    EXPECT_EQ(s.globalCount(QStringLiteral("TEmpClkIns")), 1);
    EXPECT_EQ(s.process.queued(), QStringList({"1002 06/03/2024 04/03/2024", "1005 07/03/2024 04/03/2024"}));
    EXPECT_TRUE(s.process.server.logText().contains(
        QStringLiteral("Staff 1005 IKEY 8 in TEmpClkIns is marked processed by another program")))
        << s.process.server.logText().toStdString();
}

// In debug mode the pass dumps its lists into the debug folder, and its
// traces follow into the "Stages" dump.
TEST(SynchQueue, DebugModeDumpsTheListsWithTheTraces)
{
    QueueSite s;
    s.process.context.debugMode = true;
    s.process.server.debugMode = true;
    s.insertRow(QStringLiteral("1001"), 1, 5, timeValue(8), timeValue(12));
    ASSERT_TRUE(s.process.server.pass());
    const QString folder = s.site.paths().debugDumpFolder(s.site.clock.now());
    const IniDocument stages =
        IniDocument::fromText(readLatin1File(folder + QStringLiteral("Stages.ini")).value_or(QString()));
    QStringList traces;
    for (const QString& section : stages.sectionNames())
        traces << stages.value(section, QStringLiteral("Message")).value_or(QString());
    EXPECT_TRUE(traces.contains(QStringLiteral("1a 1"))) << traces.join(u'|').toStdString();
    EXPECT_TRUE(std::any_of(traces.cbegin(), traces.cend(), [](const QString& t) {
        return t.startsWith(QStringLiteral("1e Finished Events Update at "));
    })) << traces.join(u'|').toStdString();
    for (const char* dump : {"Files", "Events", "Final report"})
        EXPECT_TRUE(QFile::exists(folder + QString::fromLatin1(dump) + QStringLiteral(".ini"))) << dump;
}

// An hours row without its date is there all the same: its deletion is
// reported and stays queued, and the row is kept.
TEST(SynchQueue, ADeletionOfARowWithoutItsDateStays)
{
    QueueSite s;
    s.hoursRow(QStringLiteral("EMP1"), QStringLiteral("1002"), 900002, 6);
    s.site.exec(connection::Employee, QStringLiteral("update TempHrs set DEVENT = null where IKEY = 900002"));
    s.deleteRequest(QStringLiteral("1002"), 900002);
    ASSERT_TRUE(s.process.server.pass());
    EXPECT_EQ(s.globalCount(QStringLiteral("TEmpClkDel")), 1);
    EXPECT_TRUE(s.process.server.logText().contains(QStringLiteral("the hours row has no date or week date")))
        << s.process.server.logText().toStdString();
    EXPECT_EQ(s.site.scalar(connection::Employee, QStringLiteral("select count(*) from TempHrs where IKEY = 900002")).toInt(),
              1);
}

// The cases of single rows, each on a fresh site: what the event in the
// employee's database looks like.
TEST(SynchQueue, RowsBecomeEvents)
{
    struct Case {
        const char* name;
        QString staff;
        QVariant start, end;
        QString paidBreak;
        QString database; // the row's ADATABASE
        QString lookIn;   // where the event is
        QString event;    // the start of its text
    };
    const std::vector<Case> cases = {
        {"22:00-00:00 ends at midnight", "1001", timeValue(22), timeValue(0), "", "", "EMP1",
         "22:00-00:00 120 05/03/2024 week 04/03/2024 True/FALSE"},
        {"paid break in any case", "1001", timeValue(12), timeValue(12, 30), "paid break", "", "EMP1",
         "12:00-12:30 30 05/03/2024 week 04/03/2024 True/TRUE"},
        {"another break text is work", "1001", timeValue(12), timeValue(12, 30), "unpaid", "", "EMP1",
         "12:00-12:30 30 05/03/2024 week 04/03/2024 True/FALSE"},
        {"a row's own database", "9001", timeValue(9), timeValue(10), "", "EMP2", "EMP2",
         "09:00-10:00 60 05/03/2024 week 04/03/2024 True/FALSE"},
        {"a staff number of another database keeps its link", "1007", timeValue(9), timeValue(10), "", "EMP1", "EMP2",
         "09:00-10:00 60 05/03/2024 week 04/03/2024"},
    };
    for (const Case& c : cases) {
        QueueSite s;
        s.insertRow(c.staff, 7, 5, c.start, c.end, {}, c.paidBreak, c.database);
        ASSERT_TRUE(s.process.server.pass()) << c.name;
        const QStringList events = s.events(c.lookIn, c.staff);
        ASSERT_EQ(events.size(), 1) << c.name << "\n" << s.process.server.logText().toStdString();
        EXPECT_TRUE(events[0].startsWith(c.event)) << c.name << ": " << events[0].toStdString();
        EXPECT_EQ(s.globalCount(QStringLiteral("TEmpClkIns")), 0) << c.name;
    }
}

// No day row for the date (week date 0): the week is created from
// WeekOfDate and the event goes into it.
TEST(SynchQueue, AMissingWeekIsCreated)
{
    QueueSite s;
    s.insertRow(QStringLiteral("1005"), 3, 7, timeValue(7), timeValue(15));
    ASSERT_TRUE(OpenEmployeeDatabase(s.site.modules, QStringLiteral("EMP1")));
    ASSERT_EQ(s.site.scalar(connection::Employee, QStringLiteral("select count(*) from tempWork where STAFFNO = '1005'"))
                  .toInt(),
              0);
    ASSERT_TRUE(s.process.server.pass());
    const QStringList events = s.events(QStringLiteral("EMP1"), QStringLiteral("1005"));
    ASSERT_EQ(events.size(), 1) << s.process.server.logText().toStdString();
    EXPECT_TRUE(events[0].startsWith(QStringLiteral("07:00-15:00 480 07/03/2024 week 04/03/2024")));
    EXPECT_EQ(s.site.scalar(connection::Employee, QStringLiteral("select count(*) from ttplWeek where STAFFNO = '1005'"))
                  .toInt(),
              7);
    // The Events History shows the week date as the list had it: 0 until inserted.
    EXPECT_EQ(s.process.server.eventsHistory.row(0).value(5), "0");
}

// Rows that cannot be events are reported with staff number and key and
// stay queued; a row whose employee has no database fails, is reported as
// action item 101 and stays; the others are booked.
TEST(SynchQueue, BadRowsStayAndTheOthersGoOn)
{
    QueueSite s;
    s.insertRow(QStringLiteral("1001"), 1, 5, timeValue(14), timeValue(9));
    s.insertRow(QStringLiteral("1001"), 2, 5, QVariant(QMetaType(QMetaType::QDateTime)), timeValue(9));
    s.insertRow(QStringLiteral("9002"), 3, 5, timeValue(8), timeValue(9));
    s.insertRow(QStringLiteral("1002"), 4, 5, timeValue(8), timeValue(9));
    ASSERT_TRUE(s.process.server.pass());
    const QString log = s.process.server.logText();
    EXPECT_TRUE(log.contains(QStringLiteral("staff 1001 IKEY 1: the end 09:00 is before the start 14:00"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("staff 1001 IKEY 2: no start time"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("The event of 9002 on 05/03/2024 could not be inserted"))) << log.toStdString();
    EXPECT_EQ(s.events(QStringLiteral("EMP1"), QStringLiteral("1002")).size(), 1);
    EXPECT_EQ(s.globalCount(QStringLiteral("TEmpClkIns")), 3);
    EXPECT_EQ(s.site.scalar(connection::Central,
                            QStringLiteral("select count(*) from actitems where isolution = 101 and mmessage containing '9002'"))
                  .toInt(),
              1);
}

// A row whose event committed but which stayed in the queue (the process
// ended between the commit and the removal) is removed by the next pass
// without a second event; a new row of the same key with other times is a
// new edit and is booked.
TEST(SynchQueue, ARowWhoseEventCommittedIsNotBookedAgain)
{
    QueueSite s;
    s.insertRow(QStringLiteral("1001"), 1, 5, timeValue(8), timeValue(12));
    ASSERT_TRUE(s.process.server.pass());
    s.insertRow(QStringLiteral("1001"), 1, 5, timeValue(8), timeValue(12));
    ASSERT_TRUE(s.process.server.pass());
    EXPECT_EQ(s.events(QStringLiteral("EMP1"), QStringLiteral("1001")).size(), 1);
    EXPECT_EQ(s.globalCount(QStringLiteral("TEmpClkIns")), 0);
    s.insertRow(QStringLiteral("1001"), 1, 5, timeValue(13), timeValue(17));
    ASSERT_TRUE(s.process.server.pass());
    EXPECT_EQ(s.events(QStringLiteral("EMP1"), QStringLiteral("1001")).size(), 2);
}

// Two server processes read the same queue and insert its rows in turns:
// each row is booked once.
TEST(SynchQueue, TwoProcessesOnOneQueueBookEachRowOnce)
{
    QueueSite s;
    for (int key = 1; key <= 6; ++key)
        s.insertRow(QStringLiteral("100") + QString::number(key), key, 5, timeValue(8), timeValue(12));
    db::DataModules secondModules(s.site.paths(), s.site.clock, s.site.pump, s.site.messages, s.site.operatorInterface,
                                  QStringLiteral("second:"));
    secondModules.configureConnections();
    Process second(s.site, secondModules);
    // Each of our insertions is preceded by the other process's pass over
    // the whole queue as it was read at the start.
    std::vector<EventEntry> seen = s.process.siteHost.queuedEvents([](const QString&) {});
    ASSERT_EQ(seen.size(), 6u);
    int theirs = 0;
    for (const EventEntry& entry : seen) {
        if (theirs++ % 2 == 0) {
            EXPECT_EQ(insertOne(second.siteHost, entry), EventOutcome::Kind::Booked);
            EXPECT_EQ(insertOne(s.process.siteHost, entry), EventOutcome::Kind::AlreadyBooked);
        } else {
            EXPECT_EQ(insertOne(s.process.siteHost, entry), EventOutcome::Kind::Booked);
        }
    }
    ASSERT_TRUE(second.server.pass());
    secondModules.connections().closeAll();
    for (int key = 1; key <= 6; ++key)
        EXPECT_EQ(s.events(QStringLiteral("EMP1"), QStringLiteral("100") + QString::number(key)).size(), 1) << key;
    EXPECT_EQ(s.globalCount(QStringLiteral("TEmpClkIns")), 0);
}

// A client (isql-fb, a process of its own) adds rows while a pass books:
// the pass leaves them queued, the next pass books them, each once.
TEST(SynchQueue, RowsAddedMidPassByIsqlAreBookedByTheNextPass)
{
    QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isql.isEmpty() && QFile::exists(QStringLiteral("/usr/lib/firebird/3.0/bin/isql")))
        isql = QStringLiteral("/usr/lib/firebird/3.0/bin/isql");
    if (isql.isEmpty())
        GTEST_SKIP() << "isql-fb is not installed (package firebird3.0-utils, scripts/install-deps)";
    QueueSite s;
    s.insertRow(QStringLiteral("1001"), 1, 5, timeValue(8), timeValue(12));
    s.insertRow(QStringLiteral("1002"), 2, 5, timeValue(8), timeValue(12));
    const ConnectionTarget target = s.site.modules.connections().target(connection::GlobalWork);
    QString output;
    s.process.host.beforeInsert = [&](const EventEntry& entry) {
        if (entry.staffNo != QStringLiteral("1001"))
            return;
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(isql, {QStringLiteral("-q"), QStringLiteral("-user"), target.user, target.databaseName});
        ASSERT_TRUE(process.waitForStarted());
        // The client's next edit of 1001 comes under the key of the row
        // being booked: it is a row of its own and must not leave with it.
        process.write("insert into TEmpClkIns (STAFFNO, IKEY, DDATE, TTIMESTART, TTIMEEND, LPROCESSED) values "
                      "('1001', 1, '2024-03-06', '1899-12-30 07:00', '1899-12-30 11:00', 'False');\n"
                      "insert into TEmpClkIns (STAFFNO, IKEY, DDATE, TTIMESTART, TTIMEEND, LPROCESSED) values "
                      "('1003', 10, '2024-03-06', '1899-12-30 07:00', '1899-12-30 11:00', 'False'); commit;\n");
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(30000));
        output = QString::fromUtf8(process.readAll());
    };
    ASSERT_TRUE(s.process.server.pass());
    EXPECT_TRUE(output.trimmed().isEmpty()) << output.toStdString();
    EXPECT_EQ(s.globalCount(QStringLiteral("TEmpClkIns")), 2);
    s.process.host.beforeInsert = {};
    ASSERT_TRUE(s.process.server.pass());
    EXPECT_EQ(s.globalCount(QStringLiteral("TEmpClkIns")), 0);
    EXPECT_EQ(s.events(QStringLiteral("EMP1"), QStringLiteral("1001")).size(), 2);
    EXPECT_EQ(s.events(QStringLiteral("EMP1"), QStringLiteral("1002")).size(), 1);
    EXPECT_EQ(s.events(QStringLiteral("EMP1"), QStringLiteral("1003")).size(), 1);
}

// A client's change of a clocking whose old row cannot be deleted: the new
// row waits with it (booked alone it would count the time twice), and both
// stay queued.
TEST(SynchQueue, AnInsertWaitsWhileTheDeletionItPairsWithFails)
{
    QueueSite s;
    s.hoursRow(QStringLiteral("EMP1"), QStringLiteral("1001"), 900001, 5);
    // The row's weekday, stored with a leading blank, is not the day it is
    // found under: its deletion fails.
    s.site.exec(connection::Employee,
                QStringLiteral("update TempHrs set ADAYOFWEEK = ' ' || ADAYOFWEEK where IKEY = 900001"));
    s.deleteRequest(QStringLiteral("1001"), 900001);
    s.insertRow(QStringLiteral("1001"), 1, 5, timeValue(8, 30), timeValue(17));
    s.insertRow(QStringLiteral("1002"), 2, 5, timeValue(8), timeValue(12));
    ASSERT_TRUE(s.process.server.pass());
    EXPECT_EQ(s.events(QStringLiteral("EMP1"), QStringLiteral("1001")).size(), 1) << "only the old row";
    EXPECT_EQ(s.events(QStringLiteral("EMP1"), QStringLiteral("1002")).size(), 1) << "the others go on";
    EXPECT_EQ(s.globalCount(QStringLiteral("TEmpClkIns")), 1);
    EXPECT_EQ(s.globalCount(QStringLiteral("TEmpClkDel")), 1);
    EXPECT_TRUE(s.process.server.logText().contains(QStringLiteral("The queued edits of staff 1001 wait for the next pass")))
        << s.process.server.logText().toStdString();
}

// A synch file's event section becomes an event and leaves its file; its
// request is recalculated and leaves it too. The same section written
// again with the same values (a pass that ended between the event's commit
// and the erase) is not booked a second time, only erased.
TEST(SynchQueue, FileEventsAreBookedOnceAndLeaveTheirFile)
{
    QueueSite s;
    const QString path = s.site.site.path(QStringLiteral("edits.dat"));
    const QByteArray event = "[1001%Event-%a]\r\nStart=05/03/2024 13:00\r\nEnd=05/03/2024 15:30\r\nArea=Packing\r\n"
                             "Date=05/03/2024\r\nWeekDate=0\r\nTemplate=\r\n";
    const auto write = [&](const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    const auto read = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    write(event + "[1002%-%05/03/2024]\r\nWeekdate=04/03/2024\r\nsubmit=05/03/2024 08:00:00\r\n"
                  "[1003%-%05/03/2024]\r\nWeekdate=04/03/2024\r\nsubmit=05/03/2024 08:00:00\r\n");
    ASSERT_TRUE(s.process.server.addFile(path));
    ASSERT_TRUE(s.process.server.pass());
    EXPECT_EQ(s.process.server.progressText(), QStringLiteral("2 of 2")) << "the requests' progress reaches the label";
    QStringList events = s.events(QStringLiteral("EMP1"), QStringLiteral("1001"));
    ASSERT_EQ(events.size(), 1) << s.process.server.logText().toStdString();
    EXPECT_TRUE(events[0].startsWith(QStringLiteral("13:00-15:30 150 05/03/2024 week 04/03/2024 True/FALSE Packing")))
        << events[0].toStdString();
    EXPECT_FALSE(read().contains("Event-")) << read().toStdString();
    EXPECT_FALSE(read().contains("1002%-%")) << read().toStdString() << s.process.server.logText().toStdString();
    ASSERT_EQ(s.process.server.history.size(), 2);
    EXPECT_EQ(s.process.server.history.row(0).value(0), "1003"); // from the last to the first
    EXPECT_EQ(s.process.server.history.row(1).value(0), "1002");

    write(read() + event);
    ASSERT_TRUE(s.process.server.pass());
    EXPECT_EQ(s.events(QStringLiteral("EMP1"), QStringLiteral("1001")).size(), 1);
    EXPECT_FALSE(read().contains("Event-")) << read().toStdString();
    // Exit saves the day's files and writes the list it changed.
    s.process.server.exit();
    EXPECT_EQ(synch::LoadSynchFiles(s.site.paths().programFolder() + synch::SynchFilesIniName), QStringList{path});
}
