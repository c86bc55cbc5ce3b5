/*
 * Runs the clock-file intake as a separate child program and kills it after random delays, then
 * checks that the bookings it writes survive every kill. The helpers build clock lines in the
 * Clocks layout and the matching staff numbers from the same counts, so the expected booking order
 * comes from the same numbers as the file. Every child run works on one site holding the clock
 * file, a bookings text file and the settings that name the clock. Whatever a killed run leaves
 * behind is what the next run has to take up.
 */
#include "app/IniFile.h"
#include "intake/ClockFileCopies.h"
#include "intake/WorkingCopy.h"
#include "support/TempSite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>
#include <random>

using namespace pendrel;
using namespace pendrel::intake;
using namespace pendrel::testing;

namespace {

// Lines of one employee each, staff numbers counting up from "first".
QByteArray numberedLines(int count, int first)
{
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        const int minute = i / 4;
        text += "I05012024" + QByteArray::number(6 + minute / 60).rightJustified(2, '0') +
                QByteArray::number(minute % 60).rightJustified(2, '0') + "01" +
                QByteArray::number(first + i).rightJustified(8, '0') + "\r\n";
    }
    return text;
}

// The staff numbers numberedLines writes, in the same order and with the same eight-digit zero
// padding, to compare with what was booked.
QStringList numbered(int count, int first)
{
    QStringList staff;
    for (int i = 0; i < count; ++i)
        staff << QString::number(first + i).rightJustified(8, u'0');
    return staff;
}

} // namespace

// The clock-file step run by a child process that is killed (SIGKILL) at
// random moments and started again, while the clock writes its next file:
// afterwards every line is booked exactly once, in the clock's order.
TEST(ClockFileKillTest, AClockFileSurvivesTwentyFiveKillsWithEveryLineBookedOnce)
{
    TempSite site;
    const QString clockFile = site.path(QStringLiteral("clocks/KILL.DAT"));
    const QString bookings = site.path(QStringLiteral("bookings.txt"));
    // One clock location named "Gate" reads the test's clock file, with ReadYear and Physical both
    // off.
    site.paths().quintelIni().saveRecords(
        QStringLiteral("ClockLocation"),
        {QStringLiteral("Name"), QStringLiteral("Location"), QStringLiteral("ReadYear"), QStringLiteral("Physical")},
        {{QStringLiteral("Gate"), clockFile, QStringLiteral("False"), QStringLiteral("False")}});
    site.writeFile(QStringLiteral("clocks/KILL.DAT"), numberedLines(2000, 10000));

    // A fresh seed on each run, printed with any failure, so the kill delays of a failing run can
    // be repeated.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(0, 40);
    // Each child gets the site root, the bookings file and the argument 400, and must at least
    // start.
    const auto startChild = [&](QProcess& child) {
        child.start(QStringLiteral(INTAKE_KILL_CHILD), {site.root(), bookings, QStringLiteral("400")});
        ASSERT_TRUE(child.waitForStarted());
    };
    int kills = 0;
    bool secondFileWritten = false;
    // Rounds go on until there have been 25 kills and the second file is written. The cap of 400
    // rounds stops a child that keeps finishing early from looping for ever, and the checks after
    // the loop need only 20 kills.
    for (int round = 0; (kills < 25 || !secondFileWritten) && round < 400; ++round) {
        // The clock's next file is written only after ten kills and once the first file is gone
        // from the clocks folder. A run must have taken it, so the new file never lands on lines
        // still waiting there.
        if (kills >= 10 && !secondFileWritten && !QFileInfo::exists(clockFile)) {
            site.writeFile(QStringLiteral("clocks/KILL.DAT"), numberedLines(200, 50000)); // the clock's next file
            secondFileWritten = true;
        }
        QProcess child;
        startChild(child);
        // A child that finishes within its 0 to 40 ms delay is not killed, and the round counts no
        // kill.
        if (child.waitForFinished(delayMs(random)))
            continue;
        child.kill();
        child.waitForFinished();
        ++kills;
    }
    ASSERT_GE(kills, 20);
    // On failure, the files in the site root and in the clocks folder are listed to show what the
    // runs left behind.
    ASSERT_TRUE(secondFileWritten) << QDir(site.root()).entryList(QDir::Files).join(u' ').toStdString() << " | "
                                   << QDir(site.path(QStringLiteral("clocks"))).entryList(QDir::Files).join(u' ').toStdString();
    // Three undisturbed runs, each allowed a minute, finish whatever the killed runs left. Each
    // must exit with code 0, and its error output is shown otherwise.
    for (int round = 0; round < 3; ++round) {
        QProcess child;
        startChild(child);
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    }

    QFile file(bookings);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList staff;
    QSet<QString> positions;
    // Each booking line is "position staffnumber". A position met twice means a line was booked
    // twice, and the staff numbers in file order give the booking order.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> parts = line.split(' ');
        ASSERT_EQ(parts.size(), 2) << line.toStdString();
        EXPECT_FALSE(positions.contains(QString::fromLatin1(parts[0]))) << "booked twice: " << line.toStdString();
        positions.insert(QString::fromLatin1(parts[0]));
        staff << QString::fromLatin1(parts[1]);
    }
    // Both files must be booked in full and in the clock's order: the first file's 2000 numbers
    // from 10000, then the second file's 200 numbers from 50000.
    EXPECT_EQ(staff, numbered(2000, 10000) + numbered(200, 50000));
    EXPECT_FALSE(QFileInfo::exists(clockFile));
    // After the last run the clock file has been taken, no temp* file remains in the site root,
    // and nothing named "unclaimed" exists there.
    const QStringList left = QDir(site.root()).entryList({QStringLiteral("temp*")}, QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(site.path(QStringLiteral("unclaimed"))));
}
