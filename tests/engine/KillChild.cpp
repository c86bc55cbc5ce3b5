// Books clocking pairs into a site's EMP1 until it is killed: the child of
// the kill test. Arguments: the site folder and the first day (days after
// 04/03/2024). Writes "ready" once the database is open.
#include "app/MessageLog.h"
#include "app/SitePaths.h"
#include "app/ListModel.h"
#include "db/DataModules.h"
#include "db/EmployeeDatabases.h"
#include "engine/ClockingToHours.h"
#include "engine/EventWriter.h"
#include "support/FakeClock.h"
#include "support/RecordingOperator.h"

#include <QCoreApplication>
#include <cstdio>

using namespace pendrel;

// Exits with 2 on too few arguments and 1 when EMP1 does not open. Otherwise it loops until
// killed.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: engine_kill_child SITE FIRSTDAY\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const int firstDay = QString::fromLatin1(argv[2]).toInt();
    // Both site folders are the same root.
    SitePaths paths(SiteFolders{root, root});
    // A fake clock, a scripted event pump and a recording operator replace the real ones, so the
    // run waits on no person.
    testing::FakeClock clock;
    testing::ScriptedEventPump pump;
    MessageLog messages(pump);
    testing::RecordingOperator op;
    db::DataModules modules(paths, clock, pump, messages, op);
    modules.configureConnections();
    modules.nameAuditLog();
    if (!db::OpenEmployeeDatabase(modules, QStringLiteral("EMP1"))) {
        std::fprintf(stderr, "EMP1 does not open\n");
        return 1;
    }
    ListModel history(ListModel::historyColumns());
    ListModel synchList(ListModel::synchColumns());
    engine::ClockingContext context{modules, history, synchList};
    // Held for the whole run, around every batch.
    engine::JobScope job(context);
    // Flushed at once so that the parent, reading this output, sees "ready" before the first
    // booking.
    std::printf("ready\n");
    std::fflush(stdout);
    const DateTime first = *DateTime::fromDate(2024, 3, 4);
    // One day per pass with no exit condition. Only killing the process ends it.
    for (int day = firstDay;; ++day) {
        engine::BookingBatch batch(context, 5);
        const DateTime date = first.addDays(day);
        for (int employee = 1001; employee <= 1006; ++employee) {
            engine::ClockingPair pair;
            pair.employee = QString::number(employee);
            // 8/24 and 16.5/24 of a day are 08:00 and 16:30 on that date.
            engine::SetPairTimes(pair, date + 8 / 24.0, date + 16.5 / 24.0);
            engine::WriteFromClockToEmpHrsWithOut(context, pair);
        }
        // Emptied after each day, so the lists do not grow over the endless loop.
        history.clear();
        synchList.clear();
    }
}
