// The access job's biometric step for 2,000 employees over two simulated ZK
// units on 127.0.0.1, after a first (forced) run has put everyone on them,
// with 5% of the rights changed: 50 employees per unit at another level,
// 50 per unit revoked. Counted: the unit commands the step sent against the
// commands of the forced run (goal: only the changed users travel). Next to
// it, in the same run, the limit: the same step with nothing changed (the
// wanted state computed and compared, both units connected, nothing sent).
#include "access/BiometricAccess.h"
#include "app/EventPump.h"
#include "app/MainScheduler.h"
#include "db/Connections.h"
#include "support/DbSite.h"
#include "unitsim/ZkSimulator.h"
#include "zk/FingerprintJobs.h"
#include "zk/FingerprintRules.h"
#include "zk/ZkUnit.h"
#include "zk/ZkUnitLink.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

constexpr int Employees = 2000;
constexpr int Changed = 50; // per unit, and as many revoked
// Length of each employee's fingerprint template in bytes.
constexpr int TemplateBytes = 400;

// Pads to five digits: e = 7 gives "B00007", and the controller employee number built from it is
// "KB00007".
QString staffNoOf(int e) { return QStringLiteral("B%1").arg(e, 5, 10, QLatin1Char('0')); }

void exec(QSqlQuery& query)
{
    if (!query.exec())
        throw std::runtime_error(query.lastError().text().toStdString());
}

// Fills Global-Work in one transaction: a fingerprint per employee, a level-2 membership and an
// all-day rule for every employee on every unit, and one BioUnits row per port. Units are numbered
// from 1, so CLOCKID u listens on ports[u - 1].
void buildSite(DbSite& site, const QList<quint16>& ports)
{
    QSqlDatabase db = site.database(db::connection::GlobalWork);
    db.transaction();
    QSqlQuery print(db), member(db), rule(db), unit(db);
    print.prepare(QStringLiteral("insert into fingerPrint (staffno, bioID, Finger0) values (?, ?, ?)"));
    member.prepare(QStringLiteral("insert into CLKEMP (CONTROLLER_NUM, EMP_NUM, IACCESSLEVEL, READER_SIDE_RIGHTS) "
                                  "values (?, ?, 2, '0')"));
    rule.prepare(QStringLiteral("insert into Accctl (CONTROLLER_NUM, STAFFNO, EMP_NUM, ADAYOFWEEK, LALLDAY, LPINREQ) "
                                "values (?, ?, ?, 'ALL', 'TRUE', 'FALSE')"));
    for (int e = 0; e < Employees; ++e) {
        QByteArray bytes(TemplateBytes, Qt::Uninitialized);
        for (int i = 0; i < TemplateBytes; ++i)
            bytes[i] = char(e * 31 + i);
        print.addBindValue(staffNoOf(e));
        // The bioID is e + 1 padded to five digits: e = 0 gives "00001".
        print.addBindValue(QStringLiteral("%1").arg(e + 1, 5, 10, QLatin1Char('0')));
        print.addBindValue(zk::TemplateText(bytes));
        exec(print);
        // With two ports this gives 4,000 CLKEMP rows and 4,000 Accctl rows.
        for (int u = 1; u <= ports.size(); ++u) {
            member.addBindValue(u);
            member.addBindValue(QStringLiteral("K") + staffNoOf(e));
            exec(member);
            rule.addBindValue(u);
            rule.addBindValue(staffNoOf(e));
            rule.addBindValue(QStringLiteral("K") + staffNoOf(e));
            exec(rule);
        }
    }
    unit.prepare(QStringLiteral("insert into BioUnits (CLOCKID, AIPADDRESS, APORT, ANAME, ONLINE, ATYPE) "
                                "values (?, '127.0.0.1', ?, 'Bench', 'YES', 'A12')"));
    for (int u = 1; u <= ports.size(); ++u) {
        unit.addBindValue(u);
        unit.addBindValue(QString::number(ports[u - 1]));
        exec(unit);
    }
    db.commit();
}

// 5% of the rights changed: on each unit its own 50 employees at level 0
// and another 50 revoked.
void changeRights(DbSite& site, int units)
{
    for (int u = 1; u <= units; ++u) {
        for (int i = 0; i < Changed; ++i) {
            // Each unit gets a disjoint block of 100 employees: unit 1 sets 0..49 to level 0 and
            // revokes 50..99, and unit 2 does the same for 100..149 and 150..199.
            const int level = (u - 1) * 2 * Changed + i;
            const int revoked = level + Changed;
            site.exec(db::connection::GlobalWork,
                      QStringLiteral("update CLKEMP set IACCESSLEVEL = 0 where CONTROLLER_NUM = ? and EMP_NUM = ?"),
                      {u, QStringLiteral("K") + staffNoOf(level)});
            // A revocation removes only the Accctl rule on that unit; the CLKEMP row stays.
            site.exec(db::connection::GlobalWork,
                      QStringLiteral("delete from Accctl where CONTROLLER_NUM = ? and STAFFNO = ?"),
                      {u, staffNoOf(revoked)});
        }
    }
}

struct Units {
    unitsim::ZkSimulator one{unitsim::ZkProfile::parse(QStringLiteral("tft")).value()};
    unitsim::ZkSimulator two{unitsim::ZkProfile::parse(QStringLiteral("tft")).value()};
    // The growth of this sum across one step is the number of commands that step sent to the two
    // units.
    qsizetype commands() const { return one.commandLog().size() + two.commandLog().size(); }
};

} // namespace

static void BM_BiometricAccessStep(benchmark::State& state)
{
    DbSite site;
    Units units;
    QList<quint16> ports;
    for (unitsim::ZkSimulator* sim : {&units.one, &units.two}) {
        unitsim::ZkUnitData data;
        unitsim::generateUnitData(data, 0, 0, 5);
        sim->setData(data);
        // A simulator that fails to start leaves port 0 in the list.
        ports << sim->start().valueOr(0);
    }
    buildSite(site, ports);
    QtEventPump pump;
    zk::TransportMemory memory;
    zk::ZkUnit unit(pump, site.clock, memory);
    // Every unit is reached over TCP, whatever its name or number.
    unit.settingsFor = [](const QString&, int) {
        zk::UnitSettings s;
        s.session.transport = zk::TransportSetting::Tcp;
        return s;
    };
    zk::ZkUnitLink link(unit, site.messages, [] { return false; });
    RunFlags flags;
    zk::FingerprintJobs jobs(site.modules, link, site.messages, site.paths(), site.clock, flags, pump);
    access::BiometricAccess step(site.modules, site.messages, site.clock, site.paths());
    step.zkLink = &link;
    step.fingerprints = &jobs;
    // Times one RebuildUnitAccess call. Both units have to be reached, or the message log's text
    // is thrown. Messages are cleared so each run reports only its own.
    const auto run = [&](bool force) {
        const qsizetype before = units.commands();
        QElapsedTimer timer;
        timer.start();
        const access::AccessStepResult result = step.RebuildUnitAccess(site.clock.now(), force);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (result.failed || result.units.size() != 2 || !result.units[0].reached || !result.units[1].reached)
            throw std::runtime_error("the step failed: " + site.messages.text().toStdString());
        site.messages.clear();
        return std::pair{seconds, units.commands() - before};
    };
    // The forced run must come first so that every employee is on both units, and the unchanged
    // limit run must come before changeRights.
    const auto [forcedSeconds, forcedCommands] = run(true);
    const auto [limitSeconds, limitCommands] = run(false);
    changeRights(site, 2);
    double seconds = 0;
    qsizetype commands = 0;
    // The counters use the last pass; the registration fixes the iterations at one.
    for (auto _ : state)
        std::tie(seconds, commands) = run(false);
    // Each unit should then hold 2,000 − 50 revoked = 1,950 users; the level-0 employees stay on
    // it.
    if (units.one.data().users.size() != Employees - Changed || units.two.data().users.size() != Employees - Changed)
        throw std::runtime_error("the units do not hold the wanted users");
    // Each of the 2,000 employees has a right on each of the two units.
    const double rights = 2.0 * Employees;
    state.counters["forced_commands"] = double(forcedCommands);
    state.counters["forced_s"] = forcedSeconds;
    state.counters["commands"] = double(commands);
    state.counters["changed_users"] = 4.0 * Changed;
    // Subtracts what an unchanged step sends anyway and then divides by the 200 changed users: 600
    // commands against a limit of 0 gives 3.
    state.counters["commands_per_changed_user"] = double(commands - limitCommands) / (4.0 * Changed);
    state.counters["rights_per_s"] = rights / seconds;
    state.counters["limit_commands"] = double(limitCommands);
    state.counters["limit_rights_per_s"] = rights / limitSeconds;
    // How many times slower the step with changes is than the step with nothing changed.
    state.counters["limit_ratio"] = seconds / limitSeconds;
}
BENCHMARK(BM_BiometricAccessStep)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
