/*
 * Reads the site's recalculation settings from global.ini and runs the synch list through a
 * SiteSynchHost. RunSiteSynchList builds the day recalculation from those settings and the
 * overtime schemes of the site's templates, and optionally wraps it to report progress. It gives
 * the host a trace that, in debug mode, writes into a dump of the list taken before the run.
 * SynchData then works the list. Afterwards the progress is ended, and a summary is logged when
 * any day was recalculated.
 */
#include "SiteSynchRun.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/IniFile.h"
#include "app/ListModel.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "app/Progress.h"
#include "app/SitePaths.h"
#include "app/Trace.h"
#include "db/DataModules.h"
#include "db/SiteTemplates.h"
#include "engine/OvertimeSchemes.h"

namespace pendrel::synch {

namespace {

const QString DumpName = QStringLiteral("Synch List");
const QString StageTimesCaption = QStringLiteral("Synch Data");

// In debug mode the list is dumped and the traces follow it into the dump.
SiteSynchHost::Trace traceOfRun(db::DataModules& modules, const std::vector<SynchEntry>& entries,
                                const SiteSynchRunOptions& options)
{
    // Outside debug mode the caller's trace is used as it is, even when it is empty.
    if (!options.debugMode)
        return options.trace;
    ListModel list(ListModel::synchColumns());
    ShowEntries(list, entries);
    // The list is dumped once, before the run, so the dump shows the entries as they stood at the
    // start.
    const QString dump = DumpList(list, DumpName, modules.paths(), modules.clock());
    // The dump path is captured by value and modules by reference, so modules must outlive the
    // host that holds this trace.
    return [&modules, dump](const QString& text) {
        try {
            // The dump is reopened for each line. A failed write is logged and the run goes on.
            IniFile file(dump);
            WriteTrace(file, text, modules.clock(), modules.pump());
        } catch (const Error& error) {
            modules.messages().LogMessage(error.message());
        }
    };
}

} // namespace

engine::DayRecalcJobOptions SiteRecalcOptions(const SitePaths& paths, const QString& payField)
{
    engine::DayRecalcJobOptions options;
    options.payField = payField;
    const IniFile global = paths.globalIni();
    // These are the fallbacks when a key is absent: 240 minutes for Mingap, and false for each
    // flag.
    options.settings.minGapMinutes = global.readInteger(QStringLiteral("Mingap"), QStringLiteral("Minutes"), 240);
    options.settings.checkWorkingTime = global.readBool(QStringLiteral("Kelvra"), QStringLiteral("CheckWTCalcs"), false);
    options.settings.bypassCalcDay = global.readBool(QStringLiteral("Kelvra"), QStringLiteral("BypassCalcDay"), false);
    options.settings.overtime.noCombine = global.readBool(QStringLiteral("Pendrel"), QStringLiteral("NoCombine"), false);
    return options;
}

SynchRunResult RunSiteSynchList(db::DataModules& modules, HeldLocks& locks, std::vector<SynchEntry>& entries,
                                bool& synchBusy, const SiteSynchRunOptions& options)
{
    engine::DayRecalcJobOptions recalc = SiteRecalcOptions(modules.paths(), options.payField);
    if (options.showLength) {
        // Stage timings are measured only with showLength. Otherwise stageClock and showStageTimes
        // stay unset.
        recalc.stageClock = &modules.clock();
        recalc.showStageTimes = [&modules](const QString& text) {
            modules.operatorInterface().showMessage(StageTimesCaption, text);
        };
    }
    db::SiteTemplates templates(modules);
    SiteSynchHost::Recalculate recalculate =
        DayRecalculation(modules, engine::LoadOvertimeSchemes(templates), recalc, modules.messages());
    const qint64 total = qint64(entries.size());
    qint64 handled = 0;
    if (options.progress) {
        // handled is captured by reference. It outlives the wrapper because the host that owns the
        // wrapper dies in this function. The count advances only for entries that are actually
        // recalculated, so with 10 entries of which 2 wait, the last report is 8 of 10.
        recalculate = [&handled, total, progress = options.progress, day = std::move(recalculate)](const SynchEntry& entry) {
            const RecalcOutcome outcome = day(entry);
            progress->advanced(RecalculationProgressText, ++handled, total);
            return outcome;
        };
    }
    SiteSynchHost host(modules, locks, modules.messages(), modules.clock(), std::move(recalculate),
                       traceOfRun(modules, entries, options));
    // Taken before SynchData, so the elapsed time covers the whole run.
    const DateTime started = modules.clock().now();
    SynchRunResult result = SynchData(entries, host, synchBusy, options.showLength);
    if (options.progress)
        options.progress->ended(RecalculationProgressText);
    // The difference is in days, as DateTime differences are. No summary is logged when nothing
    // was recalculated.
    if (result.done > 0)
        modules.messages().LogMessage(RecalculationSummaryText(result.done, modules.clock().now() - started));
    return result;
}

QString RecalculationSummaryText(int days, double elapsedDays)
{
    return QStringLiteral("Recalculated %1 day(s) ").arg(days) +
           DurationAndRateText(days, QStringLiteral("days"), elapsedDays);
}

} // namespace pendrel::synch
