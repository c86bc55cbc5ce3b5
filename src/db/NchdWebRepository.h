#pragma once

#include "app/DateTime.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <array>
#include <vector>

namespace pendrel::db {

class DataModules;

// A rota period the web application queued (an NCHDWORK row), as read.
struct NchdQueueRow {
    QString staffNo;
    DateTime date; // as stored, a time part included
    bool fiveWeeks = false;
    // The key columns exactly as read, to find the row again.
    QVariant storedStaffNo;
    QVariant storedDate;
};

// One day of a rota (an nchdHRS row); the cells are the stored bytes.
struct NchdRotaRow {
    DateTime date;
    double onCall = 0.0;
    std::array<QByteArray, 24> cells;
};

// The web database ("PendrelWeb"): the queue of rota periods and the rotas.
// A period is read and taken off the queue in one snapshot transaction
// (begin .. commit): a period queued again meanwhile is another row, which
// that transaction neither sees nor deletes. Throws Error.
class NchdWebRepository {
public:
    explicit NchdWebRepository(DataModules& modules) : m_modules(modules) {}
    ~NchdWebRepository();
    NchdWebRepository(const NchdWebRepository&) = delete;
    NchdWebRepository& operator=(const NchdWebRepository&) = delete;

    // Opens the connection; throws Error with the engine's text when the database cannot be reached.
    void connect();
    // The queued periods by date, then staff number.
    std::vector<NchdQueueRow> queuedPeriods();

    void begin();
    void commit();
    void rollback();
    // Whether the period's row is still queued (as seen by the open transaction).
    bool isQueued(const NchdQueueRow& period);
    // The rota rows of a staff number (compared upper-cased) from start for
    // `days` days, by date. Cells come as UTF-8; a row whose text does not
    // come through (bytes of no character set that are no UTF-8) is read
    // again as the bytes stored.
    std::vector<NchdRotaRow> rotaRows(const QString& staffNo, DateTime start, int days);
    // Deletes the period's queue row by the values read.
    void removeQueued(const NchdQueueRow& period);

private:
    DataModules& m_modules;
    bool m_open = false;
};

// Whether the employee database Employee-Server is on has a master row of
// the staff number (exact). Throws Error.
bool HasMasterRow(DataModules& modules, const QString& staffNo);

// The area number (tArea.IArea on Zivizi-ZI) whose description equals the
// text, trimmed and ignoring case; empty when none does. Throws Error.
QString AreaNumberOf(DataModules& modules, const QString& description);

} // namespace pendrel::db
