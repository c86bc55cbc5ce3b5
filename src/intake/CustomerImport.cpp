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

QList<CustomerImport::ExportFile> CustomerImport::listExports(const QString& folder, qint64 latest) const
{
    QList<ExportFile> files;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files);
    for (const QFileInfo& info : entries) {
        if (!info.fileName().endsWith(QStringLiteral(".pol"), Qt::CaseInsensitive))
            continue;
        const DateTime date = fileDate(info.filePath());
        if (WholeSecondsOf(date) > latest)
            files.append({info.filePath(), date});
    }
    std::sort(files.begin(), files.end(), [](const ExportFile& a, const ExportFile& b) { return a.path < b.path; });
    return files;
}

// The date read last moves up to the newest export read, but stays below
// every listed export not read yet, so an export read later in path order
// with an older date is not passed over when the cycle stops before it. An
// export read again because of that books nothing twice: its lines keep
// their positions.
void CustomerImport::saveLatestRead(IniFile& quintel, const QList<ExportFile>& files, const QList<bool>& read,
                                    qint64& latest) const
{
    qint64 target = latest;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (read[i])
            target = std::max(target, WholeSecondsOf(files[i].date));
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (!read[i])
            target = std::min(target, WholeSecondsOf(files[i].date) - 1);
    }
    if (target <= latest)
        return;
    latest = target;
    quintel.writeDateTime(Customer, LatestRead, DateTime::fromDays(double(target) / 86400.0));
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
    // Beside the converted file: the export it was converted from, so its
    // lines keep their positions however often they are read.
    const QString sourceFile = output + QStringLiteral(".source");
    const auto readConverted = [&](const QString& sourceId) {
        const auto result = m_clockFiles.ReadClockFile(output, false, 0, QrxName, false, sourceId);
        return result == ClockFileImport::FileResult::Read || result == ClockFileImport::FileResult::NotThere;
    };

    // Lines converted earlier come first: a working copy of a converted file
    // whose lines still wait, and a converted file left by a crash.
    if (m_clockFiles.HasWaitingCopy(output))
        return false;
    if (QFileInfo(output).isFile() && !readConverted(readLatin1File(sourceFile).value_or(QString()).trimmed()))
        return false;

    qint64 latest = WholeSecondsOf(quintel.readDateTime(Customer, LatestRead, DateTime()));
    const QList<ExportFile> files = listExports(folder, latest);
    QList<bool> read(files.size(), false);
    for (qsizetype i = 0; i < files.size(); ++i) {
        const ExportFile& file = files[i];
        if (!QFileInfo(file.path).isFile()) {
            m_reports.stamped(QStringLiteral("QRX Clocks File does not exist"));
            read[i] = true;
            continue;
        }
        const QString copy = ChooseWorkingCopy(m_services.paths.programFolder(), ExportWorkingStem, [&](const QString& path) {
            m_reports.stamped(QStringLiteral("Unable to Delete Temporary File") + path);
        });
        if (!copyWithRetries(file.path, copy)) {
            m_reports.stamped(QStringLiteral("Unable to open file") + file.path + QStringLiteral(" for exclusive use"));
            return true;
        }
        const QString sourceId = QStringLiteral("QRX %1 %2").arg(file.path, QString::number(WholeSecondsOf(file.date)));
        ensureFolder(QFileInfo(output).absolutePath());
        writeLatin1FileAtomically(sourceFile, sourceId);
        const CustomerExportConversion conversion = ConvertCustomerExport(copy, output, m_services.operatorInterface);
        for (const QString& error : conversion.errors)
            m_reports.error(file.path + QStringLiteral(": ") + error, 2);
        if (!conversion.sourceRead)
            continue;
        read[i] = true;
        saveLatestRead(quintel, files, read, latest); // before the converted file is taken over
        const bool done = readConverted(sourceId);
        m_reports.line(QStringLiteral("File ") + file.path + QStringLiteral("has been read"));
        if (!done)
            return false; // the next conversion would overwrite lines that wait
    }
    return false;
}

} // namespace pendrel::intake
