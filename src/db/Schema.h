#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace pendrel::db {

// The databases of a site, by what they hold:
// - GlobalWork: the site work database ("Global-Work", also reached as "Template"):
//   clock, controller, template and overtime tables;
// - Central: "CentralGlobal-Work", the operator accounts;
// - Personnel: "Zivizi-ZI", which employee lives in which employee database,
//   areas, pay codes, company holidays;
// - DatabaseList: the list of employee databases (DBList);
// - Employee: one employee database ("Employee-Server"): the employees' details,
//   presences, hours, weeks and exceptions;
// - Web: "PendrelWeb", the web application's NCHD rotas and the periods it
//   queues for import (NCHDWORK, nchdHRS).
enum class DatabaseKind { GlobalWork, Central, Personnel, DatabaseList, Employee, Web };

// One table as the suite's client programs create it: its name and its DDL
// column list ("STAFFNO VARCHAR(20), IKEY INTEGER, ...").
struct TableDefinition {
    QString name;
    QString columns;
};

// The suite's tables of one kind of database. Tables and columns that the
// start-up upgrade creates or adds itself are not among them.
const QList<TableDefinition>& suiteTables(DatabaseKind kind);

// Everything that makes an empty database of the kind: a CREATE TABLE per
// table, then generators, triggers, indexes and the fixed first rows (the
// single SYSNO row). One statement per string, in the order to run them.
QStringList schemaStatements(DatabaseKind kind);

// "GlobalWork", "Central", ... for messages and test names.
QString databaseKindName(DatabaseKind kind);

} // namespace pendrel::db
