/*
 * Writes debug output into INI files: WriteTrace adds a numbered entry with message and time to a
 * trace file, and DumpList writes a list into a folder derived from the clock's current time.
 * dumpRowText joins one row's columns for the dump.
 */
#include "Trace.h"

#include "Clock.h"
#include "EventPump.h"
#include "IniFile.h"
#include "ListModel.h"
#include "SitePaths.h"
#include "TextFiles.h"

namespace pendrel {

void WriteTrace(IniFile& file, const QString& text, const Clock& clock, EventPump& pump)
{
    const DateTime now = clock.now();
    file.update([&](IniDocument& doc) {
        // A missing or non-numeric lastused counts as 0. The first entry goes into section [0] and
        // lastused becomes 1; with lastused = 4 the entry goes into [4] and lastused becomes 5.
        const int n = parseProfileInteger(doc.value(QStringLiteral("settings"), QStringLiteral("lastused")).value_or(
                                              QStringLiteral("0")))
                          .value_or(0);
        doc.setValue(QStringLiteral("settings"), QStringLiteral("lastused"), QString::number(n + 1));
        doc.setValue(QString::number(n), QStringLiteral("Message"), text);
        doc.setValue(QString::number(n), QStringLiteral("Time"), now.toDateTimeText());
    });
    pump.pumpEvents();
}

QString dumpRowText(const QStringList& row)
{
    QString text = row.value(0);
    // Starting at column 1 puts the separator only between columns. An empty row gives an empty
    // text, because QStringList::value(0) returns a default QString.
    for (qsizetype c = 1; c < row.size(); ++c)
        text += QStringLiteral("       ") + row[c];
    return text;
}

QString DumpList(const ListModel& list, const QString& name, const SitePaths& paths, const Clock& clock)
{
    const QString folder = paths.debugDumpFolder(clock.now());
    ensureFolder(folder);
    const QString fileName = folder + name + QStringLiteral(".ini");
    IniFile(fileName).update([&](IniDocument& doc) {
        // An empty list still gets a file, holding only the message.
        if (list.isEmpty()) {
            doc.setValue(QStringLiteral("List"), QStringLiteral("Message"), QStringLiteral("List empty"));
            return;
        }
        doc.setValue(QStringLiteral("List"), QStringLiteral("Message"),
                     QStringLiteral("Contains %1 items").arg(list.size()));
        for (qsizetype i = 0; i < list.size(); ++i)
            doc.setValue(QStringLiteral("Output"), QString::number(i), dumpRowText(list.row(i)));
    });
    return fileName;
}

} // namespace pendrel
