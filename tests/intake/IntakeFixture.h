#pragma once

// A site in a temporary folder with what the file imports need around it: a
// clock the test sets, a pump whose waits take no time, the message log, the
// operator and the action items, and writers that remember what they booked
// the way a database with a position record would.

#include "app/MessageLog.h"
#include "intake/ClockingWriter.h"
#include "intake/IntakeReports.h"
#include "support/FakeClock.h"
#include "support/RecordingOperator.h"
#include "support/TempSite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace pendrel::testing {

// Thrown by a test to stop a run where a crash would; nothing in the
// imports catches it.
struct Killed {};

inline QString positionKey(const intake::SourcePosition& p) { return p.source + u'#' + QString::number(p.index); }

class RecordingClockingWriter final : public intake::ClockingWriter {
public:
    struct Booking {
        intake::SourcePosition position;
        intake::FileClocking clocking;
    };
    // "Committed" bookings: survive a killed run, as database rows would.
    std::vector<Booking> bookings;
    QSet<QString> positions;
    // Decides the outcome of a clocking that is not booked yet (default: booked).
    std::function<intake::WriteOutcome(const intake::FileClocking&)> answer;
    // Called before (committed = false) and after (true) a booking is recorded.
    std::function<void(const intake::FileClocking&, bool committed)> onWrite;
    int calls = 0;
    int files = 0;
    int openFiles = 0;

    void beginFile() override
    {
        ++files;
        ++openFiles;
    }
    void endFile() override { --openFiles; }
    intake::WriteOutcome WriteClockLines(const intake::FileClocking& clocking,
                                         const intake::SourcePosition& position) override
    {
        ++calls;
        if (positions.contains(positionKey(position)))
            return intake::WriteOutcome::alreadyBooked();
        const intake::WriteOutcome outcome = answer ? answer(clocking) : intake::WriteOutcome::booked();
        if (outcome.kind != intake::WriteOutcome::Kind::Booked)
            return outcome;
        if (onWrite)
            onWrite(clocking, false);
        positions.insert(positionKey(position));
        bookings.push_back({position, clocking});
        if (onWrite)
            onWrite(clocking, true);
        return outcome;
    }
    // The staff numbers booked, in order.
    QStringList staffBooked() const
    {
        QStringList staff;
        for (const Booking& b : bookings)
            staff << b.clocking.fields.staffNo;
        return staff;
    }
    QStringList linesBooked() const
    {
        QStringList lines;
        for (const Booking& b : bookings)
            lines << b.clocking.line;
        return lines;
    }
};

class IntakeFixture : public ::testing::Test {
protected:
    IntakeFixture()
        : clock(DateTime::fromDateAndTime(2024, 1, 5, 10, 0).value()), messages(pump),
          services{site.paths(), clock, pump, messages, op,
                   [this](const QString& required, const QString& text, int number) {
                       actionItems << QStringLiteral("%1|%2|%3").arg(required, text, QString::number(number));
                   }}
    {
        pump.clock = &clock;
    }

    QString program(const QString& relative = {}) const { return site.paths().programFolder() + relative; }
    QString shared(const QString& relative = {}) const { return site.paths().GlobalSystemDirectory() + relative; }
    bool exists(const QString& path) const { return QFileInfo::exists(path); }
    QByteArray read(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void write(const QString& path, const QByteArray& bytes) const
    {
        QFileInfo(path).dir().mkpath(QStringLiteral("."));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void append(const QString& path, const QByteArray& bytes) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    }
    bool logged(const QString& text) const { return messages.lines().contains(text); }
    qsizetype loggedCount(const QString& text) const { return messages.lines().count(text); }
    bool loggedContaining(const QString& part) const
    {
        for (const QString& line : messages.lines()) {
            if (line.contains(part))
                return true;
        }
        return false;
    }
    QStringList itemsNumbered(int number) const
    {
        QStringList found;
        for (const QString& item : actionItems) {
            if (item.endsWith(u'|' + QString::number(number)))
                found << item;
        }
        return found;
    }

    TempSite site;
    FakeClock clock;
    ScriptedEventPump pump;
    MessageLog messages;
    RecordingOperator op;
    QStringList actionItems;
    intake::IntakeServices services;
};

} // namespace pendrel::testing
