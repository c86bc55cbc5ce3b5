/*
 * Clocks out employees still shown as present. The presences of every linked employee database are
 * gathered, each one's clock-out time is chosen (a given time, capped by the template's expected
 * end, or now once an hour limit is passed), and each is appended as a stamp line to an AutoOut
 * file and booked through the shared DatabaseClockingWriter, committed per database. Every run
 * first finishes the access side of AutoOut lines of yesterday and today. Presences from before
 * yesterday are discarded instead of booked. Failures are logged, raised as action items and
 * collected in the run.
 */
#include "AutoClockOut.h"

#include "ClockFileCopies.h"
#include "ClockLines.h"
#include "DatabaseClockingWriter.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "app/SitePaths.h"
#include "db/ClockOutRepository.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/EmployeeDatabases.h"
#include "db/EmployeeHours.h"
#include "db/IntakeBookings.h"
#include "db/SystemKeys.h"
#include "db/UnitOfWork.h"
#include "engine/EventWriter.h"
#include "engine/Templates.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <map>

namespace pendrel::intake {

namespace {
const QString Caption = QStringLiteral("Tolvex Data Centre");

// Error gives its own message; any other exception gives what() read in the local 8-bit encoding.
QString errorText(const std::exception& error)
{
    if (const auto* e = dynamic_cast<const Error*>(&error))
        return e->message();
    return QString::fromLocal8Bit(error.what());
}
} // namespace

// False only when discard, with blanks trimmed, is "TRUE" in any case.
bool IsClockOutCandidate(const db::Presence& presence)
{
    return presence.discard.trimmed().compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) != 0;
}

// The expected end is placed on the day of the clock-in. For example, in at 07:50 with an end of
// 16:00 and at 18:00 gives 16:00. If at is 15:00 it gives 15:00, and an end of 06:00 (not after
// in) also gives at. So a shift running past midnight always falls back to at.
DateTime ClockOutTimeAt(DateTime in, DateTime at, std::optional<DateTime> expectedEnd)
{
    if (!expectedEnd)
        return at;
    const DateTime out = in.date() + expectedEnd->timeOfDay();
    if (out <= in || out > at)
        return at;
    return out;
}

bool ClockedInBeforeAt(DateTime in, DateTime at) { return in < at; }

bool ClockOutLimitReached(DateTime in, DateTime now, int hours)
{
    // Counted in whole minutes, so 12 hours in at 08:00 is reached at 08:00
    // and not a rounding error later.
    return DateTime::minutesBetween(in, now) >= qint64(hours) * 60;
}

// Compares whole day numbers. If now is on day N, a clock-in on day N-2 is too old, while one on
// day N-1 can still be booked.
bool PresenceTooOldToBook(DateTime in, DateTime now) { return in.wholeDays() < now.wholeDays() - 1; }

// "16:30" gives (16*60+30)/1440 = 0.6875 days. Parts after the second are ignored, and "24:00"
// gives 1.0. An empty text (no template row) is unset. "00:00" (company holiday) is a midnight end
// that ClockOutTimeAt rejects, so at is used.
std::optional<DateTime> ExpectedEndTime(const QString& text)
{
    const QStringList parts = text.trimmed().split(u':');
    if (parts.size() < 2)
        return std::nullopt;
    bool hourOk = false;
    bool minuteOk = false;
    const int hour = parts[0].toInt(&hourOk);
    const int minute = parts[1].toInt(&minuteOk);
    if (!hourOk || !minuteOk || hour < 0 || hour > 24 || minute < 0 || minute > 59)
        return std::nullopt;
    return DateTime::fromDays((hour * 60 + minute) / double(DateTime::MinutesPerDay));
}

void AutoClockOut::log(const QString& text) { m_s.messages.LogMessage(text); }

// An empty error means the database could not be opened. The blank log line separates this report
// from the next entry.
void AutoClockOut::reportDatabaseError(const QString& database, const QString& error, int number, QStringList* errors)
{
    const QString text = error.isEmpty() ? QStringLiteral("The employee database ") + database +
                                               QStringLiteral(" cannot be opened")
                                         : error;
    log(text + QStringLiteral(" error no:") + QString::number(number));
    if (m_s.addActionItem)
        m_s.addActionItem(QStringLiteral("Yes"), text + QStringLiteral(" at ") + m_s.clock.now().toDateTimeMinutesText(),
                          number);
    log(QString());
    if (errors)
        errors->append(database + QStringLiteral(": ") + text);
}

// Discard-marked presences are returned too, flagged and without a clock-out time. clockOutAt is
// computed only when at is given.
std::vector<ClockOutCandidate> AutoClockOut::openPresences(std::optional<DateTime> at, int errorNumber,
                                                           QStringList* errors, bool logListing)
{
    std::vector<ClockOutCandidate> found;
    db::ClockOutRepository repository(m_s.modules);
    // Read once for the whole list: the site's week settings and cycle
    // templates, and the expected end of each template, weekday and date
    // (with its company holiday check); only the employee's own template
    // assignment is read for each presence.
    engine::JobLookups lookups(m_s.modules);
    QHash<QString, std::optional<DateTime>> expectedEnds;
    // The cache key joins template, weekday and day number with newlines. Employees sharing a
    // template on a day therefore cost one ExpectedEnd lookup.
    const auto expectedEnd = [&](const QString& staffNo, DateTime in) {
        db::SystemKeys keys(m_s.modules);
        db::EmployeeHours hours(m_s.modules, keys);
        engine::EmployeeWeek week = lookups.weekOfDate(hours.assignment(staffNo), in);
        if (!week.hasOwnTemplate) // the missing template is reported as any booking reports it
            week = engine::WeekOfDate(m_s.modules, staffNo, in, true);
        const QString weekday = in.weekdayName();
        const QString key = week.weekTemplate + u'\n' + weekday + u'\n' + QString::number(in.wholeDays());
        auto known = expectedEnds.constFind(key);
        if (known == expectedEnds.constEnd())
            known = expectedEnds.insert(
                key, ExpectedEndTime(engine::ExpectedEnd(m_s.modules, week.weekTemplate, weekday, in.date())));
        return *known;
    };
    QStringList databases;
    try {
        databases = db::LinkedEmployeeDatabases(m_s.modules);
    } catch (const std::exception& error) {
        reportDatabaseError(db::connection::Personnel, errorText(error), errorNumber, errors);
        return found;
    }
    for (const QString& database : databases) {
        try {
            if (!db::OpenEmployeeDatabase(m_s.modules, database)) {
                reportDatabaseError(database, {}, errorNumber, errors);
                continue;
            }
            if (logListing)
                log(QStringLiteral("DBPATH=") + repository.employeeConnectionPath());
            // A database's candidates are gathered apart and added only after all its presences
            // are read. An exception part way through adds none of that database's presences.
            std::vector<ClockOutCandidate> ofDatabase;
            for (const db::Presence& presence : repository.openPresences()) {
                ClockOutCandidate candidate{presence.staffNo, database, presence.in, !IsClockOutCandidate(presence), {}};
                if (at && !candidate.discardMarked) {
                    const std::optional<DateTime> end =
                        m_s.useTemplateEnd ? expectedEnd(presence.staffNo, presence.in) : std::nullopt;
                    candidate.clockOutAt = ClockOutTimeAt(presence.in, *at, end);
                }
                ofDatabase.push_back(candidate);
            }
            for (const ClockOutCandidate& candidate : ofDatabase) {
                if (logListing && !candidate.discardMarked)
                    log(candidate.staffNo + u' ' + database);
                found.push_back(candidate);
            }
        } catch (const std::exception& error) {
            reportDatabaseError(database, errorText(error), errorNumber, errors);
        }
    }
    return found;
}

// The presence goes with its audit record, the location row says OUT, and
// the controllers learn that the employee is out; no hours are booked.
void AutoClockOut::discardPresence(const ClockOutCandidate& candidate)
{
    if (!db::OpenEmployeeDatabase(m_s.modules, candidate.database))
        throw Error(QStringLiteral("The employee database ") + candidate.database + QStringLiteral(" cannot be opened"));
    db::SystemKeys keys(m_s.modules);
    db::UnitOfWork unit(m_s.modules, db::connection::Employee);
    db::EmployeeHours hours(m_s.modules, keys, unit.statements());
    for (const db::Presence& presence : hours.presences(candidate.staffNo))
        hours.deletePresence(presence);
    if (std::optional<db::Location> location = hours.location(candidate.staffNo)) {
        location->location = QStringLiteral("OUT");
        hours.updateLocation(*location);
    }
    // Nothing is written before commit. setInOut runs only after commit returns, so a failure
    // leaves the controllers still showing the employee in.
    hours.apply(unit);
    unit.commit();
    db::IntakeBookings(m_s.modules).setInOut(candidate.staffNo, db::BookedDirection::Out);
}

namespace {

// Clock number -1 with an out-only, access-granted clocking at the AutoClockOut location;
// lineIndex ties the booking to its line in the AutoOut file.
ClockingInput clockOutInput(const QString& staffNo, DateTime out, qint64 index)
{
    ClockingInput input;
    input.location = AutoClockOutLocation;
    input.outOnly = true;
    input.accessGranted = true;
    input.isClocking = true;
    input.clockNumber = -1;
    input.staffNo = staffNo;
    input.time = out;
    input.type = QStringLiteral("Clocks");
    input.lineIndex = index;
    return input;
}

} // namespace

// One writer run spans both days' AutoOut files, read in name order. Files that cannot be opened
// are skipped. Each line's index is its position in the file, empty lines included, and the trim
// also drops the '\r' of "\r\n".
void AutoClockOut::completeEarlierClockOuts()
{
    DatabaseClockingWriter& writer = m_s.writer;
    const DateTime today = m_s.clock.now().date();
    int completed = 0;
    writer.beginRun();
    for (const DateTime day : {today.addDays(-1), today}) {
        const QString folder = AutoOutFolder(m_s.modules.paths().GlobalSystemDirectory(), day);
        for (const QString& name : QDir(folder).entryList({QStringLiteral("AutoOut.dat*")}, QDir::Files, QDir::Name)) {
            QFile file(folder + name);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // The line's index in its file is its position, as written.
            const QList<QByteArray> lines = file.readAll().split('\n');
            for (qint64 index = 0; index < lines.size(); ++index) {
                const QString line = QString::fromLatin1(lines[index]).trimmed();
                const ClockLineFields fields = CutStampLine(line);
                const Result<DateTime> out = ClockDateTime(fields);
                // Empty lines and lines whose date-time cannot be read are skipped. A failing line
                // is only logged, and the rest still go through.
                if (line.isEmpty() || !out)
                    continue;
                try {
                    if (writer.completeAccessSide(clockOutInput(fields.staffNo, *out, index), {folder + name, index}))
                        ++completed;
                } catch (const std::exception& error) {
                    log(errorText(error));
                }
            }
        }
    }
    // Nothing is committed when no line was completed.
    if (completed > 0 && writer.commitBooked())
        log(QStringLiteral("The access records of %1 automatic clock-outs booked before a stop were written").arg(completed));
    writer.endRun();
}

void AutoClockOut::writeClockOuts(const std::vector<ClockOutCandidate>& list, DateTime fileDay, bool afterRun,
                                  ClockOutRun& run)
{
    if (list.empty())
        return;
    // One AutoOut file per employee database, in the order the databases came.
    std::vector<QString> order;
    // Keys are upper-cased, so database names differing only in case share one group. order keeps
    // the first-seen sequence that the map would lose.
    std::map<QString, std::vector<const ClockOutCandidate*>> byDatabase;
    for (const ClockOutCandidate& candidate : list) {
        const QString key = candidate.database.toUpper();
        if (!byDatabase.count(key))
            order.push_back(key);
        byDatabase[key].push_back(&candidate);
    }
    DatabaseClockingWriter& writer = m_s.writer;
    writer.beginRun();
    for (const QString& key : order) {
        QString fileName;
        QFile file;
        try {
            fileName = AutoOutFileName(m_s.modules.paths().GlobalSystemDirectory(), fileDay);
            file.setFileName(fileName);
            // When the file cannot be opened, every candidate of that database is recorded as
            // Failed and nothing of it is booked.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
                throw Error(QStringLiteral("Cannot write ") + fileName + QStringLiteral(": ") + file.errorString());
        } catch (const std::exception& error) {
            reportDatabaseError(byDatabase[key].front()->database, errorText(error), 24, &run.databaseErrors);
            for (const ClockOutCandidate* c : byDatabase[key])
                run.outcomes.push_back({c->staffNo, c->database, c->in, c->clockOutAt, ClockOutOutcome::Kind::Failed,
                                        errorText(error)});
            continue;
        }
        run.autoOutFiles += (run.autoOutFiles.isEmpty() ? QString() : QStringLiteral(" ")) + fileName;
        qint64 index = 0;
        for (const ClockOutCandidate* c : byDatabase[key]) {
            const DateTime out = c->clockOutAt;
            if (afterRun || !m_s.useTemplateEnd)
                log(QStringLiteral("Signout for ") + c->staffNo + QStringLiteral(" at ") + out.toCompactText());
            else
                log(QStringLiteral("Signout ready for ") + c->staffNo + QStringLiteral(" at ") + out.toCompactText());
            // The line is written and flushed before booking, so the booking's source line is
            // already on disk.
            file.write((FormatStampLine(out, c->staffNo) + QStringLiteral("\r\n")).toLatin1());
            file.flush();
            const ClockingResult result = writer.write(clockOutInput(c->staffNo, out, index), {fileName, index});
            ++index;
            if (result.outcome.kind == WriteOutcome::Kind::Failed) {
                log(result.outcome.error);
                run.outcomes.push_back({c->staffNo, c->database, c->in, out, ClockOutOutcome::Kind::Failed,
                                        result.outcome.error});
            } else {
                run.outcomes.push_back({c->staffNo, c->database, c->in, out, ClockOutOutcome::Kind::ClockedOut, {}});
            }
        }
        file.close();
        // A failed commit turns this database's ClockedOut outcomes into Failed, matching by
        // upper-cased database name.
        if (!writer.commitBooked()) {
            for (ClockOutOutcome& outcome : run.outcomes) {
                if (outcome.database.toUpper() == key && outcome.kind == ClockOutOutcome::Kind::ClockedOut) {
                    outcome.kind = ClockOutOutcome::Kind::Failed;
                    outcome.error = QStringLiteral("not committed");
                }
            }
        }
    }
    writer.endRun();
}

// Only presences that began before at and are not discard-marked are clocked out. Their time is
// at, or the earlier template end. The AutoOut file is named for at.
ClockOutRun AutoClockOut::ClockOutAt(DateTime at)
{
    ClockOutRun run;
    log(QStringLiteral("Auto Signout Started.") + m_s.clock.now().toDateTimeText());
    completeEarlierClockOuts();
    std::vector<ClockOutCandidate> list;
    for (const ClockOutCandidate& candidate : openPresences(at, 24, &run.databaseErrors)) {
        if (candidate.discardMarked || !ClockedInBeforeAt(candidate.in, at))
            continue;
        log(candidate.staffNo + QStringLiteral(" - ") + candidate.database);
        list.push_back(candidate);
    }
    writeClockOuts(list, at, false, run);
    log(QStringLiteral("Auto Signout Ended. ") + m_s.clock.now().toDateTimeText());
    lastRunLabel = ClockOutLastRunLabel + u' ' + m_s.clock.now().toDateTimeText();
    return run;
}

// Each presence gets the current time once it has been in for at least hours. One from before
// yesterday is discarded instead, and a failed discard is reported and recorded as Failed. The
// synch list is processed after writing.
ClockOutRun AutoClockOut::ClockOutAfter(int hours)
{
    ClockOutRun run;
    const DateTime now = m_s.clock.now();
    completeEarlierClockOuts();
    std::vector<ClockOutCandidate> list;
    for (ClockOutCandidate candidate : openPresences(std::nullopt, 24, &run.databaseErrors)) {
        if (candidate.discardMarked || !ClockOutLimitReached(candidate.in, now, hours))
            continue;
        if (PresenceTooOldToBook(candidate.in, now)) {
            try {
                discardPresence(candidate);
                log(QStringLiteral("Old clock out for ") + candidate.staffNo + QStringLiteral(" Event was discarded"));
                run.outcomes.push_back({candidate.staffNo, candidate.database, candidate.in, now,
                                        ClockOutOutcome::Kind::Discarded, {}});
            } catch (const std::exception& error) {
                reportDatabaseError(candidate.database, errorText(error), 24, &run.databaseErrors);
                run.outcomes.push_back({candidate.staffNo, candidate.database, candidate.in, now,
                                        ClockOutOutcome::Kind::Failed, errorText(error)});
            }
            continue;
        }
        candidate.clockOutAt = now;
        list.push_back(candidate);
    }
    writeClockOuts(list, now, true, run);
    if (m_s.processSynchList)
        m_s.processSynchList();
    lastRunLabel = ClockOutLastRunLabel + u' ' + m_s.clock.now().toDateTimeText();
    return run;
}

// The listing only logs the employees and, under error number 23, reports databases it cannot
// read. The question defaults to no, and only a yes runs ClockOutAt.
bool AutoClockOut::CheckAutoClockout(DateTime at)
{
    openPresences(std::nullopt, 23, nullptr, true);
    lastRunLabel = ClockOutLastRunLabel + u' ' + m_s.clock.now().toDateTimeText();
    if (!m_s.operatorInterface.askYesNo(Caption, ClockOutQuestion, false))
        return false;
    ClockOutAt(at);
    return true;
}

} // namespace pendrel::intake
