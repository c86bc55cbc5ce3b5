/*
 * Checks how staff numbers and database names turn into employee databases, along with the lookups
 * that sit beside them. These are employee names, the folder of a named database, access counts
 * per day and message texts. Each test builds its own DbSite, seeds rows through its exec, and
 * calls the function under test with site.modules. It then checks the returned value, where the
 * Employee connection points, the lines written to site.messages, or the action items counted on
 * the Central connection.
 */
#include "app/Error.h"
#include "app/IniFile.h"
#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "support/DbSite.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::db;
using namespace pendrel::testing;

namespace {

// Counts ACTITEMS rows on the Central connection whose ISOLUTION matches, so a test can check how
// many action items of one kind were logged; the number is bound, not pasted into the SQL.
int actionItems(DbSite& site, int solution)
{
    return site.scalar(connection::Central, QStringLiteral("select count(*) from ACTITEMS where ISOLUTION = ?"), {solution})
        .toInt();
}

} // namespace

TEST(LookupEmployeeDatabase, FindsTheDatabaseOfAStaffNumberInAnyCase)
{
    DbSite site(true);
    // Only the lower-case link "ab12" is seeded; the 1001 and 1012 links come with the site's
    // data, as the cases below expect without inserting them.
    site.exec(connection::Personnel, QStringLiteral("insert into t_hrLnk (STAFFNO, ADATABASE) values (?, ?)"),
              {QStringLiteral("ab12"), QStringLiteral("EMP2")});
    struct Case {
        const char* staffNo;
        const char* database;
    };
    // An unknown, empty or quote-bearing staff number gives the text "INVALID DATABASE" rather
    // than an empty string; "1001' or '1'='1" must not match 1001's row, while "AB12" and "ab12"
    // both find the "ab12" link.
    for (const Case c : {Case{"1001", "EMP1"}, Case{"1012", "EMP2"}, Case{"AB12", "EMP2"}, Case{"ab12", "EMP2"},
                         Case{"9999", "INVALID DATABASE"}, Case{"", "INVALID DATABASE"},
                         Case{"1001' or '1'='1", "INVALID DATABASE"}})
        EXPECT_EQ(LookupEmployeeDatabase(site.modules, QString::fromLatin1(c.staffNo)).toStdString(), c.database)
            << c.staffNo;
}

TEST(LookupEmployeeName, GivesTheNamesOrNothing)
{
    DbSite site(true);
    const auto name = LookupEmployeeName(site.modules, QStringLiteral("1001"));
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->surname.isEmpty());
    // A staff number with no master row gives no value at all, not a value with empty names.
    EXPECT_FALSE(LookupEmployeeName(site.modules, QStringLiteral("9999")).has_value());
}

TEST(OpenEmployeeDatabase, PointsTheEmployeeConnectionAtTheNamedDatabase)
{
    DbSite site(true);
    // The lower-case name "emp2" is accepted, and the connection's databaseName becomes the file
    // database.fdb inside that database's folder.
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("emp2")));
    EXPECT_EQ(site.modules.connections().target(connection::Employee).databaseName,
              site.site.path(QStringLiteral("data/employees/emp2/database.fdb")));
    // Six employees and the demo's NCHD doctor.
    EXPECT_EQ(site.scalar(connection::Employee, QStringLiteral("select count(*) from master")).toInt(), 7);
    // The query is built when the database opens, with :empno as its named parameter; with default
    // settings its second and third columns are Department and jobtitle.
    EXPECT_EQ(site.modules.masterQuerySql,
              QStringLiteral("select staffno,Department,jobtitle,forenames,surname from master where staffno = :empno"));
}

TEST(OpenEmployeeDatabase, AFieldSettingThatIsNotAColumnNameFallsBackToTheDefault)
{
    DbSite site(true);
    IniFile global = site.paths().globalIni();
    // Fieldname holds text that is not a column name and falls back to Department, while paycode
    // "grade" is a valid name and takes jobtitle's place in the query.
    global.writeString(QStringLiteral("Kelvra"), QStringLiteral("Fieldname"), QStringLiteral("Department; drop table master"));
    global.writeString(QStringLiteral("Kelvra"), QStringLiteral("paycode"), QStringLiteral("grade"));
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("emp2"))) << "the database still opens";
    EXPECT_EQ(site.modules.masterQuerySql,
              QStringLiteral("select staffno,Department,grade,forenames,surname from master where staffno = :empno"));
    // A second open with the same bad setting adds no message: exactly one line stands after both
    // opens.
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("emp1")));
    EXPECT_EQ(site.messages.lines(),
              QStringList{QStringLiteral("global.ini [Kelvra] Fieldname \"Department; drop table master\" is not a column "
                                         "name of master (letters, digits and _ only); the column Department is used")})
        << "once per run";
    // EMP1 has six master rows against EMP2's seven, which shows that the connection moved to the
    // second database.
    EXPECT_EQ(site.scalar(connection::Employee, QStringLiteral("select count(*) from master")).toInt(), 6);
}

TEST(OpenEmployeeDatabase, AnUnknownNameLeavesTheConnectionAsItWas)
{
    DbSite site(true);
    ASSERT_TRUE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP1")));
    // An unknown name has no location, so the open fails before it touches the current connection:
    // it stays open on emp1 and nothing is logged.
    EXPECT_TRUE(DatabaseLocation(site.modules, QStringLiteral("NOWHERE")).isEmpty());
    EXPECT_FALSE(OpenEmployeeDatabase(site.modules, QStringLiteral("NOWHERE")));
    EXPECT_TRUE(site.modules.connections().isOpen(connection::Employee));
    EXPECT_EQ(site.modules.connections().target(connection::Employee).databaseName,
              site.site.path(QStringLiteral("data/employees/emp1/database.fdb")));
    EXPECT_TRUE(site.messages.lines().isEmpty());
}

TEST(OpenEmployeeDatabase, ADatabaseThatIsMissingOrNotADatabaseIsLoggedWithActionItem1)
{
    struct Case {
        const char* what;
        QByteArray content; // empty: no file at all
    };
    // In one case the file is gone, and in the other it is replaced by 4096 bytes of 'x'; both
    // must give the same three log lines and one action item.
    for (const Case& c : {Case{"missing", {}}, Case{"not a database", QByteArray(4096, 'x')}}) {
        DbSite site(true);
        const QString file = site.site.path(QStringLiteral("data/employees/emp2/database.fdb"));
        // The file is removed in both cases, so the "missing" case has no file and the other gets
        // only the junk written next.
        QFile::remove(file);
        if (!c.content.isEmpty())
            site.site.writeFile(QStringLiteral("data/employees/emp2/database.fdb"), c.content);
        EXPECT_FALSE(OpenEmployeeDatabase(site.modules, QStringLiteral("EMP2"))) << c.what;
        const QStringList& lines = site.messages.lines();
        ASSERT_EQ(lines.size(), 3) << c.what;
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral(", unable to connect Database"))) << lines[0].toStdString();
        // The first line is the engine's error text followed by the fixed suffix, so it must be
        // longer than the suffix alone.
        EXPECT_GT(lines[0].size(), QStringLiteral(", unable to connect Database").size()) << "the engine's text comes first";
        EXPECT_EQ(lines[1], QStringLiteral("Name: EMP2"));
        EXPECT_EQ(lines[2], QStringLiteral("Location: ") + site.site.path(QStringLiteral("data/employees/emp2/")));
        // A fresh DbSite per case keeps the count at exactly one action item with ISOLUTION 1 each
        // time.
        EXPECT_EQ(actionItems(site, 1), 1) << c.what;
    }
}

TEST(DatabaseLocation, FallsBackToTheLocalListWhenTheSharedOneIsMissing)
{
    // The list database moves from shared/dblist to data/local, and the lookup still gives emp1's
    // folder, ending in a slash.
    DbSite site(true);
    // Move the list to the local folder.
    ASSERT_TRUE(QFile::rename(site.site.path(QStringLiteral("shared/dblist/database.fdb")),
                              site.site.path(QStringLiteral("data/local/database.fdb"))));
    EXPECT_EQ(DatabaseLocation(site.modules, QStringLiteral("EMP1")), site.site.path(QStringLiteral("data/employees/emp1/")));
    QFile::remove(site.site.path(QStringLiteral("data/local/database.fdb")));
    // With neither list present the lookup throws Error, whereas an unknown name in a list that is
    // present gives an empty string.
    EXPECT_THROW(DatabaseLocation(site.modules, QStringLiteral("EMP1")), Error);
}

TEST(CountAccessOnDay, CountsTheDaysAccessRecordsOfOneEmployee)
{
    DbSite site;
    const DateTime day = *DateTime::fromDate(2024, 3, 5);
    // There are three records for 1001, two on the day and one on the next, plus one for 1002 on
    // the day; NextSystemNumber gives each row its own IKEY.
    for (const auto& [staff, date] : {std::pair{"1001", day}, std::pair{"1001", day}, std::pair{"1001", day.addDays(1)},
                                      std::pair{"1002", day}})
        site.exec(connection::GlobalWork, QStringLiteral("insert into EmpAcc (STAFFNO, IKEY, DACCESS) values (?, ?, ?)"),
                  {QString::fromLatin1(staff), site.modules.NextSystemNumber(), date.toQDateTime()});
    // For 1001 the next day's record is left out, which gives 2; 1002 gets 0 on the following day
    // because its only record is on the day itself.
    EXPECT_EQ(CountAccessOnDay(site.modules, QStringLiteral("1001"), day), 2);
    EXPECT_EQ(CountAccessOnDay(site.modules, QStringLiteral("1002"), day.addDays(1)), 0);
}

TEST(MessageText, UsesTheStoredTextOrTheKeyItself)
{
    DbSite site;
    site.exec(connection::GlobalWork, QStringLiteral("insert into messages (ikey, MessageEN) values (?, ?)"),
              {1003, QStringLiteral("Error in Create week")});
    EXPECT_EQ(MessageText(site.modules, 1003), QStringLiteral("Error in Create week"));
    // Key 42 has no stored text, so the key itself comes back as "42".
    EXPECT_EQ(MessageText(site.modules, 42), QStringLiteral("42"));
    // A text argument comes back unchanged, whether or not it matches a stored message.
    EXPECT_EQ(MessageText(site.modules, QStringLiteral("Error in Create week")), QStringLiteral("Error in Create week"));
    EXPECT_EQ(MessageText(site.modules, QStringLiteral("Up")), QStringLiteral("Up"));
}
