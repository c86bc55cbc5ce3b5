/*
 * Entry points for break handling. They read the break settings and the Abreak.ini list from the
 * site's ini files, and wrap the rules:: break functions with the engine's reporting.
 * InsertEventWithBreaks runs its rule inside one Book call on the writer's context, so the event
 * and its breaks form one booking. GapBreakAllowed turns an exception into a reported engine error
 * and false. TimeSinceLastListBreak shows a rule's error text to the operator but still returns
 * the rule's result.
 */
#include "Breaks.h"

#include "EngineData.h"
#include "EngineErrors.h"
#include "app/IniFile.h"
#include "app/Operator.h"
#include "app/SitePaths.h"
#include "db/DataModules.h"

#include <algorithm>

namespace pendrel::engine {

namespace {

int minutesSetting(const IniFile& ini, const QString& key, int fallback, int minimum, int maximum)
{
    // The spin boxes hold their values within their ranges.
    const int value = ini.readInteger(QStringLiteral("Settings-Breaks"), key, fallback);
    // A value outside the range is moved to its nearer bound, not replaced by the fallback; the
    // fallback is only what readInteger is given as its default.
    return std::clamp(value, minimum, maximum);
}

} // namespace

QList<ListBreak> ReloadBreakList(const SitePaths& paths)
{
    const IniFile breaks = paths.sharedIni(QStringLiteral("Abreak.ini"));
    // Each record holds these nine fields in this order, and ListBreak is filled from them by
    // position, so this list and the aggregate below must stay in step.
    const QList<QStringList> records = breaks.readRecords(
        QStringLiteral("break"), {QStringLiteral("template"), QStringLiteral("Day"), QStringLiteral("start"),
                                  QStringLiteral("End"), QStringLiteral("Paid"), QStringLiteral("Event"),
                                  QStringLiteral("Class"), QStringLiteral("MaxEndTime"), QStringLiteral("MinStartTime")});
    QList<ListBreak> list;
    list.reserve(records.size());
    for (const QStringList& record : records) {
        // QStringList::value gives an empty string for a field a record lacks instead of failing.
        list.append(ListBreak{record.value(0), record.value(1), record.value(2), record.value(3), record.value(4),
                              record.value(5), record.value(6), record.value(7), record.value(8)});
    }
    return list;
}

BreakSettings ReadBreakSettings(const SitePaths& paths)
{
    BreakSettings settings;
    settings.listBreaksOn =
        paths.sharedIni(QStringLiteral("Abreak.ini")).readBool(QStringLiteral("Settings"), QStringLiteral("BreaksCheck"), true);
    const IniFile quintel = paths.quintelIni();
    settings.simpleBreakOn = quintel.readBool(QStringLiteral("Settings-Breaks"), QStringLiteral("Enabled"), false);
    settings.breakAfter = minutesSetting(quintel, QStringLiteral("EveryXMins"), 120, BreakSettings::MinBreakAfter,
                                         BreakSettings::MaxBreakAfter);
    settings.breakLength = minutesSetting(quintel, QStringLiteral("BreakLength"), 15, BreakSettings::MinBreakLength,
                                          BreakSettings::MaxBreakLength);
    settings.breakList = ReloadBreakList(paths);
    return settings;
}

bool GapBreakAllowed(ClockingContext& context, double later, double earlierTime)
{
    try {
        // The limits are read from the ini again on every call.
        return rules::gapBreakAllowed(ReadLimits(context.modules.paths()), later, earlierTime);
    } catch (const std::exception& error) {
        // Only std::exception is caught; the failure is reported with code 2043 and the gap gets
        // no break.
        reportEngineError(context.modules, detail::errorText(error), QStringLiteral("Error in insert Breaks,2043"), 2043);
        return false;
    }
}

void InsertEventWithBreaks(EventWriter& writer, const EventToWrite& event, const BreakSettings& settings, int listIndex,
                           double timeWorked)
{
    // The lambda captures by reference, so it must run within this call; Book runs the rule on the
    // booking's DayBook.
    Book(writer.context(), event.employee, false,
         [&](DayBook& book) { rules::insertEventWithBreaks(book, event, settings, listIndex, timeWorked); });
}

double TimeSinceLastListBreak(ClockingContext& context, const BreakSettings& settings, const QString& dayTemplate,
                              DateTime date, DateTime start)
{
    QString error;
    const double result = rules::timeSinceLastListBreak(settings, dayTemplate, date, start, &error);
    // An empty error text means the rule succeeded; the result is returned whether or not a
    // message was shown.
    if (!error.isEmpty())
        context.modules.operatorInterface().showMessage(QStringLiteral("Tolvex Data Centre"), error, Operator::Icon::Error);
    return result;
}

} // namespace pendrel::engine
