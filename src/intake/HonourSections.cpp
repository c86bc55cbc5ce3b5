/*
 * Cuts Honour section names into a logon name and date pieces, and reads the keys of logon and
 * event sections. Every key lookup goes through valueOf, a case-insensitive scan of the section's
 * entries in file order, and readText, readInteger and readBool layer a fallback on top of it.
 * Each Read function starts from the struct's default member values and passes each one as the
 * fallback, so only keys that are present (and, for numbers and booleans, parse) change a field.
 * The IniDocument overloads fetch the section's entries and hand them to the list overloads.
 */
#include "HonourSections.h"

#include "ClockLines.h"
#include "LineText.h"

#include "app/IniFile.h"

#include <optional>

namespace pendrel::intake {

namespace {

std::optional<QString> valueOf(const HonourEntries& entries, const QString& key)
{
    // The first entry whose name matches wins; a later duplicate of the same key is never seen.
    for (const auto& [name, value] : entries) {
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QString readText(const HonourEntries& entries, const QString& key, const QString& fallback)
{
    return valueOf(entries, key).value_or(fallback);
}

int readInteger(const HonourEntries& entries, const QString& key, int fallback)
{
    // A key that is present but does not parse gives the fallback, the same as a missing key.
    if (const auto value = valueOf(entries, key))
        return parseProfileInteger(*value).value_or(fallback);
    return fallback;
}

bool readBool(const HonourEntries& entries, const QString& key, bool fallback)
{
    if (const auto value = valueOf(entries, key)) {
        // A non-zero number gives true, e.g. "2"; a value that does not parse as an integer falls
        // through to the fallback rather than reading as false.
        if (const auto number = parseProfileInteger(*value))
            return *number != 0;
    }
    return fallback;
}

} // namespace

HonourSection CutHonourSection(QStringView name)
{
    HonourSection section;
    // The logon separator is searched first, so a name holding both separators is a logon section
    // cut at " %-% ".
    qsizetype separator = name.indexOf(HonourLogonSeparator);
    if (separator >= 0) {
        section.kind = HonourSectionKind::Logon;
    } else {
        section.kind = HonourSectionKind::Event;
        separator = name.indexOf(HonourEventSeparator);
    }
    // With neither separator the kind stays Event and every piece stays empty.
    if (separator < 0)
        return section;
    section.separatorFound = true;
    section.logonName = name.first(separator).toString();
    // For "jdoe %-% 010220241330" the separator starts at index 4, so p is 5 and the digits start
    // at position 10: day "01", month "02", year "2024", hour "13", minute "30", stamp
    // "010220241330".
    const qsizetype p = separator + 1; // 1-based position of the separator
    section.day = piece(name, p + 5, 2);
    section.month = piece(name, p + 7, 2);
    section.year = piece(name, p + 9, 4);
    section.hour = piece(name, p + 13, 2);
    section.minute = piece(name, p + 15, 2);
    section.stamp = piece(name, p + 5, 12);
    return section;
}

Result<DateTime> HonourSectionDateTime(const HonourSection& section)
{
    return ClockDateTime(section.day, section.month, section.year, section.hour, section.minute);
}

HonourLogonKeys ReadHonourLogonKeys(const HonourEntries& entries)
{
    HonourLogonKeys keys;
    // Passing each field's current value as the fallback keeps the defaults in one place, the
    // struct declaration.
    keys.location = readText(entries, QStringLiteral("Location"), keys.location);
    keys.logon = readBool(entries, QStringLiteral("Logon"), keys.logon);
    keys.discard = readBool(entries, QStringLiteral("Discard"), keys.discard);
    return keys;
}

HonourLogonKeys ReadHonourLogonKeys(const IniDocument& file, const QString& section)
{
    return ReadHonourLogonKeys(file.entries(section));
}

HonourEventKeys ReadHonourEventKeys(const HonourEntries& entries)
{
    HonourEventKeys keys;
    keys.startTime = readText(entries, QStringLiteral("startTime"), keys.startTime);
    keys.endTime = readText(entries, QStringLiteral("EndTime"), keys.endTime);
    keys.event = readText(entries, QStringLiteral("event"), keys.event);
    keys.eventClass = readText(entries, QStringLiteral("Class"), keys.eventClass);
    keys.paid = readText(entries, QStringLiteral("Paid"), keys.paid);
    keys.breakFlag = readText(entries, QStringLiteral("break"), keys.breakFlag);
    keys.payCategory = readText(entries, QStringLiteral("PayCat"), keys.payCategory);
    keys.code = readText(entries, QStringLiteral("Code"), keys.code);
    keys.jobCode = readText(entries, QStringLiteral("JobCode"), keys.jobCode);
    keys.day = readText(entries, QStringLiteral("day"), keys.day);
    // DayNumber and WeekNumber are the only event keys parsed as integers; a non-numeric value
    // leaves them at 0.
    keys.dayNumber = readInteger(entries, QStringLiteral("DayNumber"), keys.dayNumber);
    keys.weekNumber = readInteger(entries, QStringLiteral("WeekNumber"), keys.weekNumber);
    return keys;
}

HonourEventKeys ReadHonourEventKeys(const IniDocument& file, const QString& section)
{
    return ReadHonourEventKeys(file.entries(section));
}

} // namespace pendrel::intake
