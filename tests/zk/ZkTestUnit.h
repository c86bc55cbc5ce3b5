/*
 * Starts a simulated unit with generated data on a free local port and supplies session settings
 * with short waits, plus a mapping from a transport kind to a forced transport setting.
 */
#pragma once

#include "app/EventPump.h"
#include "unitsim/ZkSimulator.h"
#include "zk/ZkSession.h"

#include <gtest/gtest.h>
#include <memory>

namespace pendrel::testing {

// A simulated unit on 127.0.0.1 and session settings with short waits, so
// that time-outs and retries cost tenths of a second.
struct ZkTestUnit {
    explicit ZkTestUnit(const QString& profile = QStringLiteral("tft"), int users = 5, int records = 20)
        : sim(unitsim::ZkProfile::parse(profile).value())
    {
        unitsim::ZkUnitData data;
        // The fixed seed 11 gives the same data for the same user and record counts.
        unitsim::generateUnitData(data, users, records, 11);
        sim.setData(data);
        const auto bound = sim.start();
        EXPECT_TRUE(bound.ok()) << bound.error().toStdString();
        // If start fails, the expectation records its error and the port stays 0.
        port = bound.valueOr(0);
    }

    static zk::SessionSettings quickSettings(zk::TransportSetting transport = zk::TransportSetting::Auto)
    {
        zk::SessionSettings s;
        s.transport = transport;
        s.connectTimeoutMs = 400;
        s.replyTimeoutMs = 300;
        s.prepareTimeoutMs = 600;
        s.chunkTimeoutMs = 300;
        return s;
    }

    unitsim::ZkSimulator sim;
    quint16 port = 0;
};

inline zk::TransportSetting transportFor(zk::TransportKind kind)
{
    return kind == zk::TransportKind::Tcp ? zk::TransportSetting::Tcp : zk::TransportSetting::Udp;
}

} // namespace pendrel::testing
