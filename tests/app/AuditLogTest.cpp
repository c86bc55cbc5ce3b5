/*
 * Tests the audit log. recordText builds one comma-separated record for each row change,
 * auditCsvField quotes a value, storedRecord puts a six-character length before the scrambled
 * bytes, and decodeRecords reads a file of them back. TLogFile queues each LogChange in memory and
 * reports it at once through OnLogged; FlushLog then appends the queue to the file named by
 * setLogFileName. The flush tests check that a failed append keeps the queue, that a torn tail is
 * cut before new records go on, and that a full disk or a file-size limit loses no record and
 * leaves no part of one.
 */
#include "app/AuditLog.h"
#include "app/Error.h"
#include "support/FakeClock.h"
#include "support/TempSite.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

// Fixed moment that every FakeClock here returns, so each record starts with 05/03/2024,14:02:09.
const DateTime At = *DateTime::fromDateAndTime(2024, 3, 5, 14, 2, 9);

// Row of three fields, each a name with its old and new value: staffno keeps 1234, Aevent goes
// from oldEvent to newEvent, and ieventmins goes from empty to 513.
AuditedRow dayRow(const QString& oldEvent, const QString& newEvent)
{
    return {QStringLiteral("dmEmpDts"),
            QStringLiteral("qryEmpDay"),
            {{QStringLiteral("staffno"), QStringLiteral("1234"), QStringLiteral("1234")},
             {QStringLiteral("Aevent"), oldEvent, newEvent},
             {QStringLiteral("ieventmins"), QString(), QStringLiteral("513")}}};
}

} // namespace

TEST(AuditRecord, HoldsTheValuesEachKindOfChangeNeeds)
{
    struct Case {
        UpdateKind kind;
        const char* expected;
    };
    // An insert writes each field's new value and a delete each old value, so ieventmins ends
    // empty; a modify writes both, old before new, as in staffno,1234,1234.
    const Case cases[] = {
        {UpdateKind::Insert, "RI,05/03/2024,14:02:09,admin,Data Centre,dmEmpDts,qryEmpDay,staffno,1234,Aevent,Work,"
                             "ieventmins,513"},
        {UpdateKind::Modify, "RM,05/03/2024,14:02:09,admin,Data Centre,dmEmpDts,qryEmpDay,staffno,1234,1234,Aevent,"
                             "Break,Work,ieventmins,,513"},
        {UpdateKind::Delete, "RD,05/03/2024,14:02:09,admin,Data Centre,dmEmpDts,qryEmpDay,staffno,1234,Aevent,Break,"
                             "ieventmins,"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TLogFile::recordText(c.kind, At, QStringLiteral("admin"), QStringLiteral("Data Centre"),
                                       dayRow(QStringLiteral("Break"), QStringLiteral("Work")))
                      .toStdString(),
                  c.expected);
    }
}

TEST(AuditRecord, QuotesOnlyTextsThatHoldAComma)
{
    struct Case {
        const char* value;
        const char* written;
    };
    // Only a comma triggers quoting, and only then are inner quotes doubled: say "hi" stays as it
    // is, while "x",y is wrapped in quotes with each of its quotes doubled.
    for (const Case& c : {Case{"a,b", "\"a,b\""}, Case{"say \"hi\"", "say \"hi\""}, Case{"\"x\",y", "\"\"\"x\"\",y\""},
                          Case{"", ""}, Case{"plain", "plain"}})
        EXPECT_EQ(auditCsvField(QString::fromLatin1(c.value)).toStdString(), c.written) << c.value;

    const QString record = TLogFile::recordText(UpdateKind::Modify, At, QStringLiteral("admin"), QStringLiteral("Data Centre"),
                                                dayRow(QStringLiteral("a,b"), QStringLiteral("say \"hi\"")));
    // Quoting is applied field by field, so the comma in a,b cannot split the Aevent values apart.
    EXPECT_TRUE(record.contains(QStringLiteral(",Aevent,\"a,b\",say \"hi\",ieventmins,")));
}

TEST(AuditRecord, IsStoredScrambledBehindASixCharacterLength)
{
    const QString text(123, u'r');
    const QByteArray stored = TLogFile::storedRecord(text);
    // 123 characters give 129 stored bytes: the length 123 right-aligned in six characters, then
    // one scrambled byte per character.
    ASSERT_EQ(stored.size(), 6 + 123);
    EXPECT_EQ(stored.left(6), "   123");
    // Each character is scrambled alone by XOR with ScrambleKey, so equal characters store equal
    // bytes.
    for (qsizetype i = 6; i < stored.size(); ++i)
        ASSERT_EQ(quint8(stored[i]), quint8('r' ^ TLogFile::ScrambleKey));

    const QByteArray two = stored + TLogFile::storedRecord(QStringLiteral("next"));
    // Records have no separator: the second length field begins at byte 129, and "next" is stored
    // as five spaces and a 4.
    EXPECT_EQ(two.mid(6 + 123, 6), "     4") << "the byte after a record starts the next length";
    const auto decoded = TLogFile::decodeRecords(two);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, (QStringList{text, QStringLiteral("next")}));
    // The first 40 bytes end inside the 123 bytes the first length promises, so decoding reports
    // an error instead of returning a short list.
    EXPECT_FALSE(TLogFile::decodeRecords(two.left(40)).ok());
}

TEST(TLogFile, FlushAppendsTheQueuedRecordsInOrder)
{
    TempFolder folder;
    FakeClock clock(At);
    TLogFile log(clock);
    log.setLogFileName(folder.file(QStringLiteral("05032024.tdl")));
    // The file already holds one record, so the flush must append after it, not overwrite it.
    folder.write(QStringLiteral("05032024.tdl"), TLogFile::storedRecord(QStringLiteral("earlier")));

    QStringList notified;
    // OnLogged fires inside LogChange, before any flush, with the row's dataset, the text passed
    // as the last LogChange argument, and the user.
    log.OnLogged = [&](UpdateKind, const QString& dataset, const QString& product, const QString& user) {
        notified << dataset + u'/' + product + u'/' + user;
    };
    log.LogChange(UpdateKind::Insert, QStringLiteral("admin"), dayRow({}, QStringLiteral("Work")), QStringLiteral("Data Centre"));
    log.LogChange(UpdateKind::Delete, QStringLiteral("admin"), dayRow(QStringLiteral("Work"), {}), QStringLiteral("Data Centre"));
    EXPECT_EQ(notified, QStringList(2, QStringLiteral("qryEmpDay/Data Centre/admin")));
    // Both records wait in memory until FlushLog writes them.
    EXPECT_EQ(log.pendingCount(), 2);
    log.FlushLog();
    EXPECT_EQ(log.pendingCount(), 0);

    const auto records = TLogFile::decodeRecords(folder.read(QStringLiteral("05032024.tdl")));
    ASSERT_TRUE(records.ok());
    ASSERT_EQ(records->size(), 3);
    EXPECT_EQ(records->at(0), QStringLiteral("earlier"));
    EXPECT_TRUE(records->at(1).startsWith(QStringLiteral("RI,05/03/2024,14:02:09,admin,Data Centre,dmEmpDts,qryEmpDay,")));
    EXPECT_TRUE(records->at(2).startsWith(QStringLiteral("RD,")));
}

TEST(TLogFile, AFailedFlushKeepsTheRecordsQueued)
{
    TempFolder folder;
    FakeClock clock(At);
    TLogFile log(clock);
    // The path lies in a folder that does not exist, so FlushLog throws Error and the record stays
    // queued.
    log.setLogFileName(folder.file(QStringLiteral("missing/folder/05032024.tdl")));
    log.LogChange(UpdateKind::Insert, QStringLiteral("admin"), dayRow({}, QStringLiteral("Work")), QStringLiteral("Data Centre"));
    EXPECT_THROW(log.FlushLog(), Error);
    EXPECT_EQ(log.pendingCount(), 1);
    // After retargeting, the same queued record is written exactly once: the failed flush neither
    // dropped it nor left part of it behind.
    log.setLogFileName(folder.file(QStringLiteral("05032024.tdl")));
    log.FlushLog();
    EXPECT_EQ(TLogFile::decodeRecords(folder.read(QStringLiteral("05032024.tdl")))->size(), 1);
}

// A crash in the middle of an append left part of a record at the end of
// the day's file: the next flush cuts it off first, so every record after it
// stays readable.
TEST(TLogFile, APartialRecordAtTheEndIsCutBeforeTheNextAppend)
{
    TempFolder folder;
    FakeClock clock(At);
    const QByteArray whole = TLogFile::storedRecord(QStringLiteral("earlier"));
    // Each tail must be cut so the new record follows "earlier" directly: torn keeps the length
    // field and 4 of its bytes, three spaces are half a length field, and "    99xx" promises 99
    // bytes but holds 2.
    const QByteArray torn = TLogFile::storedRecord(QStringLiteral("RI,05/03/2024,torn")).left(10);
    for (const QByteArray& tail : {torn, QByteArray("   "), QByteArray("    99xx")}) {
        folder.write(QStringLiteral("05032024.tdl"), whole + tail);
        // A fresh log on each pass, so nothing queued carries over between tails.
        TLogFile log(clock);
        log.setLogFileName(folder.file(QStringLiteral("05032024.tdl")));
        log.LogChange(UpdateKind::Insert, QStringLiteral("admin"), dayRow({}, QStringLiteral("Work")), QStringLiteral("Data Centre"));
        log.FlushLog();
        const auto records = TLogFile::decodeRecords(folder.read(QStringLiteral("05032024.tdl")));
        ASSERT_TRUE(records.ok()) << records.error().toStdString();
        ASSERT_EQ(records->size(), 2);
        EXPECT_EQ(records->at(0), QStringLiteral("earlier"));
        EXPECT_TRUE(records->at(1).startsWith(QStringLiteral("RI,")));
    }
}

namespace {

// Logs records in rounds until a flush fails, frees the space, flushes again
// and reads everything back: each record once, in order, none cut.
void fillFlushFreeAndReadBack(const QString& logFile, const std::function<void()>& makeFull,
                              const std::function<void()>& free)
{
    FakeClock clock(At);
    TLogFile log(clock);
    log.setLogFileName(logFile);
    // Counts every record queued so far; the count is also written into each record so the
    // read-back can check order.
    int logged = 0;
    const auto logRound = [&] {
        for (int i = 0; i < 20; ++i, ++logged)
            log.LogChange(UpdateKind::Insert, QStringLiteral("admin"),
                          dayRow({}, QStringLiteral("Work %1 ").arg(logged) + QString(200, u'w')), QStringLiteral("Data Centre"));
    };
    logRound();
    // The first round is flushed before the wall goes up, so the file exists and already holds
    // records when an append fails.
    log.FlushLog();
    makeFull();
    bool failed = false;
    // Up to 50 rounds of 20 are tried, and the loop ends at the first Error.
    for (int round = 0; round < 50 && !failed; ++round) {
        logRound();
        try {
            log.FlushLog();
        } catch (const Error&) {
            failed = true;
        }
    }
    ASSERT_TRUE(failed) << "the file never filled up";
    EXPECT_GT(log.pendingCount(), 0);
    QFile file(logFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Read while records still wait in memory: the file must decode, so the failed append was cut
    // back to the last whole record.
    const auto before = TLogFile::decodeRecords(file.readAll());
    file.close();
    ASSERT_TRUE(before.ok()) << "a failed append left part of a record: " << before.error().toStdString();
    free();
    logRound();
    log.FlushLog();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto records = TLogFile::decodeRecords(file.readAll());
    ASSERT_TRUE(records.ok()) << records.error().toStdString();
    // Every record logged, whether flushed early or after the failure, appears exactly once and in
    // the order logged.
    ASSERT_EQ(records->size(), logged);
    for (int i = 0; i < logged; ++i)
        EXPECT_TRUE(records->at(i).contains(QStringLiteral(",Work %1 ").arg(i))) << i;
}

} // namespace

// The disk fills up in the middle of an append: what reached the file is cut
// back, the records wait in memory, and once there is room again every one of
// them is written. A small tmpfs plays the full disk where the test may mount
// one.
TEST(TLogFile, AFullDiskLosesNoRecordAndLeavesNoPartOfOne)
{
    TempFolder folder;
    const QString mountPoint = folder.file(QStringLiteral("small"));
    QDir().mkpath(mountPoint);
    // A 64 KB tmpfs makes the disk small enough to fill with the filler file; without the
    // privilege to mount it, the test is skipped.
    if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "): needs CAP_SYS_ADMIN; the file-size limit test covers the cut-back";
    const QString filler = mountPoint + QStringLiteral("/filler");
    fillFlushFreeAndReadBack(
        mountPoint + QStringLiteral("/05032024.tdl"),
        [&] {
            QFile fill(filler);
            ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            // Writes 4 KB blocks until one is short or a flush fails, leaving no free space for
            // the log.
            while (fill.write(block) == block.size() && fill.flush()) {
            }
        },
        [&] { QFile::remove(filler); });
    ::umount(QFile::encodeName(mountPoint).constData());
}

// The same with the process's file-size limit as the wall: a write stops in
// the middle of a record (runs everywhere, no mount needed).
TEST(TLogFile, AWriteStoppedByTheFileSizeLimitIsCutBack)
{
    TempFolder folder;
    // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    fillFlushFreeAndReadBack(
        folder.file(QStringLiteral("05032024.tdl")),
        [&] {
            rlimit limit = old;
            // At about 310 bytes per record, a round of 20 adds about 6 KB, so the fourth round
            // crosses 20000 bytes.
            limit.rlim_cur = 20000; // within the first rounds, in the middle of a record
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        },
        [&] { ::setrlimit(RLIMIT_FSIZE, &old); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
}
