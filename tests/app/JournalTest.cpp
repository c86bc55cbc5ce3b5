/*
 * Tests the journal that stores each record, a list of strings, as one newline-terminated line.
 * Records round-trip through encode/decode whatever characters they hold, and decode rejects
 * escapes it would never write. read() returns the whole records and describes any unterminated
 * last line in `damaged`. The Hold mode decides whether the file is held only during each append
 * or for the life of the Journal object.
 */
#include "app/Journal.h"
#include "support/TempSite.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::testing;

TEST(Journal, FieldsComeBackAsWrittenWhateverTheyHold)
{
    // The cases cover a null field, tab, newline, CR and backslash, raw control characters
    // including NUL and DEL, non-ASCII text and a 200000-character field. Each must be escaped so
    // that it neither splits the record nor merges two fields.
    const QList<QStringList> cases = {
        {QStringLiteral("P"), QString(), QStringLiteral("plain")},
        {QStringLiteral("tab\there"), QStringLiteral("line\nbreak\r\n"), QStringLiteral("back\\slash \\t")},
        {QString(QChar(0x1B)) + QChar(0x07) + QChar(0) + QChar(0x7F), QStringLiteral("Müller")},
        {QStringLiteral("Łódź €"), QString(200000, u'x')},
    };
    for (const QStringList& record : cases) {
        const QByteArray line = Journal::encode(record);
        ASSERT_TRUE(line.endsWith('\n'));
        // A single newline shows that every embedded \n and \r\n was escaped rather than written
        // raw.
        EXPECT_EQ(line.count('\n'), 1) << "one record, one line";
        // decode takes a line without its terminator, so chopped(1) drops the trailing newline
        // that encode added.
        const Result<QStringList> back = Journal::decode(line.chopped(1));
        ASSERT_TRUE(back.ok()) << back.error().toStdString();
        EXPECT_EQ(back.value(), record);
    }
}

TEST(Journal, RefusesLinesThatWereNotWrittenByIt)
{
    // The inputs are a lone trailing backslash, an unknown escape letter, a hex escape with too
    // few digits, a unicode escape with non-hex digits and a raw carriage return. Each must come
    // back as an error, not as a guessed record.
    for (const char* bad : {"a\\", "a\\q", "a\\x4", "a\\uZZZZ", "raw\rreturn"})
        EXPECT_FALSE(Journal::decode(QByteArray(bad)).ok()) << bad;
}

TEST(Journal, AHalfWrittenLineIsReportedAndTakesNoRecordWithIt)
{
    TempFolder folder;
    const QString name = folder.file(QStringLiteral("sub/j.jnl"));
    {
        // With EachAppend this object does not keep others out, so the QFile further down can
        // append to the file between the journal's appends.
        auto journal = Journal::open(name, Journal::Hold::EachAppend);
        ASSERT_TRUE(journal);
        journal->append({{QStringLiteral("P"), QStringLiteral("1")}});
    }
    // A writer stopped in the middle of its append.
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("P\t2\tcut sh");
    file.close();
    auto journal = Journal::open(name, Journal::Hold::EachAppend);
    // The cut line gets its newline from this append, so it is read as a whole three-field record
    // instead of being lost or reported.
    journal->append({{QStringLiteral("P"), QStringLiteral("3")}, {QStringLiteral("D"), QStringLiteral("3")}});
    const Journal::Contents contents = journal->read();
    EXPECT_EQ(contents.records, (QList<QStringList>{{QStringLiteral("P"), QStringLiteral("1")},
                                                   {QStringLiteral("P"), QStringLiteral("2"), QStringLiteral("cut sh")},
                                                   {QStringLiteral("P"), QStringLiteral("3")},
                                                   {QStringLiteral("D"), QStringLiteral("3")}}));
    EXPECT_TRUE(contents.damaged.isEmpty()) << "the cut line was ended by the next append";

    // These bytes are written while `journal` is still open and have no newline. read() keeps the
    // four whole records and reports the fifth line as damaged, naming it by its number.
    file.open(QIODevice::Append);
    file.write("D\t4");
    file.close();
    const Journal::Contents torn = journal->read();
    EXPECT_EQ(torn.records.size(), 4);
    ASSERT_EQ(torn.damaged.size(), 1);
    EXPECT_TRUE(torn.damaged[0].contains(QStringLiteral("line 5"))) << torn.damaged[0].toStdString();
}

TEST(Journal, AFileHeldWhileOpenIsNotTakenOverUntilItsHolderLetsGo)
{
    TempFolder folder;
    const QString name = folder.file(QStringLiteral("commits.jnl"));
    // WhileOpen holds the file for as long as `owner` lives, so a second open of the same name
    // returns null. Once reset() destroys the owner, a new open succeeds and sees the record the
    // owner wrote.
    auto owner = Journal::open(name, Journal::Hold::WhileOpen);
    ASSERT_TRUE(owner);
    owner->append({{QStringLiteral("P"), QStringLiteral("1")}});
    EXPECT_FALSE(Journal::open(name, Journal::Hold::WhileOpen)) << "its owner still holds it";
    owner.reset();
    auto taker = Journal::open(name, Journal::Hold::WhileOpen);
    ASSERT_TRUE(taker);
    EXPECT_EQ(taker->read().records.size(), 1);
    // remove() deletes the journal's file from disk.
    taker->remove();
    EXPECT_FALSE(QFile::exists(name));
}
