/*
 * Keeps the saved synch list in Quintel.ini and the per-staff marks in SynchList.ini in step with
 * the operator's edits to the in-memory list. Each edit that changes the list rewrites the whole
 * saved list through SaveSynchList and then sets or clears the staff number's mark. Loading marks
 * every entry it could read.
 */
#include "SynchListEdits.h"

#include "app/Error.h"
#include "app/IniFile.h"
#include "app/SitePaths.h"
#include "db/DataModules.h"
#include "db/EmployeeDatabases.h"
#include "engine/Templates.h"

#include <algorithm>

namespace pendrel::synch {

namespace {

void mark(const SitePaths& paths, const QString& staffNo, bool queued)
{
    // The mark is "1" while the staff number has an entry queued and "0" once its last one is
    // gone; SynchList.ini is opened through sharedIni on every call.
    paths.sharedIni(QStringLiteral("SynchList.ini"))
        .writeString(SynchMarksSection, staffNo, queued ? QStringLiteral("1") : QStringLiteral("0"));
}

void save(const SitePaths& paths, const std::vector<SynchEntry>& list)
{
    IniFile quintel = paths.quintelIni();
    SaveSynchList(quintel, list);
}

} // namespace

std::vector<SynchEntry> LoadList(const SitePaths& paths, QStringList& problems)
{
    std::vector<SynchEntry> entries = LoadSynchList(paths.quintelIni(), problems);
    // Records left out as problems get no mark, and a staff number with several entries just has
    // "1" written again.
    for (const SynchEntry& entry : entries)
        mark(paths, entry.staffNo, true);
    return entries;
}

Result<AddResult> AddStaffno(db::DataModules& modules, std::vector<SynchEntry>& list, const QString& staffNo,
                             DateTime date)
{
    const QString database = db::LookupEmployeeDatabase(modules, staffNo);
    if (database == InvalidDatabase)
        return Result<AddResult>::failure(
            QStringLiteral("%1 is no employee of this site (no link to an employee database)").arg(staffNo));
    if (!db::OpenEmployeeDatabase(modules, database))
        return Result<AddResult>::failure(
            QStringLiteral("the employee database %1 of %2 does not open").arg(database, staffNo));
    const DateTime weekDate = engine::WeekOfDate(modules, staffNo, date, false).weekDate;
    // An already queued staff number and day returns before the save, so neither Quintel.ini nor
    // the mark is touched; only the date parts of both DateTimes are queued.
    if (!AddSynchEntry(list, {staffNo, date.date(), weekDate.date()}))
        return AddResult::AlreadyQueued;
    save(modules.paths(), list);
    mark(modules.paths(), staffNo, true);
    return AddResult::Queued;
}

bool DeleteEntry(const SitePaths& paths, std::vector<SynchEntry>& list, const QString& staffNo, DateTime date)
{
    const auto found = std::find_if(list.begin(), list.end(), [&](const SynchEntry& entry) {
        return entry.staffNo == staffNo && entry.date.isSameDay(date);
    });
    if (found == list.end())
        return false;
    list.erase(found);
    save(paths, list);
    // The mark is cleared only when this was the staff number's last entry: with entries for one
    // staff number on two days, deleting one of them keeps the mark.
    const bool more =
        std::any_of(list.begin(), list.end(), [&](const SynchEntry& entry) { return entry.staffNo == staffNo; });
    if (!more)
        mark(paths, staffNo, false);
    return true;
}

} // namespace pendrel::synch
