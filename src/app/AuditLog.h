#pragma once

#include "DateTime.h"
#include "Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace pendrel {

class Clock;

enum class UpdateKind { Modify, Insert, Delete };

// One column of a changed row, as text (null is empty text).
struct AuditField {
    QString name;
    QString oldValue;
    QString newValue;
};

// A row applied by a dataset, with the module and dataset it belongs to.
struct AuditedRow {
    QString moduleName;  // e.g. "dmEmpDts"
    QString datasetName; // e.g. "qryEmpDay"
    QList<AuditField> fields; // data columns in column order
};

// The daily audit log of data changes (timedata/<ddmmyyyy>.tdl). Each
// applied row is queued as one record
//   kind,dd/mm/yyyy,hh:nn:ss,user,product,module,dataset,column,values...
// (RI: new value, RM: old then new, RD: old), each name or value quoted CSV
// style only when it holds a comma. Records are stored scrambled with one
// fixed byte and prefixed by their length as six right-aligned digits, with
// nothing between records.
class TLogFile {
public:
    static constexpr quint8 ScrambleKey = 0xA7;
    static constexpr int LengthDigits = 6;

    explicit TLogFile(const Clock& clock);

    const QString& LogFileName() const { return m_fileName; }
    void setLogFileName(const QString& fileName) { m_fileName = fileName; }
    bool MirrorChanges = false; // kept for the suite's callers; no behaviour of its own
    std::function<void(UpdateKind, const QString& dataset, const QString& product, const QString& user)> OnLogged;
    // Called after a flush has written every queued record.
    std::function<void()> OnFlushed;

    // Queues the record of one applied row.
    void LogChange(UpdateKind kind, const QString& user, const AuditedRow& row, const QString& product);
    // Appends the queued records to the file (created when missing) and empties
    // the queue. Throws Error when the file cannot be written; the records stay
    // queued then, so none is lost, and whatever part of them reached the file
    // is cut off again. A file that ends in part of a record (a crash or a
    // full disk in the middle of an earlier append) is first cut back to its
    // last whole record, since the format has no way to resynchronise.
    void FlushLog();
    // Moves the records queued in another log behind this one's.
    void takeQueue(TLogFile& other)
    {
        m_queue += other.m_queue;
        other.m_queue.clear();
    }
    // Drops the queued records (a failed apply).
    void discardQueue() { m_queue.clear(); }
    qsizetype pendingCount() const { return m_queue.size(); }
    // The queued records as they are stored, oldest first.
    const QList<QByteArray>& queuedRecords() const { return m_queue; }
    // Queues a record as it is stored (one read back from a journal).
    void queueStored(const QByteArray& record) { m_queue.append(record); }
    // Drops the records queued after the first count (a booking rolled back
    // to its savepoint while the bookings before it stay).
    void discardQueueFrom(qsizetype count)
    {
        if (count < m_queue.size())
            m_queue.resize(count);
    }

    static QString recordText(UpdateKind kind, DateTime at, const QString& user, const QString& product,
                              const AuditedRow& row);
    static QByteArray storedRecord(const QString& text);
    // Reads a stored file back into record texts; an error names the offset
    // of the first record that does not decode.
    static Result<QStringList> decodeRecords(const QByteArray& stored);
    // The size of the stored records' longest prefix made of whole records.
    static qsizetype wholeRecordsEnd(const QByteArray& stored);

private:
    const Clock& m_clock;
    QString m_fileName;
    QList<QByteArray> m_queue;
    // Where this log's last append ended, so a file nobody else wrote to
    // since is not scanned again.
    QString m_checkedFile;
    qint64 m_checkedEnd = -1;
};

// A name or value as written into an audit record.
QString auditCsvField(const QString& value);

} // namespace pendrel
