#pragma once

#include <QString>

namespace pendrel {

// The system's event log, used for the refusal to start.
class EventLog {
public:
    virtual ~EventLog() = default;
    // One error entry with the text, under the given source name.
    virtual void ReportToEventLog(const QString& source, const QString& text) = 0;
};

// syslog: ident = the source, priority error.
class SyslogEventLog final : public EventLog {
public:
    void ReportToEventLog(const QString& source, const QString& text) override;
};

} // namespace pendrel
