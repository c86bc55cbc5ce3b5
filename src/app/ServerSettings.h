#pragma once

#include "DateTime.h"

namespace pendrel {

class IniFile;

// The settings page values the server's jobs run by (Quintel.ini). Read
// afresh by "Reload Old Settings" and at the first showing of the window.
struct ServerSettings {
    bool clockDataCheck = true;      // "Check Clock and Honour Data files every"
    int clockTimeMinutes = 5;        // its minutes, 1 to 10000
    bool synchDataCheck = true;      // "Synch Clocks at:"
    DateTime synchTime = DateTime::fromDays(1.0 / 24); // 01:00
    bool clockOut = false;           // "Clock logged in Employees out" (ClockMidnight)
    bool clockOutAt = true;          // "At"
    bool clockOutAfter = false;      // "After"
    DateTime midTime = DateTime::fromDays(1.0 / 24);   // clock-out time of day
    int clockOutAfterHours = 12;     // [Settings-Breaks] ClockAtLength
    bool signOutExpected = false;    // "Use template to get expected end time"
    bool silentShutdown = true;      // "Silent Shutdown"
    bool allowClockingsFromMaster = true;
    bool debugMode = false;          // "Debug Mode On"
    bool trayIcon = true;            // [settings] TrayIcon

    static constexpr int MinClockMinutes = 1;
    static constexpr int MaxClockMinutes = 10000;
    // Values that are missing, not numbers or out of range take their defaults,
    // so no timer can be set to spin.
    static ServerSettings load(const IniFile& quintel);
    int clockIntervalMs() const { return clockTimeMinutes * 60'000; }
};

} // namespace pendrel
