/*
 * Builds, publishes and reports the access rights of door controllers, and keeps supervisor cards
 * and access terminals. A run is guarded by the AccessRunning flag and the job gate. It reads
 * cards, HR links and the leave list into a RunState, then fills working rows for each controller
 * inside one transaction: supervisors, rule rows, work days and attendance. It then removes people
 * on leave and keeps old rights for employees of failed databases, and publishes a controller's
 * rows only when every step succeeded. Biometric units follow, and the employee connection is
 * closed at the end. Supervisor cards and hardware units live in Quintel.ini under numbered keys,
 * read until the first empty one.
 */
#include "AccessControl.h"

#include "BiometricAccess.h"
#include "BiometricRules.h"
#include "DoorControl.h"
#include "app/RunningFlag.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/IniFile.h"
#include "app/MainScheduler.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "app/SitePaths.h"
#include "db/ActionItems.h"
#include "db/Connections.h"
#include "db/DataModules.h"
#include "db/EmployeeDatabases.h"
#include "engine/Templates.h"

#include <QHash>
#include <cmath>

namespace pendrel::access {

namespace {

// These are the Quintel.ini section names read and written below.
const QString Restrict = QStringLiteral("Restrict");
const QString HWLocation = QStringLiteral("HWLocation");
const QString Settings = QStringLiteral("Settings");
const QString DataCentreCaption = QStringLiteral("Tolvex Data Centre");


// Minutes, seconds and hundredths of a span of days.
QString elapsedText(double days)
{
    // Negative spans count as zero and hours are dropped. For example, 0.0000125 days is 1080 ms
    // and shows as 00:01:08, while 1 h 2 min (3,720,000 ms) shows as 02:00:00.
    const qint64 ms = std::llround(std::max(0.0, days) * 24 * 60 * 60 * 1000);
    return QStringLiteral("%1:%2:%3")
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 10 % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

QList<SupervisorCard> LoadSupervisorCards(const IniFile& quintel)
{
    QList<SupervisorCard> cards;
    // Keys run Staffno0, Staffno1 and so on, and the first empty staff number ends the list, so a
    // gap hides every card after it.
    for (int i = 0;; ++i) {
        const QString number = quintel.readString(Restrict, QStringLiteral("Staffno%1").arg(i));
        if (number.isEmpty())
            break;
        cards.append({number, quintel.readString(Restrict, QStringLiteral("Name%1").arg(i)),
                      quintel.readString(Restrict, QStringLiteral("TID%1").arg(i))});
    }
    return cards;
}

void SaveSupervisorCards(IniFile& quintel, const QList<SupervisorCard>& cards)
{
    // Old keys beyond the list would otherwise come back as cards.
    for (int i = static_cast<int>(cards.size());; ++i) {
        // The loop stops at the first empty slot, which is also where the loader stops. For
        // example, going from 5 cards to 3 deletes slots 3 and 4 and stops at slot 5.
        if (quintel.readString(Restrict, QStringLiteral("Staffno%1").arg(i)).isEmpty())
            break;
        for (const char* key : {"Staffno%1", "Name%1", "TID%1"})
            quintel.deleteKey(Restrict, QString::fromLatin1(key).arg(i));
    }
    // The writes come after the deletes, so slots 0 to size-1 are overwritten in place.
    for (int i = 0; i < cards.size(); ++i) {
        quintel.writeString(Restrict, QStringLiteral("Staffno%1").arg(i), cards[i].number);
        quintel.writeString(Restrict, QStringLiteral("Name%1").arg(i), cards[i].name);
        quintel.writeString(Restrict, QStringLiteral("TID%1").arg(i), cards[i].vip);
    }
}

QList<HardwareUnit> LoadHardwareUnits(const IniFile& quintel)
{
    QList<HardwareUnit> units;
    // A unit's keys end in its index (Mode0, Location0 and so on). An empty Mode ends the list;
    // other empty fields are kept as empty strings.
    for (int i = 0;; ++i) {
        const auto key = [&](const char* name) {
            return quintel.readString(HWLocation, QString::fromLatin1(name) + QString::number(i));
        };
        const QString mode = key("Mode");
        if (mode.isEmpty())
            break;
        // The field order follows HardwareUnit; Rpassword is the require-password flag that
        // uploadTo reads.
        units.append({mode, key("Location"), key("TID"), key("IP"), key("Rpassword"), key("password"), key("code")});
    }
    return units;
}

QList<ListModel::Column> accessListColumns()
{
    // There are eleven columns. CheckClockCount reads Clock No, Clock Name, Access and Time as
    // row[3], row[4], row[8] and row[9], so their positions must not move.
    return {{QStringLiteral("Caption"), 0}, {QStringLiteral("Staff No"), 10}, {QStringLiteral("Name"), 30},
            {QStringLiteral("Clock No"), 8}, {QStringLiteral("Clock Name"), 20}, {QStringLiteral("Pin"), 0},
            {QStringLiteral("VIP"), 0},      {QStringLiteral("ID Number"), 10}, {QStringLiteral("Access"), 6},
            {QStringLiteral("Time"), 6},     {QStringLiteral("Side"), 6}};
}

// What one run knows besides the tables: its time, the cards, the employees'
// databases, the leave list and the employee database connected.
struct AccessControl::RunState {
    DateTime at;
    QString weekday; // upper case
    QList<db::ControllerRow> controllers;
    // This starts from an empty list until the run fills it from the card owners.
    CardIndex cards{{}};
    QHash<QString, db::HrLinkRow> links; // key: staff number in upper case
    LeaveList leave;
    QSet<QString> failedDatabases; // no work-days rows for their employees this run
    // This is the name of the employee database now open, or empty when none is open or a switch
    // failed; switchDatabase uses it to skip reopening.
    QString connectedDatabase;
    // A cache filled by worksToday, holding one answer per employee per run.
    QHash<QString, bool> worksToday;           // key: staff number in upper case
    // The day start per week template, shared by every employee on that template.
    QHash<QString, QString> templateDayStarts; // key: week template in upper case
};

AccessControl::AccessControl(db::DataModules& modules, RunFlags& flags, MessageLog& messages, const Clock& clock,
                             DoorControl& doors)
    : m_modules(modules), m_flags(flags), m_messages(messages), m_clock(clock), m_doors(doors),
      m_list(accessListColumns())
{
}

// Each call builds a fresh repository on the global work and personnel connections; methods take
// their own instead of sharing one.
db::AccessRepository AccessControl::repository()
{
    return db::AccessRepository(m_modules.database(db::connection::GlobalWork),
                                m_modules.database(db::connection::Personnel));
}

void AccessControl::log(const QString& text) { m_messages.LogMessage(text); }

QString AccessControl::stamp() const { return m_clock.now().toDateTimeText(); }

// Appends the time elapsed since started, e.g. "VIP done at 00:01:08". Nothing is logged unless
// debugMode is set.
void AccessControl::debug(const QString& text, DateTime started)
{
    if (debugMode)
        log(text + elapsedText(m_clock.now() - started));
}

void AccessControl::RunAccessControl()
{
    // A second run while one is in progress is refused and logged, not queued.
    if (m_flags.AccessRunning) {
        log(QStringLiteral("Access Control already running"));
        log(stamp());
        return;
    }
    // Inside another job's open transaction the rights would be published
    // only when that job commits, and the job's employee database would be
    // moved under it: the run waits until the job has saved its work.
    const db::JobGate::Start start = m_modules.jobGate().startOrWait(
        QStringLiteral("access control"), db::JobGate::Needs::NoHeldConnections, [this] { RunAccessControl(); });
    // On Waiting, the callback given to startOrWait re-enters this method later. Any start other
    // than Now ends this call.
    if (start == db::JobGate::Start::Waiting) {
        log(QStringLiteral("Delayed Access Control to allow a running job to save its work"));
        log(stamp());
    }
    if (start != db::JobGate::Start::Now)
        return;
    // AccessRunning stays held for the rest of the method, including the catch path below.
    const RunningFlag running(m_flags.AccessRunning);
    log(QStringLiteral("Access Control Started"));
    log(stamp());
    RunState run;
    run.at = m_clock.now();
    run.weekday = run.at.weekdayNameUpper();
    // Rows from an earlier report are dropped at the start of every run.
    m_list.clear();
    try {
        db::AccessRepository rules = repository();
        run.controllers = m_doors.repository().controllers();
        run.cards = CardIndex(rules.cardOwners());
        for (const db::HrLinkRow& link : rules.hrLinks())
            run.links.insert(link.staffNo.toUpper(), link);
        // The working copy is cleared once per run, before any controller adds rows.
        rules.clearWorkingCopy();
        readLeave(run);
        // The leave text is logged only when it differs from the last run's, so an unchanged list
        // is not repeated each run. An empty new list is remembered but not logged.
        if (run.leave.text != m_holidayText) {
            m_holidayText = run.leave.text;
            if (!m_holidayText.isEmpty()) {
                log(QString());
                log(QStringLiteral("Employees removed due to being on holiday.") + m_holidayText);
                log(QString());
            }
        }
        // Controllers are built one after another. A database that failed for one controller stays
        // failed for the rest through run.failedDatabases.
        for (const db::ControllerRow& controller : run.controllers)
            runController(run, controller.number);

        // A null forceDownloadToBiometric counts as not forced.
        const bool force = forceDownloadToBiometric && *forceDownloadToBiometric;
        debug(QStringLiteral("Started Biometric at "), run.at);
        if (biometric) {
            // The step ticks the box again between its Anviz and ZK halves
            // and clears it at the end: only the first run after start-up
            // sends everything.
            bool forced = force;
            biometric->debugMode = debugMode;
            biometric->RunBothSteps(run.at, forced);
            if (forceDownloadToBiometric)
                *forceDownloadToBiometric = forced;
        } else if (biometricHandOver) {
            biometricHandOver(run.at);
        }
        debug(QStringLiteral("Ended Biometric at "), run.at);
        debug(QStringLiteral("Started Finger Biometric at "), run.at);
        debug(QStringLiteral("Ended Finger Biometric at "), run.at);
        // Without the biometric step nothing used up the force, so it is set back to true for a
        // later run; force can only be true when the pointer is set.
        if (force && !biometric)
            *forceDownloadToBiometric = true;

        // The controller list is refreshed only when it is already open.
        if (m_doors.controllerListOpen())
            m_doors.openControllerList();
        if (clockings)
            clockings->sortByColumn(3, Qt::AscendingOrder);
        log(QStringLiteral("Access Control Finished"));
        log(stamp());
    } catch (const Error& error) {
        log(error.message());
        log(QStringLiteral("A problem occured updating Access Control."));
        db::AddActionItem(m_modules, QStringLiteral("Yes"),
                          error.message() + QStringLiteral(". A problem occured updating Access Control at ") +
                              m_clock.now().toDateTimeMinutesText(),
                          19);
        log(stamp());
    }
    // This runs on both the normal path and the Error path, so the employee database opened by
    // switchDatabase does not stay connected between runs.
    m_modules.connections().close(db::connection::Employee);
}

void AccessControl::reportDatabaseFailure(const QString& error)
{
    log(error + QStringLiteral(" error no:1023"));
    db::AddActionItem(m_modules, QStringLiteral("Yes"), error + QStringLiteral(" at ") + m_clock.now().toDateTimeMinutesText(),
                      1023);
    log(QString());
}

void AccessControl::databaseFailed(RunState& run, const QString& database)
{
    // Each database is logged once per run, however many of its employees hit the failure.
    if (run.failedDatabases.contains(database))
        return;
    run.failedDatabases.insert(database);
    log(QStringLiteral("The employees of %1 keep the access rights last published.").arg(database));
}

// Returns whether the database is now the connected one. A failed database is never retried within
// the run, and the open is skipped when it is already connected.
bool AccessControl::switchDatabase(RunState& run, const QString& database)
{
    if (run.failedDatabases.contains(database))
        return false;
    if (run.connectedDatabase == database)
        return true;
    // The name is cleared before opening, so a failed open leaves no name claiming a connection.
    run.connectedDatabase.clear();
    if (!db::OpenEmployeeDatabase(m_modules, database)) {
        // Reading on would read the database connected before, another employee's.
        reportDatabaseFailure(QStringLiteral("Unable to open employee database ") + database);
        databaseFailed(run, database);
        return false;
    }
    run.connectedDatabase = database;
    return true;
}

void AccessControl::readLeave(RunState& run)
{
    db::AccessRepository rules = repository();
    const QList<db::LeaveGroupRow> groups = rules.leaveGroups();
    // An Error reading one database's leave marks that database failed, and the loop goes on with
    // the next one.
    for (const QString& database : rules.employeeDatabases()) {
        if (!switchDatabase(run, database))
            continue;
        try {
            const QStringList staff =
                db::AccessRepository::staffOnAnnualLeave(m_modules.database(db::connection::Employee), run.at);
            AddToLeaveList(run.leave, staff, run.cards, groups);
        } catch (const Error& error) {
            reportDatabaseFailure(error.message());
            databaseFailed(run, database);
        }
    }
}

// Runs one build step. An Error is logged with the marker and turned into false, so later steps
// still run; other exceptions pass through.
bool AccessControl::subStep(const QString& marker, const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (const Error& error) {
        log(error.message());
        log(marker);
        return false;
    }
}

void AccessControl::runController(RunState& run, int controller)
{
    db::AccessRepository rules = repository();
    const DateTime started = m_clock.now();
    if (debugMode)
        log(QStringLiteral("Begin Access Controller ") + QString::number(controller));
    // The working rows are scratch: written in one transaction, so that a
    // controller costs one commit, not one per row.
    rules.beginWork();
    // The build logs and switches employee databases, which lets events run:
    // the writing timer jobs keep out of this transaction.
    db::JobGate& gate = m_modules.jobGate();
    // The gate is told of the open transaction. Both the commit path and the rethrow path report
    // that it ended, so the gate is never left waiting on a closed transaction.
    gate.transactionBegan();
    try {
        // Sub-step Errors are absorbed inside the build. Only a failed leave removal, or an
        // exception of another type, reaches the rollback.
        buildWorkingRows(run, controller, rules, started);
        rules.commitWork();
    } catch (...) {
        rules.rollbackWork();
        gate.transactionEnded();
        throw;
    }
    gate.transactionEnded();
    debug(QStringLiteral("Delete Holiday at "), started);
    // buildWorkingRows sets m_incomplete for this controller just before this check.
    if (m_incomplete) {
        // An incomplete set would lock people out or let people on leave back in.
        log(QStringLiteral("The access rights of controller %1 were not updated; it keeps its previous rights.")
                .arg(controller));
    } else {
        publish(controller);
    }
    debug(QStringLiteral("Update table at "), started);
    debug(QStringLiteral("Added to list at "), started);
}

void AccessControl::buildWorkingRows(RunState& run, int controller, db::AccessRepository& rules, DateTime started)
{
    // complete starts from the first step and is ANDed with each later one; &= does not
    // short-circuit, so every step runs even after one fails. Supervisor cards get pin 0, access
    // 1, time 0 and reader side "0", following the field order used in workDays.
    bool complete = subStep(QStringLiteral("Error in VIPS"), [&] {
        for (const SupervisorCard& card : supervisors)
            rules.insertWorkingRow({controller, run.cards.cardOf(card.number), 0, 1, 0, 2, QStringLiteral("0")});
    });
    debug(QStringLiteral("VIP done at "), started);
    complete &= subStep(QStringLiteral("Error in Access Only"), [&] {
        // Level 0 rules here, and level 2 rules in the next step, are each inserted both with and
        // without pin.
        for (const bool pin : {true, false})
            rules.insertRuleRows(controller, 0, pin, run.weekday, run.at);
    });
    debug(QStringLiteral("Access done at "), started);
    complete &= subStep(QStringLiteral("Error in Access and time"), [&] {
        for (const bool pin : {true, false})
            rules.insertRuleRows(controller, 2, pin, run.weekday, run.at);
    });
    debug(QStringLiteral("Time+access at "), started);
    complete &= subStep(QStringLiteral("Error in Work Days"), [&] { workDays(run, controller); });
    debug(QStringLiteral("Work Days at "), started);
    complete &= subStep(QStringLiteral("Error in time Only"), [&] {
        for (const QString& side : rules.memberReaderSides())
            rules.insertAttendanceRows(controller, side);
    });
    debug(QStringLiteral("Time Only at "), started);
    // The leave removal is outside any sub-step, so an Error here goes to runController's rollback
    // and ends the whole run.
    for (const QString& card : run.leave.cards)
        rules.removeCardFromWorkingCopy(card);
    // Without their database neither their leave nor their work days are
    // known: its employees keep what the controllers have.
    complete &= subStep(QStringLiteral("Error in keeping published rights"), [&] {
        for (const QString& card : CardsOfDatabases(run.failedDatabases, run.links.values(), run.cards))
            rules.keepPublishedRows(controller, card);
    });
    // This member is overwritten for each controller and read by runController right after the
    // build returns.
    m_incomplete = !complete;
}

void AccessControl::workDays(RunState& run, int controller)
{
    db::AccessRepository rules = repository();
    for (const db::WorkDayRuleRow& rule : rules.workDayRules(controller)) {
        // Rules not in force at the run's time are skipped before any database work is done.
        if (!RuleHoldsAt(IsTrueText(rule.allDay), rule.start, rule.end, run.at))
            continue;
        const auto link = run.links.constFind(rule.staffNo.toUpper());
        // Employees without an HR link get no work-day row. Employees whose database cannot be
        // opened get none either, and keep their published rows through keepPublishedRows.
        if (link == run.links.cend() || !switchDatabase(run, link->database))
            continue;
        if (!worksToday(run, rule.staffNo))
            continue;
        const AccessFlags flags = WorkDayFlags(rule.accessLevel);
        rules.insertWorkingRow({controller, run.cards.cardOf(rule.staffNo), IsTrueText(rule.pinRequired) ? 1 : 0,
                                flags.access, flags.time, 0, rule.readerSide});
    }
}

// Whether the employee's template has hours on the run's weekday; asked once
// per employee and run (an employee's rules on several controllers share it).
bool AccessControl::worksToday(RunState& run, const QString& staffNo)
{
    const QString key = staffNo.toUpper();
    const auto known = run.worksToday.constFind(key);
    if (known != run.worksToday.cend())
        return *known;
    // The template is looked up per employee, but its day start only once per template per run.
    // For example, 300 employees on two templates cost 300 template lookups and 2 day-start reads.
    const QString weekTemplate = engine::TemplateForDate(m_modules, staffNo, run.at);
    auto start = run.templateDayStarts.constFind(weekTemplate.toUpper());
    if (start == run.templateDayStarts.cend())
        start = run.templateDayStarts.insert(weekTemplate.toUpper(),
                                             engine::TemplateDayStart(m_modules, weekTemplate, run.weekday));
    // An employee works when the template has any day start for this weekday.
    const bool works = *start != engine::NoTemplateDayStart;
    run.worksToday.insert(key, works);
    return works;
}

void AccessControl::publish(int controller)
{
    db::AccessRepository rules = repository();
    // NewAccess defaults to true, which replaces the published rows wholesale; false updates them
    // in place.
    const bool replace = m_modules.paths().quintelIni().readBool(Settings, QStringLiteral("NewAccess"), true);
    // A publishing Error is only logged, and the run goes on with the next controller.
    try {
        if (replace)
            rules.replacePublishedRows(controller);
        else
            rules.updatePublishedRows(controller);
    } catch (const Error& error) {
        if (replace) {
            log(QStringLiteral("Error in updating access. ") + error.message());
        } else {
            log(error.message());
            log(QStringLiteral("Error Reader Side Update"));
        }
    }
}

void AccessControl::ShowAccessReport()
{
    // The report silently returns while a run holds the flag, and it holds the flag itself so a
    // run cannot start during the report.
    if (m_flags.AccessRunning)
        return;
    const RunningFlag running(m_flags.AccessRunning);
    m_list.clear();
    try {
        db::AccessRepository rules = repository();
        QHash<QString, db::HrLinkRow> links;
        for (const db::HrLinkRow& link : rules.hrLinks())
            links.insert(link.staffNo.toUpper(), link);
        for (const db::ControllerRow& controller : m_doors.repository().controllers()) {
            for (const db::AccessReportRow& row : rules.accessReport(controller.number)) {
                // Report rows whose staff number has no HR link are left out.
                const auto link = links.constFind(row.staffNo.toUpper());
                if (link == links.cend())
                    continue;
                const QString number = QString::number(controller.number);
                // The caption joins the staff number and the controller number, e.g. "1234 7"; Pin
                // and VIP stay empty.
                m_list.addRow({row.staffNo + u' ' + number, row.staffNo, link->name, number, controller.name,
                               QString(), QString(), row.access.empNum, QString::number(row.access.accessUser),
                               QString::number(row.access.timeUser), row.access.readerSide});
            }
        }
        // A set biometricReportRows callback replaces the built-in Zk and Anviz rows.
        if (biometricReportRows)
            biometricReportRows(m_list);
        else
            addBiometricRows(links);
    } catch (const Error& error) {
        log(error.message());
        log(QStringLiteral("A problem occured updating Access Control Button."));
        log(stamp());
    }
}

void AccessControl::addBiometricRows(const QHash<QString, db::HrLinkRow>& links)
{
    for (const db::BioFamily family : {db::BioFamily::Zk, db::BioFamily::Anviz}) {
        // Each family fails on its own, so an Error for Zk still lets the Anviz rows be added.
        try {
            for (const QStringList& row :
                 BiometricReportRows(db::BioSecurityRepository(m_modules, family).reportRows(), links))
                m_list.addRow(row);
        } catch (const Error& error) {
            log(error.message());
            log(QStringLiteral("Error Add to List"));
        }
    }
}

QList<ClockCount> AccessControl::CheckClockCount() const
{
    QList<ClockCount> counts;
    for (const QStringList& row : m_list.rows()) {
        // Rows are grouped by Clock No in first-seen order with a linear search. For example, rows
        // for clocks 2, 1, 2 give counts for 2 then 1, with 2 rows and 1 row; a non-numeric Access
        // or Time adds 0.
        auto found = std::find_if(counts.begin(), counts.end(), [&](const ClockCount& c) { return c.number == row[3]; });
        if (found == counts.end()) {
            counts.append({row[3], row[4]});
            found = counts.end() - 1;
        }
        found->access += row[8].toInt();
        found->time += row[9].toInt();
        ++found->rows;
    }
    return counts;
}

void AccessControl::LoadSupervisors() { supervisors = LoadSupervisorCards(m_modules.paths().quintelIni()); }

void AccessControl::SaveSupervisors()
{
    IniFile quintel = m_modules.paths().quintelIni();
    SaveSupervisorCards(quintel, supervisors);
}

bool AccessControl::AddSupervisor(const QString& number, const QString& name)
{
    // A blank number is refused with a message and nothing is stored.
    if (number.trimmed().isEmpty()) {
        m_modules.operatorInterface().showMessage(DataCentreCaption, QStringLiteral("Please select an clocking number."));
        return false;
    }
    // The card is stored padded, and its owner is added to the database before the INI list is
    // saved.
    const QString card = PaddedCardNumber(number.trimmed());
    db::AddCardOwner(m_modules, card, name);
    supervisors.append({card, name, QStringLiteral("True")});
    SaveSupervisors();
    return true;
}

bool AccessControl::DeleteSupervisor(qsizetype index)
{
    if (index < 0 || index >= supervisors.size())
        return false;
    if (!m_modules.operatorInterface().askYesNo(QStringLiteral("Kelvra"),
                                                 QStringLiteral("Are you sure you wish to Delete this Item?"), false))
        return false;
    // RemoveSupervisor does not write Quintel.ini; SaveSupervisors has to be called for the
    // removal to be stored there.
    return RemoveSupervisor(index);
}

bool AccessControl::RemoveSupervisor(qsizetype index)
{
    if (index < 0 || index >= supervisors.size())
        return false;
    db::DeleteCardOwner(m_modules, supervisors[index].number);
    supervisors.removeAt(index);
    return true;
}

qsizetype AccessControl::FindSupervisor(const QString& number) const
{
    // Matches either the padded form or the trimmed number as typed, so both stored forms are
    // found; returns -1 when neither matches.
    const QString card = PaddedCardNumber(number.trimmed());
    for (qsizetype i = 0; i < supervisors.size(); ++i) {
        if (supervisors[i].number == card || supervisors[i].number == number.trimmed())
            return i;
    }
    return -1;
}

// --- IAccess -------------------------------------------------------------------

void AccessControl::UpdateIAccessList()
{
    try {
        // On an Error the previous list is kept.
        m_iaccess = BuildIAccessList(repository().iaccessRules());
    } catch (const Error& error) {
        log(error.message());
        log(stamp());
    }
}

std::unique_ptr<AccessTerminal> AccessControl::makeTerminal()
{
    // A set terminalFactory is used instead of the command named in Quintel.ini.
    if (terminalFactory)
        return terminalFactory();
    const IniFile quintel = m_modules.paths().quintelIni();
    const QString command = quintel.readString(QStringLiteral("Components"), AccessTerminalComponent);
    // TimeLimit is in seconds with a default of 60, and is passed on in milliseconds, e.g. 60
    // becomes 60000.
    const int seconds = quintel.readInteger(QStringLiteral("Components"), QStringLiteral("TimeLimit"), 60);
    return std::make_unique<ExternalAccessTerminal>(command, seconds * 1000);
}

void AccessControl::UploadIAccess()
{
    m_memo.clear();
    const IniFile quintel = m_modules.paths().quintelIni();
    const IniFile translation = m_modules.paths().sharedIni(QStringLiteral("TrEmpNo.ini"));
    QList<CardTranslation> translations;
    // Staffno and HRStaffNo pairs are read until the first empty Staffno.
    for (int i = 0;; ++i) {
        const QString card = translation.readString(QStringLiteral("Employee"), QStringLiteral("Staffno%1").arg(i));
        if (card.isEmpty())
            break;
        translations.append(
            {card, translation.readString(QStringLiteral("Employee"), QStringLiteral("HRStaffNo%1").arg(i))});
    }
    QStringList numbers;
    for (const SupervisorCard& card : supervisors)
        numbers.append(card.number);
    const QString supervisorText = IAccessSupervisorText(
        numbers, translation.readBool(QStringLiteral("Settings"), QStringLiteral("translate"), false), translations);
    for (const HardwareUnit& unit : LoadHardwareUnits(quintel)) {
        // Each unit gets a new terminal, so no properties carry over from the previous unit.
        std::unique_ptr<AccessTerminal> terminal = makeTerminal();
        uploadTo(*terminal, unit, supervisorText);
    }
}

void AccessControl::uploadTo(AccessTerminal& terminal, const HardwareUnit& unit, const QString& supervisorText)
{
    const auto report = [&] {
        log(terminal.ErrorString());
        log(stamp());
        log(QString());
    };
    // A non-numeric code gives 0 and matches the groups of controller 0.
    const int code = unit.code.toInt();
    QString fault;
    for (const IAccessGroup& group : m_iaccess.groups) {
        // Only the first fault among the unit's groups is kept, and any fault stops every send to
        // this unit.
        if (group.controller == code && fault.isEmpty())
            fault = IAccessGroupFault(group);
    }
    if (!fault.isEmpty()) {
        log(QStringLiteral("Access groups not sent to terminal %1 (%2, %3): %4")
                .arg(unit.tid, unit.ip, unit.location, fault));
        log(stamp());
        log(QString());
        return;
    }
    const int codeLength = m_modules.paths().quintelIni().readInteger(Settings, QStringLiteral("CodeLength"), 4);
    AccessTerminalProperties& p = terminal.properties;
    // NETWORK in any case gives 0; every other mode gives 1.
    p.DeviceConnectedTo = unit.mode.compare(QLatin1String("NETWORK"), Qt::CaseInsensitive) == 0 ? 0 : 1;
    p.Commport_OR_IPAddress = unit.ip;
    p.TerminalID = TerminalIdNumber(unit.tid);
    // The value is -1 when a password is required, else 0.
    p.IsDevicePassword = IsTrueText(unit.requirePassword) ? -1 : 0;
    p.DevicePassword = unit.password;
    p.BaudRate = QStringLiteral("9600");
    p.CodeLength = QString::number(codeLength);
    const QString groups = IAccessGroupText(m_iaccess, code);
    const QString employees = IAccessEmployeeText(m_iaccess, code, codeLength);
    // The memo gets each text followed by its length, giving three pairs per unit.
    for (const QString& text : {groups, employees, supervisorText})
        m_memo << text << QString::number(text.size());
    // Both sends are tried. A failed group send does not stop the supervisor send, and each
    // failure is logged with the terminal's error.
    if (!terminal.SendGroupCodes(groups, employees))
        report();
    if (!terminal.SendVIPCodes(supervisorText))
        report();
}

} // namespace pendrel::access
