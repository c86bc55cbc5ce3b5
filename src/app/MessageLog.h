#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace pendrel {

class EventPump;
class SitePaths;
class DateTime;

// The running day's message log: the lines of the "Messages" page, mirrored
// to logs/<yyyy>/<mm>/<dd>/<N>.log after every change that alters the number
// of lines. When the file cannot be written the text stays in memory, the
// failure is reported once into "<file>.errlog" and once outside the log
// (fileProblem), and the next successful save catches the file up.
class MessageLog : public QObject {
    Q_OBJECT
public:
    explicit MessageLog(EventPump& pump, QObject* parent = nullptr);

    // Appends one entry; text with line breaks becomes several lines.
    void LogMessage(const QString& text);
    void clear();

    const QStringList& lines() const { return m_lines; }
    QString text() const;

    // Names the day's file: the lowest N from 0 for which <N>.log does not
    // exist. Only an existing name moves on to the next number; a folder in
    // which no file can be made keeps the first free name, is reported once,
    // and the file is tried again at the next save.
    void chooseFileForDay(const SitePaths& paths, const DateTime& day);
    const QString& fileName() const { return m_fileName; }
    void setFileName(const QString& fileName); // resets the saved-line count
    bool writeErrorReported() const { return m_writeError; }

    // Receives, once until the file is written again, why the log's own file
    // cannot be written (for syslog and standard error: the log itself cannot
    // tell anyone).
    std::function<void(const QString& text)> fileProblem;

signals:
    void linesAppended(const QStringList& lines);
    void cleared();

private:
    void save();
    void writeFile(); // throws Error
    void reportFileProblem(const QString& text);
    EventPump& m_pump;
    QStringList m_lines;
    QString m_fileName;
    qsizetype m_savedCount = 0;
    bool m_writeError = false;
    bool m_appendOnlySinceSave = false; // lines were only added since the last good save
    qsizetype m_fileLineCount = 0;      // lines in the file after the last good save
    bool m_savingErrorLog = false;
    bool m_fileProblemReported = false;
};

} // namespace pendrel
