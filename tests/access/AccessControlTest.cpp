/*
 * Runs the access-control jobs of one test site end to end: RunAccessControl with its rules,
 * leave, supervisors and failures, plus ShowAccessReport, CheckClockCount, the supervisor cards
 * and UploadIAccess. Each test builds an AccessSite and fills its tables through member, rule,
 * accessGroup, absence and plain SQL. It then runs a job and reads back what each controller was
 * given (published), the message log (messages) and the action-item counts. Several tests run the
 * job twice, breaking a table, a trigger or a database file in between, to check that controllers
 * keep the rows of the earlier run.
 */
#include "AccessSite.h"

#include "app/IniFile.h"
#include "app/SitePaths.h"

#include <QFile>
#include <functional>

using namespace pendrel;
using namespace pendrel::access;
using namespace pendrel::testing;

namespace {

// This is the site clock's default time as text. Each run's last message is the run's time, so
// tests that leave the clock alone expect this value.
const QString Monday10 = QStringLiteral("04/03/2024 10:00:00");

QStringList rows(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list << QString::fromLatin1(text);
    return list;
}

} // namespace

// Which rules give which rows on controller 3 (employee 1001, card 00001001).
TEST(RunAccessControl, RulesGiveTheControllersRows)
{
    // One site serves all cases. Each case clears the previous rules first, so only its own rules
    // decide the rows.
    AccessSite s;
    // Day 4 at 10:00 is the Monday and day 9 the Saturday that the cases need.
    const DateTime monday = AccessSite::at(4, 10, 0);
    const DateTime saturday = AccessSite::at(9, 10, 0);
    struct Case {
        const char* name;
        std::function<void()> setup;
        DateTime when;
        QStringList expected; // card pin access time job side
    };
    const QList<Case> cases = {
        {"ALL all day with PIN, access and time, side 1",
         [&] {
             // In these expectations the member level picks the columns: 0 gives access only, 1
             // time only, 2 both. The PIN column follows the rule's PIN flag, and side 1 given to
             // both reaches the row.
             s.member(3, QStringLiteral("1001"), 2, QStringLiteral("1"));
             s.rule(3, QStringLiteral("1001"), QStringLiteral("ALL"), true, QStringLiteral("00:00"), QStringLiteral("00:00"), true, QStringLiteral("1"));
         },
         monday, rows({"00001001 1 1 1 0 1"})},
        {"access only without PIN",
         [&] {
             s.member(3, QStringLiteral("1001"), 0);
             // Day names match whatever their case: 'all' here and 'Monday' below act like 'ALL'
             // and 'MONDAY'.
             s.rule(3, QStringLiteral("1001"), QStringLiteral("all"), true, QStringLiteral("00:00"), QStringLiteral("00:00"), false);
         },
         monday, rows({"00001001 0 1 0 0 0"})},
        {"attendance only",
         [&] {
             s.member(3, QStringLiteral("1001"), 1);
             s.rule(3, QStringLiteral("1001"), QStringLiteral("ALL"), true, QStringLiteral("00:00"), QStringLiteral("00:00"), false);
         },
         monday, rows({"00001001 0 0 1 0 0"})},
        {"a Monday rule inside its time",
         [&] {
             s.member(3, QStringLiteral("1001"), 0);
             // A rule ending at 10:00 still covers a run at exactly 10:00; the next case's rule,
             // ending at 09:59, does not.
             s.rule(3, QStringLiteral("1001"), QStringLiteral("Monday"), false, QStringLiteral("09:00"), QStringLiteral("10:00"), false);
         },
         monday, rows({"00001001 0 1 0 0 0"})},
        {"a Monday rule outside its time",
         [&] {
             s.member(3, QStringLiteral("1001"), 0);
             s.rule(3, QStringLiteral("1001"), QStringLiteral("MONDAY"), false, QStringLiteral("06:00"), QStringLiteral("09:59"), false);
         },
         monday, {}},
        {"a Tuesday rule on Monday",
         [&] {
             s.member(3, QStringLiteral("1001"), 0);
             s.rule(3, QStringLiteral("1001"), QStringLiteral("TUESDAY"), true, QStringLiteral("00:00"), QStringLiteral("00:00"), false);
         },
         monday, {}},
        {"WORK DAYS on a working day",
         [&] {
             // WORK DAYS on a Monday with PIN and level 2 gives PIN, access and time.
             s.member(3, QStringLiteral("1001"), 2);
             s.rule(3, QStringLiteral("1001"), QStringLiteral("WORK DAYS"), true, QStringLiteral("00:00"), QStringLiteral("00:00"), true);
         },
         monday, rows({"00001001 1 1 1 0 0"})},
        {"WORK DAYS on Saturday (no hours)",
         [&] {
             s.member(3, QStringLiteral("1001"), 0);
             s.rule(3, QStringLiteral("1001"), QStringLiteral("WORK DAYS"), true, QStringLiteral("00:00"), QStringLiteral("00:00"), false);
         },
         saturday, {}},
        {"WORK DAYS outside its time",
         [&] {
             s.member(3, QStringLiteral("1001"), 0);
             s.rule(3, QStringLiteral("1001"), QStringLiteral("WORK DAYS"), false, QStringLiteral("12:00"), QStringLiteral("14:00"), false);
         },
         monday, {}},
        {"WORK DAYS of a staff number without a link",
         [&] {
             // 9999 gets a card in CONTROLLER_EMP_INFO but nothing else links it, and its WORK
             // DAYS rule yields no row.
             s.exec(QStringLiteral("insert into CONTROLLER_EMP_INFO (EMP_NUM, STAFFNO) values ('00009999', '9999')"));
             s.member(3, QStringLiteral("9999"), 0);
             s.rule(3, QStringLiteral("9999"), QStringLiteral("WORK DAYS"), true, QStringLiteral("00:00"), QStringLiteral("00:00"), false);
         },
         monday, {}},
        {"WORK DAYS with the card of the card table",
         [&] {
             // 1002's card becomes K1002 and his CLKEMP and Accctl rows are written directly. The
             // published side is 2 from CLKEMP, not the 0 from Accctl.
             s.exec(QStringLiteral("update CONTROLLER_EMP_INFO set EMP_NUM = 'K1002' where STAFFNO = '1002'"));
             s.exec(QStringLiteral("insert into CLKEMP (CONTROLLER_NUM, EMP_NUM, IACCESSLEVEL, READER_SIDE_RIGHTS) values (3, 'K1002', 0, '2')"));
             s.exec(QStringLiteral("insert into Accctl (CONTROLLER_NUM, STAFFNO, EMP_NUM, ADAYOFWEEK, LALLDAY, LPINREQ, "
                                   "READER_SIDE_RIGHTS) values (3, '1002', 'K1002', 'WORK DAYS', 'true', 'FALSE', '0')"));
         },
         monday, rows({"K1002 0 1 0 0 2"})},
    };
    // Controller 1 gets nothing in any case and must stay empty. The messages must end with the
    // finish line followed by the run's time text.
    for (const Case& c : cases) {
        s.clearRules();
        c.setup();
        s.site.clock.set(c.when);
        s.access.RunAccessControl();
        EXPECT_EQ(s.published(3), c.expected) << c.name;
        EXPECT_EQ(s.published(1), QStringList()) << c.name;
        EXPECT_EQ(s.messages().last(), c.when.toDateTimeText()) << c.name;
        EXPECT_EQ(s.messages().at(s.messages().size() - 2), QStringLiteral("Access Control Finished")) << c.name;
    }
    // After every run the running flag is down and action item 19, which a failing job raises (see
    // ErrorOutsideTheSubStepsEndsTheJob), was never added.
    EXPECT_FALSE(s.flags.AccessRunning);
    EXPECT_EQ(s.actionItems(19), 0);
}

// An employee on annual leave loses the rights when the access group says so.
TEST(RunAccessControl, AnnualLeaveOfAGroupThatLosesRights)
{
    AccessSite s;
    // The member and rule stay the same across cases; only the group's flag and the absence
    // change.
    s.member(3, QStringLiteral("1001"), 2);
    s.rule(3, QStringLiteral("1001"), QStringLiteral("ALL"), true, QStringLiteral("00:00"), QStringLiteral("00:00"), false);
    // This is what 1001 gets whenever the leave does not apply: access and time.
    const QStringList granted = rows({"00001001 0 1 1 0 0"});
    struct Case {
        const char* name;
        const char* lhol;
        int fromDay, toDay;
        const char* annual;
        QStringList expected;
    };
    // Leave removes the row only when the group flag is true, the absence is annual ('t' counts,
    // in any case) and its days include day 4, both ends inclusive.
    const QList<Case> cases = {
        {"on leave, group loses rights", "TRUE", 1, 8, "TRUE", {}},
        {"on leave for today only", "true", 4, 4, "true", {}},
        {"annual leave written T", "TRUE", 1, 8, "t", {}},
        {"on leave, group keeps rights", "FALSE", 1, 8, "TRUE", granted},
        {"leave ended yesterday", "TRUE", 1, 3, "TRUE", granted},
        {"leave starts tomorrow", "TRUE", 5, 8, "TRUE", granted},
        {"an absence that is not annual leave", "TRUE", 1, 8, "FALSE", granted},
    };
    for (const Case& c : cases) {
        s.accessGroup(QStringLiteral("1001"), QStringLiteral("Staff"), QString::fromLatin1(c.lhol));
        s.absence(QStringLiteral("EMP1"), QStringLiteral("1001"), AccessSite::at(c.fromDay, 0, 0), AccessSite::at(c.toDay, 0, 0),
                  QString::fromLatin1(c.annual));
        s.access.RunAccessControl();
        EXPECT_EQ(s.published(3), c.expected) << c.name;
        // Each case's absence is removed from EMP1, so the next case starts without leave.
        ASSERT_TRUE(db::OpenEmployeeDatabase(s.site.modules, QStringLiteral("EMP1")));
        s.site.exec(db::connection::Employee, QStringLiteral("delete from ABsence"));
    }
}

// Every card of the employee goes, and the message names them once a day.
TEST(RunAccessControl, LeaveRemovesEveryCardAndIsReportedOnce)
{
    AccessSite s;
    // Staff 1001 gets a second card, C1001, on controller 3, besides his 00001001 on controller 1.
    s.exec(QStringLiteral("insert into CONTROLLER_EMP_INFO (EMP_NUM, STAFFNO, AACCGROUP) values ('C1001', '1001', 'Staff')"));
    s.exec(QStringLiteral("insert into CLKEMP (CONTROLLER_NUM, EMP_NUM, IACCESSLEVEL, READER_SIDE_RIGHTS) values (3, 'C1001', 0, '0')"));
    s.exec(QStringLiteral("insert into Accctl (CONTROLLER_NUM, STAFFNO, EMP_NUM, ADAYOFWEEK, LALLDAY, LPINREQ, "
                          "READER_SIDE_RIGHTS) values (3, '1001', 'C1001', 'ALL', 'TRUE', 'FALSE', '0')"));
    s.member(1, QStringLiteral("1001"), 0);
    s.rule(1, QStringLiteral("1001"), QStringLiteral("ALL"), true, QStringLiteral("00:00"), QStringLiteral("00:00"), false);
    s.member(1, QStringLiteral("1002"), 0);
    s.rule(1, QStringLiteral("1002"), QStringLiteral("ALL"), true, QStringLiteral("00:00"), QStringLiteral("00:00"), false);
    s.accessGroup(QStringLiteral("1001"), QStringLiteral("Staff"), QStringLiteral("TRUE"));
    s.absence(QStringLiteral("EMP1"), QStringLiteral("1001"), AccessSite::at(1, 0, 0), AccessSite::at(8, 0, 0), QStringLiteral("TRUE"));

    // The message names both of staff 1001's cards.
    const QString removed =
        QStringLiteral("Employees removed due to being on holiday. Emp_num:1001 Card:00001001 Emp_num:1001 Card:C1001");
    s.access.RunAccessControl();
    EXPECT_EQ(s.published(3), QStringList());
    EXPECT_EQ(s.published(1), rows({"00001002 0 1 0 0 0"}));
    EXPECT_EQ(s.messages().count(removed), 1);
    // A second run on the same day writes no new message; ForgetHolidayText, called at the day
    // change, lets it be written once more.
    s.access.RunAccessControl();
    EXPECT_EQ(s.messages().count(removed), 1);
    s.access.ForgetHolidayText(); // the day change
    s.access.RunAccessControl();
    EXPECT_EQ(s.messages().count(removed), 2);
}

TEST(RunAccessControl, SupervisorsOnEveryController)
{
    AccessSite s;
    // Staff 555 has card 77 in CONTROLLER_EMP_INFO, while 123 has no entry and is padded to
    // 00000123.
    s.exec(QStringLiteral("insert into CONTROLLER_EMP_INFO (EMP_NUM, STAFFNO) values ('77', '555')"));
    s.access.supervisors = {{QStringLiteral("123"), QStringLiteral("Boss")}, {QStringLiteral("555"), QStringLiteral("Foreman")}};
    s.access.RunAccessControl();
    // Supervisors reach every controller with job column 2, even controller 1, which has no
    // members.
    EXPECT_EQ(s.published(1), rows({"00000123 0 1 0 2 0", "77 0 1 0 2 0"}));
    EXPECT_EQ(s.published(3), rows({"00000123 0 1 0 2 0", "77 0 1 0 2 0"}));
}

// A failing insert rolls the controller back to the rows it had.
TEST(RunAccessControl, FailedPublishingKeepsTheControllersPreviousRows)
{
    AccessSite s;
    // A first run publishes two rows on controller 3 for the second run to be compared against.
    for (const char* staff : {"1001", "1002"}) {
        s.member(3, QString::fromLatin1(staff), 2);
        s.rule(3, QString::fromLatin1(staff), QStringLiteral("ALL"), true, QStringLiteral("00:00"), QStringLiteral("00:00"), false);
    }
    s.access.RunAccessControl();
    const QStringList before = s.published(3);
    ASSERT_EQ(before.size(), 2);

    // The trigger makes the insert of 00001002's row fail, so controller 3's whole publish must
    // roll back. Controller 1, published on its own, still gets 1004.
    s.exec(QStringLiteral("CREATE EXCEPTION ACCESS_REFUSED 'refused by the test'"));
    s.exec(QStringLiteral("CREATE TRIGGER REFUSE_1002 FOR CONTROLLER_EMP_ACCESS_INFO BEFORE INSERT AS BEGIN "
                          "IF (NEW.EMP_NUM = '00001002') THEN EXCEPTION ACCESS_REFUSED; END"));
    s.member(3, QStringLiteral("1003"), 1);
    s.member(1, QStringLiteral("1004"), 1);
    s.access.RunAccessControl();
    EXPECT_EQ(s.published(3), before);
    EXPECT_EQ(s.published(1), rows({"00001004 0 0 1 0 0"}));
    const QStringList messages = s.messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const QString& line) {
        return line.startsWith(QLatin1String("Error in updating access. ")) && line.contains(QLatin1String("refused"));
    })) << messages.join(u'\n').toStdString();
    // The failure is logged, and the job still ends with the usual finish line.
    EXPECT_EQ(messages.at(messages.size() - 2), QStringLiteral("Access Control Finished"));
}

// Changes only: unchanged rows keep their key, changed rows change in place.
TEST(RunAccessControl, ChangesOnlyModeKeepsUnchangedRows)
{
    AccessSite s;
    // NewAccess false selects the changes-only mode.
    IniFile quintel = s.site.paths().quintelIni();
    quintel.writeBool(QStringLiteral("Settings"), QStringLiteral("NewAccess"), false);
    s.member(3, QStringLiteral("1001"), 2);
    s.rule(3, QStringLiteral("1001"), QStringLiteral("ALL"), true, QStringLiteral("00:00"), QStringLiteral("00:00"), false);
    s.member(3, QStringLiteral("1002"), 0);
    s.rule(3, QStringLiteral("1002"), QStringLiteral("ALL"), true, QStringLiteral("00:00"), QStringLiteral("00:00"), false);
    s.member(3, QStringLiteral("1003"), 1, QStringLiteral("1"));
    s.access.RunAccessControl();
    EXPECT_EQ(s.published(3), rows({"00001001 0 1 1 0 0", "00001002 0 1 0 0 0", "00001003 0 0 1 0 1"}));
    // Reads a row's ACCESS_INDEX, the key that must stay the same for unchanged and changed rows
    // in this mode.
    const auto keyOf = [&](const char* card) {
        return s.site.scalar(db::connection::GlobalWork,
                             QStringLiteral("select ACCESS_INDEX from CONTROLLER_EMP_ACCESS_INFO where CONTROLLER_NUM = 3 "
                                            "and EMP_NUM = ?"),
                             {QString::fromLatin1(card)});
    };
    const QVariant key1001 = keyOf("00001001");
    const QVariant key1002 = keyOf("00001002");

    // Between the runs 1002 gains a PIN, 1003 loses his CLKEMP row and 1004 is added, so 1003
    // drops out and 1004 joins.
    s.exec(QStringLiteral("update Accctl set LPINREQ = 'TRUE' where STAFFNO = '1002'"));
    s.exec(QStringLiteral("delete from CLKEMP where EMP_NUM = '00001003'"));
    s.member(3, QStringLiteral("1004"), 1);
    s.access.RunAccessControl();
    EXPECT_EQ(s.published(3), rows({"00001001 0 1 1 0 0", "00001002 1 1 0 0 0", "00001004 0 0 1 0 0"}));
    EXPECT_EQ(keyOf("00001001"), key1001);
    EXPECT_EQ(keyOf("00001002"), key1002);
}

// A controller whose rows could not all be worked out keeps what it had.
TEST(RunAccessControl, FailedSubStepLeavesTheControllerUnpublished)
{
    AccessSite s;
    // The first run publishes 1001 alone.
    s.member(3, QStringLiteral("1001"), 1);
    s.access.RunAccessControl();
    ASSERT_EQ(s.published(3), rows({"00001001 0 0 1 0 0"}));
    s.member(3, QStringLiteral("1002"), 1);
    // An 11-character supervisor number makes the VIPS step fail. Controller 3 keeps its single
    // row, the new 1002 is not sent, and the job still finishes.
    s.access.supervisors = {{QStringLiteral("12345678901"), QStringLiteral("Too long")}};
    s.access.RunAccessControl();
    EXPECT_EQ(s.published(3), rows({"00001001 0 0 1 0 0"}));
    const QStringList messages = s.messages();
    EXPECT_TRUE(messages.contains(QStringLiteral("Error in VIPS")));
    EXPECT_TRUE(messages.contains(
        QStringLiteral("The access rights of controller 3 were not updated; it keeps its previous rights.")));
    EXPECT_EQ(messages.at(messages.size() - 2), QStringLiteral("Access Control Finished"));
}

// A statement that fails inside a controller's working rows: that controller
// keeps its rows, the next one is published.
TEST(RunAccessControl, FailedStatementInASubStepLeavesOnlyThatControllerUnpublished)
{
    AccessSite s;
    s.member(3, QStringLiteral("1001"), 1);
    s.member(1, QStringLiteral("1003"), 1);
    s.access.RunAccessControl();
    ASSERT_EQ(s.published(3), rows({"00001001 0 0 1 0 0"}));
    // Only the attendance insert for 00001002 fails, and only on controller 3. Controller 1 still
    // gets 1004, and exactly one not-updated message is written.
    s.exec(QStringLiteral("CREATE EXCEPTION NO_ATTENDANCE 'no attendance rows today'"));
    s.exec(QStringLiteral("CREATE TRIGGER REFUSE_ATTENDANCE FOR ACCTEMP BEFORE INSERT AS BEGIN "
                          "IF (NEW.EMP_NUM = '00001002') THEN EXCEPTION NO_ATTENDANCE; END"));
    s.member(3, QStringLiteral("1002"), 1);
    s.member(1, QStringLiteral("1004"), 1);
    s.access.RunAccessControl();
    EXPECT_EQ(s.published(3), rows({"00001001 0 0 1 0 0"}));
    EXPECT_EQ(s.published(1), rows({"00001003 0 0 1 0 0", "00001004 0 0 1 0 0"}));
    const QStringList messages = s.messages();
    EXPECT_TRUE(messages.contains(QStringLiteral("Error in time Only")));
    EXPECT_EQ(messages.count(QStringLiteral("The access rights of controller 3 were not updated; it keeps its previous rights.")), 1);
}

// An employee database that does not open is reported, and its employees get no work-days rows.
TEST(RunAccessControl, EmployeeDatabaseThatDoesNotOpen)
{
    AccessSite s;
    // 1001 and 1007 both get WORK DAYS rules. With EMP2's file removed only 1001's row is
    // expected.
    for (const char* staff : {"1001", "1007"}) {
        s.member(3, QString::fromLatin1(staff), 0);
        s.rule(3, QString::fromLatin1(staff), QStringLiteral("WORK DAYS"), true, QStringLiteral("00:00"), QStringLiteral("00:00"), false);
    }
    const QString emp2 = db::DatabaseLocation(s.site.modules, QStringLiteral("EMP2"));
    ASSERT_FALSE(emp2.isEmpty());
    ASSERT_TRUE(QFile::remove(db::databaseFileInFolder(emp2)));
    s.access.RunAccessControl();
    EXPECT_EQ(s.published(3), rows({"00001001 0 1 0 0 0"}));
    // The open failure is logged with error 1023 and raises action item 1023 once.
    EXPECT_TRUE(s.messages().contains(QStringLiteral("Unable to open employee database EMP2 error no:1023")));
    EXPECT_EQ(s.actionItems(1023), 1);
}

// An employee database that stops opening: its employees keep the rights
// the controllers have (one on leave stays out, a changed rule waits), the
// others' rights are worked out anew, and one line names the database.
TEST(RunAccessControl, EmployeesOfADatabaseThatDoesNotOpenKeepTheirPublishedRights)
{
    AccessSite s;
    // Both controllers get 1001, 1007 and 1008 with access and time. 1007 is on annual leave in
    // EMP2 with a group that loses rights, so the first run leaves him out.
    for (const int controller : {1, 3}) {
        for (const char* staff : {"1001", "1007", "1008"}) {
            s.member(controller, QString::fromLatin1(staff), 2);
            s.rule(controller, QString::fromLatin1(staff), QStringLiteral("ALL"), true, QStringLiteral("00:00"),
                   QStringLiteral("00:00"), false);
        }
    }
    s.accessGroup(QStringLiteral("1007"), QStringLiteral("Staff"), QStringLiteral("TRUE"));
    s.absence(QStringLiteral("EMP2"), QStringLiteral("1007"), AccessSite::at(1, 0, 0), AccessSite::at(8, 0, 0),
              QStringLiteral("TRUE"));
    s.access.RunAccessControl();
    const QStringList before = rows({"00001001 0 1 1 0 0", "00001008 0 1 1 0 0"});
    ASSERT_EQ(s.published(1), before);
    ASSERT_EQ(s.published(3), before);

    // Between the runs 1002 (EMP1) gets a rule and 1008 (EMP2) loses his.
    s.member(1, QStringLiteral("1002"), 2);
    s.rule(1, QStringLiteral("1002"), QStringLiteral("ALL"), true, QStringLiteral("00:00"), QStringLiteral("00:00"), false);
    s.exec(QStringLiteral("delete from Accctl where STAFFNO = '1008'"));
    const QString emp2 = db::databaseFileInFolder(db::DatabaseLocation(s.site.modules, QStringLiteral("EMP2")));
    // The employee connection is closed before the rename, so the next run has to open EMP2 again
    // and finds the file gone.
    s.site.modules.connections().close(db::connection::Employee);
    ASSERT_TRUE(QFile::rename(emp2, emp2 + QStringLiteral(".away")));
    // The messages are cleared so that the counts below cover this run only.
    s.site.messages.clear();
    s.access.RunAccessControl();
    // Controller 1 gets the new 1002 row. 1008's deleted rule does not take effect while EMP2
    // cannot be read.
    EXPECT_EQ(s.published(1), rows({"00001001 0 1 1 0 0", "00001002 0 1 1 0 0", "00001008 0 1 1 0 0"}))
        << "1007 on leave stays out, 1008 keeps his rights, 1002 gets his";
    // Controller 3 had no changes for readable employees, so it keeps exactly the first run's
    // rows.
    EXPECT_EQ(s.published(3), before);
    EXPECT_EQ(s.messages().count(QStringLiteral("The employees of EMP2 keep the access rights last published.")), 1);
    EXPECT_EQ(s.messages().count(QStringLiteral("Unable to open employee database EMP2 error no:1023")), 1);

    // Both NewAccess modes keep controller 3 as it was while EMP2 stays unreadable.
    for (const bool newAccess : {true, false}) {
        s.site.paths().quintelIni().writeBool(QStringLiteral("Settings"), QStringLiteral("NewAccess"), newAccess);
        s.access.RunAccessControl();
        EXPECT_EQ(s.published(3), before) << "New Access Control " << newAccess;
    }
    // With the file back, the deletion of 1008's rule finally reaches controller 3.
    ASSERT_TRUE(QFile::rename(emp2 + QStringLiteral(".away"), emp2));
    s.access.RunAccessControl();
    EXPECT_EQ(s.published(3), rows({"00001001 0 1 1 0 0", "00001008 0 0 1 0 0"}))
        << "readable again: the changes are sent (1008 keeps only his attendance row)";
}

// An error outside the sub-steps ends the job with action item 19; nothing
// is published and the job can run again.
TEST(RunAccessControl, ErrorOutsideTheSubStepsEndsTheJob)
{
    AccessSite s;
    s.member(3, QStringLiteral("1001"), 1);
    s.access.RunAccessControl();
    ASSERT_EQ(s.published(3), rows({"00001001 0 0 1 0 0"}));
    s.member(3, QStringLiteral("1002"), 1);
    // Dropping AccHol breaks a step outside the sub-steps. Nothing new is published, and the run
    // ends with the problem message, the time and action item 19.
    s.exec(QStringLiteral("drop table AccHol"));
    s.access.RunAccessControl();
    EXPECT_EQ(s.published(3), rows({"00001001 0 0 1 0 0"}));
    const QStringList messages = s.messages();
    EXPECT_EQ(messages.at(messages.size() - 2), QStringLiteral("A problem occured updating Access Control."));
    EXPECT_EQ(messages.last(), Monday10);
    EXPECT_EQ(s.actionItems(19), 1);
    EXPECT_FALSE(s.flags.AccessRunning);
}

TEST(RunAccessControl, AlreadyRunning)
{
    AccessSite s;
    s.member(3, QStringLiteral("1001"), 1);
    // With the flag already set, the job only reports and returns. The flag stays set because this
    // run did not raise it.
    s.flags.AccessRunning = true;
    s.access.RunAccessControl();
    EXPECT_EQ(s.messages(), (QStringList{QStringLiteral("Access Control already running"), Monday10}));
    EXPECT_EQ(s.published(3), QStringList());
    EXPECT_TRUE(s.flags.AccessRunning);
}

TEST(ShowAccessReport, ListsThePublishedRightsOfLinkedEmployees)
{
    AccessSite s;
    // 1001 is on controller 3 with PIN and side 1, and 1002 is on controller 1 with level 1. The
    // supervisor has no employee and is left out of the report.
    s.member(3, QStringLiteral("1001"), 2, QStringLiteral("1"));
    s.rule(3, QStringLiteral("1001"), QStringLiteral("ALL"), true, QStringLiteral("00:00"), QStringLiteral("00:00"), true, QStringLiteral("1"));
    s.member(1, QStringLiteral("1002"), 1);
    s.access.supervisors = {{QStringLiteral("123"), QStringLiteral("Boss")}}; // no employee: not listed
    s.access.RunAccessControl();
    s.access.ShowAccessReport();
    const QString name1001 = s.site.scalar(db::connection::Personnel,
                                           QStringLiteral("select aname from t_hrlnk where staffno = '1001'")).toString();
    // The expected report lists controller 1's employee before controller 3's.
    const QList<QStringList> expected = {
        {QStringLiteral("1002 1"), QStringLiteral("1002"),
         s.site.scalar(db::connection::Personnel, QStringLiteral("select aname from t_hrlnk where staffno = '1002'")).toString(),
         QStringLiteral("1"), QStringLiteral("Main Entrance"), {}, {}, QStringLiteral("00001002"), QStringLiteral("0"),
         QStringLiteral("1"), QStringLiteral("0")},
        {QStringLiteral("1001 3"), QStringLiteral("1001"), name1001, QStringLiteral("3"), QStringLiteral("Office"), {}, {},
         QStringLiteral("00001001"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")},
    };
    EXPECT_EQ(s.access.accessList().rows(), expected);
    // Two entries come back here, one for each controller; the second is Office (controller 3)
    // with one access, one time and one row.
    const QList<ClockCount> counts = s.access.CheckClockCount();
    ASSERT_EQ(counts.size(), 2);
    EXPECT_EQ(counts[1].name, QStringLiteral("Office"));
    EXPECT_EQ(counts[1].access, 1);
    EXPECT_EQ(counts[1].time, 1);
    EXPECT_EQ(counts[1].rows, 1);
    EXPECT_FALSE(s.flags.AccessRunning);
}

TEST(SupervisorCards, AddSaveLoadAndDelete)
{
    AccessSite s;
    // A blank number is refused with a message before anything is written.
    EXPECT_FALSE(s.access.AddSupervisor(QStringLiteral(" "), QStringLiteral("Nobody")));
    EXPECT_EQ(s.site.operatorInterface.shown,
              QStringList{QStringLiteral("Tolvex Data Centre|Please select an clocking number.")});
    ASSERT_TRUE(s.access.AddSupervisor(QStringLiteral("123"), QStringLiteral("Boss")));
    // 1001 already has a card, so no second CONTROLLER_EMP_INFO row is made for him.
    ASSERT_TRUE(s.access.AddSupervisor(QStringLiteral("1001"), QStringLiteral("Margaret"))); // has a card already
    EXPECT_EQ(s.site.scalar(db::connection::GlobalWork,
                            QStringLiteral("select NAME from CONTROLLER_EMP_INFO where EMP_NUM = '00000123'")),
              QVariant(QStringLiteral("Boss")));
    EXPECT_EQ(s.site.scalar(db::connection::GlobalWork,
                            QStringLiteral("select count(*) from CONTROLLER_EMP_INFO where EMP_NUM = '00001001'")).toInt(),
              1);
    // AddSupervisor alone writes quintel.ini, with 8-digit numbers and the VIP flag True.
    const QList<SupervisorCard> loaded = LoadSupervisorCards(s.site.paths().quintelIni());
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].number, QStringLiteral("00000123"));
    EXPECT_EQ(loaded[0].name, QStringLiteral("Boss"));
    EXPECT_EQ(loaded[0].vip, QStringLiteral("True"));

    // Answering No to the confirmation keeps the supervisor. Yes deletes it together with its
    // CONTROLLER_EMP_INFO row.
    s.site.operatorInterface.answer = false;
    EXPECT_FALSE(s.access.DeleteSupervisor(0));
    s.site.operatorInterface.answer = true;
    EXPECT_TRUE(s.access.DeleteSupervisor(0));
    EXPECT_EQ(s.site.operatorInterface.asked.last(), QStringLiteral("Kelvra|Are you sure you wish to Delete this Item?"));
    EXPECT_EQ(s.site.scalar(db::connection::GlobalWork,
                            QStringLiteral("select count(*) from CONTROLLER_EMP_INFO where EMP_NUM = '00000123'")).toInt(),
              0);
    // Saving after the delete leaves only 00001001 in quintel.ini.
    s.access.SaveSupervisors();
    const QList<SupervisorCard> saved = LoadSupervisorCards(s.site.paths().quintelIni());
    ASSERT_EQ(saved.size(), 1); // the old second key is gone
    EXPECT_EQ(saved[0].number, QStringLiteral("00001001"));
}

namespace {

// Records what the upload component was given; an address "offline" fails.
class RecordingTerminal final : public AccessTerminal {
public:
    // Each recorded line is the terminal's properties in a fixed order, followed by the call, so
    // the expectations show what the upload set before each call.
    explicit RecordingTerminal(QStringList& calls) : m_calls(calls) {}
    bool SendGroupCodes(const QString& groups, const QString& employees) override
    {
        return record(QStringLiteral("SendGroupCodes ") + groups + u' ' + employees);
    }
    bool SendVIPCodes(const QString& vips) override { return record(QStringLiteral("SendVIPCodes ") + vips); }
    QString ErrorString() const override { return QStringLiteral("Port not open"); }

private:
    bool record(const QString& call)
    {
        const AccessTerminalProperties& p = properties;
        m_calls << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 ")
                           .arg(p.DeviceConnectedTo)
                           .arg(p.Commport_OR_IPAddress)
                           .arg(p.TerminalID)
                           .arg(p.IsDevicePassword)
                           .arg(p.DevicePassword, p.BaudRate, p.CodeLength) +
                       call;
        // The 'offline' address fails every call, which makes the upload log ErrorString.
        return p.Commport_OR_IPAddress != QLatin1String("offline");
    }
    QStringList& m_calls;
};

// Writes unit i of quintel.ini's HWLocation section, each key suffixed with i.
void addUnit(IniFile& quintel, int i, const char* mode, const char* location, const char* tid, const char* ip,
             const char* requirePassword, const char* password, int code)
{
    const auto key = [&](const char* name) { return QString::fromLatin1(name) + QString::number(i); };
    const QString section = QStringLiteral("HWLocation");
    quintel.writeString(section, key("Mode"), QString::fromLatin1(mode));
    quintel.writeString(section, key("Location"), QString::fromLatin1(location));
    quintel.writeString(section, key("TID"), QString::fromLatin1(tid));
    quintel.writeString(section, key("IP"), QString::fromLatin1(ip));
    quintel.writeString(section, key("Rpassword"), QString::fromLatin1(requirePassword));
    quintel.writeString(section, key("password"), QString::fromLatin1(password));
    quintel.writeString(section, key("code"), QString::number(code));
}

} // namespace

TEST(UploadIAccess, SendsEachTerminalItsGroupsAndHoldsBackMalformedOnes)
{
    AccessSite s;
    IniFile quintel = s.site.paths().quintelIni();
    // Three units: a network unit with a password, a serial unit, and one whose address makes
    // RecordingTerminal fail. The lower-case 'network' also gives DeviceConnectedTo 0.
    addUnit(quintel, 0, "Network", "Front", "A5", "10.0.0.5", "True", "pw", 10001);
    addUnit(quintel, 1, "Serial", "Back", "B0", "COM1", "False", "", 10002);
    addUnit(quintel, 2, "network", "Yard", "A4", "offline", "FALSE", "", 10003);
    // The translation maps HR staff number 00000123 to 9123, the number the VIP codes carry.
    IniFile translation = s.site.paths().sharedIni(QStringLiteral("TrEmpNo.ini"));
    translation.writeBool(QStringLiteral("Settings"), QStringLiteral("translate"), true);
    translation.writeString(QStringLiteral("Employee"), QStringLiteral("Staffno0"), QStringLiteral("9123"));
    translation.writeString(QStringLiteral("Employee"), QStringLiteral("HRStaffNo0"), QStringLiteral("00000123"));
    s.access.supervisors = {{QStringLiteral("00000123"), QStringLiteral("Boss")}};

    // Staff 12 and 11 get the same Monday-to-Friday 08:00-17:00 week on unit 10001.
    for (const char* staff : {"12", "11"}) {
        for (const char* day : {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY"})
            s.rule(10001, QString::fromLatin1(staff), QString::fromLatin1(day), false, QStringLiteral("08:00"), QStringLiteral("17:00"), false);
    }
    // A hundred different weeks: more groups than the terminal can number.
    for (int i = 0; i < 100; ++i) {
        // Each staff on unit 10002 starts five minutes later on Monday, so no two weeks are the
        // same.
        s.exec(QStringLiteral("insert into Accctl (CONTROLLER_NUM, STAFFNO, ADAYOFWEEK, TSTART, TEND) values (10002, ?, 'MONDAY', ?, ?)"),
               {QString::number(2000 + i), DateTime::fromDays(0).addMinutes(60 + 5 * i).toQDateTime(),
                AccessSite::timeOfDay(QStringLiteral("20:00"))});
    }
    // The third unit gets a Sunday rule running all day, through 24:00.
    s.rule(10003, QStringLiteral("13"), QStringLiteral("SUNDAY"), false, QStringLiteral("00:00"), QStringLiteral("24:00"), false);

    QStringList calls;
    // The factory gives every unit a RecordingTerminal that writes into calls.
    s.access.terminalFactory = [&] { return std::make_unique<RecordingTerminal>(calls); };
    s.access.UpdateIAccessList();
    s.access.UploadIAccess();
    const QString week = QStringLiteral("01FFFFFFFF0800170008001700080017000800170008001700FFFFFFFF");
    // Unit 10002 makes no call at all. The offline unit still gets both calls, and each one fails.
    EXPECT_EQ(calls, (QStringList{
                         QStringLiteral("0 10.0.0.5 5 -1 pw 9600 4 SendGroupCodes ") + week + QStringLiteral(" 001101001201"),
                         QStringLiteral("0 10.0.0.5 5 -1 pw 9600 4 SendVIPCodes 009123"),
                         QStringLiteral("0 offline 5 0  9600 4 SendGroupCodes 0100000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF 001301"),
                         QStringLiteral("0 offline 5 0  9600 4 SendVIPCodes 009123"),
                     }));
    const QStringList messages = s.messages();
    // The held-back unit is named by its TID, address and location.
    EXPECT_TRUE(messages.contains(QStringLiteral("Access groups not sent to terminal B0 (COM1, Back): group 100 does not "
                                                 "have a two-digit number (a terminal takes 99 groups)")))
        << messages.join(u'\n').toStdString();
    EXPECT_EQ(messages.count(QStringLiteral("Port not open")), 2);
    EXPECT_EQ(s.access.uploadMemo().mid(0, 2), (QStringList{week, QStringLiteral("58")}));
}

// The minute job's upload runs through the configured outside command.
TEST(UploadIAccess, ThroughTheConfiguredCommand)
{
    AccessSite s;
    IniFile quintel = s.site.paths().quintelIni();
    const QString log = s.site.paths().programFolder() + QStringLiteral("calls.log");
    // The component entry points to the fake terminal program and its log file, which is read back
    // after the upload.
    quintel.writeString(QStringLiteral("Components"), AccessTerminalComponent,
                        QStringLiteral(PENDREL_FAKE_ACCESS_TERMINAL) + QStringLiteral(" --log ") + log);
    addUnit(quintel, 0, "Network", "Front", "D5", "10.0.0.9", "True", "wrong", 10001);
    s.rule(10001, QStringLiteral("12"), QStringLiteral("MONDAY"), false, QStringLiteral("08:00"), QStringLiteral("17:00"), false);
    s.access.UpdateIAccessList();
    s.access.UploadIAccess();
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString calls = QString::fromLatin1(file.readAll());
    EXPECT_TRUE(calls.startsWith(QStringLiteral("SendGroupCodes --DeviceConnectedTo=0 --Commport_OR_IPAddress=10.0.0.9 "
                                                "--TerminalID=53 --IsDevicePassword=-1")))
        << calls.toStdString();
    // The refused password never appears in the logged command lines, and the refusal is reported
    // once for each call.
    EXPECT_FALSE(calls.contains(QLatin1String("wrong")));
    EXPECT_EQ(s.messages().count(QStringLiteral("Device password refused")), 2);
}
