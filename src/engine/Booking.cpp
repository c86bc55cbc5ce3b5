/*
 * Implements DayBook, the per-booking cache of one employee's rows, and the engine-error report.
 * Day events and week rows are read from the BookingSource on first request and kept in maps keyed
 * by week date. Later rule steps therefore see and change the same copies. A new event is appended
 * to its day and recorded as a NewEvent step, so steps keep the order in which the rules made
 * them.
 */
#include "Booking.h"

namespace pendrel::engine {

namespace {

QString dayKey(DateTime weekDate, const QString& weekday)
{
    // The key is the week date's whole-day number, a newline and the upper-cased weekday, so "mon"
    // and "MON" of one week share a single entry.
    return QString::number(weekDate.wholeDays()) + u'\n' + weekday.toUpper();
}

} // namespace

void BookingReports::engineError(const QString& text, DateTime now, const QString& stepLine, int number)
{
    logLines << text << now.toDateTimeText() << stepLine << QString();
    actionItems.push_back({QStringLiteral("No"), text + QStringLiteral(" at ") + now.toDateTimeMinutesText(), number});
}

DayBook::DayBook(BookingSource& source, QString employee, bool directInsert)
    : m_source(source), m_employee(std::move(employee)), m_directInsert(directInsert)
{
}

const Limits& DayBook::limits()
{
    // Limits are read from the source on the first call only and kept for the book's life.
    if (!m_limits)
        m_limits = m_source.limits();
    return *m_limits;
}

std::vector<DayBook::Event>& DayBook::day(DateTime weekDate, const QString& weekday)
{
    // A second call for the same week and weekday returns the same vector, with any changes and
    // Deleted marks; the source is asked only once.
    const QString key = dayKey(weekDate.date(), weekday);
    auto found = m_days.find(key);
    if (found != m_days.end())
        return found->second;
    std::vector<Event> events;
    for (db::HoursEvent& row : m_source.dayEvents(m_employee, weekDate.date(), weekday.toUpper()))
        events.push_back({std::move(row), State::Read, 0});
    return m_days.emplace(key, std::move(events)).first->second;
}

std::vector<const db::HoursEvent*> DayBook::liveEvents(DateTime weekDate, const QString& weekday)
{
    // The pointers point into the day's vector, so they stay valid only until another event is
    // added to that day.
    std::vector<const db::HoursEvent*> live;
    for (const Event& e : day(weekDate, weekday)) {
        if (e.state != State::Deleted)
            live.push_back(&e.row);
    }
    return live;
}

DayBook::Week& DayBook::week(DateTime weekDate)
{
    const int key = weekDate.date().wholeDays();
    auto found = m_weeks.find(key);
    if (found != m_weeks.end())
        return found->second;
    db::EmployeeWeekRows rows = m_source.week(m_employee, weekDate.date());
    Week week;
    week.work = rows.work;
    for (db::WeekDay& row : rows.days)
        week.days.push_back({row, State::Read, row});
    return m_weeks.emplace(key, std::move(week)).first->second;
}

void DayBook::addEvent(db::HoursEvent row)
{
    std::vector<Event>& events = day(row.weekDate, row.weekday);
    // The step receives a copy of the row before it is moved into the day; the pre-increment gives
    // the first new event sequence 1, while read rows keep 0.
    m_steps.push_back({Step::Kind::NewEvent, row, {}, {}});
    events.push_back({std::move(row), State::New, ++m_sequence});
}

} // namespace pendrel::engine
