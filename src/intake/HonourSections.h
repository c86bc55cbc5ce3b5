#pragma once

#include "app/DateTime.h"
#include "app/Result.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

namespace pendrel {
class IniDocument;
}

namespace pendrel::intake {

// Every section of a Honour file is one item. Its name is the user's logon
// name, a five-character separator and "ddmmyyyyhhnn": " %-% " marks a logon
// or logoff, " &-& " a declared event.
inline constexpr QStringView HonourLogonSeparator = u" %-% ";
inline constexpr QStringView HonourEventSeparator = u" &-& ";

enum class HonourSectionKind { Logon, Event };

struct HonourSection {
    // A name containing " %-% " anywhere is a logon section; any other name
    // is an event section, cut at " &-& ".
    HonourSectionKind kind = HonourSectionKind::Event;
    // False when the name holds neither separator: the logon name and the
    // pieces are then empty, so the date conversion fails and the section is
    // reported instead of being cut at made-up positions.
    bool separatorFound = false;
    QString logonName; // everything before the first separator, inner spaces kept
    QString day;
    QString month;
    QString year;
    QString hour;
    QString minute;
    QString stamp; // the twelve characters after the separator, as messages quote them

    friend bool operator==(const HonourSection&, const HonourSection&) = default;
};

// Cuts a section name: with the separator starting at position p (1-based),
// day, month, year (four digits), hour and minute start at p+5, p+7, p+9,
// p+13 and p+15. Characters after the twelve digits are ignored; pieces
// beyond the end of the name are empty or short.
HonourSection CutHonourSection(QStringView name);

// The date-time of the section, converted like a clock line's pieces.
Result<DateTime> HonourSectionDateTime(const HonourSection& section);

// The keys of one section as an INI file gives them (name, value), in file
// order; names compare without regard to case.
using HonourEntries = QList<QPair<QString, QString>>;

// Keys of a logon section. Booleans are stored as integers: "0" is false,
// any other number true, anything that is not a number gives the default.
struct HonourLogonKeys {
    QString location;     // "Location"
    bool logon = false;   // "Logon": true starts a presence, false ends it
    bool discard = false; // "Discard": the presence starting here is thrown away at its logoff

    friend bool operator==(const HonourLogonKeys&, const HonourLogonKeys&) = default;
};
HonourLogonKeys ReadHonourLogonKeys(const HonourEntries& entries);
HonourLogonKeys ReadHonourLogonKeys(const IniDocument& file, const QString& section);

// Keys of an event section (a finished event declared by the user), with
// their defaults. A key present with an empty value reads as empty, as the
// profile functions give it; only a missing key takes the default.
struct HonourEventKeys {
    QString startTime = QStringLiteral("00:00"); // "startTime", "hh:nn" on the day of the section
    QString endTime = QStringLiteral("00:00");   // "EndTime"
    QString event;                               // "event"
    QString eventClass;                          // "Class"
    QString paid = QStringLiteral("True");       // "Paid", as text
    QString breakFlag = QStringLiteral("False"); // "break", as text
    QString payCategory;                         // "PayCat"
    QString code;                                // "Code"
    QString jobCode;                             // "JobCode"
    QString day;                                 // "day": read, not used
    int dayNumber = 0;                           // "DayNumber": read, not used
    int weekNumber = 0;                          // "WeekNumber": read, not used

    friend bool operator==(const HonourEventKeys&, const HonourEventKeys&) = default;
};
HonourEventKeys ReadHonourEventKeys(const HonourEntries& entries);
HonourEventKeys ReadHonourEventKeys(const IniDocument& file, const QString& section);

} // namespace pendrel::intake
