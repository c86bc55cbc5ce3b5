#pragma once

#include "StaffRecords.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace pendrel::db {

class DataModules;

// What a write did, per employee.
struct StaffWriteResult {
    int added = 0;
    int updated = 0;
    int unchanged = 0;
    int removed = 0;
};

// The rows an employee has in the site's databases, read and written as one
// StaffRecord:
//   each employee database (DBList): master (names, the department and pay
//     fields global.ini names, date of joining), tweektpl (template, overtime
//     scheme, logon) and TMemps;
//   Global-Work: the copy of the employee link (t_hrLnk), the controller card
//     (CONTROLLER_EMP_INFO, with the card's clkemp and Accctl rules when the
//     card changes or goes), the logon (tlogins) and TMEmps;
//   Zivizi-ZI: the employee link (t_hrLnk) that makes the employee known.
// An employee is one whose link is on Zivizi-ZI; rows of a staff number
// without that link are what an interrupted write left, and the next write
// of that staff number completes or removes them.
//
// A write has one transaction per database, every row applied (one audit
// record each) before the first commit; the commits go employee databases
// first, then Global-Work, then Zivizi-ZI, so the link is committed last.
// A failure before the commits rolls every database back. Throws Error.
class StaffRepository {
public:
    explicit StaffRepository(DataModules& modules);
    ~StaffRepository();
    StaffRepository(const StaffRepository&) = delete;
    StaffRepository& operator=(const StaffRepository&) = delete;

    // Reads the rows of every employee and what the records are checked
    // against. Every write starts with a read.
    void read();
    const StaffReference& reference() const { return m_reference; }
    // The employees, by staff number.
    QList<StaffRecord> employees() const;
    std::optional<StaffRecord> employee(const QString& staffNo) const;
    // Whether a staff number has rows anywhere (an employee, or what an
    // interrupted write left of one).
    bool hasRows(const QString& staffNo) const;
    // When the employee is clocked in (an open presence in its employee
    // database), the time it clocked in.
    std::optional<QString> clockedInSince(const QString& staffNo);

    // Makes the rows of each record match it and deletes every row of each
    // removed staff number. progress gets (records done, records) as the
    // rows are applied. Records must have passed the checks.
    StaffWriteResult write(const QList<StaffRecord>& records, const QStringList& removals,
                           const std::function<void(int done, int total)>& progress = {});

    // For tests: called before the first commit, and after each commit with
    // the database committed ("EMP1", "Global-Work", "Zivizi-ZI").
    std::function<void()> beforeCommits;
    std::function<void(const QString& database)> afterCommit;

    // The rows read (defined with the repository).
    struct State;

private:
    DataModules& m_modules;
    std::unique_ptr<State> m_state;
    StaffReference m_reference;
};

} // namespace pendrel::db
