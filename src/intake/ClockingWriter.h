#pragma once

// What the file imports hand on, and to whom. The imports read clock files,
// export files and Honour files, keep their copies and decide what to report;
// every clocking and every Honour item is then booked by a writer behind one
// of the interfaces below. The imports never touch a database themselves.
//
// Nothing lost, nothing booked twice: every item carries the position it was
// read from (SourcePosition). A writer records the position of each item it
// books inside the same transaction as the booking, and answers
// AlreadyBooked when it is handed a position it has booked before. An import
// resumed after a crash therefore hands on again every item it cannot prove
// handled, and the writer's record decides what had committed.

#include "ClockLines.h"
#include "app/DateTime.h"

#include <QString>
#include <QStringList>

namespace pendrel::intake {

// Where an item was read from: a source that is unique for one reading and
// the item's index within it. A taken-over clock file has an identity of its
// own, given when it is taken over, and its lines are indexed by kept line
// (0-based). A Honour section is named by its file and section name, and
// indexed by a key of its content (section names repeat over time).
//
// A writer keeps the positions it booked in a small table of its own in the
// employee database, inserted in the booking's transaction, and the
// positions of the access records it wrote in Global-Work in the same way
// beside them; on a position it finds booked it writes nothing more than
// what is missing on either side and answers AlreadyBooked.
struct SourcePosition {
    QString source;
    qint64 index = 0;
    friend bool operator==(const SourcePosition&, const SourcePosition&) = default;
};

// One clocking of a clock file, cut by its layout and converted.
struct FileClocking {
    QString line;             // the line as written in the file
    ClockLineFields fields;   // cut by the layout (staff number as written)
    DateTime time;            // the clocking's date and time
    QString location;         // the clock entry's Name ("QRX" for the customer export)
    int clockNumber = 0;      // the hardware unit's code, 0 when no unit names the file
    qint64 lineIndex = 0;     // index of the kept line in its file, 0-based
    bool network = false;     // Network layout (else Clocks layout)
    bool readYear = false;    // carried with the line; no effect on cutting
    QString file;             // the clock file the line was read from
    qint64 lineNumber = 0;    // its line in that file, 1-based, blank lines counted
};

// Where a clock line came from, as the messages about it name it:
// " (file <path>, line <n>)"; empty for a clocking that came from no file.
inline QString LinePlace(const QString& file, qint64 lineNumber)
{
    if (file.isEmpty())
        return {};
    return QStringLiteral(" (file ") + file + QStringLiteral(", line ") + QString::number(lineNumber) +
           QStringLiteral(")");
}

// What became of one item handed to a writer.
struct WriteOutcome {
    enum class Kind {
        Booked,        // written and its position recorded
        AlreadyBooked, // its position was recorded by an earlier run: nothing written now
        Skipped,       // this item can never be booked (error says why); nothing written, the rest goes on
        Failed,        // nothing written (error says why); the item must wait for a later run
    };
    Kind kind = Kind::Booked;
    QString error;

    static WriteOutcome booked() { return {Kind::Booked, {}}; }
    static WriteOutcome alreadyBooked() { return {Kind::AlreadyBooked, {}}; }
    static WriteOutcome skipped(QString error) { return {Kind::Skipped, std::move(error)}; }
    static WriteOutcome failed(QString error) { return {Kind::Failed, std::move(error)}; }
    bool handled() const { return kind == Kind::Booked || kind == Kind::AlreadyBooked; }
};

// The single clocking writer, seen from the file imports.
class ClockingWriter {
public:
    virtual ~ClockingWriter() = default;
    // A file's clockings follow (the writer's current database starts empty
    // for each file).
    virtual void beginFile() {}
    // Books one clocking: presence, location row and hours in the employee
    // database, the access record and IN/OUT flag in Global-Work, the
    // Clockings list row and the writer's own messages. Must not throw for
    // a failure of its own: it returns Failed (nothing written) instead.
    virtual WriteOutcome WriteClockLines(const FileClocking& clocking, const SourcePosition& position) = 0;
    // A writer may keep the bookings it answered Booked (and AlreadyBooked)
    // in open transactions and commit many together. This commits them all;
    // false when they could not be committed (the writer has reported why):
    // then none of the items handed on since the last successful call may
    // be taken as handled. An import calls it before it records progress
    // past those items; the writer's positions tell a later run which of
    // them committed anyway.
    virtual bool commitBooked() { return true; }
    // The file is done or stopped: what was booked is committed (as
    // commitBooked), queries closed, connections given back.
    virtual void endFile() {}
};

// A logon or logoff section of a Honour file, its staff number and database found.
struct HonourLogon {
    QString logonName;
    QString staffNo;
    QString database; // the employee's database name
    DateTime time;    // the section's date-time
    QString location; // "Location"
    bool logon = false;
    bool discard = false;
};

// A declared event of a Honour file, its staff number and database found;
// the end is after the start.
struct HonourEvent {
    QString logonName;
    QString staffNo;
    QString database;
    DateTime day;     // the section's date (00:00)
    DateTime start;   // time of day
    DateTime end;     // time of day
    QString event;
    QString eventClass;
    QString paid;
    QString breakFlag;
    QString payCategory;
    QString code;
    QString jobCode;
};

// What became of a logon or logoff besides the outcome of a write.
struct HonourLogonOutcome {
    enum class Kind {
        Written,             // presence opened, or closed into hours, or a discarded presence removed
        AlreadyBooked,       // position recorded by an earlier run
        ConsecutiveLogon,    // a logon while a presence is open: presence left as it was
        LogoffWithoutLogon,  // a logoff without an open presence
        Failed,              // nothing written; the section waits for a later run
    };
    Kind kind = Kind::Written;
    QString error;
};

// Books what the Honour files declare. The employee database is switched by
// the writer when the section's database differs from the one it has open.
class HonourWriter {
public:
    virtual ~HonourWriter() = default;
    virtual void beginFile() {}
    // The staff numbers of every tlogins row whose login is the logon name
    // (upper-cased compare). Throws Error when the lookup fails.
    virtual QStringList LookupLogonStaffNo(const QString& logonName) = 0;
    // The employee's database name, "INVALID DATABASE" when the employee has
    // no link row. Throws Error when the lookup fails.
    virtual QString LookupEmployeeDatabase(const QString& staffNo) = 0;
    // Logon: the location row and the open presence; logoff: the location
    // row, then the presence booked into hours (or removed when discarded).
    // Adds the Clockings-list row ("Honour").
    virtual HonourLogonOutcome WriteHonourLogon(const HonourLogon& logon, const SourcePosition& position) = 0;
    // The declared event on its day, with the History row "Honour event added".
    virtual WriteOutcome WriteHonourEvent(const HonourEvent& event, const SourcePosition& position) = 0;
    virtual void endFile() {}
};

} // namespace pendrel::intake
