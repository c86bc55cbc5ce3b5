#pragma once

#include "Templates.h"
#include "app/DateTime.h"
#include "db/AbsenceRepository.h"
#include "db/HoursRows.h"
#include "db/RecordLocks.h"

#include <QString>
#include <vector>

namespace pendrel::engine {

struct ClockingContext;

// Absences requested by the client programs (holidays, sick days, "Worked
// no hours"): each request's days are filled from the employee's day
// template, as absence events, and queued for recalculation.

// ---- rules ---------------------------------------------------------------------------

// One day of an absence: the part of the day it covers (times of day, 1.0
// for 24:00) and whether the day is stretched to the absence's edge.
struct AbsenceDayWindow {
    DateTime date;
    DateTime start;
    DateTime end;
    bool firstStretch = false;
    bool lastStretch = false;
    bool operator==(const AbsenceDayWindow&) const = default;
};

// The days of a request: from the start's time on the first day to the
// end's time on the last; an end at midnight leaves that day out. "Worked
// no hours" (any case) covers each whole day, never stretched.
std::vector<AbsenceDayWindow> AbsenceDays(const db::AbsenceRequest& request);

// What makes a request unbookable as it stands (it ends before it starts, or
// spans more than MaxAbsenceDays, most often a mistyped year), or empty. Such
// a request is kept and reported, never booked nor deleted.
constexpr int MaxAbsenceDays = 366;
QString AbsenceRequestProblem(const db::AbsenceRequest& request);

// The events of one day: each template event that overlaps the window,
// clipped to it (the absence's event name; the template's paid flag, except
// that a paid event takes the absence's paid flag, so unpaid breaks stay
// unpaid; the absence's holiday flag; the employee's pay code and area
// where known); then at most one stretch event from the window's edge to
// the template's first start (first day) or from its last end (last day),
// or over the whole window when a one-day absence meets no template event.
// StaffNo, template, week and day are left to the caller.
std::vector<db::HoursEvent> AbsenceDayEvents(const std::vector<db::DayTemplateEvent>& templateEvents,
                                             const AbsenceDayWindow& window, const db::AbsenceRequest& request,
                                             const EmployeeCodes& codes);

// ---- the work ------------------------------------------------------------------------

struct AbsenceOutcome {
    enum class Kind { Booked, AlreadyBooked, NoDatabase, Locked, Failed };
    db::AbsenceRequest request;
    QString database;
    Kind kind = Kind::Failed;
    int days = 0;   // days written
    QString detail; // the lock holder or the failure
};

// Books all days of a request in one transaction on the employee's
// database (Employee-Server is on it), with the request's mark, and queues
// them for recalculation. A request marked already books nothing (Kind
// AlreadyBooked). A failure writes nothing and is logged; Kind Failed.
AbsenceOutcome AddAbsence(ClockingContext& context, const db::AbsenceRequest& request);

// The absence job: every request by staff number. A request is deleted
// (audit-logged) once its days are booked; it stays when the employee has
// no link database, when a client holds the employee's week (it waits for
// the next run) or when booking failed. The job's own lock on each
// employee's week goes to `locks` before it is set and off after it is
// removed.
std::vector<AbsenceOutcome> RunAbsenceJob(ClockingContext& context, const db::LockNotes& locks = {});

// A run that stopped between deleting a booked request and forgetting its
// mark left the mark behind. Forgets, in every linked employee database,
// the marks whose requests are gone; the marks are read before the
// requests, so a mark another process writes meanwhile is never taken for
// a stray one. Returns how many were forgotten. Throws Error.
int ForgetStrayAbsenceMarks(db::DataModules& modules);

// The job as the menu runs it: refused while an exclusive unit job runs
// ("Synch server already running" and the time in the message log, returns
// false); otherwise it holds the flag while it runs.
bool CheckAbsences(ClockingContext& context, bool& accessRunning, std::vector<AbsenceOutcome>* outcomes = nullptr);

} // namespace pendrel::engine
