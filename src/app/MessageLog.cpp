#include "MessageLog.h"

#include "DateTime.h"
#include "Error.h"
#include "EventPump.h"
#include "SitePaths.h"
#include "TextFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace pendrel {

MessageLog::MessageLog(EventPump& pump, QObject* parent) : QObject(parent), m_pump(pump) {}

void MessageLog::LogMessage(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n\r|\n|\r"));
    const QStringList added = text.split(lineBreak);
    m_lines += added;
    emit linesAppended(added);
    save();
}

void MessageLog::clear()
{
    m_lines.clear();
    m_appendOnlySinceSave = false;
    emit cleared();
    save();
}

QString MessageLog::text() const { return m_lines.join(u'\n'); }

void MessageLog::chooseFileForDay(const SitePaths& paths, const DateTime& day)
{
    // The file is created when its name is chosen, so a second run started
    // the same day before this one has logged anything takes the next number.
    const QString folder = paths.messageLogFolder(day);
    bool folderReady = true;
    try {
        ensureFolder(folder);
    } catch (const Error&) {
        folderReady = false; // the first save reports it
    }
    for (int n = 0;; ++n) {
        const QString name = folder + QString::number(n) + QStringLiteral(".log");
        if (QFileInfo::exists(name))
            continue;
        QFile file(name);
        if (folderReady && !file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            continue;
        setFileName(name);
        return;
    }
}

void MessageLog::setFileName(const QString& fileName)
{
    m_fileName = fileName;
    m_savedCount = 0;
    m_appendOnlySinceSave = false;
}

void MessageLog::save()
{
    if (m_fileName.isEmpty() || m_lines.size() == m_savedCount)
        return;
    m_savedCount = m_lines.size();
    m_pump.pumpEvents();
    try {
        writeFile();
        if (!m_savingErrorLog)
            m_writeError = false;
    } catch (const Error& error) {
        if (m_writeError)
            return;
        m_writeError = true;
        const QString original = m_fileName;
        m_fileName = original + QStringLiteral(".errlog");
        m_appendOnlySinceSave = false;
        m_savingErrorLog = true;
        LogMessage(QStringLiteral("Error writing main log. ") + error.message());
        m_savingErrorLog = false;
        m_fileName = original;
        m_appendOnlySinceSave = false;
    }
}

void MessageLog::writeFile()
{
    ensureFolder(QFileInfo(m_fileName).path());
    // A day's log grows line by line. While lines were only added since the
    // last good save of this same file, appending the new ones leaves the same
    // file as rewriting it, without rewriting the whole day on every line.
    if (m_appendOnlySinceSave && m_fileLineCount <= m_lines.size() && QFileInfo::exists(m_fileName)) {
        QString added;
        for (qsizetype i = m_fileLineCount; i < m_lines.size(); ++i)
            added += m_lines[i] + u'\n';
        appendToFile(m_fileName, added.toLatin1());
    } else {
        QString whole;
        for (const QString& line : m_lines)
            whole += line + u'\n';
        writeLatin1FileAtomically(m_fileName, whole);
    }
    m_fileLineCount = m_lines.size();
    m_appendOnlySinceSave = true;
}

} // namespace pendrel
