/*
 * Checks the rules for adding a clock location and how location lists are kept in the Quintel
 * settings file. CheckNewLocation compares a new entry with the listed ones and with facts about
 * its path supplied by the caller, so the check itself needs no file system. Each broken rule
 * gives one message starting with NAME: or PATH:. SaveLocations and ReadLocations write and read
 * one list as numbered keys, which must stay clear of other sections and of the other list.
 */
#include "app/IniFile.h"
#include "intake/ClockLocations.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::intake;

TEST(ClockLocations, NewEntryChecks)
{
    // One entry is already listed. The gate entry, with default facts, passes every check.
    const QList<LocationEntry> listed{{QStringLiteral("Door"), QStringLiteral("/srv/clocks/door.dat")}};
    struct Case {
        const char* what;
        LocationEntry entry;
        LocationFacts facts;
        QStringList expected;
    };
    const LocationEntry gate{QStringLiteral("Gate"), QStringLiteral("/srv/clocks/gate.dat")};
    // Names match after trimming and regardless of letter case, so " door " clashes with "Door".
    // Paths also match regardless of case, so "DOOR.dat" counts as the listed "door.dat". The
    // facts give, in order: whether the path is absolute, whether its folder exists, whether it is
    // a folder, and a reason the file may not be used. That reason becomes the PATH message as it
    // stands.
    const Case cases[] = {
        {"a new file in a folder that exists", gate, {}, {}},
        {"a name listed, in another case", {QStringLiteral(" door "), QStringLiteral("/srv/clocks/x.dat")}, {},
         {QStringLiteral("NAME: there already is a location \"door\"")}},
        {"a file listed", {QStringLiteral("Gate"), QStringLiteral("/srv/clocks/DOOR.dat")}, {},
         {QStringLiteral("PATH: /srv/clocks/DOOR.dat is read already as \"Door\"")}},
        {"a blank name", {QStringLiteral("  "), gate.location}, {}, {QStringLiteral("NAME: a name is needed")}},
        {"a blank path", {QStringLiteral("Gate"), QString()}, {}, {QStringLiteral("PATH: Location cannot be Blank")}},
        {"a relative path", {QStringLiteral("Gate"), QStringLiteral("gate.dat")}, {false, true, false, {}},
         {QStringLiteral("PATH: \"gate.dat\" is not an absolute path")}},
        {"a missing folder", gate, {true, false, false, {}},
         {QStringLiteral("PATH: the folder of /srv/clocks/gate.dat does not exist")}},
        {"a folder as the file", gate, {true, true, true, {}},
         {QStringLiteral("PATH: /srv/clocks/gate.dat is a folder; give the file in it")}},
        {"a site file", gate, {true, true, false, QStringLiteral("it is the site's settings file")},
         {QStringLiteral("PATH: it is the site's settings file")}},
        {"a control character in the name", {QStringLiteral("Ga\tte"), gate.location}, {},
         {QStringLiteral("NAME: \"Ga\tte\" holds a control character")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckNewLocation(listed, c.entry, c.facts), c.expected) << c.what;
}

TEST(ClockLocations, ARemovedEntryLeavesNoGapAndOtherKeysStay)
{
    QTemporaryDir dir;
    IniFile quintel(dir.filePath(QStringLiteral("Quintel.ini")));
    quintel.writeString(QStringLiteral("Settings"), QStringLiteral("clockTime"), QStringLiteral("5"));
    // The fourth field of an entry is stored under the Physical key, as the Physical1 check after
    // the removal shows.
    const QList<LocationEntry> three{{QStringLiteral("A"), QStringLiteral("/c/a.dat"), true, false},
                                     {QStringLiteral("B"), QStringLiteral("/c/b.dat"), false, true},
                                     {QStringLiteral("C"), QStringLiteral("/c/c.dat"), false, true}};
    SaveLocations(quintel, LocationList::Clocks, three);
    EXPECT_EQ(ReadLocations(quintel, LocationList::Clocks), three);
    QList<LocationEntry> two = three;
    // Removing the middle entry moves C from index 2 to index 1. Saving must drop every key
    // numbered 2 instead of leaving a stale entry behind, and Physical1 now holds C's True.
    two.removeAt(1);
    SaveLocations(quintel, LocationList::Clocks, two);
    EXPECT_EQ(ReadLocations(quintel, LocationList::Clocks), two);
    EXPECT_FALSE(quintel.valueExists(QStringLiteral("ClockLocation"), QStringLiteral("Location2")));
    EXPECT_FALSE(quintel.valueExists(QStringLiteral("ClockLocation"), QStringLiteral("Name2")));
    EXPECT_FALSE(quintel.valueExists(QStringLiteral("ClockLocation"), QStringLiteral("Physical2")));
    EXPECT_EQ(quintel.readString(QStringLiteral("ClockLocation"), QStringLiteral("Physical1")), QStringLiteral("True"));
    // Keys in other sections of the same file are left alone.
    EXPECT_EQ(quintel.readString(QStringLiteral("Settings"), QStringLiteral("clockTime")), QStringLiteral("5"));
    // The Honour list is a list of its own.
    SaveLocations(quintel, LocationList::Honour, {{QStringLiteral("Reception"), QStringLiteral("/c/h.ini")}});
    EXPECT_EQ(ReadLocations(quintel, LocationList::Clocks), two);
    EXPECT_EQ(ReadLocations(quintel, LocationList::Honour).size(), 1);
}
