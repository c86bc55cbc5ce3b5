#include "EventLog.h"

#include <syslog.h>

namespace pendrel {

void SyslogEventLog::ReportToEventLog(const QString& source, const QString& text)
{
    // openlog keeps the ident pointer, so it must outlive the call to syslog.
    const QByteArray ident = source.toLocal8Bit();
    const QByteArray message = text.toLocal8Bit();
    openlog(ident.constData(), LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s", message.constData());
    closelog();
}

} // namespace pendrel
