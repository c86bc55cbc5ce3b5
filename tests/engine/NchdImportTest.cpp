// The NCHD web import on a temporary demo site: the web database holds the
// queue and the rota, employee 1001 of EMP1 gets the events.

#include "ClockingSite.h"
#include "app/Error.h"
#include "app/SitePaths.h"
#include "db/NchdWebRepository.h"
#include "engine/NchdImport.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

// A connection of its own on the web database: the web application.
class WebApplication {
public:
    explicit WebApplication(const QString& file)
        : m_name(QStringLiteral("web-app-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(db::FirebirdDriver(), m_name);
        db.setDatabaseName(file);
        db.setUserName(QStringLiteral("SYSDBA"));
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
        if (!db.open())
            ADD_FAILURE() << db.lastError().text().toStdString();
    }
    ~WebApplication()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    void exec(const QString& sqlText, const QVariantList& values = {})
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        query.prepare(sqlText);
        for (const QVariant& value : values)
            query.addBindValue(value);
        if (!query.exec())
            ADD_FAILURE() << query.lastError().text().toStdString() << " in " << sqlText.toStdString();
    }

private:
    QString m_name;
};

class NchdSite : public ClockingSite {
public:
    NchdSite()
    {
        webFile = db::databaseFileInFolder(paths().quintelIni().readString("web", "webFile"));
        modules.connections().configure(db::connection::Web, db::ConnectionSettings(paths()).web());
        exec(db::connection::Web, QStringLiteral("delete from NCHDWORK")); // the demo's own period
    }
    void queue(const QString& staffNo, DateTime start, bool fiveWeeks = false)
    {
        exec(db::connection::Web, QStringLiteral("insert into NCHDWORK (STAFFNO, DDATE, L5WEEK) values (?, ?, ?)"),
             {staffNo, sql(start), fiveWeeks});
    }
    // A rota row with cells by hour.
    void rota(const QString& staffNo, DateTime date, double onCall, const std::map<int, QString>& cells)
    {
        QString columns = QStringLiteral("STAFFNO, DDATE, IONCALL");
        QString marks = QStringLiteral("?, ?, ?");
        QVariantList values = {staffNo, sql(date), onCall};
        for (const auto& [hour, code] : cells) {
            columns += QStringLiteral(", A%1").arg(hour);
            marks += QStringLiteral(", ?");
            values << code;
        }
        exec(db::connection::Web, QStringLiteral("insert into NCHDHRS (%1) values (%2)").arg(columns, marks), values);
    }
    int queued() { return scalar(db::connection::Web, QStringLiteral("select count(*) from NCHDWORK")).toInt(); }
    // The events of employee 1001 on a date, keys aside, as texts.
    QStringList eventsOn(DateTime date)
    {
        db::OpenEmployeeDatabase(modules, QStringLiteral("EMP1"));
        QSqlQuery query(database(db::connection::Employee));
        query.prepare(QStringLiteral(
            "select TEVENTTIMESTART, TEVENTTIMEEND, IEVENTMINS, AEVENT, APAYCODE, LPAID, LBREAK, LHOLIDAY, "
            "ADAYTEMPLATE, DWEEKDATE, ADAYOFWEEK, IAREA from TEMPHRS where STAFFNO = ? and DEVENT = ? "
            "order by TEVENTTIMESTART, IKEY"));
        query.addBindValue(Employee);
        query.addBindValue(sql(date));
        QStringList rows;
        if (!query.exec())
            ADD_FAILURE() << query.lastError().text().toStdString();
        while (query.next()) {
            QStringList fields;
            for (int i = 0; i < 12; ++i) {
                const QVariant v = query.value(i);
                fields << (v.typeId() == QMetaType::QDateTime ? DateTime::fromQDateTime(v.toDateTime()).toDateTimeText()
                                                               : v.toString());
            }
            rows << fields.join(u'|');
        }
        return rows;
    }
    void run() { importer.run(); }

    QString webFile;
    engine::nchd::NchdWebImport importer{context};
};

const DateTime RotaStart = day(2026, 3, 9);

} // namespace

// A period imported twice gives the same rows (keys aside); the import
// replaces what the day held, a clocked event included, and queues the days.
TEST(NchdImport, ImportingTwiceGivesTheSameRowsAndReplacesTheDay)
{
    NchdSite s;
    s.exec(db::connection::Employee, QStringLiteral("delete from TEMPHRS where DEVENT >= ? and DEVENT < ?"),
           {sql(RotaStart), sql(RotaStart.addDays(28))});
    s.book(at(2026, 3, 9, 8, 0), at(2026, 3, 9, 12, 0));
    ASSERT_FALSE(s.eventsOn(RotaStart).isEmpty());
    s.rota("1001", RotaStart, 2, {{9, "X"}, {23, "X"}, {20, "XO"}});
    s.rota("1001", RotaStart.addDays(1), 0, {{10, "A"}});
    s.queue("1001", RotaStart);
    s.synchList.clear();
    s.run();

    const QStringList monday = s.eventsOn(RotaStart);
    EXPECT_EQ(monday,
              (QStringList{
                  "30/12/1899 09:00:00|30/12/1899 10:00:00|60|Normal Hours|Basic|TRUE|False|False|Double|09/03/2026 00:00:00|MONDAY|1",
                  "30/12/1899 20:00:00|30/12/1899 21:00:00|60|Off -Site|1.5|TRUE|TRUE|False|Double|09/03/2026 00:00:00|MONDAY|1",
                  "30/12/1899 23:00:00|31/12/1899 00:00:00|60|Normal Hours|Basic|TRUE|False|False|Double|09/03/2026 00:00:00|MONDAY|1"}));
    const QStringList tuesday = s.eventsOn(RotaStart.addDays(1));
    EXPECT_EQ(tuesday.size(), 1);
    EXPECT_EQ(s.queued(), 0);
    EXPECT_EQ(s.synchList.rowCount(), 2);
    EXPECT_TRUE(s.messages.lines().contains(QStringLiteral("NCHD Update")));
    EXPECT_TRUE(s.messages.lines().contains(QStringLiteral("1001 09/03/2026 information moved to Sorvane")));

    s.queue("1001", RotaStart);
    s.run();
    EXPECT_EQ(s.eventsOn(RotaStart), monday);
    EXPECT_EQ(s.eventsOn(RotaStart.addDays(1)), tuesday);
    EXPECT_EQ(s.queued(), 0);
}

// A failure after the employee commit leaves the period queued; the next
// run writes it again over itself: each event once.
TEST(NchdImport, AFailureAfterTheEmployeeCommitIsImportedAgainOnce)
{
    NchdSite s;
    s.rota("1001", RotaStart, 0, {{9, "X"}, {10, "X"}});
    s.queue("1001", RotaStart);
    s.importer.afterEmployeeCommit = [](const db::NchdQueueRow&) { throw Error(QStringLiteral("stopped here")); };
    s.run();
    EXPECT_TRUE(s.messages.lines().contains(QStringLiteral("NCHD Update problem stopped here")));
    EXPECT_TRUE(s.messages.lines().contains(QStringLiteral("1001 09/03/2026")));
    EXPECT_EQ(s.queued(), 1);
    EXPECT_EQ(s.eventsOn(RotaStart).size(), 2);

    s.importer.afterEmployeeCommit = nullptr;
    s.run();
    EXPECT_EQ(s.queued(), 0);
    EXPECT_EQ(s.eventsOn(RotaStart).size(), 2);
}

// The web application queues the period again while it is being imported:
// its new row is not the one read, and survives for the next run.
TEST(NchdImport, APeriodQueuedAgainDuringTheImportStaysQueued)
{
    NchdSite s;
    s.rota("1001", RotaStart, 0, {{9, "X"}});
    s.queue("1001", RotaStart);
    WebApplication web(s.webFile);
    s.importer.afterEmployeeCommit = [&](const db::NchdQueueRow&) {
        web.exec(QStringLiteral("insert into NCHDWORK (STAFFNO, DDATE, L5WEEK) values (?, ?, ?)"),
                 {QStringLiteral("1001"), sql(RotaStart), false});
    };
    s.run();
    EXPECT_TRUE(s.messages.lines().contains(QStringLiteral("1001 09/03/2026 information moved to Sorvane")));
    EXPECT_EQ(s.queued(), 1);
}

// What stops a period writes nothing, keeps it queued and names the reason;
// a period without rota rows is logged and removed.
TEST(NchdImport, RefusedPeriodsStayQueuedAndEmptyOnesGo)
{
    NchdSite s;
    s.rota("9999", RotaStart, 0, {{9, "X"}});
    s.queue("9999", RotaStart);
    s.rota("1001", RotaStart.addDays(2), 0, {{9, "X"}});
    s.rota("1001", RotaStart.addDays(2), 0, {{10, "X"}});
    s.queue("1001", RotaStart);
    s.queue("1002", RotaStart.addDays(7));
    // A row without its date names no period.
    s.exec(db::connection::Web, QStringLiteral("insert into NCHDWORK (STAFFNO) values ('1003')"));
    s.run();
    s.run(); // reported once
    const QStringList lines = s.messages.lines();
    EXPECT_EQ(lines.count(QStringLiteral("NCHD Update problem NCHDWORK row without a date (staff number \"1003\"): it "
                                         "stays queued until it is completed or removed in the web database")),
              1);
    EXPECT_TRUE(lines.contains(
        QStringLiteral("NCHD Update problem staff number 9999 has no employee database (t_hrLnk)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("9999 09/03/2026")));
    EXPECT_TRUE(lines.contains(QStringLiteral("NCHD Update problem nchdHRS has two rows of 1001 for 11/03/2026")));
    EXPECT_TRUE(lines.contains(QStringLiteral("1002 16/03/2026 information moved to Sorvane")));
    EXPECT_EQ(s.queued(), 3);
    EXPECT_TRUE(s.eventsOn(RotaStart.addDays(2)).isEmpty());
}

// A queue row whose date carries a time of day is imported once and
// removed: it is found again by the value read, not by a date text.
TEST(NchdImport, AQueueDateWithATimeOfDayIsRemoved)
{
    NchdSite s;
    s.rota("1001", RotaStart, 0, {{9, "X"}});
    s.queue("1001", at(2026, 3, 9, 10, 30, 15));
    s.run();
    EXPECT_EQ(s.queued(), 0);
    EXPECT_EQ(s.eventsOn(RotaStart).size(), 1);
}

// A period starting on a Wednesday is written under the employee's RotaStart
// weeks, with a line naming the correction.
TEST(NchdImport, APeriodOffTheWeekStartUsesTheEmployeesWeeks)
{
    NchdSite s;
    const DateTime wednesday = RotaStart.addDays(2);
    s.rota("1001", wednesday, 0, {{9, "X"}});
    s.queue("1001", wednesday);
    s.run();
    const QStringList events = s.eventsOn(wednesday);
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0].contains(QStringLiteral("|09/03/2026 00:00:00|WEDNESDAY|"))) << events[0].toStdString();
    EXPECT_TRUE(s.messages.lines().contains(QStringLiteral(
        "NCHD 1001: the rota week from 11/03/2026 is written under the employee's weeks (week of 09/03/2026)")));
}

// An unreachable web database is reported once until it opens again.
TEST(NchdImport, AnUnreachableWebDatabaseIsReportedOnce)
{
    NchdSite s;
    db::ConnectionTarget missing = db::ConnectionSettings(s.paths()).web();
    missing.databaseName = s.paths().programFolder() + QStringLiteral("no-such-folder/database.fdb");
    s.modules.connections().configure(db::connection::Web, missing);
    s.run();
    s.run();
    int problems = 0;
    for (const QString& line : s.messages.lines())
        problems += line.startsWith(QStringLiteral("NCHD Update problem ")) ? 1 : 0;
    EXPECT_EQ(problems, 1);
}

// A week the import has to create takes the cycle's week template for an
// employee on a cycle template (the demo's "37.5 hour week" is a one-week
// cycle), and the [nchdPay] Template for any other employee.
TEST(NchdImport, TheTemplateNameChangesOnlyForACycleEmployee)
{
    const struct {
        const char* name;
        const char* assigned; // tweektpl; empty: as the demo has it
        const char* expected;
    } cases[] = {
        {"cycle employee", "", "37.5 hour week"},
        {"plain template", "Plain week", "Double"},
    };
    for (const auto& c : cases) {
        NchdSite s;
        if (*c.assigned)
            s.exec(db::connection::Employee, QStringLiteral("update tweektpl set ATEMPLATE = ? where STAFFNO = '1001'"),
                   {QString::fromLatin1(c.assigned)});
        const DateTime start = day(2026, 4, 6);
        s.rota("1001", start, 0, {{9, "X"}});
        s.rota("1001", start.addDays(7), 0, {{9, "X"}});
        s.queue("1001", start);
        s.run();
        EXPECT_EQ(s.queued(), 0) << c.name << ": " << s.messages.lines().join(u'\n').toStdString();
        for (const DateTime d : {start, start.addDays(7)}) {
            const QStringList events = s.eventsOn(d);
            ASSERT_EQ(events.size(), 1) << c.name;
            EXPECT_EQ(events[0].section(u'|', 8, 8), QString::fromLatin1(c.expected)) << c.name;
            EXPECT_EQ(s.employeeValue(QStringLiteral("select ATEMPLATE from tempWork where STAFFNO = '1001' and DDATE = ?"),
                                      {sql(d)})
                          .toString(),
                      QString::fromLatin1(c.expected))
                << c.name;
        }
    }
}

// Cells of a column without a character set (NONE) hold what the web
// application wrote: the Windows-1252 fraction bytes and UTF-8 both come
// through; bytes that are neither refuse the period, naming the cell.
TEST(NchdImport, CellsWithoutACharacterSetKeepTheirFractions)
{
    NchdSite s;
    for (const char* column : {"A9", "A10"}) {
        s.exec(db::connection::Web, QStringLiteral("alter table NCHDHRS drop %1").arg(QLatin1String(column)));
        s.exec(db::connection::Web,
               QStringLiteral("alter table NCHDHRS add %1 CHAR(8) CHARACTER SET NONE").arg(QLatin1String(column)));
    }
    s.modules.connections().close(db::connection::Web);
    s.exec(db::connection::Web,
           QStringLiteral("insert into NCHDHRS (STAFFNO, DDATE, IONCALL, A9, A10) values ('1001', ?, 0, x'BDBD43', x'C2BD')"),
           {sql(RotaStart)});
    s.queue("1001", RotaStart);
    s.exec(db::connection::Web,
           QStringLiteral("insert into NCHDHRS (STAFFNO, DDATE, IONCALL, A9) values ('1002', ?, 0, x'E9')"),
           {sql(RotaStart)});
    s.queue("1002", RotaStart);
    s.run();
    QStringList events;
    for (const QString& row : s.eventsOn(RotaStart))
        events << row.section(u'|', 0, 4);
    EXPECT_EQ(events, (QStringList{"30/12/1899 09:00:00|30/12/1899 09:30:00|30|Off -Site|.5",
                                   "30/12/1899 09:00:00|30/12/1899 09:30:00|30|Normal Hours|Basic",
                                   "30/12/1899 10:00:00|30/12/1899 10:30:00|30|Normal Hours|Basic"}));
    EXPECT_TRUE(s.messages.lines().contains(
        QStringLiteral("NCHD Update problem nchdHRS.A9 of 1002 for 09/03/2026 does not decode: bytes e9")))
        << s.messages.lines().join(u'\n').toStdString();
    EXPECT_EQ(s.queued(), 1);
}
