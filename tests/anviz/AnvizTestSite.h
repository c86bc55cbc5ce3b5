/*
 * Sets up one Anviz test site. The constructor starts the simulated unit on a local port and
 * creates the Anviz tables. addUnit inserts a unit row, and commands reads the simulator's command
 * log back as text. The fields share one database site, event pump and simulator, and timings
 * holds short link waits.
 */
#pragma once

// A test site with the Anviz tables and one simulated unit on 127.0.0.1,
// reached with waits of a few milliseconds.
#include "anviz/AnvizLink.h"
#include "app/EventPump.h"
#include "db/AnvizTables.h"
#include "db/Connections.h"
#include "support/DbSite.h"
#include "unitsim/AnvizSimulator.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

namespace pendrel::testing {

// With 5 ms polls, 100 connect polls come to about 500 ms and 40 reply polls to about 200 ms, so a
// test whose unit never answers still ends quickly.
inline anviz::LinkTimings quickAnvizTimings()
{
    anviz::LinkTimings t;
    t.connectPollMs = 5;
    t.connectPolls = 100;
    t.firstWaitMs = 5;
    t.pollMs = 5;
    t.polls = 40;
    t.templateIdleMs = 20;
    t.addressChangeWaitMs = 10;
    return t;
}

struct AnvizTestSite {
    AnvizTestSite()
    {
        const auto bound = sim.start();
        EXPECT_TRUE(bound.ok()) << bound.error().toStdString();
        // If the start fails, EXPECT_TRUE has already recorded the failure, port stays 0 and the
        // test goes on.
        port = bound.valueOr(0);
        db::EnsureAnvizTables(site.modules);
    }

    void addUnit(int clockId, const char* offline, const QString& address = QStringLiteral("127.0.0.1"))
    {
        site.exec(db::connection::GlobalWork,
                  "insert into AnvizUnits (Clockid, AIpAddress, APort, offline, AName) values (?, ?, '5010', ?, ?)",
                  {clockId, address, offline, QStringLiteral("Unit %1").arg(clockId)});
    }
    // The commands the unit received, as text.
    QStringList commands() const
    {
        QStringList texts;
        for (const QByteArray& command : sim.commandLog())
            texts << QString::fromLatin1(command);
        return texts;
    }

    DbSite site;
    QtEventPump pump;
    unitsim::AnvizSimulator sim;
    quint16 port = 0;
    anviz::LinkTimings timings = quickAnvizTimings();
};

} // namespace pendrel::testing
