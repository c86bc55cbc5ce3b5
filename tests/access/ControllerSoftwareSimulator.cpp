/*
 * Stands in for the controller software with its own QIBASE connection to Global-Work. Each poll
 * reads the controllers whose DOOR_OVERRIDE_MODIFIED is 1 and counts, for each controller, how
 * many polls have seen it pending. Once that count reaches pollsToApply, the poll clears the flag
 * and records the number and mode in applied. The constructor opens a connection under a name
 * unique to the instance, and the destructor closes and removes it. Any database failure throws
 * std::runtime_error.
 */
#include "ControllerSoftwareSimulator.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <stdexcept>

namespace pendrel::testing {

namespace {
// Gives each instance a distinct connection name, so several simulators can be registered with Qt
// at once.
std::atomic<int> simulators{0};

void check(bool ok, const QSqlQuery& query)
{
    if (!ok)
        throw std::runtime_error("controller software simulator: " + query.lastError().text().toStdString());
}
} // namespace

ControllerSoftwareSimulator::ControllerSoftwareSimulator(const db::ConnectionTarget& globalWork, int pollsToApply)
    : m_connection(QStringLiteral("controller-software-%1").arg(++simulators)), m_pollsToApply(pollsToApply)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_connection);
    db.setDatabaseName(globalWork.databaseName);
    // An empty user falls back to SYSDBA.
    db.setUserName(globalWork.user.isEmpty() ? QStringLiteral("SYSDBA") : globalWork.user);
    db.setPassword(globalWork.password);
    if (!db.open())
        throw std::runtime_error("controller software simulator: " + db.lastError().text().toStdString());
}

ControllerSoftwareSimulator::~ControllerSoftwareSimulator()
{
    // Passing false looks the connection up without reopening it. It is closed before it is
    // removed from the registry.
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

void ControllerSoftwareSimulator::poll()
{
    // Returns before polls is counted, so an offline simulator reports zero polls.
    if (offline)
        return;
    ++polls;
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    QSqlQuery pending(db);
    check(pending.exec(QStringLiteral("select NUMBER, DOOR_OVERRIDE_MODE from CONTROLLER_INFO "
                                      "where DOOR_OVERRIDE_MODIFIED = 1 order by NUMBER")),
          pending);
    // The updates run only after the select has been read to its end.
    QList<QPair<int, int>> ready;
    while (pending.next()) {
        const int number = pending.value(0).toInt();
        // With pollsToApply 2, the first poll that sees controller 1 pending counts 1 and leaves
        // it. The second poll reaches 2 and applies the mode.
        if (++m_seenPending[number] >= m_pollsToApply)
            ready.append({number, pending.value(1).toInt()});
    }
    for (const auto& [number, mode] : ready) {
        QSqlQuery clear(db);
        clear.prepare(QStringLiteral("update CONTROLLER_INFO set DOOR_OVERRIDE_MODIFIED = 0 where NUMBER = ?"));
        clear.addBindValue(number);
        check(clear.exec(), clear);
        applied.append({number, mode});
        // Resetting the count means a later mode for the same door again needs the full number of
        // polls.
        m_seenPending.remove(number);
    }
}

} // namespace pendrel::testing
