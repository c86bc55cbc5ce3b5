#pragma once

#include "app/DateTime.h"

#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace pendrel::db {

class DataModules;
class UnitOfWork;

// Which direction a booked clocking left the employee in, for the
// controllers' IN/OUT flag.
enum class BookedDirection { None = -1, Out = 0, In = 1 };

// One access record (EmpAcc) of a clocking or door access.
struct AccessRecord {
    QString staffNo;
    int clockNumber = 0;
    QString readerSide;
    bool isClocking = true;
    QString pin;
    bool accessGranted = true;
    DateTime time; // as received, before rounding
};

// The times a clocking's booking used: as received and after rounding (the
// time of the presence it opened or the OUT it booked). Unset for bookings
// that used none.
struct BookedTimes {
    std::optional<DateTime> received;
    std::optional<DateTime> rounded;
};

// The positions of the items the clocking writer booked, so that an item
// handed on again after a crash is recognised. The employee-database side
// (INTAKE_BOOKED) is written inside the booking's unit of work and says
// whether the presence, location and hours of the item committed; the
// Global-Work side (INTAKE_ACCESS_BOOKED) is written in the transaction of
// the access record and the IN/OUT flag, so each exists once.
class IntakeBookings {
public:
    explicit IntakeBookings(DataModules& modules) : m_modules(modules) {}

    // Create the tables when missing (the upgrade steps call them); the
    // employee side also adds the open presence's area column when missing.
    static void ensureEmployeeTable(DataModules& modules);
    static void ensureGlobalTable(DataModules& modules);

    // The direction a booked position left the employee in; nothing when
    // the position was never booked. Reads committed rows. Throws Error.
    std::optional<BookedDirection> booked(const QString& source, qint64 index);
    // The same inside a unit of work on the employee database (its own
    // uncommitted positions count). Throws Error.
    static std::optional<BookedDirection> booked(UnitOfWork& unit, const QString& source, qint64 index);
    // Records a position inside the unit of work of its booking, with the
    // times the booking used. Throws Error.
    void record(UnitOfWork& unit, const QString& source, qint64 index, const QString& staffNo,
                BookedDirection direction, const BookedTimes& times = {});

    // Whether the access record of a position was written.
    bool accessWritten(const QString& source, qint64 index);
    // The same inside a unit of work on Global-Work. Throws Error.
    static bool accessWritten(UnitOfWork& unit, const QString& source, qint64 index);
    // The access record, the IN/OUT flag of every controller row of the
    // employee (unless direction is None) and the position, in one
    // Global-Work transaction with its audit records. Throws Error.
    // key: the access record's IKEY, from the system counter.
    void writeAccess(const AccessRecord& record, int key, BookedDirection direction, const QString& source,
                     qint64 index);
    // The same rows inside a unit of work on Global-Work (a job that commits
    // many clockings' access records together); nothing is committed here.
    void writeAccess(UnitOfWork& unit, const AccessRecord& record, int key, BookedDirection direction,
                     const QString& source, qint64 index);
    // Removes the mark of a position's access record, on a Global-Work
    // connection inside the caller's transaction. Throws Error.
    static void forgetAccess(QSqlDatabase globalWork, const QString& source, qint64 index);
    // The IN/OUT flag alone, committed at once. Throws Error.
    void setInOut(const QString& staffNo, BookedDirection direction);

private:
    DataModules& m_modules;
};

} // namespace pendrel::db
