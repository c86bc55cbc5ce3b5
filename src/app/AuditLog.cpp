#include "AuditLog.h"

#include "Clock.h"
#include "Error.h"
#include "TextFiles.h"

namespace pendrel {

QString auditCsvField(const QString& value)
{
    if (!value.contains(u','))
        return value;
    QString quoted = value;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

TLogFile::TLogFile(const Clock& clock) : m_clock(clock) {}

QString TLogFile::recordText(UpdateKind kind, DateTime at, const QString& user, const QString& product,
                             const AuditedRow& row)
{
    const char* code = kind == UpdateKind::Insert ? "RI" : kind == UpdateKind::Modify ? "RM" : "RD";
    QStringList parts{QString::fromLatin1(code), at.format(u"dd/mm/yyyy"), at.format(u"hh:nn:ss"), user,
                      product,                   row.moduleName,           row.datasetName};
    for (const AuditField& field : row.fields) {
        parts << field.name;
        if (kind == UpdateKind::Insert)
            parts << field.newValue;
        else if (kind == UpdateKind::Modify)
            parts << field.oldValue << field.newValue;
        else
            parts << field.oldValue;
    }
    QStringList quoted;
    quoted.reserve(parts.size());
    for (const QString& part : parts)
        quoted << auditCsvField(part);
    return quoted.join(u',');
}

QByteArray TLogFile::storedRecord(const QString& text)
{
    QByteArray bytes = text.toLatin1();
    if (bytes.size() > 999'999)
        throw Error(QStringLiteral("An audit record of %1 bytes does not fit the log's length field").arg(bytes.size()));
    for (char& b : bytes)
        b = char(quint8(b) ^ ScrambleKey);
    return QByteArray::number(bytes.size()).rightJustified(LengthDigits, ' ') + bytes;
}

Result<QStringList> TLogFile::decodeRecords(const QByteArray& stored)
{
    QStringList records;
    qsizetype at = 0;
    while (at < stored.size()) {
        bool ok = false;
        const int length = stored.mid(at, LengthDigits).trimmed().toInt(&ok);
        if (!ok || length < 0 || at + LengthDigits + length > stored.size())
            return Result<QStringList>::failure(QStringLiteral("No audit record at byte %1").arg(at));
        QByteArray bytes = stored.mid(at + LengthDigits, length);
        for (char& b : bytes)
            b = char(quint8(b) ^ ScrambleKey);
        records << QString::fromLatin1(bytes);
        at += LengthDigits + length;
    }
    return records;
}

void TLogFile::LogChange(UpdateKind kind, const QString& user, const AuditedRow& row, const QString& product)
{
    m_queue.append(storedRecord(recordText(kind, m_clock.now(), user, product, row)));
    if (OnLogged)
        OnLogged(kind, row.datasetName, product, user);
}

void TLogFile::FlushLog()
{
    if (m_queue.isEmpty())
        return;
    if (m_fileName.isEmpty())
        throw Error(QStringLiteral("The audit log has no file name"));
    QByteArray all;
    for (const QByteArray& record : m_queue)
        all += record;
    appendToFile(m_fileName, all);
    m_queue.clear();
}

} // namespace pendrel
