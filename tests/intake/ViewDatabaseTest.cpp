/*
 * Tests DatabaseViewDirectory against a DbSite test database: listing databases and opening them
 * by name regardless of case, and reading the employee master list in two orders. It also covers
 * making a group on the recover connection and reading its members, listing area choices, and
 * mapping a logon name to a staff number. Opening a database that is not listed throws an Error
 * that names it.
 */
#include "app/Error.h"
#include "intake/ViewDatabase.h"
#include "support/DbSite.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::intake;
using namespace pendrel::testing;

namespace {
// Collects staff numbers in row order so a listing's order can be compared as a whole.
QStringList staffOf(const QList<ViewMasterRow>& rows)
{
    QStringList staff;
    for (const ViewMasterRow& row : rows)
        staff << row.staffNo;
    return staff;
}
} // namespace

TEST(ViewDatabase, TheRecoverConnectionFollowsTheChosenDatabase)
{
    DbSite site(true);
    DatabaseViewDirectory directory(site.modules);
    EXPECT_EQ(directory.databases(), (QStringList{"EMP1", "EMP2"}));
    directory.open(QStringLiteral("EMP1"));
    // In surname order; the same rows come back in a different order by staff number.
    EXPECT_EQ(staffOf(directory.employees(ViewMasterOrder::Surname)), (QStringList{"1003", "1001", "1005", "1006", "1002", "1004"}));
    EXPECT_EQ(directory.employees(ViewMasterOrder::StaffNo).value(0).postName, QStringLiteral("Margaret Doyle"));
    // Lower-case "emp2" opens EMP2, and the listing then follows that database.
    directory.open(QStringLiteral("emp2"));
    EXPECT_EQ(staffOf(directory.employees(ViewMasterOrder::StaffNo)).value(0), QStringLiteral("1007"));
    // An unlisted name must throw; reaching the next line fails the test.
    try {
        directory.open(QStringLiteral("NOPE"));
        ADD_FAILURE() << "an unlisted database opened";
    } catch (const Error& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("NOPE")));
    }
}

TEST(ViewDatabase, AGroupIsMadeOnceAndListsItsMembersBySurname)
{
    DbSite site(true);
    DatabaseViewDirectory directory(site.modules);
    directory.open(QStringLiteral("EMP1"));
    const QStringList before = directory.groupNames();
    EXPECT_FALSE(directory.groupExists(QStringLiteral("Forgetful")));
    // 9999 has no master row: the group keeps it, the list of members does not.
    directory.createGroup(QStringLiteral("Forgetful"), {QStringLiteral("1002"), QStringLiteral("9999"), QStringLiteral("1001")});
    // The lookup ignores case: "FORGETFUL" finds "Forgetful".
    EXPECT_TRUE(directory.groupExists(QStringLiteral("FORGETFUL")));
    EXPECT_EQ(directory.groupNames().size(), before.size() + 1);
    // Members come back by surname, so 1001 precedes 1002 even though 1002 was given first. 9999,
    // which has no master row, is left out.
    EXPECT_EQ(directory.groupMembers(QStringLiteral("Forgetful")), (QStringList{"1001", "1002"}));
    // The group row stored on the recover connection has ATYPE "1" once padding is trimmed.
    EXPECT_EQ(site.scalar(db::connection::Recover, QStringLiteral("select ATYPE from GrpNames where GROUPNAME = ?"),
                          {QStringLiteral("Forgetful")})
                  .toString()
                  .trimmed(),
              QStringLiteral("1"));
}

TEST(ViewDatabase, AreasAndLogonNames)
{
    DbSite site(true);
    DatabaseViewDirectory directory(site.modules);
    const QStringList areas = directory.areaChoices();
    ASSERT_FALSE(areas.isEmpty());
    // The first area choice holds a run of three spaces.
    EXPECT_TRUE(areas.front().contains(QStringLiteral("   "))) << areas.front().toStdString();
    EXPECT_EQ(directory.logonStaffNo(QStringLiteral("abyrne")), QStringLiteral("1003"));
    // An unknown logon yields "%%ERROR%%". The result is upper-cased before comparing, so either
    // case passes.
    EXPECT_EQ(directory.logonStaffNo(QStringLiteral("visitor")).toUpper(), QStringLiteral("%%ERROR%%"));
}
