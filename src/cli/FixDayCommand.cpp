/*
 * Implements "pendrel fixday": runFixDayCommand requires a staff number and a ten-character
 * dd/mm/yyyy date, then runs runFixDay on the site. runFixDay first takes the site lock, so it is
 * refused while a server runs. It then opens the employee's database and clears week locks left by
 * an ended run. Last, it calls engine::FixDay with services that raise action items and
 * recalculate a day into the tables. The FixDayResult decides the message and the exit status.
 */
#include "CommandLine.h"
#include "CommandLineText.h"

#include "app/Clock.h"
#include "app/IniFile.h"
#include "app/MessageLog.h"
#include "app/SiteLock.h"
#include "db/ActionItems.h"
#include "db/DataModules.h"
#include "db/EmployeeDatabases.h"
#include "db/SiteTemplates.h"
#include "engine/DayRecalcJob.h"
#include "engine/FixDay.h"
#include "engine/OvertimeSchemes.h"
#include "synch/HeldLocks.h"
#include "synch/SiteSynchRun.h"

#include <QCommandLineParser>

namespace pendrel::cli {

namespace {

const QString UsageText = QStringLiteral("pendrel fixday [--home DIR] --staff N --date dd/mm/yyyy");

int runFixDay(db::DataModules& modules, MessageLog& messages, const Clock& clock, const QString& staffNo,
              DateTime date)
{
    // The current user is set before the audit log is named.
    modules.currentUser = modules.paths().CurrentUserName();
    modules.nameAuditLog();
    // A running server fixes days on its own schedule.
    SiteLock lock(modules.paths().programFolder());
    // When LockSiteForCommand returns false, the command ends with Failure; the three texts passed
    // in describe the site and the holder for its refusal message.
    if (!LockSiteForCommand(lock, 0, QStringLiteral("the site ") + modules.paths().programFolder(),
                            QStringLiteral("that fixes days itself"), QStringLiteral("stop it to fix a day by hand")))
        return Failure;
    const QString database = db::LookupEmployeeDatabase(modules, staffNo);
    // Whether the employee has no database or it will not open, the same message is shown.
    if (database == db::InvalidDatabase || !db::OpenEmployeeDatabase(modules, database)) {
        printError(QStringLiteral("Unable to find link database for employee number ") + staffNo);
        return Failure;
    }
    // The week locks an ended run left are removed first, as a server's
    // start does; this one's are noted the same way.
    synch::HeldLocks heldLocks(modules.paths().programFolder() + QStringLiteral("HeldLocks.ini"));
    // Each problem met while releasing the held locks is logged, and the fix still goes ahead.
    for (const QString& problem : synch::ReleaseHeldLocks(modules, heldLocks, db::WorkWeekLock))
        messages.LogMessage(problem);
    int actionItems = 0;
    // The FixDayServices lambdas capture modules by reference, so they are valid only while
    // runFixDay runs.
    engine::FixDayServices services{
        modules, messages,
        [&](const QString& required, const QString& text, int number) {
            // Each action item the fix raises is stored in the database and also printed on
            // standard error.
            db::AddActionItem(modules, required, text, number);
            ++actionItems;
            printError(text);
        },
        [&](const QString& employee, DateTime day, DateTime weekDate) {
            // The templates and overtime schemes are loaded again on every recalculation the fix
            // asks for.
            db::SiteTemplates templates(modules);
            engine::ClockingtoTable(modules, engine::LoadOvertimeSchemes(templates), employee, day, weekDate,
                                    synch::SiteRecalcOptions(modules.paths(), modules.paths().PayField()));
        },
        synch::NotesIn(heldLocks)};
    messages.LogMessage(QStringLiteral("Fixed day for") + staffNo + QStringLiteral(" on ") + date.toDateText());
    // Fixed and Locked have their own messages; Failed, and any value the switch does not list,
    // reaches the generic failure below.
    switch (engine::FixDay(services, staffNo, date, clock.now())) {
    case engine::FixDayResult::Fixed:
        printLine(QStringLiteral("Fixed the day of %1 on %2 (%3) from the template.")
                      .arg(staffNo, date.toDateText(), database));
        return Success;
    case engine::FixDayResult::Locked:
        printError(QStringLiteral("the day of %1 was not fixed: a client holds the employee's week").arg(staffNo));
        return Failure;
    case engine::FixDayResult::Failed:
        break;
    }
    printError(QStringLiteral("the day of %1 on %2 could not be fixed; see the message log").arg(staffNo, date.toDateText()));
    return Failure;
}

} // namespace

// Entry point of the fixday command: it parses the options and refuses a malformed call with Usage
// before the site is opened.
int runFixDayCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Fixes an employee's day from the template, as the server does at a template's fix time:\n"
        "the day's events are replaced by the template's day and the day recalculated. An employee\n"
        "still clocked in is recorded as out, with no hours added to the fixed day. Refused beside a\n"
        "running server, and left alone while a client holds the employee's week."));
    parser.addHelpOption();
    const SiteOptions site;
    const QCommandLineOption staff(QStringLiteral("staff"), QStringLiteral("Staff number."), QStringLiteral("N"));
    const QCommandLineOption date(QStringLiteral("date"), QStringLiteral("The day to fix."),
                                  QStringLiteral("dd/mm/yyyy"));
    parser.addOptions({site.home, site.systemDir, staff, date});
    parser.process(arguments);
    const QString staffNo = parser.value(staff).trimmed();
    const Result<DateTime> day = DateTime::parse(parser.value(date).trimmed());
    // Besides parsing, the date must be exactly ten characters, so "1/3/2024" is refused even if
    // DateTime::parse accepts it; positional words are not allowed.
    if (staffNo.isEmpty() || !day || parser.value(date).trimmed().size() != 10 || !parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("usage: ") + UsageText);
        return Usage;
    }
    EchoDateUsed(parser.value(date), day.value());
    return runOnSite(parser.value(site.home), parser.value(site.systemDir),
                     [&](db::DataModules& modules, MessageLog& messages, const Clock& clock) {
                         // Only the date part of the parsed value is passed on.
                         return runFixDay(modules, messages, clock, staffNo, day.value().date());
                     });
}

} // namespace pendrel::cli
