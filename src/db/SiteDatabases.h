#pragma once

#include "Schema.h"

#include <QList>
#include <QString>
#include <functional>

namespace pendrel {
class SiteLayout;
}

namespace pendrel::db {

class DataModules;

// One database of a new site: what it holds and its folder.
struct SiteDatabase {
    DatabaseKind kind;
    QString name;   // "EMP1" ... for employee databases
    QString folder; // holds database.fdb
};

// The databases "pendrel init" creates in a site's folders.
QList<SiteDatabase> siteDatabases(const SiteLayout& layout, bool demo);

// Creates the missing databases of a site with the suite's tables (and, for
// a demo site, the sample rows), lists the employee databases in DBList,
// then brings them up to date the way the server does at start-up.
// Databases that exist are left as they are. progress receives one line per
// step. Throws Error.
void createSiteDatabases(const SiteLayout& layout, bool demo, DataModules& modules,
                         const std::function<void(const QString&)>& progress = {});

} // namespace pendrel::db
