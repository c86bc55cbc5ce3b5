/*
 * Sets up the bench employees across the personnel, Global-Work and two employee databases.
 * addBenchEmployees first writes each employee's link row and controller card inside two
 * transactions. It then opens each employee database in turn, and cloneRows copies the model
 * employee's rows in three tables to the new staff numbers. runOrThrow turns any failed statement
 * into an exception carrying the driver's error text. The Employee connection is closed at the
 * end.
 */
#pragma once

// Employees for the benchmarks that need many: copies of the demo's Machine
// Operators (1001 in EMP1, 1007 in EMP2), each with its database link and
// its controller card.

#include "db/Connections.h"
#include "db/EmployeeDatabases.h"
#include "support/DbSite.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace pendrel::bench {

// Indexed by the value databaseOf returns, so that function has to return 0 or 1; the same index
// picks staff[d] and models[d].
inline const QString BenchDatabases[2] = {QStringLiteral("EMP1"), QStringLiteral("EMP2")};

inline void runOrThrow(QSqlQuery& query)
{
    if (!query.exec())
        throw std::runtime_error(query.lastError().text().toStdString());
}

// Copies a table's rows of a model employee to each new staff number.
inline void cloneRows(QSqlDatabase db, const QString& table, const QString& model, const QStringList& staff)
{
    QSqlQuery columns(db);
    // Reads at most one row, and only to learn the table's column names; the row itself is never
    // used.
    if (!columns.exec(QStringLiteral("select first 1 * from %1").arg(table)))
        throw std::runtime_error(columns.lastError().text().toStdString());
    const QSqlRecord record = columns.record();
    QStringList names, values;
    for (int c = 0; c < record.count(); ++c) {
        names << record.fieldName(c);
        // The select list repeats every column except STAFFNO, which becomes a placeholder; with
        // columns STAFFNO and NAME the statement is "insert into MASTER (STAFFNO,NAME) select
        // ?,NAME from MASTER where STAFFNO = ?".
        values << (record.fieldName(c).compare(QStringLiteral("STAFFNO"), Qt::CaseInsensitive) == 0 ? QStringLiteral("?")
                                                                                                     : record.fieldName(c));
    }
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("insert into %1 (%2) select %3 from %1 where STAFFNO = ?")
                       .arg(table, names.join(u','), values.join(u',')));
    for (const QString& s : staff) {
        // Bound in placeholder order: the new number fills the select list and the model number
        // the where clause, so every row the model has in the table is copied once per new number.
        insert.addBindValue(s);
        insert.addBindValue(model);
        runOrThrow(insert);
    }
}

// `count` employees named staffNo(0..count-1), employee k in
// BenchDatabases[databaseOf(k)].
inline void addBenchEmployees(testing::DbSite& site, int count, const std::function<QString(int)>& staffNo,
                              const std::function<int(int)>& databaseOf)
{
    const QString models[2] = {QStringLiteral("1001"), QStringLiteral("1007")};
    QStringList staff[2];
    // Groups the staff numbers by database so that each employee database is opened once for its
    // whole group.
    for (int k = 0; k < count; ++k)
        staff[databaseOf(k)] << staffNo(k);
    QSqlDatabase personnel = site.database(db::connection::Personnel);
    QSqlDatabase global = site.database(db::connection::GlobalWork);
    // Link rows and cards are committed only after every employee has been written to both
    // databases.
    personnel.transaction();
    global.transaction();
    QSqlQuery link(personnel), card(global);
    link.prepare(QStringLiteral("insert into T_HRLNK (STAFFNO, ADATABASE, AFORENAMES, ASURNAME, ANAME) "
                                "values (?, ?, 'Bench', ?, ?)"));
    card.prepare(QStringLiteral("insert into CONTROLLER_EMP_INFO (EMP_NUM, STAFFNO, NAME) values (?, ?, ?)"));
    for (int k = 0; k < count; ++k) {
        for (const QVariant& v : {QVariant(staffNo(k)), QVariant(BenchDatabases[databaseOf(k)]), QVariant(staffNo(k)),
                                  QVariant(QStringLiteral("Bench ") + staffNo(k))})
            link.addBindValue(v);
        runOrThrow(link);
        for (const QVariant& v : {QVariant(staffNo(k)), QVariant(staffNo(k)), QVariant(QStringLiteral("Bench ") + staffNo(k))})
            card.addBindValue(v);
        runOrThrow(card);
    }
    personnel.commit();
    global.commit();
    for (int d = 0; d < 2; ++d) {
        // The Employee connection is fetched only after this call, so it points at
        // BenchDatabases[d] while its rows are cloned.
        if (!db::OpenEmployeeDatabase(site.modules, BenchDatabases[d]))
            throw std::runtime_error("cannot open an employee database");
        QSqlDatabase employee = site.database(db::connection::Employee);
        employee.transaction();
        for (const char* table : {"MASTER", "TWEEKTPL", "TMEMPS"})
            cloneRows(employee, QString::fromLatin1(table), models[d], staff[d]);
        employee.commit();
    }
    site.modules.connections().close(db::connection::Employee);
}

} // namespace pendrel::bench
