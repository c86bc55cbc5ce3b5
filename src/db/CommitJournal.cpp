/*
 * Lets commits be completed when the process stops between a database commit and the writes that
 * follow it, namely audit log records and action items. prepare makes a COMMIT_MARKS table in each
 * database. Inside the caller's transaction, beforeCommit inserts a ticket's mark and appends the
 * ticket, its records and its items to this process's journal file. committed, itemsWritten and
 * auditLogFlushed set the ticket's flags, and once all hold, finishIfDone queues a done line and
 * the mark's deletion. At start-up, settleEndedProcesses replays, from journals no process holds,
 * each unfinished ticket whose mark shows that its commit happened.
 */
#include "CommitJournal.h"

#include "DataModules.h"
#include "SchemaQueries.h"
#include "Statement.h"
#include "SystemKeys.h"
#include "app/AuditLog.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/Journal.h"
#include "app/MessageLog.h"
#include "app/SitePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QRandomGenerator>

namespace pendrel::db {

namespace {

// One row per journaled ticket, committed together with the caller's data.
const QString MarkTable = QStringLiteral("COMMIT_MARKS");
// A single named connection reused for settling: it is pointed at each database in turn and closed
// when settling or destruction ends.
const QString SettleConnection = QStringLiteral("Commit journal");
// The mark table is made on a connection of its own: on the caller's
// connection the statement would join any transaction open there, and a
// table is unknown until the transaction that made it commits, so the
// first mark would fail and the rollback take the table with it.
const QString SetupConnection = QStringLiteral("Commit journal set-up");

// Record kinds of a journal line: a ticket, one of its audit records, one
// of its action items, a ticket whose work is done.
const QString TicketKind = QStringLiteral("P");
const QString AuditKind = QStringLiteral("A");
const QString ItemKind = QStringLiteral("I");
const QString DoneKind = QStringLiteral("D");

// A ticket read back from an ended process's journal.
struct JournaledTicket {
    // Set from the ticket's "P" line; when that line is missing the database stays empty and the
    // ticket is skipped.
    QString database;
    QString logFile;
    QList<QByteArray> records;
    QList<ActionItemRow> items;
    // Set by a "D" line: the ticket's work was finished and nothing is replayed.
    bool done = false;
};

// Groups lines by their second field, the ticket. Lines with fewer than two fields are skipped,
// and a known kind with too few fields still creates the ticket's entry but sets nothing in it.
std::map<QString, JournaledTicket> readTickets(const QList<QStringList>& lines)
{
    std::map<QString, JournaledTicket> tickets;
    for (const QStringList& line : lines) {
        if (line.size() < 2)
            continue;
        JournaledTicket& ticket = tickets[line[1]];
        if (line[0] == TicketKind && line.size() >= 4) {
            ticket.database = line[2];
            ticket.logFile = line[3];
        } else if (line[0] == AuditKind && line.size() >= 3) {
            ticket.records << QByteArray::fromBase64(line[2].toLatin1());
        } else if (line[0] == ItemKind && line.size() >= 5) {
            ticket.items << ActionItemRow{line[2], line[3], line[4].toInt()};
        } else if (line[0] == DoneKind) {
            ticket.done = true;
        }
    }
    return tickets;
}

bool markExists(QSqlDatabase db, const QString& ticket)
{
    QSqlQuery query = runStatement(db, QStringLiteral("select count(*) from COMMIT_MARKS where ID = ?"), {ticket});
    // A mark present means the transaction that inserted it committed.
    return query.next() && query.value(0).toInt() > 0;
}

// Run both inside the caller's transactions and when settling.
const QString DeleteMark = QStringLiteral("delete from COMMIT_MARKS where ID = ?");

void deleteMarks(QSqlDatabase db, const QStringList& tickets)
{
    for (const QString& ticket : tickets)
        runStatement(db, DeleteMark, {ticket});
}

// Appends the records the log file does not hold yet: they reached it as
// one block, or none of them did.
int writeMissingRecords(const Clock& clock, const JournaledTicket& ticket)
{
    // Nothing can be written without records or without the name of the log file.
    if (ticket.records.isEmpty() || ticket.logFile.isEmpty())
        return 0;
    QByteArray block;
    for (const QByteArray& record : ticket.records)
        block += record;
    QFile file(ticket.logFile);
    // A log that cannot be opened, for example one that is missing, gets every record.
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(block))
        return 0;
    TLogFile log(clock);
    log.setLogFileName(ticket.logFile);
    // Queued in journal order and written with one flush.
    for (const QByteArray& record : ticket.records)
        log.queueStored(record);
    log.FlushLog();
    return int(ticket.records.size());
}

QList<ActionItemRow> missingItems(DataModules& modules, const QList<ActionItemRow>& items)
{
    QList<ActionItemRow> missing;
    for (const ActionItemRow& item : items) {
        QSqlQuery query = runStatement(modules.database(connection::Central),
                                       QStringLiteral("select count(*) from ACTITEMS where MMESSAGE = ?"), {item.message});
        // An item counts as written when any ACTITEMS row has the same message; the action and
        // solution number are not compared.
        if (!query.next() || query.value(0).toInt() == 0)
            missing << item;
    }
    return missing;
}

} // namespace

CommitJournal::CommitJournal(DataModules& modules) : m_modules(modules) {}

CommitJournal::~CommitJournal()
{
    // A process that never journaled has no file and no marks.
    if (!m_journal)
        return;
    // The marks of the last commits on each database go now, on the
    // connections still open; a journal with marks left is settled (and its
    // marks deleted) by a later start-up.
    bool marksLeft = false;
    for (auto it = m_doneMarks.cbegin(); it != m_doneMarks.cend(); ++it) {
        if (it.value().isEmpty())
            continue;
        try {
            // An open connection to the database is preferred; otherwise the settle connection is
            // pointed at it.
            if (const std::optional<QSqlDatabase> db = openConnectionTo(it.key()))
                deleteMarks(*db, it.value());
            else
                deleteMarks(settleConnection(it.key()), it.value());
        } catch (const Error&) {
            marksLeft = true;
        }
    }
    m_modules.connections().close(SettleConnection);
    try {
        // The file is removed only when every ticket finished, no commit failed and every mark was
        // deleted; otherwise the queued done lines are written so a later settle skips those
        // tickets.
        if (m_tickets.empty() && !m_keepFile && !marksLeft)
            m_journal->remove();
        else
            m_journal->append(m_pendingDone);
    } catch (const Error&) {
        // The journal stays for the next start-up, which settles it.
    }
}

QSqlDatabase CommitJournal::settleConnection(const QString& database)
{
    // The site's default target with only the database name replaced.
    ConnectionTarget target = ConnectionSettings(m_modules.paths()).forLocation(QString());
    target.databaseName = database;
    m_modules.connections().configure(SettleConnection, target);
    return m_modules.database(SettleConnection);
}

std::optional<QSqlDatabase> CommitJournal::openConnectionTo(const QString& database)
{
    Connections& connections = m_modules.connections();
    for (const QString& name : connections.names()) {
        // Matched both on the configured target and on the open handle's own name, and a handle
        // with an open error is passed over.
        if (connections.isOpen(name) && connections.target(name).databaseName == database) {
            QSqlDatabase db = connections.database(name);
            if (!db.isOpenError() && db.isOpen() && db.databaseName() == database)
                return db;
        }
    }
    return std::nullopt;
}

QString CommitJournal::folder(const QString& programFolder) { return programFolder + QStringLiteral("journal/"); }

Journal& CommitJournal::journal()
{
    if (!m_journal) {
        // A name no journal had: a process of the same number may have left one.
        QString name;
        // Names take the form commits-<pid>-<8 hex digits>.jnl, e.g. commits-4120-0a1b2c3d.jnl,
        // and a new one is drawn while a file of that name exists.
        do {
            name = folder(m_modules.paths().programFolder()) +
                   QStringLiteral("commits-%1-%2.jnl")
                       .arg(QCoreApplication::applicationPid())
                       .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        } while (QFileInfo::exists(name));
        m_journal = Journal::open(name, Journal::Hold::WhileOpen);
        if (!m_journal)
            throw Error(QStringLiteral("The journal %1 is held by another process").arg(name));
        // The stem, e.g. commits-4120-0a1b2c3d, starts every ticket of this file, which lets
        // settling delete the file's marks by prefix.
        m_stem = QFileInfo(name).completeBaseName();
    }
    return *m_journal;
}

namespace {

// The handle is given up before the caller closes the connection.
void createMarkTable(QSqlDatabase own)
{
    // Checked again on the own connection, so a table already there is not created a second time.
    if (TableExists(own, MarkTable))
        return;
    if (!own.transaction())
        throw Error(own.lastError().text());
    Execute(own, QStringLiteral("create table COMMIT_MARKS (ID varchar(60) not null, constraint PK_COMMIT_MARKS primary key (ID))"));
    if (!own.commit())
        throw Error(own.lastError().text());
}

} // namespace

void CommitJournal::prepare(QSqlDatabase database)
{
    const QString name = database.databaseName();
    // Each database name is prepared at most once, even after a failure: m_prepared then holds
    // false and that database's commits go unjournaled.
    if (m_prepared.contains(name))
        return;
    try {
        if (!TableExists(database, MarkTable)) {
            ConnectionTarget target = ConnectionSettings(m_modules.paths()).forLocation(QString());
            target.databaseName = name;
            m_modules.connections().configure(SetupConnection, target);
            createMarkTable(m_modules.database(SetupConnection));
            // Closed right away on success, and on failure in the handler below.
            m_modules.connections().close(SetupConnection);
        }
        m_prepared.insert(name, true);
    } catch (const Error& error) {
        m_modules.connections().close(SetupConnection);
        m_prepared.insert(name, false);
        m_modules.messages().LogMessage(QStringLiteral("The commits on %1 cannot be journaled: %2").arg(name, error.message()));
    }
}

QString CommitJournal::beforeCommit(QSqlDatabase database, StatementCache& statements, const QList<QByteArray>& records,
                                    const QList<ActionItemRow>& items)
{
    const QString name = database.databaseName();
    // With nothing to journal, or no usable mark table, the ticket is empty: commitFailed ignores
    // it and committed does not find it.
    if ((records.isEmpty() && items.isEmpty()) || !m_prepared.value(name))
        return {};
    Journal& file = journal();
    // The third ticket of stem commits-4120-0a1b2c3d is commits-4120-0a1b2c3d-3, well within the
    // 60 characters of ID.
    const QString ticket = m_stem + u'-' + QString::number(++m_counter);
    const QStringList marksDeleted = m_doneMarks.value(name);
    // Marks of finished tickets on this database are deleted inside the caller's transaction, so
    // they go only if this commit does.
    for (const QString& done : marksDeleted)
        runPrepared(statements, database, DeleteMark, {done});
    runPrepared(statements, database, QStringLiteral("insert into COMMIT_MARKS (ID) values (?)"), {ticket});

    // Queued done lines go out ahead of the new ticket in the same append.
    QList<QStringList> lines = m_pendingDone;
    lines << QStringList{TicketKind, ticket, name, m_modules.auditLog().LogFileName()};
    for (const QByteArray& record : records)
        lines << QStringList{AuditKind, ticket, QString::fromLatin1(record.toBase64())};
    for (const ActionItemRow& item : items)
        lines << QStringList{ItemKind, ticket, item.actionRequired, item.message, QString::number(item.solutionNumber)};
    // The ticket is in the journal before the commit, so a stop just after it leaves both the
    // lines and the mark for settling.
    file.append(lines);
    m_pendingDone.clear();
    m_tickets[ticket] = Ticket{name, records.isEmpty(), items.isEmpty(), false, marksDeleted};
    return ticket;
}

void CommitJournal::commitFailed(const QString& ticket)
{
    if (ticket.isEmpty())
        return;
    // The mark was rolled back with the transaction, so the ticket is dropped and the file is kept
    // at destruction. The marks it meant to delete stay in m_doneMarks for a later commit or the
    // destructor.
    m_tickets.erase(ticket);
    m_keepFile = true;
}

void CommitJournal::committed(const QString& ticket)
{
    const auto found = m_tickets.find(ticket);
    if (found == m_tickets.end())
        return;
    found->second.committed = true;
    // The marks deleted by this commit leave the list still to be deleted.
    QStringList& done = m_doneMarks[found->second.database];
    for (const QString& deleted : found->second.marksDeleted)
        done.removeAll(deleted);
    // An optional hook, run after each journaled commit is recorded.
    if (afterCommit)
        afterCommit();
    finishIfDone(ticket);
}

void CommitJournal::itemsWritten(const QString& ticket)
{
    const auto found = m_tickets.find(ticket);
    if (found == m_tickets.end())
        return;
    found->second.itemsWritten = true;
    finishIfDone(ticket);
}

void CommitJournal::auditLogFlushed()
{
    QStringList finished;
    for (auto& [ticket, state] : m_tickets) {
        // Only tickets already committed count as flushed; one committed later waits for the next
        // flush.
        if (state.committed && !state.flushed) {
            state.flushed = true;
            finished << ticket;
        }
    }
    for (const QString& ticket : finished)
        finishIfDone(ticket);
}

void CommitJournal::finishIfDone(const QString& ticket)
{
    const auto found = m_tickets.find(ticket);
    if (found == m_tickets.end())
        return;
    const Ticket& state = found->second;
    if (!state.committed || !state.flushed || !state.itemsWritten)
        return;
    // "Done" goes with the next append: a kill before it leaves a ticket
    // the settling finds complete and writes nothing for.
    m_pendingDone << QStringList{DoneKind, ticket};
    // Its mark is deleted with the next commit on that database or at destruction.
    m_doneMarks[state.database] << ticket;
    m_tickets.erase(found);
}

void CommitJournal::settleEndedProcesses()
{
    QDir dir(folder(m_modules.paths().programFolder()));
    // Sorted by name; a file that fails is logged and kept, and the others are still settled.
    const QStringList files = dir.entryList({QStringLiteral("commits-*.jnl")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        try {
            settleFile(dir.filePath(file));
        } catch (const Error& error) {
            m_modules.messages().LogMessage(QStringLiteral("The journal %1 is kept for the next start: %2")
                                                .arg(dir.filePath(file), error.message()));
        }
    }
    m_modules.connections().close(SettleConnection);
}

bool CommitJournal::settleFile(const QString& fileName)
{
    std::unique_ptr<Journal> ended = Journal::open(fileName, Journal::Hold::WhileOpen);
    if (!ended)
        return false; // its process is running
    const Journal::Contents contents = ended->read();
    // Damaged lines are logged and left out, and the rest are still settled.
    for (const QString& damaged : contents.damaged)
        m_modules.messages().LogMessage(QStringLiteral("Journal line skipped: ") + damaged);
    int records = 0;
    int items = 0;
    QSet<QString> databases;
    SystemKeys keys(m_modules);
    // Each ticket's database is collected, finished ones included, so the leftover marks are
    // deleted below.
    for (const auto& [ticket, journaled] : readTickets(contents.records)) {
        if (!journaled.database.isEmpty())
            databases.insert(journaled.database);
        if (journaled.done || journaled.database.isEmpty())
            continue;
        QSqlDatabase db = settleConnection(journaled.database);
        if (!TableExists(db, MarkTable) || !markExists(db, ticket))
            continue; // never committed
        // Records are written before items; if the items then fail, the file stays, and the next
        // try finds the records already in the log.
        records += writeMissingRecords(m_modules.clock(), journaled);
        const QList<ActionItemRow> missing = missingItems(m_modules, journaled.items);
        if (!missing.isEmpty() && !AddActionItems(m_modules, keys, missing, false))
            throw Error(QStringLiteral("its action items could not be written"));
        items += int(missing.size());
    }
    // Every mark of the ended process goes, those of its finished tickets too.
    const QString stem = QFileInfo(fileName).completeBaseName() + u'-';
    // The trailing dash limits the prefix match to tickets of this file's stem.
    for (const QString& database : std::as_const(databases)) {
        QSqlDatabase db = settleConnection(database);
        if (TableExists(db, MarkTable))
            runStatement(db, QStringLiteral("delete from COMMIT_MARKS where ID starting with ?"), {stem});
    }
    // Reached only when every ticket was settled and its marks deleted; a throw above keeps the
    // file.
    ended->remove();
    if (records > 0 || items > 0)
        m_modules.messages().LogMessage(
            QStringLiteral("%1 audit records and %2 action items of commits made before a stop were written from %3")
                .arg(records)
                .arg(items)
                .arg(fileName));
    return true;
}

} // namespace pendrel::db
