/*
 * Keeps the staff model of the Anviz jobs and moves employees and templates between it and the
 * units. BuildStaffModel fills one row per employee from the repository, giving each one a unit ID
 * when it has none, then rebuildSecurityColumns appends one column per unit in use with that
 * unit's security. The mark, read and send operations all work over the model's current rows, so a
 * build, or the rows SendAccessToAnvizUnit puts in, must come first, and each operation opens its
 * own UnitLink. Templates travel as raw bytes held as Latin-1 text in the cells, are stored as
 * triplet text, and every template read is also written to a dated file.
 */
#include "AnvizStaff.h"

#include "AnvizReplies.h"
#include "AnvizStaffRules.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/MessageLog.h"
#include "app/Progress.h"
#include "app/SitePaths.h"
#include "db/AnvizStaffRepository.h"
#include "db/EmployeeDatabases.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace pendrel::anviz {

namespace {

// The PIN an added employee gets when pinOf returns an empty one.
const QString DefaultPin = QStringLiteral("6142");
const QString GettingFingerprints = QStringLiteral("Getting Fingerprints");

// The nine fixed columns with their widths, in staffcol order 0 to 8; security columns are
// appended after them.
QList<ListModel::Column> baseColumns()
{
    return {{QStringLiteral("Selected"), 60}, {QStringLiteral("Emp Num"), 80},  {QStringLiteral("ID Num"), 60},
            {QStringLiteral("Forename"), 100}, {QStringLiteral("Surname"), 100}, {QStringLiteral("Finger 1"), 60},
            {QStringLiteral("Finger 2"), 60}, {QStringLiteral("Access"), 60},   {QStringLiteral("On Clock"), 60}};
}

// A template kept in a cell: its bytes one to one as Latin-1 characters.
QString cellOf(const QByteArray& bytes)
{
    // Latin-1 maps each byte 0 to 255 to one character, so bytesOf gives back the same bytes.
    return QString::fromLatin1(bytes);
}

QByteArray bytesOf(const QString& cell)
{
    return cell.toLatin1();
}

QString withoutLeadingZeros(const QString& id)
{
    // Stops one short of the end so an all-zero ID keeps one digit: "0012" gives "12", "0000"
    // gives "0".
    qsizetype i = 0;
    while (i + 1 < id.size() && id[i] == u'0')
        ++i;
    return id.mid(i);
}

// Ends the progress line of a piece of work however the work ends.
class ProgressLine {
public:
    // progress may be null; each call then does nothing.
    ProgressLine(Progress* progress, QString what) : m_progress(progress), m_what(std::move(what)) {}
    // Runs during exception unwinding too, so the line ends even when a row read throws.
    ~ProgressLine()
    {
        if (m_progress)
            m_progress->ended(m_what);
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    void advanced(qint64 done, qint64 total) const
    {
        if (m_progress)
            m_progress->advanced(m_what, done, total);
    }

private:
    Progress* m_progress;
    QString m_what;
};

void makeFolder(const QString& folder)
{
    // mkpath creates missing parent folders and also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("cannot create the folder ") + folder);
}

} // namespace

QString BackupTemplate(const SitePaths& paths, DateTime today, const QString& id, const QByteArray& bytes, int finger)
{
    // The folder depends only on today's "mm" and "dd" text, so a later template of the same ID
    // and finger in that folder pushes the earlier file into backup.
    const QString dayFolder = paths.GlobalSystemDirectory() + QStringLiteral("fp/") + today.format(u"mm") +
                              QLatin1Char('/') + today.format(u"dd") + QLatin1Char('/');
    makeFolder(dayFolder);
    // Zeros are dropped only in this name, not in the backup names: ID "0012" finger 1 writes
    // "12_1.anv", and an existing one moves to "backup/0012_1_1.anv".
    const QString file = dayFolder + withoutLeadingZeros(id) + QLatin1Char('_') + QString::number(finger) +
                         QStringLiteral(".anv");
    if (QFile::exists(file)) {
        const QString backupFolder = dayFolder + QStringLiteral("backup/");
        makeFolder(backupFolder);
        QString kept;
        // Takes the first free n: with _1 and _2 present, the old file becomes _3.
        for (int n = 1;; ++n) {
            kept = backupFolder + id + QLatin1Char('_') + QString::number(finger) + QLatin1Char('_') +
                   QString::number(n) + QStringLiteral(".anv");
            if (!QFile::exists(kept))
                break;
        }
        if (!QFile::rename(file, kept))
            throw Error(QStringLiteral("cannot move ") + file + QStringLiteral(" to ") + kept);
    }
    // QSaveFile writes a temporary file and replaces the target only on commit, so a failed write
    // leaves the target absent or as it was, never half written.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw Error(QStringLiteral("cannot write ") + file + QStringLiteral(": ") + out.errorString());
    return file;
}

// The state shared by the operations; repository is initialised from modules, so modules must stay
// declared above it.
struct AnvizStaff::Impl {
    db::DataModules& modules;
    EventPump& pump;
    MessageLog& messages;
    const Clock& clock;
    const SitePaths& paths;
    LinkTimings timings;
    quint16 port;
    db::AnvizStaffRepository repository{modules};
    // The unit of each security column, in column order.
    QList<db::AnvizUnitRow> columnUnits = {};

    // Reads fingers 0 and 1 of a row from the unit into its cells, backs
    // each template up and stores the row's templates when one changed.
    RowRead readTemplates(UnitLink& link, QStringList& row);
    // Adds (with its templates when asked) or deletes a row's employee.
    void sendRow(UnitLink& link, const QStringList& row, UnitAction action, bool sendTemplates,
                 StaffSendReport& report);
};

void AnvizStaff::Impl::sendRow(UnitLink& link, const QStringList& row, UnitAction action, bool sendTemplates,
                               StaffSendReport& report)
{
    // Reference into the caller's row, read before any exchange.
    const QString& id = row[staffcol::Id];
    // None sends nothing and counts nothing.
    if (action == UnitAction::None)
        return;
    // A delete needs only the unit ID; success counts in deleted, failure once in failed.
    if (action == UnitAction::Delete) {
        const ExchangeResult result = link.Exchange(DeleteEmployee(id));
        if (result != ExchangeResult::Successful) {
            messages.LogMessage(ResultText(result) + QStringLiteral(" - Removing employee ") + id);
            ++report.failed;
        } else {
            ++report.deleted;
        }
        return;
    }
    // The PIN is looked up by staff number, not by unit ID.
    QString pin = repository.pinOf(row[staffcol::StaffNo]);
    if (pin.isEmpty())
        pin = DefaultPin;
    // The access flag is true only for AddWithAccess; any other add action puts the employee on
    // without access.
    const ExchangeResult added =
        link.Exchange(AddEmployee(id, row[staffcol::Forename], pin, action == UnitAction::AddWithAccess));
    // A failed add counts once in failed and sends no templates.
    if (added != ExchangeResult::Successful) {
        messages.LogMessage(FailureLine(Failure::AddingEmployee, ResultText(added)));
        ++report.failed;
        return;
    }
    ++report.added;
    // Cells Finger1 and Finger2 are fingers 0 and 1; an empty cell is skipped, and each template
    // counts apart, so one row can count in both added and failed.
    for (int finger = 0; sendTemplates && finger < 2; ++finger) {
        const QByteArray bytes = bytesOf(row[staffcol::Finger1 + finger]);
        if (bytes.isEmpty())
            continue;
        const ExchangeResult sent = link.DownloadTemplate(id, finger, bytes);
        if (sent != ExchangeResult::Successful) {
            messages.LogMessage(FailureLine(Failure::SendFingerprint, ResultText(sent), id));
            ++report.failed;
        } else {
            ++report.templates;
        }
    }
}

AnvizStaff::RowRead AnvizStaff::Impl::readTemplates(UnitLink& link, QStringList& row)
{
    const QString id = row[staffcol::Id];
    // Copies of the cells before reading, to tell afterwards whether a template changed.
    const QString before[2] = {row[staffcol::Finger1], row[staffcol::Finger2]};
    try {
        for (int finger = 0; finger < 2; ++finger) {
            QByteArray bytes;
            const ExchangeResult result = link.UploadTemplate(id, finger, &bytes);
            // Returns before the store below, so a finger 0 template already put in the cell and
            // backed up is not stored on this read.
            if (result == ExchangeResult::TimeOut) {
                // The row is read again whole by the next run.
                messages.LogMessage(QStringLiteral("Time out, unable to communicate with unit"));
                return RowRead::TimedOut;
            }
            // Any other failed result or an empty reply leaves the cell as it was.
            if (result != ExchangeResult::Successful || bytes.isEmpty())
                continue; // the unit holds no template for that finger
            row[staffcol::Finger1 + finger] = cellOf(bytes);
            BackupTemplate(paths, clock.now(), id, bytes, finger);
        }
        // Both fingers are stored together, converted back to bytes and then to triplet text, only
        // when at least one cell changed.
        if (row[staffcol::Finger1] != before[0] || row[staffcol::Finger2] != before[1])
            repository.storeTemplates(id, row[staffcol::StaffNo], TripletText(bytesOf(row[staffcol::Finger1])),
                                      TripletText(bytesOf(row[staffcol::Finger2])));
        return RowRead::Read;
    } catch (const Error& error) {
        messages.LogMessage(QStringLiteral("100: reading finger : ") + error.message());
        return RowRead::Failed;
    }
}

// Impl is aggregate-initialised in field order; repository and columnUnits take their default
// member initialisers.
AnvizStaff::AnvizStaff(db::DataModules& modules, EventPump& pump, MessageLog& messages, const Clock& clock,
                       const SitePaths& paths, LinkTimings timings, quint16 port)
    : m(std::make_unique<Impl>(Impl{modules, pump, messages, clock, paths, timings, port})), m_model(baseColumns())
{
}

// Defaulted here, where Impl is complete, as unique_ptr needs to destroy it.
AnvizStaff::~AnvizStaff() = default;

// The first unit marked master in m_units, which holds what the last build or rebuild read.
std::optional<db::AnvizUnitRow> AnvizStaff::masterUnit() const
{
    for (const db::AnvizUnitRow& unit : m_units) {
        if (unit.isMaster())
            return unit;
    }
    return std::nullopt;
}

// Only units in use have a column, so an unknown or unused address gives -1; with two units at one
// address the first wins.
int AnvizStaff::securityColumnOf(const QString& address) const
{
    for (qsizetype i = 0; i < m->columnUnits.size(); ++i) {
        if (m->columnUnits[i].address == address)
            return staffcol::SecurityColumns + int(i);
    }
    return -1;
}

namespace {

// The employee's unit ID, assigned and stored when the row has none.
QString idFor(db::AnvizStaffRepository& repository, const QString& staffNo, const std::optional<db::AnvizFingerRow>& row,
              QSet<QString>& taken)
{
    // An existing ID is kept. Otherwise AllocateAnvizId picks one outside taken, it is stored by
    // updating the finger row or inserting a new one, and added to taken so no later employee of
    // the same pass gets it.
    if (row && !row->id.isEmpty())
        return row->id;
    const Result<QString> id = AllocateAnvizId(staffNo, taken);
    if (!id)
        throw Error(id.error());
    if (row)
        repository.setId(staffNo, *id);
    else
        repository.insertFingerRow(staffNo, *id);
    taken.insert(*id);
    return *id;
}

QString templateCell(const QString& triplets, int finger)
{
    // A triplet text that does not convert throws, naming the finger, and the caller logs it for
    // the employee.
    const Result<QByteArray> bytes = TripletBytes(triplets);
    if (!bytes)
        throw Error(QStringLiteral("Finger%1 of fpAnviz: ").arg(finger) + bytes.error());
    return cellOf(*bytes);
}

} // namespace

void AnvizStaff::BuildStaffModel()
{
    // Tables are ensured before anything is read; the set of taken IDs is read once for the whole
    // build.
    db::EnsureAnvizTables(m->modules);
    m_units = db::ReadAnvizUnits(m->modules);
    const QList<db::AnvizEmployee> employees = m->repository.employees(m->clock.now());
    QSet<QString> taken = m->repository.takenIds();
    QList<QStringList> rows;
    for (const db::AnvizEmployee& employee : employees) {
        // The row starts as nine empty cells; the template cells stay empty when the employee has
        // no finger row.
        QStringList row(staffcol::SecurityColumns);
        row[staffcol::Selected] = QStringLiteral("N");
        row[staffcol::StaffNo] = employee.staffNo;
        row[staffcol::Forename] = employee.forename;
        row[staffcol::Surname] = employee.surname;
        // An Error for one employee is logged and its row still added, possibly with an empty ID
        // or templates.
        try {
            const std::optional<db::AnvizFingerRow> fingers = m->repository.fingerRow(employee.staffNo);
            row[staffcol::Id] = idFor(m->repository, employee.staffNo, fingers, taken);
            if (fingers) {
                row[staffcol::Finger1] = templateCell(fingers->finger0, 0);
                row[staffcol::Finger2] = templateCell(fingers->finger1, 1);
            }
        } catch (const Error& error) {
            m->messages.LogMessage(error.message() + QStringLiteral(" on employee ") + employee.staffNo);
        }
        rows.append(row);
    }
    // Security columns are built over the new rows, and the status counts every row, including
    // those with errors.
    m_model.reset(baseColumns(), rows);
    rebuildSecurityColumns();
    m_status = QStringLiteral("Employee Count: ") + QString::number(m_model.size());
}

void AnvizStaff::rebuildSecurityColumns()
{
    // Units are re-read so table changes show; each row is cut back to its nine base cells before
    // new security cells are appended.
    m_units = db::ReadAnvizUnits(m->modules);
    QList<ListModel::Column> columns = baseColumns();
    m->columnUnits.clear();
    QList<QStringList> rows = m_model.rows();
    for (QStringList& row : rows)
        row = row.mid(0, staffcol::SecurityColumns);
    for (const db::AnvizUnitRow& unit : std::as_const(m_units)) {
        if (!unit.inUse())
            continue;
        columns.append({unit.name, 100});
        m->columnUnits.append(unit);
        QHash<QString, QString> held = m->repository.unitSecurity(unit.clockId);
        const QSet<QString> pending = m->repository.pendingOn(unit.clockId);
        for (QStringList& row : rows) {
            const QString& staffNo = row[staffcol::StaffNo];
            const auto found = held.constFind(staffNo);
            QString value = found != held.constEnd() ? *found : QString();
            // A master unit's stored value that needs rewriting is rewritten in the table as well
            // as in the cell.
            if (found != held.constEnd() && unit.isMaster() && NeedsMasterRewrite(value)) {
                value = MasterSecurity(value);
                m->repository.setUnitSecurity(unit.clockId, staffNo, value);
            }
            // An employee with no row for the unit gets a NoAccess row inserted; an existing empty
            // value is left in the table. Either way the cell shows "Updating" when a change for
            // that employee is pending on the unit, else NoAccess.
            if (value.isEmpty()) {
                if (found == held.constEnd()) {
                    m->repository.insertUnitSecurity(unit.clockId, staffNo, NoAccess);
                    held.insert(staffNo, NoAccess);
                }
                value = pending.contains(staffNo) ? QStringLiteral("Updating") : NoAccess;
            }
            row.append(value);
        }
    }
    m_model.reset(columns, rows);
}

bool AnvizStaff::MarkIdsOnUnit(const QString& address, MarkMode mode)
{
    UnitLink link(m->pump, m->messages, m->timings, m->port);
    link.stopRequested = stopRequested;
    if (!link.OpenUnitLink(address))
        return false;
    const ExchangeResult result = link.Exchange(ReadEmployees());
    if (result != ExchangeResult::Successful) {
        // Select logs the ReadData failure line, OnClock the ReadingEmployee one.
        m->messages.LogMessage(FailureLine(mode == MarkMode::Select ? Failure::ReadData : Failure::ReadingEmployee,
                                           ResultText(result)));
        link.CloseUnitLink();
        return false;
    }
    const int column = mode == MarkMode::Select ? staffcol::Selected : staffcol::OnClock;
    const QString yes = mode == MarkMode::Select ? QStringLiteral("Y") : QStringLiteral("Yes");
    const QString no = mode == MarkMode::Select ? QStringLiteral("N") : QStringLiteral("No");
    // IDs match as exact text: "0012" on the unit does not match "12" in a row. Every row gets yes
    // or no, replacing earlier marks.
    QSet<QString> onUnit;
    for (const EmployeeRecord& record : ParseEmployees(link.receiveLines()).employees)
        onUnit.insert(record.id);
    QList<QStringList> rows = m_model.rows();
    for (QStringList& row : rows)
        row[column] = onUnit.contains(row[staffcol::Id]) ? yes : no;
    m_model.setRows(rows);
    link.CloseUnitLink();
    return true;
}

TemplateRun AnvizStaff::GetTemplatesFromUnit(const QString& address, bool selectedOnly, bool clearUnit)
{
    UnitLink link(m->pump, m->messages, m->timings, m->port);
    link.stopRequested = stopRequested;
    if (!link.OpenUnitLink(address))
        return TemplateRun::NotConnected;
    QList<QStringList> rows = m_model.rows();
    bool timedOut = false;
    bool failed = false;
    {
        const ProgressLine line(progress, GettingFingerprints);
        // The loop stops at the first timeout and leaves later rows untouched; progress counts
        // skipped rows too.
        for (qsizetype i = 0; i < rows.size() && !timedOut; ++i) {
            line.advanced(i, rows.size());
            if (selectedOnly && rows[i][staffcol::Selected] != QLatin1String("Y"))
                continue;
            const RowRead read = m->readTemplates(link, rows[i]);
            timedOut = read == RowRead::TimedOut;
            failed = failed || read == RowRead::Failed;
        }
    }
    // Rows are written back even after a timeout, so the templates read so far show in the model.
    m_model.setRows(rows);
    // Clearing a unit whose templates were not all taken would lose them.
    if (clearUnit && !timedOut && !failed) {
        const ExchangeResult result = link.Exchange(DeleteAllEmployees());
        if (result != ExchangeResult::Successful) {
            m->messages.LogMessage(FailureLine(Failure::RemovingAll, ResultText(result)));
            failed = true;
        }
    } else if (clearUnit) {
        m->messages.LogMessage(QStringLiteral("The unit ") + address +
                               QStringLiteral(" keeps its employees: not every template was taken from it"));
    }
    link.CloseUnitLink();
    // A timeout outranks a failure: a run with both reports TimedOut.
    return timedOut ? TemplateRun::TimedOut : failed ? TemplateRun::Incomplete : TemplateRun::Done;
}

StaffSendReport AnvizStaff::SendStaffToUnit(const QString& address, bool sendTemplates, bool selectedOnly)
{
    StaffSendReport report;
    // With no column nothing is sent and reached stays false.
    const int column = securityColumnOf(address);
    if (column < 0) {
        m->messages.LogMessage(QStringLiteral("Unable to locate unit information for ") + address);
        return report;
    }
    // Refreshes On Clock over its own link first; its result is ignored, so when the list cannot
    // be read the old marks decide the actions.
    MarkIdsOnUnit(address, MarkMode::OnClock);
    UnitLink link(m->pump, m->messages, m->timings, m->port);
    link.stopRequested = stopRequested;
    if (!link.OpenUnitLink(address))
        return report;
    report.reached = true;
    const ProgressLine line(progress, QStringLiteral("Downloading staff to ") + address);
    const QList<QStringList> rows = m_model.rows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Stopping is checked between rows; rows already sent stay on the unit.
        if (stopRequested && stopRequested())
            break;
        line.advanced(i, rows.size());
        const QStringList& row = rows[i];
        // Rows without an ID, such as those whose ID could not be assigned, are skipped.
        if (row[staffcol::Id].isEmpty() || (selectedOnly && row[staffcol::Selected] != QLatin1String("Y")))
            continue;
        // ActionFor chooses from the row's security on this unit and whether the unit held the ID;
        // value gives an empty security when the row is shorter than the column.
        m->sendRow(link, row,
                   ActionFor(row.value(column), row[staffcol::OnClock].toUpper() == QLatin1String("YES")),
                   sendTemplates, report);
    }
    link.CloseUnitLink();
    return report;
}

StaffSendReport AnvizStaff::SendAccessToAnvizUnit(const QList<AnvizAccessRow>& changed, const QList<AnvizAccessRow>& removed,
                                       bool forced, const QString& address)
{
    try {
        // Over the rows the model holds now: the previous unit's, whose
        // table effects (the master's rewrite, the "No Access" rows) so
        // reach them too.
        rebuildSecurityColumns();
    } catch (const Error& error) {
        m->messages.LogMessage(QStringLiteral("Biometric section 1 : ") + error.message());
        return {};
    }
    // Read after the rebuild; -1 leaves the new rows without security and SendStaffToUnit then
    // logs and sends nothing.
    const int column = securityColumnOf(address);
    // The taken IDs are read only when a row first needs a new ID, and at most once.
    QSet<QString> taken;
    bool takenRead = false;
    QList<QStringList> rows;
    // The rows built here replace the whole model: only the changed and removed employees remain
    // in it.
    const auto addRows = [&](const QList<AnvizAccessRow>& list, bool removal) {
        for (const AnvizAccessRow& wanted : list) {
            try {
                const std::optional<db::AnvizFingerRow> fingers = m->repository.fingerRow(wanted.staffNo);
                if (!fingers)
                    continue; // never enrolled: nothing to send
                if (!takenRead && fingers->id.isEmpty()) {
                    taken = m->repository.takenIds();
                    takenRead = true;
                }
                // Each row is as wide as the base and security columns; cells of other units stay
                // empty.
                QStringList row(staffcol::SecurityColumns + int(m->columnUnits.size()));
                // Every row is selected, so the forced flag passed as selectedOnly leaves the set
                // of rows sent the same.
                row[staffcol::Selected] = QStringLiteral("Y");
                row[staffcol::StaffNo] = wanted.staffNo;
                row[staffcol::Id] = idFor(m->repository, wanted.staffNo, fingers, taken);
                // The unit shows the forename: the access rows carry none.
                if (const auto name = db::LookupEmployeeName(m->modules, wanted.staffNo))
                    row[staffcol::Forename] = name->forenames.trimmed();
                row[staffcol::Finger1] = templateCell(fingers->finger0, 0);
                row[staffcol::Finger2] = templateCell(fingers->finger1, 1);
                // Removed employees carry NoAccess on this unit's column, whatever security they
                // had.
                if (column >= 0)
                    row[column] = removal ? NoAccess : wanted.security;
                rows.append(row);
            } catch (const Error& error) {
                m->messages.LogMessage((removal ? QStringLiteral("Biometric section 2 : ")
                                                : QStringLiteral("Biometric section 1 : ")) +
                                       error.message());
            }
        }
    };
    // Changed rows come first: an employee in both lists gets two rows, sent in that order.
    addRows(changed, false);
    addRows(removed, true);
    m_model.setRows(rows);
    try {
        // An Error during the send is logged and an empty report returned, with reached false.
        return SendStaffToUnit(address, true, forced);
    } catch (const Error& error) {
        m->messages.LogMessage(QStringLiteral("Biometric section 3 : ") + error.message());
    }
    return {};
}

} // namespace pendrel::anviz
