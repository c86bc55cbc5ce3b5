#include "MessageLog.h"

#include "DateTime.h"
#include "Error.h"
#include "EventPump.h"
#include "SitePaths.h"
#include "TextFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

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
    QString problem;
    try {
        ensureFolder(folder);
    } catch (const Error& error) {
        problem = error.message();
    }
    for (int n = 0;; ++n) {
        const QString name = folder + QString::number(n) + QStringLiteral(".log");
        if (QFileInfo::exists(name))
            continue;
        if (problem.isEmpty()) {
            const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0)
                ::close(fd);
            else if (errno == EEXIST)
                continue; // taken since the check: the next number
            else
                problem = qt_error_string(errno);
        }
        setFileName(name);
        if (!problem.isEmpty())
            reportFileProblem(QStringLiteral("The message log cannot be written in %1 (%2); the messages are kept in "
                                             "memory and the file is tried again at the next save")
                                  .arg(folder, problem));
        return;
    }
}

void MessageLog::reportFileProblem(const QString& text)
{
    if (m_fileProblemReported)
        return;
    m_fileProblemReported = true;
    if (fileProblem)
        fileProblem(text);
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
        if (!m_savingErrorLog) {
            m_writeError = false;
            m_fileProblemReported = false;
        }
    } catch (const Error& error) {
        if (m_savingErrorLog)
            return;
        reportFileProblem(error.message());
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
