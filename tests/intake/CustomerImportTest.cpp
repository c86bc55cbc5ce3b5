/*
 * Tests CustomerImport::RunQrxImport within one cycle. ClockFileImport first runs its clock-file
 * step; the customer import then converts the .Pol exports in the configured folder into the
 * converted file, whose lines are booked through a RecordingClockingWriter. Exports are chosen by
 * comparing their modification time, in whole seconds, with QRXLatestDateTimeRead in the settings
 * file, and that date only moves forward. A locked export ends the cycle, lines still waiting in
 * the converted file hold back the next export, and a converted file left by a crash is read
 * first, with its .source file keeping it from being booked twice.
 */
#include "IntakeFixture.h"

#include "app/IniFile.h"
#include "intake/ClockFileImport.h"
#include "intake/CustomerImport.h"

#include <QDateTime>
#include <sys/file.h>

using namespace pendrel;
using namespace pendrel::intake;
using namespace pendrel::testing;

namespace {

class CustomerImportTest : public IntakeFixture {
protected:
    CustomerImportTest()
    {
        // QRX is switched on, its input points at the exports folder and its output at
        // qrx/converted.dat under the program folder.
        IniFile quintel = site.paths().quintelIni();
        quintel.writeBool(QStringLiteral("Customer"), QStringLiteral("QRX"), true);
        quintel.writeString(QStringLiteral("Customer"), QStringLiteral("QRXInFileFolder"), program(QStringLiteral("exports")));
        quintel.writeString(QStringLiteral("Customer"), QStringLiteral("QRXOutFileName"), converted());
    }
    QString exportFile(const QString& name) const { return program(QStringLiteral("exports/") + name); }
    QString converted() const { return program(QStringLiteral("qrx/converted.dat")); }

    // An export file with its modification time.
    void writeExport(const QString& name, const QByteArray& text, const QDateTime& modified)
    {
        // The modification time is set after writing, because the write itself sets it to the
        // present.
        write(exportFile(name), text);
        QFile file(exportFile(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    QString latestRead() const
    {
        return site.paths().quintelIni().readString(QStringLiteral("Customer"), QStringLiteral("QRXLatestDateTimeRead"));
    }
    void setLatestRead(const QString& text)
    {
        site.paths().quintelIni().writeString(QStringLiteral("Customer"), QStringLiteral("QRXLatestDateTimeRead"), text);
    }
    // The clock-file step of the cycle (which resumes waiting working
    // copies), then the customer import.
    bool run()
    {
        // Each run uses a new ClockFileImport that shares the fixture's services and writer, and
        // the customer import is given that same object.
        ClockFileImport clockFiles(services, writer);
        clockFiles.RunClockFiles();
        return CustomerImport(services, clockFiles).RunQrxImport();
    }

    static QDateTime at(int hour, int minute, int second, int msec = 0)
    {
        // All file times fall on 5 January 2024, the date the export lines carry.
        return QDateTime(QDate(2024, 1, 5), QTime(hour, minute, second, msec));
    }
    static QByteArray exportLine(const char* staff, const char* time)
    {
        // A type 0 line of terminal QR007, so it converts with terminal number 7.
        return QByteArray("\"") + staff + "\",\"0\",\"QR007\",\"" + time + "\",\"05/01/24\"\r\n";
    }

    // Records every booking; a test can set answer to decide the outcome for each clocking.
    RecordingClockingWriter writer;
};

} // namespace

TEST_F(CustomerImportTest, AnExportIsConvertedAndReadOnceAtTheLocationQrx)
{
    // a file time with a fraction of a second, as Linux keeps them
    writeExport(QStringLiteral("day.Pol"),
                exportLine("00001234", "08:15") + "\"00009999\",\"1\",\"QR007\",\"08:20\",\"05/01/24\"\r\n",
                at(9, 30, 15, 700));
    // False here: no export was locked.
    EXPECT_FALSE(run());
    // Only the type 0 line is booked; the type 1 line is skipped.
    ASSERT_EQ(writer.bookings.size(), 1u);
    const FileClocking& clocking = writer.bookings[0].clocking;
    EXPECT_EQ(clocking.line, QStringLiteral("050120240815000012347"));
    // The staff number as the Clocks layout reads it from the converted line.
    EXPECT_EQ(clocking.fields.staffNo, QStringLiteral("0012347"));
    EXPECT_EQ(clocking.location, QStringLiteral("QRX"));
    EXPECT_EQ(clocking.clockNumber, 0);
    EXPECT_FALSE(clocking.network);
    EXPECT_TRUE(logged(QStringLiteral("File ") + exportFile(QStringLiteral("day.Pol")) + QStringLiteral("has been read")));
    // The saved date drops the 700 ms of the file time.
    EXPECT_EQ(latestRead(), QStringLiteral("05/01/2024 09:30:15"));
    EXPECT_TRUE(exists(exportFile(QStringLiteral("day.Pol")))); // the export stays where it is
    // The converted file is gone once its lines are booked.
    EXPECT_FALSE(exists(converted()));

    messages.clear();
    EXPECT_FALSE(run());
    EXPECT_EQ(writer.calls, 1) << "an export whose whole second equals the date read last is not read again";
    EXPECT_TRUE(messages.lines().isEmpty());
}

TEST_F(CustomerImportTest, TheDateReadLastOnlyMovesForward)
{
    // a.Pol and b.Pol are newer than the saved date and are read in path order; c.Pol equals it
    // and d.txt lacks the .Pol suffix, so neither is read. The saved date becomes the newest time
    // read, 11:00, not the last file's 10:30.
    setLatestRead(QStringLiteral("05/01/2024 10:00:00"));
    writeExport(QStringLiteral("a.Pol"), exportLine("00000001", "08:00"), at(11, 0, 0));
    writeExport(QStringLiteral("b.Pol"), exportLine("00000002", "08:00"), at(10, 30, 0)); // later in path order, older
    writeExport(QStringLiteral("c.Pol"), exportLine("00000003", "08:00"), at(10, 0, 0)); // equal: read before
    writeExport(QStringLiteral("d.txt"), exportLine("00000004", "08:00"), at(12, 0, 0)); // not an export
    EXPECT_FALSE(run());
    EXPECT_EQ(writer.staffBooked(), (QStringList{QStringLiteral("0000017"), QStringLiteral("0000027")}));
    EXPECT_EQ(latestRead(), QStringLiteral("05/01/2024 11:00:00"));
}

TEST_F(CustomerImportTest, ALockedExportEndsTheCycleAndWaits)
{
    writeExport(QStringLiteral("a.Pol"), exportLine("00000001", "08:00"), at(9, 0, 0));
    writeExport(QStringLiteral("b.Pol"), exportLine("00000002", "08:00"), at(9, 5, 0));
    {
        QFile held(exportFile(QStringLiteral("a.Pol")));
        ASSERT_TRUE(held.open(QIODevice::ReadOnly));
        // An exclusive flock on a.Pol keeps the import from opening it for exclusive use.
        ASSERT_EQ(::flock(held.handle(), LOCK_EX), 0);
        // The cycle ends: b.Pol, though not locked, is not read either.
        EXPECT_TRUE(run());
        // The import waits 500 × 20 ms in all before giving up.
        EXPECT_EQ(pump.waitedMs, 500 * 20);
        EXPECT_TRUE(logged(QStringLiteral("Unable to open file") + exportFile(QStringLiteral("a.Pol")) +
                           QStringLiteral(" for exclusive use")));
        EXPECT_EQ(writer.calls, 0);
        // No date is saved, so both exports are still due.
        EXPECT_EQ(latestRead(), QString());
    }
    // With the lock released both files are read, a before b.
    EXPECT_FALSE(run());
    EXPECT_EQ(writer.staffBooked(), (QStringList{QStringLiteral("0000017"), QStringLiteral("0000027")}));
}

TEST_F(CustomerImportTest, AConvertedFileLeftByACrashIsReadBeforeTheNextConversion)
{
    // This converted file is booked before a.Pol is converted into the same path.
    write(converted(), "050120240700000055557\r\n");
    writeExport(QStringLiteral("a.Pol"), exportLine("00000001", "08:00"), at(9, 0, 0));
    EXPECT_FALSE(run());
    EXPECT_EQ(writer.staffBooked(), (QStringList{QStringLiteral("0055557"), QStringLiteral("0000017")}));
}

TEST_F(CustomerImportTest, ConvertedLinesThatWaitHoldBackTheNextExport)
{
    writeExport(QStringLiteral("a.Pol"), exportLine("00000001", "08:00") + exportLine("00000005", "08:05"), at(9, 0, 0));
    writeExport(QStringLiteral("b.Pol"), exportLine("00000002", "09:00"), at(9, 5, 0));
    bool down = true;
    // Line index 1, a.Pol's second clocking, fails while down is true.
    writer.answer = [&](const FileClocking& c) {
        return down && c.lineIndex == 1 ? WriteOutcome::failed(QStringLiteral("database gone")) : WriteOutcome::booked();
    };
    EXPECT_FALSE(run());
    // The first line is booked and the second waits; b.Pol is not converted while it does.
    EXPECT_EQ(writer.staffBooked(), QStringList{QStringLiteral("0000017")});
    EXPECT_EQ(latestRead(), QStringLiteral("05/01/2024 09:00:00")); // saved before the take-over

    down = false;
    // The waiting line is booked before b.Pol, so bookings keep file order.
    EXPECT_FALSE(run());
    EXPECT_EQ(writer.staffBooked(),
              (QStringList{QStringLiteral("0000017"), QStringLiteral("0000057"), QStringLiteral("0000027")}));
    EXPECT_EQ(latestRead(), QStringLiteral("05/01/2024 09:05:00"));
}

TEST_F(CustomerImportTest, AnExportLineThatCannotBeConvertedIsReportedAndTheOthersRead)
{
    writeExport(QStringLiteral("a.Pol"),
                exportLine("00000001", "08:00") + "\"00000002\",\"0\",\"QRabc\",\"08:00\",\"05/01/24\"\r\n", at(9, 0, 0));
    EXPECT_FALSE(run());
    EXPECT_EQ(writer.staffBooked(), QStringList{QStringLiteral("0000017")});
    // The error goes to the action items numbered 2, with the export's path and its line number.
    ASSERT_EQ(itemsNumbered(2).size(), 1);
    EXPECT_TRUE(itemsNumbered(2).front().contains(exportFile(QStringLiteral("a.Pol")) + QStringLiteral(": Line 2")));
}

TEST_F(CustomerImportTest, AnOlderExportLaterInPathOrderIsNotPassedOverWhenTheCycleStopsBeforeIt)
{
    writeExport(QStringLiteral("a.Pol"), exportLine("00000001", "08:00"), at(11, 0, 0));
    writeExport(QStringLiteral("b.Pol"), exportLine("00000002", "08:00"), at(10, 0, 0));
    {
        QFile held(exportFile(QStringLiteral("b.Pol")));
        ASSERT_TRUE(held.open(QIODevice::ReadOnly));
        ASSERT_EQ(::flock(held.handle(), LOCK_EX), 0);
        // b.Pol, the older file, is locked, so only a.Pol is read in this cycle.
        EXPECT_TRUE(run());
    }
    EXPECT_EQ(writer.staffBooked(), QStringList{QStringLiteral("0000017")});
    // The saved date stops one second before b.Pol's 10:00:00, so b.Pol stays newer than it;
    // saving a.Pol's 11:00 would pass b.Pol over.
    EXPECT_EQ(latestRead(), QStringLiteral("05/01/2024 09:59:59"));

    EXPECT_FALSE(run()); // a.Pol is read again, its lines already booked
    EXPECT_EQ(writer.staffBooked(), (QStringList{QStringLiteral("0000017"), QStringLiteral("0000027")}));
    EXPECT_EQ(latestRead(), QStringLiteral("05/01/2024 11:00:00"));
    EXPECT_FALSE(run());
    // A third run finds nothing newer than 11:00 and books nothing.
    EXPECT_EQ(writer.bookings.size(), 2u);
}

TEST_F(CustomerImportTest, AConversionLeftBeforeTheDateWasSavedIsNotBookedTwice)
{
    // killed after converting a.Pol, before QRXLatestDateTimeRead was saved:
    // the converted file and the export are both there
    writeExport(QStringLiteral("a.Pol"), exportLine("00000001", "08:00"), at(9, 0, 0));
    EXPECT_FALSE(run());
    ASSERT_EQ(writer.bookings.size(), 1u);
    // The source id the import gave a.Pol's booking; written into the .source file, it marks the
    // converted file as a.Pol's conversion.
    const QString sourceId = writer.bookings[0].position.source;
    writer.bookings.clear();
    // The writer's records are cleared, so a second booking of the same line would show.
    writer.positions.clear();
    write(converted(), "050120240800000000017\r\n");
    write(converted() + QStringLiteral(".source"), sourceId.toLatin1());
    setLatestRead(QString());

    EXPECT_FALSE(run());
    // A single booking shows the left-over file was taken as a.Pol's conversion, not booked beside
    // a new one, and the date is then saved.
    EXPECT_EQ(writer.staffBooked(), QStringList{QStringLiteral("0000017")});
    EXPECT_EQ(latestRead(), QStringLiteral("05/01/2024 09:00:00"));
}
