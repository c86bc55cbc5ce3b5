/*
 * Tests StaffRepository against a demo site with two employee databases (EMP1, EMP2), the
 * Global-Work site database and the Zivizi-ZI personnel database. Each write goes through a new
 * repository whose read() loads the current state; write() then takes the full records to keep and
 * the staff numbers to remove, and returns counts of added, updated, unchanged and removed
 * employees. The tests check row counts across every database, read records back through a fresh
 * repository, and use the beforeCommits and afterCommit hooks to stop a write part way. This shows
 * that a failure before any commit rolls everything back, while a run stopped between commits is
 * completed by the next write.
 */
#include "app/Error.h"
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "db/StaffRepository.h"
#include "support/DbSite.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::db;
using namespace pendrel::testing;

namespace {

// The card is "0000" followed by the staff number, so 2001 gets 00002001. Office and ADM are a
// department and a pay code the demo site provides.
StaffRecord newEmployee(const char* staffNo = "2001", const char* database = "EMP1")
{
    return {QString::fromLatin1(staffNo), QStringLiteral("Ann"), QStringLiteral("Lee"),
            QStringLiteral("0000") + QString::fromLatin1(staffNo), QString::fromLatin1(database),
            QStringLiteral("37.5 hour week"), QStringLiteral("Standard"), QStringLiteral("Office"),
            QStringLiteral("ADM"), QDate(2026, 1, 5)};
}

// The value is bound as a query parameter, so staff numbers and cards need no quoting.
int count(DbSite& site, const QString& connection, const QString& sql, const QString& value)
{
    return site.scalar(connection, sql, {value}).toInt();
}

// Rows of a staff number in each database the staff command writes, as
// "EMP1 3, Global-Work 4, Zivizi-ZI 1".
QString rowsOf(DbSite& site, const QString& staffNo)
{
    QStringList parts;
    for (const char* database : {"EMP1", "EMP2"}) {
        // OpenEmployeeDatabase repoints the Employee connection, so each employee database has to
        // be opened before its tables are counted.
        EXPECT_TRUE(OpenEmployeeDatabase(site.modules, QString::fromLatin1(database)));
        int n = 0;
        for (const char* table : {"master", "tweektpl", "TMemps"})
            n += count(site, connection::Employee,
                       QStringLiteral("select count(*) from %1 where staffno = ?").arg(QString::fromLatin1(table)), staffNo);
        parts << QStringLiteral("%1 %2").arg(QString::fromLatin1(database)).arg(n);
    }
    int global = 0;
    for (const char* table : {"t_hrLnk", "CONTROLLER_EMP_INFO", "tlogins", "TMEmps"})
        global += count(site, connection::GlobalWork,
                        QStringLiteral("select count(*) from %1 where staffno = ?").arg(QString::fromLatin1(table)), staffNo);
    parts << QStringLiteral("Global-Work %1").arg(global);
    parts << QStringLiteral("Zivizi-ZI %1")
                 .arg(count(site, connection::Personnel, QStringLiteral("select count(*) from t_hrLnk where staffno = ?"),
                            staffNo));
    return parts.join(QStringLiteral(", "));
}

// A fresh repository reads what has been committed, rather than anything held by the repository
// that did the writing.
std::optional<StaffRecord> readBack(DbSite& site, const QString& staffNo)
{
    StaffRepository repository(site.modules);
    repository.read();
    return repository.employee(staffNo);
}

} // namespace

TEST(StaffRepository, AnAddedEmployeeHasItsRowsInEveryDatabaseAndReadsBackTheSame)
{
    DbSite site(true);
    {
        StaffRepository repository(site.modules);
        repository.read();
        EXPECT_EQ(repository.write({newEmployee()}, {}).added, 1);
    }
    // Three rows in the chosen employee database, four in Global-Work and one personnel link; EMP2
    // gets nothing.
    EXPECT_EQ(rowsOf(site, "2001").toStdString(), "EMP1 3, EMP2 0, Global-Work 4, Zivizi-ZI 1");
    EXPECT_EQ(readBack(site, "2001"), newEmployee());
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    // The pay field holds the code's description, as the engine matches it.
    EXPECT_EQ(site.scalar(connection::Employee, QStringLiteral("select jobtitle from master where staffno = '2001'")).toString(),
              QStringLiteral("Office Administrator"));
    // A non-zero ikey shows that the new row was given a key.
    EXPECT_NE(site.scalar(connection::Employee, QStringLiteral("select ikey from master where staffno = '2001'")).toInt(), 0);
    // The employee-to-database lookup finds the new employee without any further step.
    EXPECT_EQ(LookupEmployeeDatabase(site.modules, QStringLiteral("2001")), QStringLiteral("EMP1"));
}

TEST(StaffRepository, WritingTheSameRecordsAgainChangesNothing)
{
    DbSite site(true);
    {
        StaffRepository repository(site.modules);
        repository.read();
        // The second employee goes to EMP2, so the rewrite below covers both employee databases.
        repository.write({newEmployee("2001"), newEmployee("2002", "EMP2")}, {});
    }
    StaffRecord changed = newEmployee("2002", "EMP2");
    changed.surname = QStringLiteral("Lee-Smith");
    {
        StaffRepository repository(site.modules);
        repository.read();
        QList<StaffRecord> all = repository.employees();
        // The count covers every employee on the site, since write() is given the whole list back.
        ASSERT_EQ(all.size(), 15); // the demo's twelve, its NCHD doctor and the two new ones
        const auto row = std::find_if(all.begin(), all.end(), [](const StaffRecord& r) { return r.staffNo == u"2002"; });
        ASSERT_NE(row, all.end());
        *row = changed;
        // Writing all 15 with only 2002 changed must leave the other 14 untouched and add none.
        const StaffWriteResult result = repository.write(all, {});
        EXPECT_EQ(result.added, 0);
        EXPECT_EQ(result.updated, 1);
        EXPECT_EQ(result.unchanged, 14);
    }
    EXPECT_EQ(readBack(site, "2002"), changed);
    // The personnel link stores forenames and surname joined with a space.
    EXPECT_EQ(site.scalar(connection::Personnel, QStringLiteral("select aname from t_hrLnk where staffno = '2002'")).toString(),
              QStringLiteral("Ann Lee-Smith"));
}

TEST(StaffRepository, ANewCardTakesTheDoorRulesAlongAndNoCardRemovesThem)
{
    DbSite site(true);
    // Door rules are the CLKEMP and Accctl rows keyed by card number; demo employee 1001 has one
    // of each.
    const auto rules = [&](const char* card) {
        return count(site, connection::GlobalWork, QStringLiteral("select count(*) from CLKEMP where emp_num = ?"), card) +
               count(site, connection::GlobalWork, QStringLiteral("select count(*) from Accctl where emp_num = ?"), card);
    };
    ASSERT_EQ(rules("00001001"), 2);
    std::optional<StaffRecord> record = readBack(site, "1001");
    ASSERT_TRUE(record);
    record->card = QStringLiteral("00009999");
    {
        StaffRepository repository(site.modules);
        repository.read();
        EXPECT_EQ(repository.write({*record}, {}).updated, 1);
    }
    // Changing the card moves both rules from the old card to the new one rather than copying
    // them.
    EXPECT_EQ(rules("00001001"), 0);
    EXPECT_EQ(rules("00009999"), 2);
    EXPECT_EQ(readBack(site, "1001")->card, QStringLiteral("00009999"));
    record->card.clear();
    {
        StaffRepository repository(site.modules);
        repository.read();
        repository.write({*record}, {});
    }
    // Clearing the card drops the rules, and 1001's controller entry goes with them.
    EXPECT_EQ(rules("00009999"), 0);
    EXPECT_EQ(count(site, connection::GlobalWork, QStringLiteral("select count(*) from CONTROLLER_EMP_INFO where staffno = ?"),
                    "1001"),
              0);
}

TEST(StaffRepository, ARemovedEmployeeLeavesNoRowsButItsHoursStay)
{
    DbSite site(true);
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    // A recorded-hours row for the employee, which removal is expected to keep.
    site.exec(connection::Employee, QStringLiteral("insert into TempHrs (STAFFNO, IKEY, IEVENTMINS) values ('1002', 1, 60)"));
    {
        StaffRepository repository(site.modules);
        repository.read();
        EXPECT_EQ(repository.write({}, {QStringLiteral("1002")}).removed, 1);
    }
    EXPECT_EQ(rowsOf(site, "1002").toStdString(), "EMP1 0, EMP2 0, Global-Work 0, Zivizi-ZI 0");
    EXPECT_EQ(count(site, connection::GlobalWork, QStringLiteral("select count(*) from CLKEMP where emp_num = ?"), "00001002"), 0);
    // After removal, no Accctl row remains for the staff number.
    EXPECT_EQ(count(site, connection::GlobalWork, QStringLiteral("select count(*) from Accctl where staffno = ?"), "1002"), 0);
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    EXPECT_EQ(count(site, connection::Employee, QStringLiteral("select count(*) from TempHrs where staffno = ?"), "1002"), 1);
    // Employee 1001, sharing the same databases, is unaffected by removing 1002.
    EXPECT_EQ(rowsOf(site, "1001").toStdString(), "EMP1 3, EMP2 0, Global-Work 4, Zivizi-ZI 1");
}

TEST(StaffRepository, AFailureBeforeTheCommitsRollsEveryDatabaseBack)
{
    DbSite site(true);
    std::optional<StaffRecord> renamed = readBack(site, "1001");
    ASSERT_TRUE(renamed);
    renamed->surname = QStringLiteral("Changed");
    {
        StaffRepository repository(site.modules);
        repository.read();
        // Throwing here stops the write before any database commits.
        repository.beforeCommits = [] { throw Error(QStringLiteral("the disk is full")); };
        // Two adds, a rename and a removal in one write, so that every kind of change has to roll
        // back.
        EXPECT_THROW(repository.write({newEmployee("2001"), newEmployee("2002", "EMP2"), *renamed}, {QStringLiteral("1003")}),
                     Error);
    }
    EXPECT_EQ(rowsOf(site, "2001").toStdString(), "EMP1 0, EMP2 0, Global-Work 0, Zivizi-ZI 0");
    EXPECT_EQ(rowsOf(site, "2002").toStdString(), "EMP1 0, EMP2 0, Global-Work 0, Zivizi-ZI 0");
    EXPECT_EQ(rowsOf(site, "1003").toStdString(), "EMP1 3, EMP2 0, Global-Work 4, Zivizi-ZI 1");
    // Doyle is the demo surname, so the rename was undone.
    EXPECT_EQ(readBack(site, "1001")->surname, QStringLiteral("Doyle"));
}

TEST(StaffRepository, ARunStoppedBetweenItsCommitsIsCompletedByTheNextWrite)
{
    DbSite site(true);
    {
        StaffRepository repository(site.modules);
        repository.read();
        // afterCommit receives each database name once that database commits; throwing after EMP1
        // leaves only EMP1 committed.
        repository.afterCommit = [](const QString& database) {
            if (database == QLatin1String("EMP1"))
                throw Error(QStringLiteral("stopped"));
        };
        EXPECT_THROW(repository.write({newEmployee("2001")}, {}), Error);
    }
    // Only EMP1 has rows for 2001, and the site and personnel databases have none.
    EXPECT_EQ(rowsOf(site, "2001").toStdString(), "EMP1 3, EMP2 0, Global-Work 0, Zivizi-ZI 0");
    {
        StaffRepository repository(site.modules);
        repository.read();
        // The half-written employee is not listed, but hasRows still reports its leftover rows.
        EXPECT_FALSE(repository.employee("2001").has_value());
        EXPECT_TRUE(repository.hasRows("2001"));
        // The record again finishes it; rows of the staff number in another
        // database (the rerun given another database) are cleaned up.
        EXPECT_EQ(repository.write({newEmployee("2001", "EMP2")}, {}).added, 1);
    }
    EXPECT_EQ(rowsOf(site, "2001").toStdString(), "EMP1 0, EMP2 3, Global-Work 4, Zivizi-ZI 1");
    EXPECT_EQ(readBack(site, "2001"), newEmployee("2001", "EMP2"));
}

// The logon is the first letter of the forenames followed by the surname in lower case; if that
// logon is taken, 2 is appended, so Ann Lee gets alee, the second Ann Lee gets alee2, and Mary
// Doyle gets mdoyle2 because 1001 already holds mdoyle.
TEST(StaffRepository, NewEmployeesGetALogonNoOtherEmployeeHas)
{
    DbSite site(true);
    StaffRecord second = newEmployee("2002");
    StaffRecord doyle = newEmployee("2003");
    doyle.forenames = QStringLiteral("Mary");
    doyle.surname = QStringLiteral("Doyle"); // the demo's Margaret Doyle logs on as mdoyle
    {
        StaffRepository repository(site.modules);
        repository.read();
        repository.write({newEmployee("2001"), second, doyle}, {});
    }
    const auto logon = [&](const char* staffNo) {
        return site.scalar(connection::GlobalWork, QStringLiteral("select alogin from tlogins where staffno = ?"),
                           {QString::fromLatin1(staffNo)})
            .toString()
            .toStdString();
    };
    EXPECT_EQ(logon("2001"), "alee");
    EXPECT_EQ(logon("2002"), "alee2");
    EXPECT_EQ(logon("2003"), "mdoyle2");
    EXPECT_EQ(logon("1001"), "mdoyle");
    // LogonStaffNumbers maps a logon back to the staff numbers that use it.
    EXPECT_EQ(LogonStaffNumbers(site.modules, QStringLiteral("alee2")), QStringList{QStringLiteral("2002")});
}

TEST(StaffRepository, APersonnelDatabaseThatIsTheSiteDatabaseGetsOneLink)
{
    DbSite site(true);
    // As when Person.ini's folder is missing: Zivizi-ZI is the site work database.
    site.exec(connection::GlobalWork, QStringLiteral("create table tArea (IAREA INTEGER, ADESC VARCHAR(100))"));
    site.exec(connection::GlobalWork, QStringLiteral("create table tpaycode (APAYCODE VARCHAR(30), ADESC VARCHAR(100), "
                                                     "LFIXED VARCHAR(5), IRATE INTEGER, LDEFAULT VARCHAR(5))"));
    site.exec(connection::GlobalWork, QStringLiteral("insert into tArea (IAREA, ADESC) values (3, 'Office')"));
    site.exec(connection::GlobalWork,
              QStringLiteral("insert into tpaycode (APAYCODE, ADESC) values ('ADM', 'Office Administrator')"));
    Connections& connections = site.modules.connections();
    // Points the Personnel connection at the same target as Global-Work.
    connections.configure(connection::Personnel, connections.target(connection::GlobalWork));
    const auto links = [&] {
        return count(site, connection::GlobalWork, QStringLiteral("select count(*) from t_hrLnk where staffno = ?"), "2001");
    };
    {
        StaffRepository repository(site.modules);
        repository.read();
        repository.write({newEmployee("2001")}, {});
    }
    // One link row only, even though the site and personnel writes both land in the same database.
    EXPECT_EQ(links(), 1);
    EXPECT_EQ(readBack(site, "2001"), newEmployee("2001"));
    {
        StaffRepository repository(site.modules);
        repository.read();
        repository.write({}, {QStringLiteral("2001")});
    }
    // Removal deletes that single link.
    EXPECT_EQ(links(), 0);
}
