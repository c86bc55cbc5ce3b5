/*
 * Reads the settings page values from the main ini, each under its own key with the struct's
 * default as fallback, and forces the clock period and the clock-out hours into usable ranges.
 */
#include "ServerSettings.h"

#include "IniFile.h"

namespace pendrel {

namespace {

const QString Settings = QStringLiteral("Settings");

DateTime readTime(const IniFile& ini, const QString& key, DateTime fallback)
{
    const DateTime value = ini.readDateTime(Settings, key, fallback);
    // Only the time of day is kept, so a stored value that carries a date part yields just its
    // clock time.
    return value.timePart();
}

} // namespace

ServerSettings ServerSettings::load(const IniFile& quintel)
{
    ServerSettings s;
    s.clockDataCheck = quintel.readBool(Settings, QStringLiteral("ClockDataCheck"), true);
    const int minutes = quintel.readInteger(Settings, QStringLiteral("clockTime"), 5);
    // A value below 1 becomes 5, not 1, while one above 10000 is clamped: 0 gives 5, 20000 gives
    // 10000, and 7 stays 7.
    s.clockTimeMinutes = minutes < MinClockMinutes ? 5 : qMin(minutes, MaxClockMinutes);
    s.synchDataCheck = quintel.readBool(Settings, QStringLiteral("SynchDataCheck"), true);
    s.synchTime = readTime(quintel, QStringLiteral("synchTime"), s.synchTime);
    s.clockOut = quintel.readBool(Settings, QStringLiteral("ClockMidnight"), false);
    s.clockOutAt = quintel.readBool(Settings, QStringLiteral("ClockAT"), true);
    s.clockOutAfter = quintel.readBool(Settings, QStringLiteral("ClockAfter"), false);
    s.midTime = readTime(quintel, QStringLiteral("MidTime"), s.midTime);
    const int hours = quintel.readInteger(QStringLiteral("Settings-Breaks"), QStringLiteral("ClockAtLength"), 12);
    // The hours come from the Settings-Breaks section; zero or a negative number gives 12, and no
    // upper limit is applied.
    s.clockOutAfterHours = hours > 0 ? hours : 12;
    s.signOutExpected = quintel.readBool(Settings, QStringLiteral("signoutexpected"), false);
    s.silentShutdown = quintel.readBool(Settings, QStringLiteral("SilentMode"), true);
    s.allowClockingsFromMaster = quintel.readBool(Settings, QStringLiteral("allowclockings"), true);
    s.debugMode = quintel.readBool(Settings, QStringLiteral("Debug"), false);
    s.trayIcon = quintel.readBool(Settings, QStringLiteral("TrayIcon"), true);
    return s;
}

} // namespace pendrel
