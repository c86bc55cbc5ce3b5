#pragma once

#include "app/EventLog.h"

#include <QStringList>

namespace pendrel::testing {

// Remembers the event-log entries as "source|text".
class RecordingEventLog final : public EventLog {
public:
    void ReportToEventLog(const QString& source, const QString& text) override { entries << source + u'|' + text; }
    QStringList entries;
};

} // namespace pendrel::testing
