/*
 * Table-driven checks of the pure Anviz staff rules. They cover turning a staff number into a free
 * four-digit unit ID, encoding template bytes as three-digit decimal groups and decoding them
 * back, choosing what a unit is asked to do from a security text and whether the unit already
 * holds the employee, and forcing a master unit's security to Access Only. The last test writes
 * template backups into a day folder and moves earlier copies of the same finger into a numbered
 * backup subfolder.
 */
#include "anviz/AnvizStaff.h"
#include "anviz/AnvizStaffRules.h"
#include "support/TempSite.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::anviz;

TEST(AnvizStaffRules, AllocateAnvizId)
{
    // staffNo is the input, taken is the set of IDs already in use, and id is the expected result.
    struct Case {
        const char* staffNo;
        QSet<QString> taken;
        const char* id;
    } cases[] = {
        {"12345", {}, "2345"},                         // the last four characters
        {"7", {}, "0007"},                             // padded to four
        {"", {}, "0000"},
        {"1001", {"0000", "1002"}, "1001"},
        {"12345", {"2345"}, "0000"},                   // taken: the first free one
        {"12345", {"2345", "0000", "0001"}, "0002"},
        {"AB12", {}, "0000"},                          // no unit ID: counts as taken
        {"X1234", {"0000"}, "1234"},
        {"12 4", {"0000"}, "0001"},                    // a blank is no digit
        {"1.23", {}, "0000"},
    };
    // The last four characters are tried first and must be four digits and free. Otherwise the
    // search runs upward from 0000. For "12 4" the tail holds a blank, 0000 is taken, so the
    // result is 0001.
    for (const Case& c : cases) {
        const Result<QString> id = AllocateAnvizId(QString::fromLatin1(c.staffNo), c.taken);
        ASSERT_TRUE(id.ok()) << c.staffNo;
        EXPECT_EQ(*id, QString::fromLatin1(c.id)) << c.staffNo;
    }
    // Filling 0000 through 9999 leaves no ID free, so allocation must fail with a message naming
    // the staff number.
    QSet<QString> all;
    for (int n = 0; n < 10000; ++n)
        all.insert(QStringLiteral("%1").arg(n, 4, 10, QChar(u'0')));
    const Result<QString> none = AllocateAnvizId(QStringLiteral("1234"), all);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "no unit ID is free for employee 1234");
}

TEST(AnvizStaffRules, TripletCodec)
{
    // Each byte becomes exactly three decimal digits: 0xC0 gives 192, 0x07 gives 007, 0xFF gives
    // 255, and CR and LF give 013 and 010. Empty input gives empty text.
    EXPECT_EQ(TripletText(QByteArray("\xC0\x07\x00\xFF\x0D\x0A", 6)), "192007000255013010");
    EXPECT_EQ(TripletText({}), "");
    // A null error means decoding must succeed with the given bytes. Otherwise the exact message
    // is checked.
    struct Case {
        const char* text;
        QByteArray bytes;
        const char* error;
    } cases[] = {
        {"192", QByteArray("\xC0", 1), nullptr},
        {"007000", QByteArray("\x07\x00", 2), nullptr},
        {"", QByteArray(), nullptr},
        {"1920", {}, "a template text of 4 characters is not whole groups of three digits"},
        {"19", {}, "a template text of 2 characters is not whole groups of three digits"},
        {"192 07", {}, "group 2 of the template text (\" 07\") is not three digits"},
        {"192-07", {}, "group 2 of the template text (\"-07\") is not three digits"},
        {"256", {}, "group 1 of the template text (\"256\") is not a byte"},
        {"999192", {}, "group 1 of the template text (\"999\") is not a byte"},
    };
    // Failures come in three kinds. A length that is not a multiple of three reports the length. A
    // group with any non-digit, including a blank or a minus sign, is rejected. A group above 255
    // is rejected. Groups are numbered from 1, so in "192 07" the second group " 07" fails.
    for (const Case& c : cases) {
        const Result<QByteArray> bytes = TripletBytes(QString::fromLatin1(c.text));
        if (c.error) {
            ASSERT_FALSE(bytes.ok()) << c.text;
            EXPECT_EQ(bytes.error(), QString::fromLatin1(c.error)) << c.text;
        } else {
            // The decode error is printed only when a success was expected but not given.
            ASSERT_TRUE(bytes.ok()) << c.text << ": " << bytes.error().toStdString();
            EXPECT_EQ(*bytes, c.bytes) << c.text;
        }
    }
    // All 256 byte values in order, including zero, CR and LF.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // valueOr({}) turns a failed decode into an empty array, so any failure shows up as a
    // mismatch.
    EXPECT_EQ(TripletBytes(TripletText(all)).valueOr({}), all) << "every byte survives the round trip";
}

TEST(AnvizStaffRules, WhatTheUnitIsAsked)
{
    // The security text is matched without regard to case. onUnit says whether the unit already
    // holds the employee. No Access and an empty text ask for Delete only when the employee is on
    // the unit, and for None otherwise.
    struct Case {
        const char* security;
        bool onUnit;
        UnitAction action;
    } cases[] = {
        {"Time & Access", false, UnitAction::AddWithAccess},
        {"Access Only", true, UnitAction::AddWithAccess},
        {"ACCESS ONLY", false, UnitAction::AddWithAccess},
        {"Time Only", false, UnitAction::AddTimeOnly},
        {"Time Only", true, UnitAction::AddTimeOnly},
        {"Updating", false, UnitAction::AddTimeOnly}, // a wanted state not yet known: on the unit, no door
        {"No Access", false, UnitAction::None},
        {"no access", true, UnitAction::Delete},
        {"", false, UnitAction::None},
        {"", true, UnitAction::Delete},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActionFor(QString::fromLatin1(c.security), c.onUnit), c.action)
            << c.security << (c.onUnit ? " on the unit" : " not on the unit");
}

TEST(AnvizStaffRules, TheMasterShowsAccessOnly)
{
    struct Case {
        const char* stored;
        bool rewritten;
    } cases[] = {
        {"Access Only", false}, {"ACCESS ONLY", false}, {"Time & Access", true},
        {"Time Only", true},    {"No Access", true},    {"", true},
    };
    // Every stored text except Access Only, in any case, needs a rewrite and becomes the
    // AccessOnly constant. Access Only keeps its stored spelling.
    for (const Case& c : cases) {
        const QString stored = QString::fromLatin1(c.stored);
        EXPECT_EQ(NeedsMasterRewrite(stored), c.rewritten) << c.stored;
        EXPECT_EQ(MasterSecurity(stored), c.rewritten ? AccessOnly : stored) << c.stored;
    }
}

TEST(AnvizBackupTemplate, FileNamesAndEarlierCopies)
{
    // TempSite supplies a scratch site directory. The backup folder is fp/ followed by the month
    // and day of the given time.
    pendrel::testing::TempSite site;
    const DateTime day = DateTime::fromDateAndTime(2024, 3, 5, 9, 30).value();
    const QString dayFolder = site.paths().GlobalSystemDirectory() + QStringLiteral("fp/03/05/");
    struct Case {
        const char* id;
        int finger;
        const char* file;
    } cases[] = {
        {"0007", 0, "7_0.anv"},
        {"1234", 1, "1234_1.anv"},
        {"0000", 0, "0_0.anv"}, // the ID 0 keeps its one digit
        {"0100", 1, "100_1.anv"},
    };
    // The file name is the ID with leading zeros dropped, then an underscore and the finger, so
    // 0100 becomes 100_1.anv. The CR LF in the bytes checks that the file is written byte for
    // byte.
    for (const Case& c : cases) {
        const QByteArray bytes = QByteArray("\xC0\r\n", 3) + c.id;
        EXPECT_EQ(BackupTemplate(site.paths(), day, QString::fromLatin1(c.id), bytes, c.finger),
                  dayFolder + QString::fromLatin1(c.file));
        QFile written(dayFolder + QString::fromLatin1(c.file));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << c.file;
        EXPECT_EQ(written.readAll(), bytes) << "the raw bytes, nothing added";
    }
    // Each later copy of the same finger moves the one before aside.
    BackupTemplate(site.paths(), day, QStringLiteral("0007"), "second", 0);
    // The main file keeps the newest bytes. Moved copies keep the full four-digit ID and take a
    // counter from 1, so the original goes to _1 and "second" to _2.
    BackupTemplate(site.paths(), day, QStringLiteral("0007"), "third", 0);
    // A missing file reads as "(missing)" rather than empty, so it cannot match an expected empty
    // content.
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    };
    EXPECT_EQ(read(dayFolder + "7_0.anv"), "third");
    EXPECT_EQ(read(dayFolder + "backup/0007_0_1.anv"), QByteArray("\xC0\r\n0007", 7));
    EXPECT_EQ(read(dayFolder + "backup/0007_0_2.anv"), "second");
    // Only the two moved copies are in the backup folder.
    EXPECT_EQ(QDir(dayFolder + "backup").entryList(QDir::Files).size(), 2);
}
