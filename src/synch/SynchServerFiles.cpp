/*
 * Writes and reads the synch server's files on disk: the per-day folder under the time-data
 * folder, the exceptions.dat entries for failed requests, and the daily History, Events and Log
 * files. Each daily file is created by an exclusive open under the first free numbered name, then
 * written in full and closed. A file that fails partway is deleted, and its error is collected in
 * SavedDailyFiles instead of being thrown.
 */
#include "SynchServerFiles.h"

#include "SynchFiles.h"
#include "app/Error.h"
#include "app/HtmlListWriter.h"
#include "app/IniFile.h"
#include "app/ListModel.h"
#include "app/SitePaths.h"
#include "app/TextFiles.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pendrel::synch {
namespace {

// "<folder><stem><ext>", else "<folder><stem><k><ext>" for k = 1, 2, ...:
// the first name this call could create, and the descriptor of that new file.
QString createFirstFree(const QString& folder, const QString& stem, const QString& extension, int& fd)
{
    // With k = 0 the bare name is tried, so when History.htm and History1.htm exist the call
    // creates History2.htm; O_EXCL makes checking and creating one step, so two savers cannot get
    // the same name.
    for (int k = 0;; ++k) {
        const QString name = folder + stem + (k == 0 ? QString() : QString::number(k)) + extension;
        fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return name;
        // Any failure other than an existing name ends the search with an Error.
        if (errno != EEXIST)
            throw Error(QStringLiteral("Cannot create %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno))));
    }
}

void writeAll(int fd, const QString& name, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        // A short write continues from where it stopped and EINTR retries; any other zero or
        // negative result throws with errno's text.
        const ssize_t n = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Error(QStringLiteral("Cannot write %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno))));
        written += n;
    }
}

// One daily file: true when it was written whole.
bool saveNew(const QString& folder, const QString& stem, const QString& extension, const QByteArray& bytes,
             SavedDailyFiles& saved)
{
    QString name;
    int fd = -1;
    try {
        ensureFolder(folder);
        name = createFirstFree(folder, stem, extension, fd);
        writeAll(fd, name, bytes);
        // The result of close is checked too, since a write error can first show there; fd is
        // reset before the check so that the catch does not close it a second time.
        const int closed = ::close(fd);
        fd = -1;
        if (closed != 0)
            throw Error(QStringLiteral("Cannot write %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno))));
        saved.written << name;
        return true;
    } catch (const Error& error) {
        if (fd >= 0)
            ::close(fd);
        // name is set only once this call has created the file, so the removal never touches a
        // file made by someone else.
        if (!name.isEmpty())
            QFile::remove(name);
        saved.problems << error.message();
        return false;
    }
}

} // namespace

QString SynchServerDayFolder(const SitePaths& paths, DateTime day)
{
    // The folder ends in the day as yyyymmdd followed by a slash.
    return paths.timeDataFolder() + QStringLiteral("syncServ/") + day.format(u"yyyymmdd") + u'/';
}

void WriteSynchExceptions(const QString& exceptionsDat, const std::vector<SynchException>& exceptions)
{
    // Without exceptions the file is left alone and is not even created.
    if (exceptions.empty())
        return;
    const qsizetype slash = exceptionsDat.lastIndexOf(u'/');
    // A folder is created only when the path has a directory part other than a leading slash.
    if (slash > 0)
        ensureFolder(exceptionsDat.left(slash));
    IniFile(exceptionsDat).update([&](IniDocument& doc) {
        for (const SynchException& exception : exceptions) {
            // The section is the staff number, RequestMarker and the date, so a second failure of
            // the same staff number and day overwrites the first one's values; a null week date is
            // stored as "0".
            const QString section = exception.staffNo + RequestMarker + exception.date.toDateText();
            doc.setValues(section, {{QStringLiteral("weekdate"), exception.weekDate.isNull()
                                                                     ? QStringLiteral("0")
                                                                     : exception.weekDate.toDateText()},
                                    {QStringLiteral("submit"), exception.submitted.toDateTimeText()}});
        }
    });
}

QList<QPair<QString, QList<QPair<QString, QString>>>> ReadSynchExceptions(const QString& exceptionsDat)
{
    QList<QPair<QString, QList<QPair<QString, QString>>>> sections;
    const auto text = readLatin1File(resolveCaseInsensitive(exceptionsDat));
    // A missing or unreadable file gives an empty list, not an error.
    if (!text)
        return sections;
    const IniDocument doc = IniDocument::fromText(*text);
    for (const QString& name : doc.sectionNames())
        sections.append({name, doc.entries(name)});
    return sections;
}

SavedDailyFiles SaveDailyFiles(const QString& folder, const ListModel& synchHistory, const ListModel& eventsHistory,
                               const QString& logText, DateTime compiledAt)
{
    SavedDailyFiles saved;
    const QString dir = withTrailingSeparator(folder);
    // An empty list or an empty Log text writes no file and leaves its flag false; each file
    // succeeds or fails on its own, so a failed History.htm does not stop Events.htm.
    if (!synchHistory.isEmpty())
        saved.history = saveNew(dir, QStringLiteral("History"), QStringLiteral(".htm"),
                                htmlListPage(DailyHistoryTitle, synchHistory, compiledAt).toLatin1(), saved);
    if (!eventsHistory.isEmpty())
        saved.events = saveNew(dir, QStringLiteral("Events"), QStringLiteral(".htm"),
                               htmlListPage(DailyHistoryTitle, eventsHistory, compiledAt).toLatin1(), saved);
    if (!logText.isEmpty())
        saved.log = saveNew(dir, QStringLiteral("Log"), QStringLiteral(".txt"), logText.toLatin1(), saved);
    return saved;
}

} // namespace pendrel::synch
