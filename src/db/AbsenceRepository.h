#pragma once

#include "Dataset.h"
#include "app/DateTime.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace pendrel::db {

class DataModules;
class UnitOfWork;

// An absence the client programs request (a HolUpd row on Global-Work).
struct AbsenceRequest {
    int row = -1; // position in the rows read, to delete it again
    QString staffNo;
    std::optional<int> key; // IKEY as stored
    DateTime start;         // DSTART
    DateTime end;           // DEND
    QString paid;           // APAID
    QString holiday;        // AHOLIDAY
    QString reason;         // AREASON
    QString event;          // AEVENT
    QString stretch;        // LSTRETCH
};

// The requested absences and the marks of the ones booked. A request's
// days are written to the employee database and the request deleted from
// Global-Work: two databases, so two transactions. The mark (a row of the
// intake's booked positions in the employee database) is written with the
// days and removed once the request is gone, so a run that stopped between
// the two deletes the request without booking it again. Throw Error.
class AbsenceRepository {
public:
    explicit AbsenceRepository(DataModules& modules);
    ~AbsenceRepository();

    // Every request, by staff number.
    std::vector<AbsenceRequest> requests();
    // Deletes a request read by requests() in its own Global-Work
    // transaction, with its audit record.
    void deleteRequest(const AbsenceRequest& request);

    // The mark of a request: its staff number, key and times.
    static QString markOf(const AbsenceRequest& request);
    // Whether the request's days were booked (the employee database
    // Employee-Server is on, inside the unit of work booking them).
    static bool booked(UnitOfWork& unit, const QString& mark);
    void markBooked(UnitOfWork& unit, const QString& mark, const QString& staffNo);
    // Removes the mark (committed at once on Employee-Server).
    void forget(const QString& mark);
    // Every request's mark in the employee database Employee-Server is on.
    QStringList marks();

private:
    DataModules& m_modules;
    std::unique_ptr<Dataset> m_rows;
    // The positions (as read) of the requests deleted since, in order.
    std::vector<int> m_deletedRows;
};

} // namespace pendrel::db
