// Recalculated rows do not depend on history. On one demo site, for each kind
// of week (a daily scheme, a weekly scheme with rounding, no scheme, a
// holiday scheme, a company-rule window, a night shift): one employee books
// the clockings in order and the synch list runs once; another books the
// same clockings the other way round, the synch list running after each
// booking. Their rows must be the same, and recalculating every day again
// must leave them as they are.

#include "app/AuditLog.h"
#include "app/ListModel.h"
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "db/SiteTemplates.h"
#include "engine/ClockingToHours.h"
#include "engine/DayRecalcJob.h"
#include "engine/DayRules.h"
#include "engine/OvertimeSchemes.h"
#include "support/DbSite.h"
#include "synch/SiteSynchHost.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::synch;
using namespace pendrel::testing;

namespace {

// Rows as one text, one row a line, so that a failure shows them.
std::string lines(const QStringList& rows) { return rows.join(u'\n').toStdString(); }

const QString InOrder = QStringLiteral("1001");
const QString Reversed = QStringLiteral("1002");

DateTime at(int year, int month, int day, int hour, int minute = 0)
{
    return DateTime::fromDateAndTime(year, month, day, hour, minute, 0).value();
}
DateTime timeOf(int hour, int minute = 0) { return DateTime::fromDays(0).addMinutes(hour * 60 + minute); }

struct Clocking {
    DateTime in;
    DateTime out;
};

struct HistoryCase {
    const char* name;
    const char* scheme; // the overtime scheme of both employees; empty: none
    std::vector<Clocking> clockings;
};

// The demo site with the schemes of the cases, each a copy of the demo's
// "Standard" (daily target of 450 minutes, bands of 2 and 1 hours).
class HistorySite : public DbSite {
public:
    ListModel history{ListModel::historyColumns()};
    ListModel synchList{ListModel::synchColumns()};
    engine::ClockingContext context{modules, history, synchList};
    HeldLocks notes{site.path(QStringLiteral("HeldLocks.ini"))};
    std::unique_ptr<SiteSynchHost> host;
    engine::OvertimeSchemes schemes;

    HistorySite() : DbSite(true)
    {
        modules.currentUser = QStringLiteral("admin");
        if (!db::OpenEmployeeDatabase(modules, QStringLiteral("EMP1")))
            ADD_FAILURE() << "EMP1 does not open";
        copyScheme(QStringLiteral("Weekly"), QStringLiteral("LDAY = 'FALSE', LROUNDOT = 'TRUE', AROUNDRULE = 'Up', "
                                                             "IROUNDMINS = 15"));
        copyScheme(QStringLiteral("Festive"), QStringLiteral("ATEMPLATE = 'Holiday'"));
        copyScheme(QStringLiteral("Holiday"), QStringLiteral("BOT1HOURS = 1, BOT2HOURS = 1"));
        copyScheme(QStringLiteral("Window"), QString());
        // Work from 12:00 to 14:00 is paid as MIDDAY; a start 10 minutes late is an exception.
        exec(db::connection::GlobalWork,
             QStringLiteral("insert into tOverExp (ASCHEME, ADAY, IRULE, BLENGTH, DTIME1, DTIME2, LHOLIDAY, APAYCODE, ADESC) "
                            "values ('Window', 'ALL', 6, 0, ?, ?, 'FALSE', 'MIDDAY', 'Midday')"),
             {timeOf(12).toQDateTime(), timeOf(14).toQDateTime()});
        exec(db::connection::GlobalWork,
             QStringLiteral("insert into tOverExp (ASCHEME, ADAY, IRULE, BLENGTH, LHOLIDAY, ADESC) "
                            "values ('Window', 'ALL', 0, 10, 'FALSE', 'Late start')"));
        db::SiteTemplates templates(modules);
        schemes = engine::LoadOvertimeSchemes(templates);
    }

    void copyScheme(const QString& name, const QString& changes)
    {
        exec(db::connection::GlobalWork, QStringLiteral("insert into tOvertme select * from tOvertme where ASCHEME = 'Standard'"));
        exec(db::connection::GlobalWork,
             QStringLiteral("update tOvertme set ASCHEME = ?%1 where ASCHEME = 'Standard' rows 1")
                 .arg(changes.isEmpty() ? QString() : QStringLiteral(", ") + changes),
             {name});
    }

    void book(const QString& staffNo, const Clocking& clocking)
    {
        engine::ClockingPair pair;
        pair.employee = staffNo;
        engine::SetPairTimes(pair, clocking.in, clocking.out);
        engine::WriteFromClockToEmpHrsWithOut(context, pair);
    }

    // The synch list as the clock-import run processes it, with a host of
    // its own as the server makes one per run (the site's rows and the
    // employees' settings are read once per run).
    void runSynchList()
    {
        host = std::make_unique<SiteSynchHost>(modules, notes, messages, clock,
                                               DayRecalculation(modules, schemes, {}, messages));
        QStringList problems;
        std::vector<SynchEntry> entries = EntriesOfList(synchList, problems);
        const SynchRunResult run = ProcessSynchList(entries, *host);
        EXPECT_TRUE(run.errorText.isEmpty()) << run.errorText.toStdString();
        EXPECT_TRUE(entries.empty()) << entries.size() << " entries left";
        ShowEntries(synchList, entries);
    }

    qsizetype auditRecords()
    {
        QFile file(modules.auditLog().LogFileName());
        return file.open(QIODevice::ReadOnly) ? TLogFile::decodeRecords(file.readAll()).valueOr({}).size() : 0;
    }

    // Every row of a query of one employee, columns joined by '|'.
    QStringList rows(const QString& sql, const QString& staffNo)
    {
        QStringList rows;
        QSqlQuery query(database(db::connection::Employee));
        query.prepare(sql);
        query.addBindValue(staffNo);
        if (!query.exec())
            ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
        while (query.next()) {
            QStringList columns;
            for (int i = 0; i < query.record().count(); ++i)
                columns << query.value(i).toString();
            rows << columns.join(u'|');
        }
        return rows;
    }

    // The employee's events, day rows, week rows and exceptions, without keys.
    QStringList hoursOf(const QString& staffNo)
    {
        return rows(QStringLiteral("select DWEEKDATE, DEVENT, DREALEVENT, TEVENTTIMESTART, TEVENTTIMEEND, IEVENTMINS, "
                                   "IDAYNO, APAYCODE, LPAID, LBREAK, AEVENT from TempHrs where STAFFNO = ? "
                                   "order by DEVENT, TEVENTTIMESTART, TEVENTTIMEEND, APAYCODE"),
                    staffNo) +
               rows(QStringLiteral("select DDAYOFWEEK, TSTART, TEND, ASTART, AEND, IHOURS, IACTUALHOURS, IHOLIDAY, "
                                   "NMORNINGOT, NOT1, NOT2, NOT3 from ttplWeek where STAFFNO = ? order by DDAYOFWEEK"),
                    staffNo) +
               rows(QStringLiteral("select DDATE, NWEEKHOURS, IACTUALHOURS, NMORNINGOT, NOT1, NOT2, NOT3 from tempWork "
                                   "where STAFFNO = ? order by DDATE"),
                    staffNo) +
               rows(QStringLiteral("select ATYPE, ADESCRIPTION, DEVENT, DWEEKEVENT, TEVENTSTART, TEVENTEND from TempExc "
                                   "where STAFFNO = ? order by DEVENT, ATYPE, ADESCRIPTION, TEVENTSTART"),
                    staffNo);
    }
};

const std::vector<HistoryCase> Cases = {
    {"DailyScheme",
     "Standard",
     {{at(2024, 3, 4, 8), at(2024, 3, 4, 12)},
      {at(2024, 3, 4, 12, 30), at(2024, 3, 4, 19)},
      {at(2024, 3, 5, 9), at(2024, 3, 5, 15, 40)}}},
    {"WeeklySchemeWithRounding",
     "Weekly",
     {{at(2024, 3, 18, 8), at(2024, 3, 18, 16, 10)},
      {at(2024, 3, 19, 8), at(2024, 3, 19, 16, 10)},
      {at(2024, 3, 20, 8), at(2024, 3, 20, 16, 10)},
      {at(2024, 3, 21, 8), at(2024, 3, 21, 16, 10)},
      {at(2024, 3, 22, 8), at(2024, 3, 22, 16, 10)}}},
    {"NoScheme", "", {{at(2024, 4, 1, 8), at(2024, 4, 1, 16, 10)}, {at(2024, 4, 3, 8), at(2024, 4, 3, 17)}}},
    // Christmas Day, a company holiday of the demo, falls on the Thursday.
    {"HolidayScheme",
     "Festive",
     {{at(2025, 12, 24, 8), at(2025, 12, 24, 17, 30)}, {at(2025, 12, 25, 9), at(2025, 12, 25, 14)}}},
    {"CompanyRuleWindow",
     "Window",
     {{at(2024, 4, 15, 8), at(2024, 4, 15, 19)}, {at(2024, 4, 16, 9, 30), at(2024, 4, 16, 17)}}},
    // Night shifts on consecutive nights, split by the booking and carried
    // back to their first day by the recalculation. The second evening is
    // work whichever night was booked first: the morning the first night
    // left on its day takes none of that day's template rows.
    {"NightShift",
     "Standard",
     {{at(2024, 4, 29, 22), at(2024, 4, 30, 6)},
      {at(2024, 4, 30, 21), at(2024, 5, 1, 6, 30)},
      {at(2024, 5, 1, 22), at(2024, 5, 2, 6)}}},
};

} // namespace

TEST(RecalculationHistory, SameClockingsInAnyOrderGiveTheSameRowsAndASecondRunChangesNothing)
{
    HistorySite site;
    for (const HistoryCase& c : Cases) {
        SCOPED_TRACE(c.name);
        site.exec(db::connection::Employee, QStringLiteral("update tweektpl set AOVERTIME = ? where STAFFNO in (?, ?)"),
                  {QString::fromLatin1(c.scheme), InOrder, Reversed});

        for (const Clocking& clocking : c.clockings)
            site.book(InOrder, clocking);
        QStringList problems;
        const std::vector<SynchEntry> days = EntriesOfList(site.synchList, problems);
        ASSERT_FALSE(days.empty());
        site.runSynchList();

        for (auto clocking = c.clockings.rbegin(); clocking != c.clockings.rend(); ++clocking) {
            site.book(Reversed, *clocking);
            site.runSynchList();
        }
        const std::string rows = lines(site.hoursOf(InOrder));
        EXPECT_EQ(lines(site.hoursOf(Reversed)), rows);

        // Every day row keeps a key of its own: rows are written back by key.
        for (const QString& staffNo : {InOrder, Reversed}) {
            EXPECT_EQ(site.rows(QStringLiteral("select count(*) - count(distinct IKEY) from ttplWeek where STAFFNO = ? "
                                               "and IKEY <> 0"),
                                staffNo),
                      QStringList{"0"});
            EXPECT_EQ(site.rows(QStringLiteral("select count(*) from ttplWeek where STAFFNO = ? and "
                                               "coalesce(IKEY, 0) = 0"),
                                staffNo),
                      QStringList{"0"});
        }

        // Recalculated again, day by day, nothing changes and nothing is written.
        const qsizetype audited = site.auditRecords();
        int written = 0;
        for (const SynchEntry& day : days) {
            for (const QString& staffNo : {InOrder, Reversed})
                written += engine::ClockingtoTable(site.modules, site.schemes, staffNo, day.date, day.weekDate).rowsWritten;
        }
        EXPECT_EQ(written, 0);
        EXPECT_EQ(site.auditRecords(), audited);
        EXPECT_EQ(lines(site.hoursOf(InOrder)), rows);
        EXPECT_EQ(lines(site.hoursOf(Reversed)), rows);
    }
}
