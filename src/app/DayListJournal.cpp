/*
 * Keeps the rows added to the day's clockings and history lists in a journal, so they survive a
 * restart, and settles that journal on load. Plain rows go in as row records. A batch goes in as
 * batch records while a Journal::Exclusive is held, and an outcome record naming the databases it
 * committed on closes it. settle replays the records: it resolves each batch by its outcome or,
 * failing that, by the BookedCheck callback, and leaves out repeated rows by key. m_positions
 * caches the keys already in the journal so that add skips duplicates; rewrite clears it.
 */
#include "DayListJournal.h"

#include "Error.h"
#include "Journal.h"
#include "ListModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>

namespace pendrel {

namespace {

const QString RowTag = QStringLiteral("row");
const QString BatchTag = QStringLiteral("batch");
const QString OutcomeTag = QStringLiteral("outcome");
const QString SaveTag = QStringLiteral("save");

// Any other list letter makes the record count as damaged.
std::optional<DayListJournal::List> listOf(const QString& name)
{
    if (name == QLatin1String("C"))
        return DayListJournal::List::Clockings;
    if (name == QLatin1String("H"))
        return DayListJournal::List::History;
    return std::nullopt;
}

// A row or batch record's fields from <list> on: list, database, source, index, texts.
struct RowFields {
    DayListJournal::List list;
    DayListJournal::Position position;
    QStringList texts;
};

// Example: {"row","C","DB","src","3","a","b"} read from 1 gives Clockings, position DB/src/3 and
// texts {a,b}.
std::optional<RowFields> rowFields(const QStringList& record, qsizetype from)
{
    if (record.size() < from + 4)
        return std::nullopt;
    const std::optional<DayListJournal::List> list = listOf(record[from]);
    bool ok = true;
    // An empty index reads as 0, matching the empty index rowRecord writes for a null position.
    const qint64 index = record[from + 3].isEmpty() ? 0 : record[from + 3].toLongLong(&ok);
    if (!list || !ok)
        return std::nullopt;
    return RowFields{*list, {record[from + 1], record[from + 2], index}, record.mid(from + 4)};
}

QStringList rowRecord(const QString& tag, const QStringList& prefix, const DayListJournal::Row& row)
{
    QStringList record{tag};
    // A null position is written with an empty index instead of a number.
    record << prefix << DayListJournal::listName(row.list) << row.position.database << row.position.source
           << (row.position.isNull() ? QString() : QString::number(row.position.index));
    record << row.texts;
    return record;
}

} // namespace

// The lock lives as long as the batch is open and is released when endBatch lets the batch go.
struct DayListJournal::OpenBatch {
    QString id;
    std::unique_ptr<Journal::Exclusive> lock;
    QList<Row> rows;
};

QString DayListJournal::fileName(const QString& programFolder)
{
    return programFolder + QStringLiteral("journal/daylists.jnl");
}

QString DayListJournal::damagedFileName(const QString& programFolder)
{
    return programFolder + QStringLiteral("journal/daylists-damaged.txt");
}

QString DayListJournal::key(List list, const Position& position, const QStringList& texts)
{
    // The line's source and index name it; the database is what it was booked on.
    return listName(list) + u'\t' + position.source + u'\t' + QString::number(position.index) + u'\t' +
           texts.join(u'\t');
}

// m_guard is the context object of the connections made in follow, so they end with this journal.
DayListJournal::DayListJournal(const QString& programFolder)
    : m_programFolder(programFolder), m_journal(Journal::open(fileName(programFolder), Journal::Hold::EachAppend)),
      m_guard(std::make_unique<QObject>())
{
}

DayListJournal::~DayListJournal() = default;

// Records in file order: kept rows in order, batches settled by their outcome
// or the database's recorded positions, a second row of one list and
// position left out, and the rows above an interrupted save's mark set
// apart for the save to finish.
DayListJournal::Contents DayListJournal::settle(const QList<QStringList>& records, const BookedCheck& booked)
{
    Contents contents;
    // The databases each batch with an outcome committed on.
    QHash<QString, QSet<QString>> outcomes;
    // Outcomes are gathered in a first pass, so an outcome written after its batch rows still
    // settles them. Database names are compared in upper case.
    for (const QStringList& record : records) {
        if (record.value(0) == OutcomeTag && record.size() >= 2) {
            QSet<QString>& committed = outcomes[record[1]];
            for (qsizetype i = 2; i < record.size(); ++i)
                committed.insert(record[i].toUpper());
        }
    }
    // Answers are cached per batch id and database, so the callback is asked once per batch and
    // database, not once per row.
    QHash<QString, std::optional<bool>> answers; // id + database -> whether it committed
    QSet<QString> shown;
    QSet<QString> unsettledIds;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QStringList& record = records[i];
        const QString tag = record.value(0);
        // Only the first save record counts. The rows settled before it move into interruptedSave,
        // and the lists start again empty.
        if (tag == SaveTag && record.size() >= 5 && !contents.interruptedSave) {
            contents.interruptedSave = InterruptedSave{record[1], record[2], record[3],
                                                       DateTime::parse(record[4]).valueOr(DateTime()), contents.clockings,
                                                       contents.history};
            contents.clockings.clear();
            contents.history.clear();
            contents.records << record;
            continue;
        }
        // Outcome records are dropped, and marking the contents changed makes load rewrite the
        // journal without them.
        if (tag == OutcomeTag) {
            contents.changed = true;
            continue;
        }
        const bool isBatch = tag == BatchTag;
        std::optional<RowFields> fields;
        if (tag == RowTag)
            fields = rowFields(record, 1);
        else if (isBatch && record.size() >= 2)
            fields = rowFields(record, 2);
        if (!fields) {
            // The record number is one-based.
            contents.damaged << QStringLiteral("record %1 is not a day-list record").arg(i + 1);
            contents.damagedLines << Journal::encode(record).chopped(1);
            contents.changed = true;
            continue;
        }
        if (isBatch) {
            contents.changed = true;
            const QString id = record[1];
            const QString database = fields->position.database.toUpper();
            std::optional<bool> committed;
            // A recorded outcome takes precedence over asking the database.
            if (const auto outcome = outcomes.constFind(id); outcome != outcomes.cend()) {
                committed = outcome->contains(database);
            } else {
                auto answer = answers.constFind(id + u'\t' + database);
                if (answer == answers.cend()) {
                    std::optional<bool> result;
                    if (fields->position.isNull())
                        result = false; // nothing of it can have committed
                    else if (booked)
                        result = booked(fields->position);
                    answer = answers.insert(id + u'\t' + database, result);
                }
                committed = *answer;
            }
            // An unknown answer keeps the batch record as written, with one message per batch id.
            if (!committed) {
                if (!unsettledIds.contains(id)) {
                    unsettledIds.insert(id);
                    contents.unsettled << QStringLiteral("The rows of batch %1 on %2 cannot be settled yet")
                                              .arg(id, fields->position.database);
                }
                contents.records << record;
                continue;
            }
            // A batch known not to have committed on this database drops its rows.
            if (!*committed)
                continue;
        }
        // Rows with a null position are never treated as repeats.
        if (!fields->position.isNull()) {
            const QString k = key(fields->list, fields->position, fields->texts);
            if (shown.contains(k)) {
                contents.changed = true;
                continue;
            }
            shown.insert(k);
        }
        (fields->list == List::Clockings ? contents.clockings : contents.history) << fields->texts;
        // Settled batch rows are written back as plain row records.
        contents.records << rowRecord(RowTag, {}, Row{fields->list, fields->texts, fields->position});
    }
    return contents;
}

bool DayListJournal::listed(const Row& row)
{
    // A row with no position can never be found again, so it always counts as new.
    if (row.position.isNull())
        return false;
    loadPositions();
    return m_positions->contains(key(row.list, row.position, row.texts));
}

void DayListJournal::loadPositions()
{
    if (m_positions)
        return;
    m_positions.emplace();
    // Batch records count as listed even before they are settled.
    for (const QStringList& record : m_journal->read().records) {
        std::optional<RowFields> fields;
        if (record.value(0) == RowTag)
            fields = rowFields(record, 1);
        else if (record.value(0) == BatchTag && record.size() >= 2)
            fields = rowFields(record, 2);
        if (fields && !fields->position.isNull())
            m_positions->insert(key(fields->list, fields->position, fields->texts));
    }
}

QList<DayListJournal::Row> DayListJournal::add(const QList<Row>& rows)
{
    QList<Row> fresh;
    QList<QStringList> records;
    // A key is inserted as soon as its row is taken, so repeats within the same call are skipped
    // too. Only the rows actually written are returned.
    for (const Row& row : rows) {
        if (!row.position.isNull()) {
            if (listed(row))
                continue;
            m_positions->insert(key(row.list, row.position, row.texts));
        }
        fresh << row;
        records << rowRecord(RowTag, {}, row);
    }
    m_journal->append(records);
    return fresh;
}

QString DayListJournal::beginBatch(const QList<Row>& rows)
{
    auto batch = std::make_unique<OpenBatch>();
    // Example: the third batch of process 4120 gets the id "4120-3".
    batch->id = QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(++m_counter);
    // The lock is taken before the batch lines are written and is held until endBatch.
    batch->lock = std::make_unique<Journal::Exclusive>(*m_journal);
    // Encoded straight into one buffer: a batch may hold thousands of rows.
    QByteArray lines;
    lines.reserve(rows.size() * 160);
    const QByteArray head = BatchTag.toLatin1() + '\t' + batch->id.toLatin1() + '\t';
    for (const Row& row : rows) {
        lines += head;
        lines += row.list == List::Clockings ? "C\t" : "H\t";
        Journal::encodeField(lines, row.position.database);
        lines += '\t';
        Journal::encodeField(lines, row.position.source);
        lines += '\t';
        if (!row.position.isNull())
            lines += QByteArray::number(row.position.index);
        for (const QString& text : row.texts) {
            lines += '\t';
            Journal::encodeField(lines, text);
        }
        lines += '\n';
    }
    m_journal->appendEncoded(lines);
    // Syncing puts the batch rows on disk before the caller commits, so a crash after the commit
    // still finds them.
    m_journal->sync();
    if (testPoint)
        testPoint("batch");
    batch->rows = rows;
    const QString id = batch->id;
    m_batch = std::move(batch);
    return id;
}

QString DayListJournal::endBatch(const QString& id, const QStringList& committedDatabases)
{
    // Errors come back as text and are not thrown; an empty string means success.
    if (!m_batch || m_batch->id != id)
        return QStringLiteral("No batch %1 is open in %2").arg(id, m_journal->fileName());
    // Moving the batch out releases its lock when this function returns, on every path.
    std::unique_ptr<OpenBatch> batch = std::move(m_batch);
    if (testPoint)
        testPoint("outcome");
    QSet<QString> committed;
    for (const QString& database : committedDatabases)
        committed.insert(database.toUpper());
    // The cache is updated only if it has been loaded. Otherwise the next load reads the outcome
    // from the file.
    if (m_positions) {
        for (const Row& row : batch->rows)
            if (!row.position.isNull() && committed.contains(row.position.database.toUpper()))
                m_positions->insert(key(row.list, row.position, row.texts));
    }
    try {
        // If this append fails, the batch records stay without an outcome, and settle then asks
        // the callback.
        m_journal->append({QStringList{OutcomeTag, id} + committedDatabases});
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

DayListJournal::Contents DayListJournal::peek(const BookedCheck& booked) const
{
    const Journal::Contents read = m_journal->read();
    Contents contents = settle(read.records, booked);
    // The journal's own unreadable lines come before the records settle rejected.
    contents.damaged = read.damaged + contents.damaged;
    contents.damagedLines = read.damagedLines + contents.damagedLines;
    return contents;
}

DayListJournal::Contents DayListJournal::load(const BookedCheck& booked)
{
    // The lock covers the read and the rewrite, so no append can land between them and be lost.
    Journal::Exclusive lock(*m_journal);
    Contents contents = peek(booked);
    // Nothing is written when settling changed nothing and no line was damaged.
    if (!contents.changed && contents.damagedLines.isEmpty())
        return contents;
    if (!contents.damagedLines.isEmpty()) {
        // The damaged lines are kept aside before the journal is rewritten without them.
        QFile aside(damagedFileName(m_programFolder));
        if (!aside.open(QIODevice::Append))
            throw Error(QStringLiteral("Cannot write %1: %2").arg(aside.fileName(), aside.errorString()));
        for (const QByteArray& line : std::as_const(contents.damagedLines))
            aside.write(line + '\n');
        if (!aside.flush())
            throw Error(QStringLiteral("Cannot write %1: %2").arg(aside.fileName(), aside.errorString()));
    }
    rewrite(contents.records);
    contents.changed = false;
    return contents;
}

void DayListJournal::rewrite(const QList<QStringList>& records)
{
    m_journal->replace(records);
    // The replaced file may hold different rows, so the cache is rebuilt on the next lookup.
    m_positions.reset();
}

void DayListJournal::eraseHistory(const BookedCheck& booked)
{
    Journal::Exclusive lock(*m_journal);
    const Contents contents = peek(booked);
    // The rows of a save cut short (above its mark) are that save's and stay.
    bool pastSave = !contents.interruptedSave;
    QList<QStringList> records;
    for (const QStringList& record : contents.records) {
        if (record.value(0) == SaveTag)
            pastSave = true;
        else if (pastSave && record.value(0) == RowTag && record.value(1) == listName(List::History))
            continue;
        records << record;
    }
    rewrite(records);
}

void DayListJournal::follow(ListModel& model, List list)
{
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, m_guard.get(),
                     [this, &model, list](const QModelIndex&, int first, int last) {
                         if (m_quiet)
                             return;
                         QList<Row> rows;
                         // Rows taken from the model carry a null position, so they are never
                         // removed as repeats.
                         for (int i = first; i <= last; ++i)
                             rows << Row{list, model.row(i), {}};
                         try {
                             add(rows);
                         } catch (const Error& error) {
                             if (problem)
                                 problem(error.message() + QStringLiteral(", the row is not kept past the day"));
                         }
                     });
}

void DayListJournal::addQuietly(ListModel& model, const QStringList& texts)
{
    // The flag makes the rowsInserted handler from follow skip this row, so it reaches the model
    // without being journaled.
    m_quiet = true;
    model.addRow(texts);
    m_quiet = false;
}

} // namespace pendrel
