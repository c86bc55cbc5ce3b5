#pragma once

#include "IntakeReports.h"

#include "app/DateTime.h"

#include <QList>
#include <QString>

namespace pendrel {
class IniFile;
}

namespace pendrel::intake {

class ClockFileImport;

struct CustomerImportOptions {
    int copyAttempts = 501; // about 10 seconds of 20 ms waits
    int retryWaitMs = 20;
};

// The customer's export files (Quintel.ini [Customer]): every ".Pol" file of
// QRXInFileFolder whose file date is later than QRXLatestDateTimeRead is
// copied, converted into the clock file QRXOutFileName and read as a clock
// file of the Clocks layout at the location "QRX".
//
// File dates count in whole seconds, and QRXLatestDateTimeRead only moves
// forward; it is saved before the converted file is taken over, and a
// converted file that a crash left behind is read before a new conversion
// would overwrite it. The lines of a converted file are booked under the
// export file and its date, so an export that is converted again books
// nothing twice.
class CustomerImport {
public:
    CustomerImport(IntakeServices& services, ClockFileImport& clockFiles, CustomerImportOptions options = {});

    // Returns true when an export file could not be opened: the cycle ends
    // there, and the remaining export files, the controller logins and the
    // Honour files wait for the next cycle.
    bool RunQrxImport();

private:
    struct ExportFile {
        QString path;
        DateTime date; // whole seconds
    };
    QList<ExportFile> listExports(const QString& folder, qint64 latest) const;
    void saveLatestRead(IniFile& quintel, const QList<ExportFile>& files, const QList<bool>& read, qint64& latest) const;
    bool importExports();
    bool copyWithRetries(const QString& from, const QString& to);

    IntakeServices& m_services;
    IntakeReports m_reports;
    ClockFileImport& m_clockFiles;
    CustomerImportOptions m_options;
};

// A file's modification time in whole seconds, as QRXLatestDateTimeRead holds it.
qint64 WholeSecondsOf(DateTime value);

} // namespace pendrel::intake
