#pragma once

// NCHD rotas: a doctor's rota of worked, leave and on-call hours, kept by
// the web application as one row per day with one cell per hour, turned
// into hours events. These are the rules over rows already loaded; the
// import (NchdImport) reads and writes the databases.

#include "app/DateTime.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace pendrel {
class IniFile;
}

namespace pendrel::engine::nchd {

// The pay codes and template name of Quintel.ini [nchdPay], read afresh for
// each period. Values are written unchanged into the events.
struct NchdPayCodes {
    QString basic = QStringLiteral("Basic");       // worked hours up to 39 a week
    QString quarter = QStringLiteral("1.25");      // worked hours 39 to 54
    QString half = QStringLiteral("1.5");          // above 54; on call within the allowance
    QString doubleTime = QStringLiteral("Double"); // Sunday; public holiday outside core hours
    QString onCallBeyond = QStringLiteral(".5");   // on call beyond the allowance
    QString weekTemplate = QStringLiteral("Double");
};
NchdPayCodes ReadNchdPayCodes(const IniFile& quintel);

// Hours a code stands for: 0.25, 0.5, 0.75 for the quarter codes (worked
// or on call, any case), 1 for every other code.
double RotaCodeHours(const QString& code);

// Whether an hour lies outside core hours: on a Friday from 16:00, on
// other days from 17:00, and before 09:00 on every day.
bool OutsideCoreHours(const QString& weekday, int hour);

// The on-call allowance of a period from the sum of its on-call hours:
// half the sum, at most 40 hours for four weeks and 50 for five.
double OnCallAllowance(double onCallSum, bool fiveWeeks);

// One event a rota cell makes; minutes of the day (1440 is 24:00).
struct RotaEvent {
    int startMinute = 0;
    int endMinute = 0;
    QString event;
    QString payCode;
    QString breakFlag;
    QString holiday;
    friend bool operator==(const RotaEvent&, const RotaEvent&) = default;
};

// What one period's import carries from cell to cell: the on-call hours
// left at the higher rate, and the hours worked or on leave so far in the
// current 7-day week of the period.
struct RotaRunning {
    double allowance = 0.0;
    double weekTotal = 0.0;
};

// The events of one filled cell of hour 0-23 on a weekday ("MONDAY", any
// case); updates the running values. Times are whole minutes: a split
// point inside a minute is rounded and the pieces still add up to the cell.
std::vector<RotaEvent> ImportRotaHour(const QString& code, int hour, const QString& weekday,
                                      const NchdPayCodes& codes, RotaRunning& running);

// The text of a cell as stored: trailing blanks dropped, an all-blank cell
// empty. The web application writes ¼ ½ ¾ in whatever character set the
// column has; read as bytes they are UTF-8 (C2 BC..BE) or the single
// Windows-1252 bytes BC..BE. Nothing when the bytes are neither.
std::optional<QString> DecodeRotaCell(const QByteArray& raw);

// One rota row as read (nchdHRS).
struct RotaDayRow {
    DateTime date;
    double onCall = 0.0;
    std::array<QByteArray, 24> cells; // A0 .. A23 as stored
};

// The events one day of a period gets.
struct RotaDay {
    DateTime date;
    int periodWeek = 0; // 0 for days 0-6 of the period, 1 for 7-13, ...
    std::vector<RotaEvent> events;
};

// The whole period as it would be written, or the reason it is refused.
struct RotaPlan {
    double allowance = 0.0;
    std::vector<RotaDay> days;
    QString problem; // empty: the period may be written
};

int PeriodDays(bool fiveWeeks);

// Plans a period from its rows (any order; each row counts for its own
// date). Refused: a row outside the period, two rows for one day, a
// negative on-call sum, a cell that does not decode. A day without a row
// gets nothing (it is left as it is).
RotaPlan PlanRotaPeriod(const QString& staffNo, DateTime start, bool fiveWeeks, std::vector<RotaDayRow> rows,
                        const NchdPayCodes& codes);

} // namespace pendrel::engine::nchd
