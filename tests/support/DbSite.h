#pragma once

#include "FakeClock.h"
#include "RecordingOperator.h"
#include "TempSite.h"
#include "app/MessageLog.h"
#include "db/DataModules.h"

#include <QSqlDatabase>
#include <QVariant>

namespace pendrel::testing {

// A temporary site with its embedded databases, as "pendrel init" makes
// them (with the demo rows when asked), and the data modules configured on
// it. The databases are built once per test program and copied for each
// site, so every test starts from the same fresh state.
class DbSite {
public:
    explicit DbSite(bool demo = false);
    ~DbSite();

    TempSite site;
    FakeClock clock;
    ScriptedEventPump pump;
    MessageLog messages{pump};
    RecordingOperator operatorInterface;
    db::DataModules modules;

    const SitePaths& paths() const { return site.paths(); }
    QSqlDatabase database(const QString& connection) { return modules.database(connection); }
    // The first column of the first row of a query, with positional values.
    QVariant scalar(const QString& connection, const QString& sql, const QVariantList& values = {});
    // Runs a statement; fails the test on error.
    void exec(const QString& connection, const QString& sql, const QVariantList& values = {});
};

} // namespace pendrel::testing
