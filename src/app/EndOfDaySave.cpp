#include "EndOfDaySave.h"

#include "Error.h"
#include "HtmlListWriter.h"
#include "ListModel.h"
#include "MessageLog.h"
#include "SitePaths.h"
#include "TextFiles.h"

namespace pendrel {

bool saveEndOfDay(const SitePaths& paths, DateTime now, MessageLog& messages, ListModel& clockings,
                  ListModel& history)
{
    try {
        const QString folder = paths.timeDataDayFolder(now);
        ensureFolder(folder);
        writeHtmlList(firstFreeFileName(folder, QStringLiteral("Time"), QStringLiteral(".htm")),
                      QStringLiteral("Employee In Report"), clockings, now);
        writeHtmlList(firstFreeFileName(folder, QStringLiteral("History"), QStringLiteral(".htm")),
                      QStringLiteral("Employee events report"), history, now);
        QString text;
        for (const QString& line : messages.lines())
            text += line + u'\n';
        writeLatin1FileAtomically(firstFreeFileName(folder, QStringLiteral("exceptions"), QStringLiteral(".txt")),
                                  text);
    } catch (const Error& error) {
        messages.LogMessage(QStringLiteral("Unable to save the end of day files. ") + error.message());
        messages.LogMessage(now.toDateTimeText());
        messages.LogMessage(QString());
        return false;
    }
    messages.clear();
    clockings.clear();
    history.clear();
    return true;
}

} // namespace pendrel
