// The clocking writer on the demo site: clock lines of the twelve demo
// employees in their two employee databases, in time order (so the
// database changes from line to line), each booked as the server books it
// (presence, location row, hours, position in the employee database; access
// record, IN/OUT flag and position in Global-Work; one transaction on each
// side per line). The limit of the same run: the rows one line writes, as
// plain prepared statements in one transaction per database.
#include "app/ListModel.h"
#include "db/Connections.h"
#include "engine/ClockingContext.h"
#include "intake/DatabaseClockingWriter.h"
#include "support/DbSite.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <benchmark/benchmark.h>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

constexpr int Lines = 960; // 40 days of 12 employees clocking in and out

intake::ClockingInput lineAt(int i)
{
    const int day = i / 24;
    const int slot = i % 24;
    intake::ClockingInput input;
    input.staffNo = QString::number(1001 + slot % 12);
    input.time = *DateTime::fromDateAndTime(2026, 1, 5, slot < 12 ? 8 : 16, slot % 12);
    input.time = input.time.addDays(day);
    input.location = QStringLiteral("Bench");
    input.type = QStringLiteral("Clocks");
    return input;
}

// The rows of one line as plain statements: the presence and its position
// in the employee database, the access record, the flag and its position in Global-Work.
double plainRowsSeconds(DbSite& site)
{
    QElapsedTimer timer;
    timer.start();
    QSqlDatabase employee = site.database(db::connection::Employee);
    QSqlDatabase global = site.database(db::connection::GlobalWork);
    employee.transaction();
    global.transaction();
    QSqlQuery presence(employee), position(employee), access(global), flag(global), accessPosition(global);
    presence.prepare(QStringLiteral("insert into TEMPCLK (STAFFNO, IKEY, DIN, LDISCARD) values (?, ?, ?, 'False')"));
    position.prepare(QStringLiteral("insert into INTAKE_BOOKED (SOURCE, IDX, STAFFNO, DIRECTION, RECEIVED, ROUNDED) "
                                    "values ('plain', ?, ?, 1, ?, ?)"));
    access.prepare(QStringLiteral("insert into EMPACC (STAFFNO, IKEY, ICLOCKNO, DTIMESTAMP, DACCESS, TACCESS, ATIME, "
                                  "LACCESSGRANTED, APIN, LCLOCKIN) values (?, ?, 0, ?, ?, ?, ?, 'TRUE', '', 'TRUE')"));
    flag.prepare(QStringLiteral("update CONTROLLER_EMP_INFO set IN_OUT = 1 where upper(STAFFNO) = upper(?)"));
    accessPosition.prepare(
        QStringLiteral("insert into INTAKE_ACCESS_BOOKED (SOURCE, IDX, EMPACC_KEY) values ('plain', ?, ?)"));
    for (int i = 0; i < Lines; ++i) {
        const intake::ClockingInput line = lineAt(i);
        const QVariant time = line.time.toQDateTime();
        presence.addBindValue(line.staffNo);
        presence.addBindValue(900000 + i);
        presence.addBindValue(time);
        presence.exec();
        position.addBindValue(i);
        position.addBindValue(line.staffNo);
        position.addBindValue(time);
        position.addBindValue(time);
        position.exec();
        access.addBindValue(line.staffNo);
        access.addBindValue(900000 + i);
        access.addBindValue(time);
        access.addBindValue(line.time.date().toQDateTime());
        access.addBindValue(line.time.timePart().toQDateTime());
        access.addBindValue(line.time.toTimeText());
        access.exec();
        flag.addBindValue(line.staffNo);
        flag.exec();
        accessPosition.addBindValue(i);
        accessPosition.addBindValue(900000 + i);
        accessPosition.exec();
    }
    employee.rollback();
    global.rollback();
    return double(std::max<qint64>(timer.nsecsElapsed(), 1)) / 1e9;
}

void BM_ClockingWriter(benchmark::State& state)
{
    DbSite site(true);
    ListModel history(ListModel::historyColumns()), synch(ListModel::synchColumns()), clockings(ListModel::clockingsColumns());
    engine::ClockingContext context{site.modules, history, synch};
    intake::DatabaseClockingWriter writer(context, clockings);
    writer.readSettingsOnBegin = false;
    int booked = 0;
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        writer.beginFile();
        for (int i = 0; i < Lines; ++i) {
            if (writer.write(lineAt(i), {QStringLiteral("bench"), i}).outcome.kind == intake::WriteOutcome::Kind::Booked)
                ++booked;
        }
        writer.endFile();
        seconds = double(std::max<qint64>(timer.nsecsElapsed(), 1)) / 1e9;
    }
    if (booked != Lines)
        state.SkipWithError("not every line was booked");
    // Employee-Server is left on the last line's database; the plain rows go there.
    const double plain = plainRowsSeconds(site);
    state.counters["lines_per_s"] = Lines / seconds;
    state.counters["limit_lines_per_s"] = Lines / plain;
    state.counters["limit_ratio"] = (Lines / plain) / (Lines / seconds);
}
BENCHMARK(BM_ClockingWriter)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
