#include "app/AuditLog.h"
#include "app/Error.h"
#include "support/FakeClock.h"
#include "support/TempSite.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;

namespace {

const DateTime At = *DateTime::fromDateAndTime(2024, 3, 5, 14, 2, 9);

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
    for (const Case& c : {Case{"a,b", "\"a,b\""}, Case{"say \"hi\"", "say \"hi\""}, Case{"\"x\",y", "\"\"\"x\"\",y\""},
                          Case{"", ""}, Case{"plain", "plain"}})
        EXPECT_EQ(auditCsvField(QString::fromLatin1(c.value)).toStdString(), c.written) << c.value;

    const QString record = TLogFile::recordText(UpdateKind::Modify, At, QStringLiteral("admin"), QStringLiteral("Data Centre"),
                                                dayRow(QStringLiteral("a,b"), QStringLiteral("say \"hi\"")));
    EXPECT_TRUE(record.contains(QStringLiteral(",Aevent,\"a,b\",say \"hi\",ieventmins,")));
}

TEST(AuditRecord, IsStoredScrambledBehindASixCharacterLength)
{
    const QString text(123, u'r');
    const QByteArray stored = TLogFile::storedRecord(text);
    ASSERT_EQ(stored.size(), 6 + 123);
    EXPECT_EQ(stored.left(6), "   123");
    for (qsizetype i = 6; i < stored.size(); ++i)
        ASSERT_EQ(quint8(stored[i]), quint8('r' ^ TLogFile::ScrambleKey));

    const QByteArray two = stored + TLogFile::storedRecord(QStringLiteral("next"));
    EXPECT_EQ(two.mid(6 + 123, 6), "     4") << "the byte after a record starts the next length";
    const auto decoded = TLogFile::decodeRecords(two);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, (QStringList{text, QStringLiteral("next")}));
    EXPECT_FALSE(TLogFile::decodeRecords(two.left(40)).ok());
}

TEST(TLogFile, FlushAppendsTheQueuedRecordsInOrder)
{
    TempFolder folder;
    FakeClock clock(At);
    TLogFile log(clock);
    log.setLogFileName(folder.file(QStringLiteral("05032024.tdl")));
    folder.write(QStringLiteral("05032024.tdl"), TLogFile::storedRecord(QStringLiteral("earlier")));

    QStringList notified;
    log.OnLogged = [&](UpdateKind, const QString& dataset, const QString& product, const QString& user) {
        notified << dataset + u'/' + product + u'/' + user;
    };
    log.LogChange(UpdateKind::Insert, QStringLiteral("admin"), dayRow({}, QStringLiteral("Work")), QStringLiteral("Data Centre"));
    log.LogChange(UpdateKind::Delete, QStringLiteral("admin"), dayRow(QStringLiteral("Work"), {}), QStringLiteral("Data Centre"));
    EXPECT_EQ(notified, QStringList(2, QStringLiteral("qryEmpDay/Data Centre/admin")));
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
    log.setLogFileName(folder.file(QStringLiteral("missing/folder/05032024.tdl")));
    log.LogChange(UpdateKind::Insert, QStringLiteral("admin"), dayRow({}, QStringLiteral("Work")), QStringLiteral("Data Centre"));
    EXPECT_THROW(log.FlushLog(), Error);
    EXPECT_EQ(log.pendingCount(), 1);
    log.setLogFileName(folder.file(QStringLiteral("05032024.tdl")));
    log.FlushLog();
    EXPECT_EQ(TLogFile::decodeRecords(folder.read(QStringLiteral("05032024.tdl")))->size(), 1);
}
