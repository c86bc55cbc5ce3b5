#include "CustomerImport.h"

#include "ClockFileCopies.h"
#include "ClockFileImport.h"
#include "CustomerExport.h"
#include "WorkingCopy.h"

#include "app/Error.h"
#include "app/EventPump.h"
#include "app/IniFile.h"
#include "app/SitePaths.h"
#include "app/TextFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace pendrel::intake {

namespace {

const QString Customer = QStringLiteral("Customer");
const QString LatestRead = QStringLiteral("QRXLatestDateTimeRead");
const QString QrxName = QStringLiteral("QRX");

// The file's modification time, cut to the whole second.
DateTime fileDate(const QString& path)
{
    const QDateTime modified = QFileInfo(path).lastModified();
    return DateTime::fromQDateTime(QDateTime::fromSecsSinceEpoch(modified.toSecsSinceEpoch()));
}

struct ExportFile {
    QString path;
    DateTime date;
    qint64 seconds = 0;
};

} // namespace

qint64 WholeSecondsOf(DateTime value) { return std::llround(value.days() * 86400.0); }

CustomerImport::CustomerImport(IntakeServices& services, ClockFileImport& clockFiles, CustomerImportOptions options)
    : m_services(services), m_reports(services), m_clockFiles(clockFiles), m_options(options)
{
}

bool CustomerImport::copyWithRetries(const QString& from, const QString& to)
{
    for (int attempt = 1; attempt <= m_options.copyAttempts; ++attempt) {
        if (!LockedByAnother(from)) {
            if (QFile::copy(from, to))
                return true;
            QFile::remove(to);
        }
        if (attempt < m_options.copyAttempts)
            m_services.pump.sleep(m_options.retryWaitMs);
    }
    return false;
}

bool CustomerImport::RunQrxImport()
{
    try {
        return importExports();
    } catch (const Error& error) {
        // A file that cannot be written: reported, and the exports wait.
        m_reports.error(error.message(), 2);
        return false;
    }
}

bool CustomerImport::importExports()
{
    IniFile quintel = m_services.paths.quintelIni();
    const QString folder = withTrailingSeparator(quintel.readString(Customer, QStringLiteral("QRXInFileFolder")));
    const QString output = quintel.readString(Customer, QrxName + QStringLiteral("Out") + QStringLiteral("FileName"));
    if (output.trimmed().isEmpty()) {
        m_reports.error(QStringLiteral("The customer import has no converted file: Quintel.ini [Customer] QRXOutFileName is empty"), 2);
        return false;
    }

    // Lines converted earlier come first: a converted file left by a crash,
    // and a working copy of one whose lines still wait.
    const auto readConverted = [&] {
        const auto result = m_clockFiles.ReadClockFile(output, false, 0, QrxName, false);
        return result == ClockFileImport::FileResult::Read || result == ClockFileImport::FileResult::NotThere;
    };
    if (m_clockFiles.HasWaitingCopy(output) || !readConverted())
        return false;

    qint64 latest = WholeSecondsOf(quintel.readDateTime(Customer, LatestRead, DateTime()));
    QList<ExportFile> files;
    const QFileInfoList any = QDir(folder).entryInfoList(QDir::Files);
    for (const QFileInfo& info : any) {
        if (!info.fileName().endsWith(QStringLiteral(".pol"), Qt::CaseInsensitive))
            continue;
        const DateTime date = fileDate(info.filePath());
        const qint64 seconds = WholeSecondsOf(date);
        if (seconds > latest)
            files.append({info.filePath(), date, seconds});
    }
    std::sort(files.begin(), files.end(), [](const ExportFile& a, const ExportFile& b) { return a.path < b.path; });

    for (const ExportFile& file : std::as_const(files)) {
        if (!QFileInfo(file.path).isFile()) {
            m_reports.stamped(QStringLiteral("QRX Clocks File does not exist"));
            continue;
        }
        const QString copy = ChooseWorkingCopy(m_services.paths.programFolder(), ExportWorkingStem, [&](const QString& path) {
            m_reports.stamped(QStringLiteral("Unable to Delete Temporary File") + path);
        });
        if (!copyWithRetries(file.path, copy)) {
            m_reports.stamped(QStringLiteral("Unable to open file") + file.path + QStringLiteral(" for exclusive use"));
            return true;
        }
        ensureFolder(QFileInfo(output).absolutePath());
        const CustomerExportConversion conversion = ConvertCustomerExport(copy, output, m_services.operatorInterface);
        for (const QString& error : conversion.errors)
            m_reports.error(file.path + QStringLiteral(": ") + error, 2);
        if (!conversion.sourceRead)
            continue;
        // Saved before the converted file is taken over, and never lowered.
        if (file.seconds > latest) {
            latest = file.seconds;
            quintel.writeDateTime(Customer, LatestRead, file.date);
        }
        const bool read = readConverted();
        m_reports.line(QStringLiteral("File ") + file.path + QStringLiteral("has been read"));
        if (!read)
            return false; // the next conversion would overwrite lines that wait
    }
    return false;
}

} // namespace pendrel::intake
