// The synch list against a client working on the same employee database at
// the same time, as a second connection (and once as a second process,
// isql-fb): a client that takes the lock between our check and our insert
// keeps it and the entry waits; a client that changes the day's rows while
// we recalculate it leaves the day unwritten and the entry queued, and the
// next run recalculates it with the client's change.

#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "db/RecordLocks.h"
#include "db/SiteTemplates.h"
#include "engine/OvertimeSchemes.h"
#include "engine/Templates.h"
#include "support/DbSite.h"
#include "synch/SiteSynchHost.h"

#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <functional>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::db;
using namespace pendrel::synch;
using namespace pendrel::testing;

namespace {

// Rows as one text, one row a line, so that a failure shows them.
std::string lines(const QStringList& rows) { return rows.join(u'\n').toStdString(); }

const QString Staff = QStringLiteral("1001");
const QString Us = QStringLiteral("Pendrel");

DateTime date(int day) { return DateTime::fromDate(2024, 3, day).value(); }
DateTime timeOf(int hour, int minute = 0) { return DateTime::fromDays(0).addMinutes(hour * 60 + minute); }

// A client program on the employee database Employee-Server is on: a
// connection of its own, each statement committed at once.
class Client {
public:
    explicit Client(DbSite& site) : m_connections(QStringLiteral("client%1:").arg(++s_clients))
    {
        m_connections.configure(Name, site.modules.connections().target(connection::Employee));
    }
    void exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery query(m_connections.database(Name));
        query.prepare(sql);
        for (const QVariant& value : values)
            query.addBindValue(value);
        if (!query.exec())
            ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
    }
    // Every row of a query, columns joined by '|'.
    QStringList rows(const QString& sql)
    {
        QStringList rows;
        QSqlQuery query(m_connections.database(Name));
        if (!query.exec(sql))
            ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
        while (query.next()) {
            QStringList columns;
            for (int i = 0; i < query.record().count(); ++i)
                columns << query.value(i).toString();
            rows << columns.join(u'|');
        }
        return rows;
    }
    QStringList locks() { return rows(QStringLiteral("select ALockID, ALockRecord, ALockUser from TLock order by ALockUser")); }
    // The employee's hours: events, day rows and week row, without keys.
    QStringList hours()
    {
        return rows(QStringLiteral("select DEVENT, DREALEVENT, TEVENTTIMESTART, TEVENTTIMEEND, IEVENTMINS, APAYCODE "
                                   "from TempHrs where STAFFNO = '1001' order by DEVENT, TEVENTTIMESTART, APAYCODE")) +
               rows(QStringLiteral("select DDAYOFWEEK, IHOURS, IACTUALHOURS, NOT1, NOT2, NOT3, ASTART, AEND from ttplWeek "
                                   "where STAFFNO = '1001' order by DDAYOFWEEK")) +
               rows(QStringLiteral("select NWEEKHOURS, IACTUALHOURS, NOT1, NOT2, NOT3 from tempWork where STAFFNO = '1001'"));
    }

private:
    static inline const QString Name = QStringLiteral("client");
    static inline int s_clients = 0; // each client its own connection
    Connections m_connections;
};

// A host that passes everything on to the site's host, and lets the test
// act after the lock check has found the employee free.
class RacingHost final : public SynchHost {
public:
    RacingHost(SynchHost& host, std::function<void()> afterCheck) : m_host(host), m_afterCheck(std::move(afterCheck)) {}

    std::optional<QString> lockHolder(const QString& staffNo) override
    {
        std::optional<QString> holder = m_host.lockHolder(staffNo);
        if (!holder && m_afterCheck)
            std::exchange(m_afterCheck, {})();
        return holder;
    }
    QString connectGlobal() override { return m_host.connectGlobal(); }
    QString employeeDatabase(const QString& staffNo) override { return m_host.employeeDatabase(staffNo); }
    bool employeeConnected() override { return m_host.employeeConnected(); }
    void openEmployeeDatabase(const QString& database) override { m_host.openEmployeeDatabase(database); }
    bool setLock(const QString& staffNo) override { return m_host.setLock(staffNo); }
    std::optional<QString> otherHolder(const QString& staffNo) override { return m_host.otherHolder(staffNo); }
    void removeOwnLock(const QString& staffNo) override { m_host.removeOwnLock(staffNo); }
    DateTime weekOfDate(const QString& staffNo, DateTime day) override { return m_host.weekOfDate(staffNo, day); }
    RecalcOutcome recalculate(const SynchEntry& entry) override { return m_host.recalculate(entry); }
    void unmark(const QString& staffNo) override { m_host.unmark(staffNo); }
    void saveList(const std::vector<SynchEntry>& list) override { m_host.saveList(list); }
    void disconnectAll() override { m_host.disconnectAll(); }
    void log(const QString& line) override { m_host.log(line); }
    void trace(const QString& line) override { m_host.trace(line); }
    DateTime now() override { return m_host.now(); }

private:
    SynchHost& m_host;
    std::function<void()> m_afterCheck;
};

struct LockSite {
    DbSite site{true};
    HeldLocks notes{site.site.path(QStringLiteral("HeldLocks.ini"))};
    QStringList recalculated;
    SiteSynchHost host{site.modules, notes, site.messages, site.clock, [this](const SynchEntry& entry) {
                           recalculated << entry.staffNo;
                           return RecalcOutcome();
                       }};
    std::vector<SynchEntry> list{{Staff, date(5), date(4)}};

    LockSite()
    {
        site.modules.currentUser = Us;
        if (!OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")))
            ADD_FAILURE() << "EMP1 does not open";
        site.paths().sharedIni(QStringLiteral("SynchList.ini")).writeString(SynchMarksSection, Staff, QStringLiteral("1"));
    }
    QString mark() { return site.paths().sharedIni(QStringLiteral("SynchList.ini")).readString(SynchMarksSection, Staff); }

    // The client's lock arrived between our check and our insert: it stays,
    // ours goes, the entry waits with the locked message and its mark.
    void expectTheClientKeepsTheWeek(const SynchRunResult& run, const QString& lockRow, const QString& holder)
    {
        EXPECT_TRUE(recalculated.isEmpty());
        EXPECT_EQ(run.done, 0);
        EXPECT_EQ(run.kept, 1);
        EXPECT_TRUE(run.errorText.isEmpty()) << run.errorText.toStdString();
        EXPECT_EQ(list, std::vector<SynchEntry>({{Staff, date(5), date(4)}}));
        EXPECT_EQ(lines(Client(site).locks()), lockRow.toStdString());
        EXPECT_TRUE(notes.held().empty());
        EXPECT_TRUE(site.messages.lines().contains(
            QStringLiteral("Unable to Synch record 1001 as it is locked by user %1. Waiting for record to be released")
                .arg(holder)))
            << site.messages.lines().join(u'\n').toStdString();
        EXPECT_EQ(mark(), "1");
    }

    // Once the client has let go, the next run does the day.
    void expectTheNextRunDoesTheDay(Client& client)
    {
        client.exec(QStringLiteral("delete from TLock"));
        bool busy = false;
        RacingHost quiet(host, {});
        const SynchRunResult next = SynchData(list, quiet, busy);
        EXPECT_EQ(next.done, 1);
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(recalculated, QStringList{Staff});
        EXPECT_TRUE(client.locks().isEmpty());
        EXPECT_EQ(mark(), "0");
    }
};

struct RaceCase {
    const char* name;
    const char* lockId;
    const char* user;
};

class ClientLockRace : public ::testing::TestWithParam<RaceCase> {};

TEST_P(ClientLockRace, TheClientsLockSurvivesAndTheEntryWaits)
{
    LockSite s;
    const QString lockId = QString::fromLatin1(GetParam().lockId);
    const QString user = QString::fromLatin1(GetParam().user);
    Client client(s.site);
    RacingHost racing(s.host, [&] {
        client.exec(QStringLiteral("insert into TLock values (?, ?, ?)"), {lockId, Staff, user});
    });
    bool busy = false;
    const SynchRunResult run = SynchData(s.list, racing, busy);
    s.expectTheClientKeepsTheWeek(run, QStringList({lockId, Staff, user}).join(u'|'), user);
    s.expectTheNextRunDoesTheDay(client);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClientLockRace,
                         ::testing::Values(RaceCase{"WorkWeekLock", "frmEmpWork", "MARY"},
                                           RaceCase{"AllLock", "-ALL-", "JOHN"},
                                           // A client logged in under the name we lock with.
                                           RaceCase{"SameUserName", "frmEmpWork", "Pendrel"}),
                         [](const auto& info) { return std::string(info.param.name); });

// isql-fb, the suite's query tool, as the client in a process of its own.
TEST(ClientLockRace, IsqlInASecondProcess)
{
    QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isql.isEmpty() && QFile::exists(QStringLiteral("/usr/lib/firebird/3.0/bin/isql")))
        isql = QStringLiteral("/usr/lib/firebird/3.0/bin/isql");
    if (isql.isEmpty())
        GTEST_SKIP() << "isql-fb is not installed (package firebird3.0-utils, scripts/install-deps)";
    LockSite s;
    const ConnectionTarget target = s.site.modules.connections().target(connection::Employee);
    QString output;
    RacingHost racing(s.host, [&] {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(isql, {QStringLiteral("-q"), QStringLiteral("-user"), target.user, target.databaseName});
        ASSERT_TRUE(process.waitForStarted());
        process.write("insert into TLock values ('frmEmpWork', '1001', 'ISQL'); commit;\n");
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(30000));
        output = QString::fromUtf8(process.readAll());
    });
    bool busy = false;
    const SynchRunResult run = SynchData(s.list, racing, busy);
    EXPECT_TRUE(output.trimmed().isEmpty()) << output.toStdString();
    s.expectTheClientKeepsTheWeek(run, QStringLiteral("frmEmpWork|1001|ISQL"), QStringLiteral("ISQL"));
    Client client(s.site);
    s.expectTheNextRunDoesTheDay(client);
}

// --- A client's change while the day is recalculated -------------------------

struct ChangeCase {
    const char* name;
    const char* sql; // the client's statement, committed after our reads
    const char* after; // the week row once the next run has recalculated the day
};

class ClientChangeDuringRecalculation : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ClientChangeDuringRecalculation, LeavesTheDayUnwrittenAndTheEntryQueued)
{
    DbSite site(true);
    site.modules.currentUser = Us;
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    ASSERT_TRUE(engine::CreateWeek(site.modules, Staff, QStringLiteral("37.5 hour week"), date(4)));
    // Monday 08:00-19:00, booked and not recalculated yet.
    site.exec(connection::Employee,
              QStringLiteral("insert into TempHrs (STAFFNO, IKEY, DWEEKDATE, DEVENT, ADAYOFWEEK, TEVENTTIMESTART, "
                             "TEVENTTIMEEND, IEVENTMINS, LPAID, LBREAK, LHOLIDAY, APAYCODE, AEVENT) "
                             "values ('1001', 900001, ?, ?, 'MONDAY', ?, ?, 660, 'TRUE', 'FALSE', 'FALSE', 'BASE', 'Work')"),
              {date(4).toQDateTime(), date(4).toQDateTime(), timeOf(8).toQDateTime(), timeOf(19).toQDateTime()});
    site.exec(connection::Employee, QStringLiteral("update ttplWeek set IHOURS = 660, IACTUALHOURS = 660 "
                                                   "where STAFFNO = '1001' and DDAYOFWEEK = ?"),
              {date(4).toQDateTime()});
    Client client(site);
    QStringList changed; // the rows as the client left them, on the first recalculation only
    engine::DayRecalcJobOptions options;
    options.beforeWrite = [&] {
        if (!changed.isEmpty())
            return;
        client.exec(QString::fromLatin1(GetParam().sql), {date(4).toQDateTime()});
        changed = client.hours();
    };
    db::SiteTemplates templates(site.modules);
    HeldLocks notes(site.site.path(QStringLiteral("HeldLocks.ini")));
    SiteSynchHost host(site.modules, notes, site.messages, site.clock,
                       DayRecalculation(site.modules, engine::LoadOvertimeSchemes(templates), options, site.messages));
    std::vector<SynchEntry> list = {{Staff, date(4), date(4)}};
    const auto auditLines = [&] {
        QFile file(site.modules.auditLog().LogFileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    const qsizetype audited = auditLines();

    bool busy = false;
    const SynchRunResult run = SynchData(list, host, busy);

    ASSERT_FALSE(changed.isEmpty()) << "the client's change was not made";
    EXPECT_EQ(run.done, 0);
    EXPECT_EQ(run.kept, 1);
    EXPECT_EQ(list, std::vector<SynchEntry>({{Staff, date(4), date(4)}}));
    EXPECT_EQ(lines(client.hours()), lines(changed)) << "nothing of the day is written";
    EXPECT_EQ(auditLines(), audited) << "no audit record of rows that were not written";
    EXPECT_TRUE(client.locks().isEmpty());
    EXPECT_TRUE(notes.held().empty());
    EXPECT_TRUE(site.messages.lines().contains(
        QStringLiteral("Record 1001 on 04/03/2024 was changed while it was recalculated; it stays queued")))
        << site.messages.lines().join(u'\n').toStdString();
    QStringList problems;
    EXPECT_EQ(LoadSynchList(site.paths().quintelIni(), problems), list) << "the entry is kept for a restart";

    // The next run recalculates the day as the client left it.
    const SynchRunResult next = SynchData(list, host, busy);
    EXPECT_EQ(next.done, 1) << next.errorText.toStdString();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(client.rows(QStringLiteral("select cast(coalesce(NOT1, 0) as integer) || '/' || cast(coalesce(NOT2, 0) as integer) || "
                                         "'/' || cast(coalesce(NOT3, 0) as integer) || '/' || "
                                         "cast(coalesce(NWEEKHOURS, 0) as integer) from tempWork "
                                         "where STAFFNO = '1001'")),
              QStringList{QString::fromLatin1(GetParam().after)});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientChangeDuringRecalculation,
    ::testing::Values(
        // The event our recalculation splits into its overtime pieces.
        ChangeCase{"TheEventIsShortened",
                   "update TempHrs set TEVENTTIMEEND = TEVENTTIMEEND - 1.0 / 24, IEVENTMINS = 600 "
                   "where STAFFNO = '1001' and DEVENT = ?",
                   "120/30/0/450"},
        ChangeCase{"TheEventIsDeleted", "delete from TempHrs where STAFFNO = '1001' and DEVENT = ?", "0/0/0/0"},
        // The day row our recalculation writes.
        ChangeCase{"TheDayRowIsEdited",
                   "update ttplWeek set ASTART = '07:00' where STAFFNO = '1001' and DDAYOFWEEK = ?", "120/60/30/450"},
        // The week row.
        ChangeCase{"TheWeekRowIsEdited",
                   "update tempWork set NOT1 = 5 where STAFFNO = '1001' and DDATE = ?", "120/60/30/450"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
