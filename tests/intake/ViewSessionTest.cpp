/*
 * Tests ViewSession. It loads a recovery period's clockings from day folders under the shared
 * folder, keeps those of the selected employees within the period, and reports problems. It also
 * offers edits: remove doubles, min gap, delete, manual add, the Quick Clock grid and removal to a
 * group. FakeDirectory stands in for the employee database with a fixed master list and group map.
 * ScriptedOperator records messages and supplies scripted answers and picks. FakeClock fixes now
 * at Tuesday 10 March 2026 07:00. Every session is opened with Open, and LoadRecoverPeriod is
 * called before the other calls are tested.
 */
#include "app/HtmlListWriter.h"
#include "app/IniFile.h"
#include "app/Operator.h"
#include "intake/ViewSession.h"
#include "support/FakeClock.h"
#include "support/TempSite.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::intake;
using pendrel::testing::FakeClock;
using pendrel::testing::TempFolder;

namespace {

// Builds a minute in March 2026; only real dates may be passed, since the optional is dereferenced
// unchecked.
DateTime at(int day, int hour, int minute) { return *DateTime::fromDateAndTime(2026, 3, day, hour, minute); }

// Records each opened database name and counts closes. Group names match without regard to case,
// and every logon maps to "%%error%%".
class FakeDirectory final : public ViewDirectory {
public:
    QStringList databases() override { return {QStringLiteral("Main"), QStringLiteral("Second")}; }
    void open(const QString& database) override { opened << database; }
    void close() override { ++closes; }
    QStringList groupNames() override { return groups.keys(); }
    QList<ViewMasterRow> employees(ViewMasterOrder) override { return master; }
    QStringList groupMembers(const QString& group) override { return groups.value(group); }
    bool groupExists(const QString& group) override
    {
        for (const QString& name : groups.keys())
            if (name.compare(group, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    // Inserting under an existing name replaces that group's members.
    void createGroup(const QString& group, const QStringList& staffNos) override { groups.insert(group, staffNos); }
    QStringList areaChoices() override { return {QStringLiteral("3   Packing")}; }
    QString logonStaffNo(const QString&) override { return QStringLiteral("%%error%%"); }

    QStringList opened;
    int closes = 0;
    // Ordered by surname, as the recover connection gives them.
    QList<ViewMasterRow> master = {{"1003", "Aisling Byrne", "Aisling", "Byrne"},
                                   {"1001", "Margaret Doyle", "Margaret", "Doyle"},
                                   {"1006", "Sean Kelly", "Sean", "Kelly"},
                                   {"1002", "John Murphy", "John", "Murphy"}};
    // Nights starts with 1006 as its only member.
    QMap<QString, QStringList> groups = {{QStringLiteral("Nights"), {QStringLiteral("1006")}}};
};

// Answers questions and "Pick Date & Time" as the test says.
class ScriptedOperator final : public Operator {
public:
    void showMessage(const QString&, const QString& text, Icon) override { shown << text; }
    bool askYesNo(const QString&, const QString& question, bool) override
    {
        asked << question;
        return answer;
    }
    // Records the offered employees, the preselected index and the initial time, then returns the
    // scripted pick. That pick is nullopt unless a test sets one, which stands for nothing picked.
    std::optional<Picked> pickDateTime(const PickRequest& request) override
    {
        offered = request.employees;
        offeredChoice = request.chosen;
        offeredTime = request.initial;
        return pick;
    }
    QStringList shown;
    QStringList asked;
    bool answer = true;
    std::optional<Picked> pick;
    QStringList offered;
    // Stays -1 until a pick is offered.
    int offeredChoice = -1;
    DateTime offeredTime;
};

class ViewSessionTest : public ::testing::Test {
protected:
    // Tuesday 10/03/2026 07:00: the default period is Monday.
    FakeClock clock{at(10, 7, 0)};
    // Root of the shared folder; day folders are written beneath timedata/.
    TempFolder folder;
    FakeDirectory directory;
    ScriptedOperator op;

    // Points the shared folder at the temp folder. recoverOld switches on the problem checks seen
    // in the later tests.
    ViewSiteSettings settings(bool recoverOld = false)
    {
        ViewSiteSettings s;
        s.recoverOld = recoverOld;
        s.copies.sharedFolder = folder.path();
        return s;
    }
    // A Network-layout clock file in a day folder.
    void clockFile(const QString& day, const QStringList& clockings, const QString& name = QStringLiteral("clock.dat"))
    {
        QByteArray bytes;
        for (const QString& c : clockings)
            bytes += c.toLatin1() + "01X\r\n";
        folder.write(QStringLiteral("timedata/") + day + u'/' + name, bytes);
    }
    // Runs set after Open and before loading, so the choice, period or markForSynch set there is
    // in force for the load. A failed load prints every message shown.
    std::unique_ptr<ViewSession> load(bool recoverOld = false, std::function<void(ViewSession&)> set = {})
    {
        auto session = std::make_unique<ViewSession>(directory, op, clock, settings(recoverOld));
        session->Open();
        if (set)
            set(*session);
        EXPECT_TRUE(session->LoadRecoverPeriod()) << op.shown.join(u'\n').toStdString();
        return session;
    }
    // Staff number plus the last five characters of the time column, which is the hh:mm part.
    static QStringList times(ViewSession& session)
    {
        QStringList texts;
        for (const QStringList& row : session.clockings().rows())
            texts << row[0] + u' ' + row[2].right(5);
        return texts;
    }
};

} // namespace

// Now is Tuesday 07:00, so the period is Monday 00:00 to 23:59. Tuesday's folder is read too: its
// 1002 clocking dated the 9th stays, while 1001's clocking on the 10th is outside the period and
// dropped. The first listed database, "Main", is opened.
TEST_F(ViewSessionTest, TheDefaultPeriodIsYesterdayAndTheDayAfterIsReadButFilteredOut)
{
    clockFile(QStringLiteral("09032026"), {"090320260000" "1001", "090320262359" "1001", "090320261200" "1002"});
    clockFile(QStringLiteral("10032026"), {"100320260000" "1001", "090320261300" "1002"});
    const auto session = load();
    EXPECT_EQ(session->periodStart(), at(9, 0, 0));
    EXPECT_EQ(session->periodEnd(), at(9, 23, 59));
    // Sorted by staff number, then time; the 13:00 found in Tuesday's folder belongs to Monday.
    EXPECT_EQ(times(*session), (QStringList{"1001 00:00", "1001 23:59", "1002 12:00", "1002 13:00"}));
    EXPECT_EQ(session->clockings().row(0), (QStringList{"1001", "Margaret Doyle", "09/03/2026 00:00", "FALSE", ""}));
    EXPECT_EQ(directory.opened, QStringList{"Main"});
}

// 07:01 on the 10th is after now and gives EndAfterNow. An end equal to or before the start gives
// EndNotAfterStart. In every case the only output is one message and nothing is loaded.
TEST_F(ViewSessionTest, RefusedPeriodsLoadNothing)
{
    struct Case {
        DateTime start, end;
        QString text;
    };
    const QList<Case> cases = {
        {at(9, 8, 0), at(10, 7, 1), viewtext::EndAfterNow},
        {at(9, 8, 0), at(9, 8, 0), viewtext::EndNotAfterStart},
        {at(9, 8, 0), at(9, 7, 0), viewtext::EndNotAfterStart},
    };
    for (const Case& c : cases) {
        ViewSession session(directory, op, clock, settings());
        session.Open();
        session.start = c.start;
        session.end = c.end;
        op.shown.clear();
        EXPECT_FALSE(session.LoadRecoverPeriod());
        EXPECT_EQ(op.shown, QStringList{c.text});
        EXPECT_FALSE(session.loaded());
    }
}

// 9999 has no master row, so it is dropped even when all employees are chosen. markForSynch
// receives exactly the staff numbers of the selected employees.
TEST_F(ViewSessionTest, OnlyTheSelectedEmployeesAndTheirMarks)
{
    clockFile(QStringLiteral("09032026"), {"090320260800" "1001", "090320262200" "1006", "090320260900" "9999"});
    QStringList marked;
    struct Case {
        ViewChoice choice;
        QString value;
        QStringList staff;
    };
    const QList<Case> cases = {
        {ViewChoice::AllEmployees, {}, {"1001", "1006"}},
        {ViewChoice::Group, QStringLiteral("Nights"), {"1006"}},
        {ViewChoice::Employee, QStringLiteral("1001 - Margaret Doyle"), {"1001"}},
    };
    for (const Case& c : cases) {
        marked.clear();
        const auto session = load(false, [&](ViewSession& s) {
            s.choice = c.choice;
            // Both fields get the same value, since each case uses only the one that matches its
            // choice.
            s.group = s.employee = c.value;
            s.markForSynch = [&](const QStringList& staff) { marked += staff; };
        });
        QStringList shown;
        for (const ViewClocking& row : session->clockingRows())
            shown << row.staffNo;
        EXPECT_EQ(shown, c.staff);
        QStringList selected;
        for (const ViewEmployee& e : session->selectedEmployees())
            selected << e.staffNo;
        EXPECT_EQ(marked, selected);
    }
}

// History pages write their times first; an event stays when its start or
// its end lies in the period.
TEST_F(ViewSessionTest, EventsOfTheHistoryPagesInThePeriod)
{
    // Times appear in both orders. Of the six rows, the day-after row, which has both ends on the
    // 10th, and the row whose start does not read are dropped. The night before stays because its
    // 06:00 end lies on the 9th. The page is written to Tuesday's folder as History.htm, and the
    // name comes from the master list.
    ListModel history(ListModel::historyColumns());
    history.addRow({"1001", "08:58 09/03/2026", "17:31 09/03/2026", "Work"});
    history.addRow({"1006", "22:00 08/03/2026", "06:00 09/03/2026", "Night before"});
    history.addRow({"1006", "22:00 09/03/2026", "06:10 10/03/2026", "Night"});
    history.addRow({"1002", "08:00 10/03/2026", "12:00 10/03/2026", "Day after"});
    history.addRow({"1002", "09/03/2026 13:00", "09/03/2026 16:30", "Day first"});
    history.addRow({"1002", "not a time", "09/03/2026 16:30", "Broken"});
    QDir().mkpath(folder.file("timedata/10032026"));
    writeHtmlList(folder.file("timedata/10032026/History.htm"), "History", history, at(10, 0, 5));
    const auto session = load();
    QStringList actions;
    for (const ViewEvent& e : session->eventRows())
        actions << e.action;
    EXPECT_EQ(actions, (QStringList{"Work", "Night before", "Night", "Day first"}));
    EXPECT_EQ(session->eventRows()[0].name, QStringLiteral("Margaret Doyle"));
}

TEST_F(ViewSessionTest, RemoveDoublesComparesOneEmployeesNeighbours)
{
    struct Case {
        QStringList clockings;
        QStringList left;
    };
    // Only a clocking one minute after the previous clocking of the same employee goes: 08:02
    // stays, and 1002's 08:01 is not compared with 1001's 08:00. For 08:00, 08:00, 08:01, one row
    // is left. These files end lines with LF alone.
    const QList<Case> cases = {
        {{"090320260800" "1001", "090320260801" "1001"}, {"1001 08:00"}},
        {{"090320260800" "1001", "090320260802" "1001"}, {"1001 08:00", "1001 08:02"}},
        {{"090320260800" "1001", "090320260801" "1002"}, {"1001 08:00", "1002 08:01"}},
        {{"090320260800" "1001", "090320260800" "1001", "090320260801" "1001"}, {"1001 08:00"}},
    };
    for (const Case& c : cases) {
        TempFolder own;
        ViewSiteSettings s = settings();
        s.copies.sharedFolder = own.path();
        QByteArray bytes;
        for (const QString& line : c.clockings)
            bytes += line.toLatin1() + "01X\n";
        own.write("timedata/09032026/c.dat", bytes);
        ViewSession session(directory, op, clock, s);
        session.Open();
        ASSERT_TRUE(session.LoadRecoverPeriod());
        session.RemoveDoubles();
        EXPECT_EQ(times(session), c.left) << c.clockings.join(u',').toStdString();
    }
}

TEST_F(ViewSessionTest, MinGapWidensShortBreaksByMovingTheOut)
{
    struct Case {
        QStringList clockings;
        QStringList after;
    };
    // Each line is the date, a time from this table, staff 1001, and "01X". A 15-minute break from
    // 12:45 to 13:00 has its out moved back to 12:30. A 30-minute break, and a zero-length one at
    // 13:00, are left as they are.
    const QList<Case> cases = {
        {{"0800", "1245", "1300", "1700"}, {"1001 08:00", "1001 12:30", "1001 13:00", "1001 17:00"}},
        {{"0800", "1230", "1300", "1700"}, {"1001 08:00", "1001 12:30", "1001 13:00", "1001 17:00"}},
        {{"0800", "1300", "1300", "1700"}, {"1001 08:00", "1001 13:00", "1001 13:00", "1001 17:00"}},
        // The step from the first to the second row is work, not a break.
        {{"0800", "0810", "1300", "1700"}, {"1001 08:00", "1001 08:10", "1001 13:00", "1001 17:00"}},
    };
    for (const Case& c : cases) {
        TempFolder own;
        ViewSiteSettings s = settings();
        s.copies.sharedFolder = own.path();
        QByteArray bytes;
        for (const QString& time : c.clockings)
            bytes += "09032026" + time.toLatin1() + "100101X\n";
        own.write("timedata/09032026/c.dat", bytes);
        ViewSession session(directory, op, clock, s);
        session.Open();
        ASSERT_TRUE(session.LoadRecoverPeriod());
        session.MinGap();
        EXPECT_EQ(times(session), c.after) << c.clockings.join(u',').toStdString();
    }
}

// 1002 has a single 09:00 clocking. Without recoverOld no problems page is shown. With it, that
// row is listed as "Missing clocking", and recovery is still allowed.
TEST_F(ViewSessionTest, MissingClockingsOnlyWithRecoverOld)
{
    clockFile(QStringLiteral("09032026"), {"090320260800" "1001", "090320261700" "1001", "090320260900" "1002"});
    const auto quiet = load(false);
    EXPECT_FALSE(quiet->problemsShown());
    EXPECT_TRUE(quiet->recoverAllowed());

    const auto checked = load(true);
    EXPECT_TRUE(checked->problemsShown());
    EXPECT_EQ(checked->problems().rows(),
              QList<QStringList>{(QStringList{"1002", "John Murphy", "09/03/2026 09:00", "Missing clocking"})});
    EXPECT_TRUE(checked->recoverAllowed());
}

// With the start moved to 7 March, 1001's 7 March 08:00 and 9 March 17:00 form a pair two days
// apart, which blocks recovery. Deleting the second row lifts the block.
TEST_F(ViewSessionTest, APairTwoDaysApartStopsTheRecovery)
{
    clockFile(QStringLiteral("07032026"), {"070320260800" "1001"});
    clockFile(QStringLiteral("09032026"), {"090320261700" "1001"});
    const auto session = load(true, [&](ViewSession& s) { s.start = at(7, 0, 0); });
    EXPECT_FALSE(session->recoverAllowed());
    EXPECT_EQ(session->problems().row(0).value(3),
              QStringLiteral("Missing clocking between 07/03/2026 08:00 and 09/03/2026 17:00"));
    session->deleteRow(1);
    EXPECT_TRUE(session->recoverAllowed());
}

// A blank name, or one matching Nights regardless of case, shows a message and removes nothing.
// "Forgetful" becomes a group holding 1002, the employee with the problem, whose rows and
// selection are then dropped, leaving no problems to show.
TEST_F(ViewSessionTest, RemoveFromListCanMakeAGroupOfThoseTakenOff)
{
    clockFile(QStringLiteral("09032026"), {"090320260800" "1001", "090320261700" "1001", "090320260900" "1002"});
    const auto session = load(true);
    EXPECT_FALSE(session->RemoveFromList(true, QStringLiteral("  ")));
    EXPECT_FALSE(session->RemoveFromList(true, QStringLiteral("nights")));
    EXPECT_EQ(op.shown, (QStringList{viewtext::EnterGroupName, viewtext::GroupExists}));
    EXPECT_EQ(session->clockingRows().size(), 3);

    ASSERT_TRUE(session->RemoveFromList(true, QStringLiteral("Forgetful")));
    EXPECT_EQ(directory.groups.value(QStringLiteral("Forgetful")), QStringList{"1002"});
    EXPECT_EQ(times(*session), (QStringList{"1001 08:00", "1001 17:00"}));
    EXPECT_FALSE(session->problemsShown());
    for (const ViewEmployee& e : session->selectedEmployees())
        EXPECT_NE(e.staffNo, QStringLiteral("1002"));
}

// With the cursor on row 0, the pick offers that row's employee as the choice and the row's 08:00
// as the initial time. The unscripted pick adds nothing. The 16:30 pick is added with "TRUE" in
// its fourth column.
TEST_F(ViewSessionTest, AddClockingStartsFromTheSelectedRowAndNeedsAPick)
{
    clockFile(QStringLiteral("09032026"), {"090320260800" "1002"});
    const auto session = load();
    // Headless: nothing is picked, nothing added.
    EXPECT_FALSE(session->AddManualClocking(ViewCursor{false, -1, 0}));
    EXPECT_EQ(op.offered.value(op.offeredChoice), QStringLiteral("1002 - John Murphy"));
    EXPECT_EQ(op.offeredTime, at(9, 8, 0));
    EXPECT_EQ(session->clockingRows().size(), 1);

    op.pick = Operator::Picked{int(op.offered.indexOf("1002 - John Murphy")), at(9, 16, 30)};
    EXPECT_TRUE(session->AddManualClocking(ViewCursor{false, -1, 0}));
    EXPECT_EQ(session->clockings().row(1), (QStringList{"1002", "John Murphy", "09/03/2026 16:30", "TRUE", ""}));
    // Without a selected row the default is now less a day.
    session->AddManualClocking(ViewCursor{});
    EXPECT_EQ(op.offeredTime, at(9, 7, 0));
    // 9999 has no master row, so adding a clocking for it fails.
    EXPECT_FALSE(session->addClocking(QStringLiteral("9999"), at(9, 9, 0)).ok());
}

// Delete asks ConfirmDelete first. A No keeps the row; a Yes removes it.
TEST_F(ViewSessionTest, DeleteAsksFirst)
{
    clockFile(QStringLiteral("09032026"), {"090320260800" "1002"});
    const auto session = load();
    op.answer = false;
    EXPECT_FALSE(session->Delete(0));
    EXPECT_EQ(op.asked, QStringList{viewtext::ConfirmDelete});
    EXPECT_EQ(session->clockingRows().size(), 1);
    op.answer = true;
    EXPECT_TRUE(session->Delete(0));
    EXPECT_TRUE(session->clockingRows().isEmpty());
}

// The period starts on 8 March, and Monday's file holds that day's rows too. Each date gets its
// own row: date, weekday, then four time cells. The 8th shows 08:00 in cell 2 and 12:00 in cell 4.
TEST_F(ViewSessionTest, TheQuickClockGridHoldsOneDateARow)
{
    clockFile(QStringLiteral("09032026"), {"080320260800" "1001", "080320261200" "1001", "090320260900" "1001"});
    const auto session = load(false, [&](ViewSession& s) {
        s.start = at(8, 0, 0);
        s.choice = ViewChoice::Employee;
        s.employee = QStringLiteral("1001 - Margaret Doyle");
    });
    session->BuildQuickGrid();
    EXPECT_TRUE(session->quickClockMode());
    EXPECT_EQ(session->quickGrid().columns().size(), 6);
    EXPECT_EQ(session->quickGrid().rows(),
              (QList<QStringList>{{"08/03/2026", "Sunday", "08:00", "", "12:00", ""},
                                  {"09/03/2026", "Monday", "09:00", "", "", ""}}));
    // Reading the grid back adds 17:15 to the 9th with an empty manual column.
    session->setGridCell(1, 4, QStringLiteral("17:15"));
    ASSERT_TRUE(session->ReadQuickGrid());
    EXPECT_EQ(times(*session), (QStringList{"1001 08:00", "1001 12:00", "1001 09:00", "1001 17:15"}));
    EXPECT_EQ(session->clockingRows().back().manual, QString());

    session->setGridCell(0, 2, QStringLiteral("25:99"));
    session->setGridCell(1, 2, QStringLiteral("xx"));
    op.shown.clear();
    // 25:99 and "xx" each give one InvalidGridTime, and the read fails.
    EXPECT_FALSE(session->ReadQuickGrid());
    EXPECT_EQ(op.shown, (QStringList{viewtext::InvalidGridTime, viewtext::InvalidGridTime}));
    EXPECT_FALSE(session->AddManualClocking(ViewCursor{}));
}

TEST_F(ViewSessionTest, HonourModeListsLogonsAndEvents)
{
    // The file holds one logon section and one event section for abyrne. This directory maps only
    // that logon to 1003. The logon becomes a clocking at 09:05 at Reception, shown with "NO". The
    // event becomes 00:00 to 12:00 Training.
    folder.write("timedata/09032026/honour/honour.ini0",
                 "[abyrne %-% 090320260905]\r\nLocation=Reception\r\nLogon=0\r\n"
                 "[abyrne &-& 090320260000]\r\nEndTime=12:00\r\nevent=Training\r\n");
    class Directory final : public ViewDirectory {
    public:
        explicit Directory(FakeDirectory& d) : inner(d) {}
        QStringList databases() override { return inner.databases(); }
        void open(const QString& n) override { inner.open(n); }
        void close() override {}
        QStringList groupNames() override { return {}; }
        QList<ViewMasterRow> employees(ViewMasterOrder o) override { return inner.employees(o); }
        QStringList groupMembers(const QString&) override { return {}; }
        bool groupExists(const QString&) override { return false; }
        void createGroup(const QString&, const QStringList&) override {}
        QStringList areaChoices() override { return {}; }
        QString logonStaffNo(const QString& logon) override { return logon == u"abyrne" ? "1003" : "%%error%%"; }
        FakeDirectory& inner;
    } honourDirectory(directory);
    ViewSession session(honourDirectory, op, clock, settings());
    session.Open();
    session.mode = ViewMode::Honour;
    ASSERT_TRUE(session.LoadRecoverPeriod());
    EXPECT_EQ(session.honourClockings().rows(),
              QList<QStringList>{(QStringList{"1003", "Aisling Byrne", "09/03/2026 09:05", "Reception", "abyrne", "NO"})});
    ASSERT_EQ(session.honourEventRows().size(), 1);
    EXPECT_EQ(session.honourEvents().row(0).mid(0, 6),
              (QStringList{"1003", "Aisling Byrne", "09/03/2026 00:00", "09/03/2026 12:00", "09/03/2026 00:00", "Training"}));
    // In Honour mode Delete(0) removes the event row.
    EXPECT_TRUE(session.Delete(0));
    EXPECT_TRUE(session.honourEventRows().isEmpty());
}

TEST(ViewTimes, BothOrdersAreRead)
{
    struct Case {
        const char* text;
        bool ok;
    };
    // Date-first and time-first both read, and seconds are accepted. A time alone, 31 February and
    // empty text fail.
    for (const Case& c : {Case{"09/03/2026 08:58", true}, Case{"08:58 09/03/2026", true}, Case{"08:58:30 09/03/2026", true},
                          Case{"08:58", false}, Case{"31/02/2026 08:00", false}, Case{"", false}}) {
        const Result<DateTime> time = ParseViewTime(QString::fromLatin1(c.text));
        EXPECT_EQ(time.ok(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(time->toDateTimeMinutesText(), QStringLiteral("09/03/2026 08:58")) << c.text;
        }
    }
}

// Rows in surname order show staff, surname and first name. "kel" is found at row 2, Kelly, with
// the second argument false, and not found with it true. pick turns a row into the session's
// "staff - name" choice.
TEST_F(ViewSessionTest, TheEmployeeListSearchesTheSortColumnAndPicksAChoice)
{
    ViewSession session(directory, op, clock, settings());
    session.Open();
    EmployeeListModel list(directory, op);
    ASSERT_TRUE(list.sortBy(ViewMasterOrder::Surname));
    EXPECT_EQ(list.list().row(0), (QStringList{"1003", "Byrne", "Aisling"}));
    EXPECT_EQ(list.search(QStringLiteral("kel"), false), 2);
    EXPECT_EQ(list.search(QStringLiteral("kel"), true), -1);
    EXPECT_EQ(list.pick(1, session), std::optional<QString>(QStringLiteral("1001 - Margaret Doyle")));
    // A row whose employee is not among the choices (the list was read before a change).
    directory.master.append({"2000", "New Starter", "New", "Starter"});
    ASSERT_TRUE(list.sortBy(ViewMasterOrder::Surname));
    // Row 4 is the new starter, who is not among the session's choices, so pick returns nullopt
    // and shows RecordNotFound.
    EXPECT_EQ(list.pick(4, session), std::nullopt);
    EXPECT_EQ(op.shown, QStringList{viewtext::RecordNotFound});
}

// SynchListMarks writes "1" under [synch] in the site's shared SynchList.ini for each selected
// staff number. Only the Nights member 1006 is marked, and 1001 has no entry.
TEST_F(ViewSessionTest, TheSelectedEmployeesAreMarkedInTheSitesSynchList)
{
    pendrel::testing::TempSite site;
    const auto session = load(false, [&](ViewSession& s) {
        s.choice = ViewChoice::Group;
        s.group = QStringLiteral("Nights");
        s.markForSynch = SynchListMarks(site.paths());
    });
    const IniFile marks = site.paths().sharedIni(QStringLiteral("SynchList.ini"));
    EXPECT_EQ(marks.readString(QStringLiteral("synch"), QStringLiteral("1006")), QStringLiteral("1"));
    EXPECT_FALSE(marks.valueExists(QStringLiteral("synch"), QStringLiteral("1001")));
}
