#include "ClockFileImport.h"

#include "ClockFileCopies.h"
#include "ClockLines.h"
#include "LineText.h"

#include "app/Clock.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/IniFile.h"
#include "app/Progress.h"
#include "app/SitePaths.h"
#include "app/TextFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <exception>
#include <tuple>

namespace pendrel::intake {

namespace {

bool isTrue(const QString& text) { return text.trimmed().compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0; }

bool exists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

qint64 sizeOf(const QString& path) { return QFileInfo(path).size(); }

} // namespace

QString ReadSummaryText(qint64 lines, const QString& file, double days)
{
    return QStringLiteral("Read %1 line(s) of %2 ").arg(lines).arg(file) +
           DurationAndRateText(lines, QStringLiteral("lines"), days);
}

QList<ClockEntry> ReadClockEntries(const IniFile& quintel)
{
    QList<ClockEntry> entries;
    const auto rows = quintel.readRecords(QStringLiteral("ClockLocation"),
                                          {QStringLiteral("Location"), QStringLiteral("Name"),
                                           QStringLiteral("ReadYear"), QStringLiteral("Physical")});
    for (const QStringList& row : rows)
        entries.append({row[1], row[0], isTrue(row[2]), isTrue(row[3])});
    return entries;
}

int ClockNumberOf(const IniFile& quintel, const QString& clockFile)
{
    const auto units = quintel.readRecords(QStringLiteral("HWLocation"),
                                           {QStringLiteral("Mode"), QStringLiteral("Filename"), QStringLiteral("code")});
    for (const QStringList& unit : units) {
        if (unit[1].compare(clockFile, Qt::CaseInsensitive) == 0)
            return parseProfileInteger(unit[2]).value_or(0);
    }
    return 0;
}

ClockFileImport::ClockFileImport(IntakeServices& services, ClockingWriter& writer, ClockFileImportOptions options)
    : m_services(services), m_reports(services), m_writer(writer), m_options(std::move(options))
{
}

void ClockFileImport::checkpoint(QStringView step)
{
    if (m_options.checkpoint)
        m_options.checkpoint(step);
}

void ClockFileImport::lineError(const QString& text) { m_reports.error(shownText(text), 2); }

// A line that can never be booked is logged with its place and passed over;
// the action item waits for the end of the file.
void ClockFileImport::badLine(Copy& copy, qint64 lineNumber, const QString& text, const QString& place)
{
    const QString shown = shownText(text);
    m_reports.stamped(shown + place);
    if (copy.bad.count++ == 0) {
        copy.bad.firstLine = lineNumber;
        copy.bad.firstText = shown;
    }
}

// One action item per file and reading, however many of its lines were bad.
void ClockFileImport::reportBadLines(const Copy& copy)
{
    if (copy.bad.count == 0)
        return;
    const QString text = QStringLiteral("%1 %2 of %3 could not be read; first at line %4: %5")
                             .arg(QString::number(copy.bad.count),
                                  copy.bad.count == 1 ? QStringLiteral("line") : QStringLiteral("lines"),
                                  shownText(copy.progress.sourcePath), QString::number(copy.bad.firstLine),
                                  copy.bad.firstText);
    m_reports.actionItemAt(QStringLiteral("Yes"), text, 2);
}

// The progress file never says more lines were handled than the writer has
// committed: the writer is asked to commit first, and when it cannot, the
// progress goes back to its last commit (false), so those lines are read
// again; their positions tell the writer which of them are booked.
ClockFileImport::Lines ClockFileImport::keptLines(const QString& workingCopy)
{
    const auto text = readLatin1File(workingCopy);
    if (!text)
        throw Error(QStringLiteral("Cannot read the working copy %1").arg(workingCopy));
    Lines kept;
    qint64 number = 0;
    for (QStringView line : splitLines(*text)) {
        ++number;
        if (isBlankLine(line))
            continue;
        kept.text.append(line.toString());
        kept.numbers.append(number);
    }
    // What follows the last line end is the last kept line when it is not blank.
    const qsizetype lastEnd = std::max(text->lastIndexOf(u'\n'), text->lastIndexOf(u'\r'));
    kept.lastEnded = isBlankLine(QStringView(*text).sliced(lastEnd + 1));
    return kept;
}

QString ClockFileImport::placeOf(const Copy& copy, const Lines& lines, qint64 j)
{
    return LinePlace(copy.progress.sourcePath, j < lines.numbers.size() ? lines.numbers[j] : j + 1);
}

bool ClockFileImport::saveProgress(Copy& copy)
{
    bool committed = true;
    if (copy.progress.handled > copy.committed) {
        committed = m_writer.commitBooked();
        if (committed)
            copy.committed = copy.progress.handled;
        else
            copy.progress.handled = copy.committed;
    }
    copy.progress.save(ProgressFileOf(copy.path));
    m_unsavedLines = 0;
    return committed;
}

void ClockFileImport::RunClockFiles()
{
    ResumeWorkingCopies();
    const IniFile quintel = m_services.paths.quintelIni();
    for (const ClockEntry& entry : ReadClockEntries(quintel)) {
        if (const auto reason = SiteFileNamedBy(m_services.paths, entry.location)) {
            m_services.refused->refuseSiteFile(m_reports, QStringLiteral("Clock"), entry.location, *reason);
            continue;
        }
        if (!IsSymbolicLink(entry.location) && !QFileInfo(entry.location).isFile())
            continue;
        ReadClockFile(entry.location, entry.readYear, ClockNumberOf(quintel, entry.location), entry.name,
                      entry.physical);
    }
}

bool ClockFileImport::HasWaitingCopy(const QString& sourcePath) const
{
    if (m_waitingSources.contains(sourcePath))
        return true;
    const QString folder = m_services.paths.programFolder();
    const QStringList progressFiles = QDir(folder).entryList({QStringLiteral("temp*.dat.progress")}, QDir::Files);
    for (const QString& file : progressFiles) {
        const QString copy = JoinPath(folder, file.chopped(QStringLiteral(".progress").size()));
        const auto progress = WorkingCopyProgress::load(JoinPath(folder, file));
        if (progress && progress->sourcePath == sourcePath && progress->phase != WorkingCopyProgress::Phase::TakingOver &&
            exists(copy))
            return true;
    }
    return false;
}

// ---- taking a clock file over ----

QString ClockFileImport::freeWorkingCopy() const
{
    for (int k = 0;; ++k) {
        const QString name = WorkingCopyName(m_services.paths.programFolder(), ClockWorkingStem, k);
        if (!exists(name) && !exists(ProgressFileOf(name)) && !exists(PartialFileOf(name)))
            return name;
    }
}

// What the progress file says before a clock file is moved: where it comes
// from, the identity its lines are booked under, and its backups.
WorkingCopyProgress ClockFileImport::newProgress(const QString& path, bool readYear, int clockNumber,
                                                 const QString& name, bool network, const QString& sourceId)
{
    const DateTime now = m_services.clock.now();
    const ClockBackup backup = BackUpClockFile(CopyFolders::of(m_services.paths), path, now);
    WorkingCopyProgress progress;
    progress.id = sourceId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : sourceId;
    progress.sourcePath = path;
    progress.name = name;
    progress.clockNumber = clockNumber;
    progress.network = network;
    progress.readYear = readYear;
    progress.programBackup = backup.program ? backup.program->path : QString();
    progress.sharedBackup = backup.shared ? backup.shared->path : QString();
    // Bytes the clock adds after this copy go to the backups at the end.
    progress.backedUpBytes = backup.program  ? sizeOf(backup.program->path)
                             : backup.shared ? sizeOf(backup.shared->path)
                                             : 0;
    progress.takenOverAt = now.format(u"yyyymmddhhnnsszzz");
    return progress;
}

ClockFileImport::FileResult ClockFileImport::ReadClockFile(const QString& path, bool readYear, int clockNumber,
                                                           const QString& name, bool network, const QString& sourceId)
{
    if (IsSymbolicLink(path)) {
        m_services.refused->refuseLink(m_reports, QStringLiteral("Clock file"), path);
        return FileResult::Refused;
    }
    if (!QFileInfo(path).isFile())
        return FileResult::NotThere;
    if (HasWaitingCopy(path))
        return FileResult::Waiting;
    // A clock that keeps its file open goes on writing into whatever the
    // file becomes: it is taken over once the clock has let go of it.
    if (const auto writer = ProcessHoldingOpen(path, true)) {
        if (m_services.refused->dueThisHour(QStringLiteral("writing\n") + path, m_services.clock.now()))
            m_reports.stamped(QStringLiteral("Clock file ") + shownText(path) +
                              QStringLiteral(" is open for writing by process %1; it is taken over once it is closed")
                                  .arg(*writer));
        return FileResult::Locked;
    }
    Copy copy;
    try {
        copy.path = freeWorkingCopy();
        copy.progress = newProgress(path, readYear, clockNumber, name, network, sourceId);
        saveProgress(copy);
        checkpoint(u"before move");
        if (!moveWithRetries(copy)) {
            QFile::remove(ProgressFileOf(copy.path));
            if (IsSymbolicLink(path)) {
                m_services.refused->refuseLink(m_reports, QStringLiteral("Clock file"), path);
                return FileResult::Refused;
            }
            if (!QFileInfo(path).isFile())
                return FileResult::NotThere;
            m_reports.stamped(QStringLiteral("Unable to open file") + path + QStringLiteral(" for exclusive use"));
            return FileResult::Locked;
        }
        checkpoint(u"after move");
        copy.progress.phase = WorkingCopyProgress::Phase::Reading;
        saveProgress(copy);
    } catch (const Error& error) {
        lineError(error.message());
        if (exists(copy.path))
            m_waitingSources.insert(path);
        else if (!copy.path.isEmpty())
            QFile::remove(ProgressFileOf(copy.path));
        return FileResult::Stopped;
    }
    return readTakenOver(copy);
}

bool ClockFileImport::moveWithRetries(Copy& copy)
{
    const QString& source = copy.progress.sourcePath;
    for (int attempt = 1; attempt <= m_options.takeOverAttempts; ++attempt) {
        // Replaced by a link since it was checked: the link is not taken over.
        if (IsSymbolicLink(source) || !QFileInfo(source).isFile())
            return false;
        if (!LockedByAnother(source) && !ProcessHoldingOpen(source, true)) {
            const int failure = m_options.rename(source, copy.path);
            if (failure == 0) {
                SyncFolderOf(copy.path);
                return true;
            }
            if (failure == EXDEV) {
                // Another file system: copy, flush, then put the copy in
                // place; the progress file says the source is still to go,
                // so the two are never both taken for new.
                const QString partial = PartialFileOf(copy.path);
                const CopiedFile copied = CopyAndSync(source, partial);
                copy.progress.phase = WorkingCopyProgress::Phase::RemovingSource;
                copy.progress.sourceInode = copied.inode;
                copy.progress.sourceSize = copied.bytes;
                saveProgress(copy);
                checkpoint(u"after copy");
                if (RenamePlain(partial, copy.path) != 0)
                    throw Error(QStringLiteral("Cannot rename %1 to %2").arg(partial, copy.path));
                SyncFolderOf(copy.path);
                removeSource(copy);
                return true;
            }
        }
        if (attempt < m_options.takeOverAttempts)
            m_services.pump.sleep(m_options.retryWaitMs);
    }
    return false;
}

// The source of a copy made across file systems goes once the copy is in
// place; bytes the clock added to it after the copy are moved on with it.
void ClockFileImport::removeSource(Copy& copy)
{
    const QString& source = copy.progress.sourcePath;
    if (copy.progress.sourceInode == 0 || InodeOf(source) != copy.progress.sourceInode)
        return;
    const QByteArray added = ReadBytesFrom(source, copy.progress.sourceSize);
    if (!added.isEmpty())
        AppendAndSync(copy.path, added);
    if (!QFile::remove(source))
        throw Error(QStringLiteral("Cannot remove %1 after copying it to %2").arg(source, copy.path));
    SyncFolderOf(source);
}

// ---- reading a working copy ----

ClockFileImport::FileResult ClockFileImport::readTakenOver(Copy& copy)
{
    FileResult result = FileResult::Stopped;
    const DateTime started = m_services.clock.now();
    const qint64 handledBefore = copy.progress.handled;
    copy.committed = copy.progress.handled;
    copy.bad = {};
    {
        const int tolerance = m_services.paths.quintelIni().readInteger(
            QStringLiteral("Settings"), QStringLiteral("FutureToleranceMinutes"), DefaultFutureToleranceMinutes);
        m_futureToleranceMinutes = tolerance < 0 ? DefaultFutureToleranceMinutes : tolerance;
    }
    m_writer.beginFile();
    try {
        // A last line without its line end may still be being written by
        // the clock: it waits for the end of the reading.
        const Lines first = keptLines(copy.path);
        result = handleLines(copy, first, first.text.size() - (first.lastEnded ? 0 : 1));
        if (result != FileResult::Stopped)
            result = finish(copy);
    } catch (const Error& error) {
        lineError(error.message());
        result = FileResult::Stopped;
    }
    m_writer.endFile();
    if (m_services.progress)
        m_services.progress->ended(copy.progress.name);
    reportBadLines(copy);
    if (result == FileResult::Stopped)
        m_waitingSources.insert(copy.progress.sourcePath);
    else if (copy.progress.handled > handledBefore)
        m_reports.line(ReadSummaryText(copy.progress.handled - handledBefore, shownText(copy.progress.sourcePath),
                                       m_services.clock.now() - started));
    return result;
}

// Hands on the lines from the first one not handled up to "to" (all when
// negative). A line that stops the file stays the first one not handled.
ClockFileImport::FileResult ClockFileImport::handleLines(Copy& copy, const Lines& lines, qint64 to)
{
    const qint64 end = to < 0 ? lines.text.size() : std::min<qint64>(to, lines.text.size());
    for (qint64 j = copy.progress.handled; j < end; ++j) {
        if (!handleLine(copy, lines, j)) {
            saveProgress(copy);
            return FileResult::Stopped;
        }
        copy.progress.handled = j + 1;
        if (m_services.progress)
            m_services.progress->advanced(copy.progress.name, j + 1, lines.text.size());
        if (++m_unsavedLines >= std::max(m_options.progressEvery, 1) && !saveProgress(copy))
            return FileResult::Stopped;
        checkpoint(u"after line");
    }
    return FileResult::Read;
}

bool ClockFileImport::handleLine(Copy& copy, const Lines& kept, qint64 j)
{
    const QStringList& lines = kept.text;
    const QString place = placeOf(copy, kept, j);
    if (j > 0 && TrimmedClockText(lines[j]) == TrimmedClockText(lines[j - 1])) {
        m_reports.stamped(QStringLiteral("Duplicate Clocking found - second Clocking ignored") + place);
        return true;
    }
    const WorkingCopyProgress& progress = copy.progress;
    const auto cut = ReadClockLine(lines[j], clockLayoutFor(progress.network));
    if (progress.network && m_services.debugMode && m_services.debugMode())
        m_reports.line(NetworkLineDebugText(lines[j], CutNetworkLine(lines[j])));
    const qint64 lineNumber = j < kept.numbers.size() ? kept.numbers[j] : j + 1;
    if (!cut) {
        badLine(copy, lineNumber, cut.error(), place); // this line never converts: reported and passed over
        return true;
    }
    const DateTime now = m_services.clock.now();
    if (IsBeyondFutureTolerance(cut->time, now, m_futureToleranceMinutes)) {
        // A clock with a wrong date would open a presence that every later
        // clocking of the employee pairs with: the line is not booked.
        badLine(copy, lineNumber,
                QStringLiteral("Clocking at %1 of %2 is more than %3 minutes after it was read at %4; not booked")
                    .arg(cut->time.toDateTimeMinutesText(), cut->fields.staffNo,
                         QString::number(m_futureToleranceMinutes), now.toDateTimeMinutesText()),
                place);
        return true;
    }
    FileClocking clocking;
    clocking.line = lines[j];
    clocking.fields = cut->fields;
    clocking.time = cut->time;
    clocking.location = progress.name;
    clocking.clockNumber = progress.clockNumber;
    clocking.lineIndex = j;
    clocking.network = progress.network;
    clocking.readYear = progress.readYear;
    clocking.file = progress.sourcePath;
    clocking.lineNumber = lineNumber;
    WriteOutcome outcome;
    try {
        outcome = m_writer.WriteClockLines(clocking, {progress.id, j});
    } catch (const Error& error) {
        outcome = WriteOutcome::failed(error.message());
    } catch (const std::exception& error) {
        outcome = WriteOutcome::failed(QString::fromLocal8Bit(error.what()));
    }
    switch (outcome.kind) {
    case WriteOutcome::Kind::Booked:
    case WriteOutcome::Kind::AlreadyBooked:
        return true;
    case WriteOutcome::Kind::Skipped:
        badLine(copy, lineNumber, outcome.error, place);
        return true;
    case WriteOutcome::Kind::Failed:
        lineError(outcome.error + place);
        return false;
    }
    return false;
}

bool ClockFileImport::appendToBackups(Copy& copy, qint64 size)
{
    const QByteArray added = ReadBytesFrom(copy.path, copy.progress.backedUpBytes).left(size - copy.progress.backedUpBytes);
    for (const QString& backup : {copy.progress.programBackup, copy.progress.sharedBackup}) {
        if (backup.isEmpty())
            continue;
        try {
            AppendAndSync(backup, added);
        } catch (const Error&) {
            // a backup that cannot be written is left as it is, like one that
            // could not be made
        }
    }
    copy.progress.backedUpBytes += added.size();
    return saveProgress(copy);
}

// Every line was handled. Lines the clock added after the take-over are
// handled and copied to both backups before the working copy goes.
ClockFileImport::FileResult ClockFileImport::finish(Copy& copy)
{
    while (true) {
        const qint64 size = sizeOf(copy.path);
        if (size > copy.progress.backedUpBytes && !appendToBackups(copy, size))
            return FileResult::Stopped;
        // A clock that opened its file before the take-over writes into the
        // working copy: its whole lines are read, and the copy stays until
        // nobody holds it open.
        const auto holder = ProcessHoldingOpen(copy.path, false);
        const Lines lines = keptLines(copy.path);
        if (holder) {
            if (handleLines(copy, lines, lines.text.size() - (lines.lastEnded ? 0 : 1)) == FileResult::Stopped ||
                !saveProgress(copy))
                return FileResult::Stopped;
            if (m_services.refused->dueThisHour(QStringLiteral("holding\n") + copy.path, m_services.clock.now()))
                m_reports.stamped(QStringLiteral("The working copy ") + copy.path + QStringLiteral(" of ") +
                                  shownText(copy.progress.sourcePath) +
                                  QStringLiteral(" is still held open by process %1; it is read on in the next cycle")
                                      .arg(*holder));
            m_waitingSources.insert(copy.progress.sourcePath);
            return FileResult::Read;
        }
        if (lines.text.size() > copy.progress.handled) {
            if (handleLines(copy, lines, -1) == FileResult::Stopped)
                return FileResult::Stopped;
            continue;
        }
        if (!saveProgress(copy))
            return FileResult::Stopped;
        checkpoint(u"before delete");
        if (sizeOf(copy.path) != size || ProcessHoldingOpen(copy.path, false))
            continue;
        break;
    }
    if (!QFile::remove(copy.path)) {
        // Every line is handled; the next run tries again.
        m_reports.stamped(QStringLiteral("Unable to delete temporary file") + copy.path);
        return FileResult::Read;
    }
    QFile::remove(ProgressFileOf(copy.path));
    SyncFolderOf(copy.path);
    return FileResult::Read;
}

// ---- resuming after a crash ----

void ClockFileImport::ResumeWorkingCopies()
{
    const QString folder = m_services.paths.programFolder();
    QSet<QString> names;
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        QString base = entry;
        for (const QString& suffix : {QStringLiteral(".progress"), QStringLiteral(".partial")}) {
            if (base.endsWith(suffix))
                base.chop(suffix.size());
        }
        if (IsClockWorkingCopyName(base))
            names.insert(base);
    }
    QList<Copy> copies;
    for (const QString& name : std::as_const(names)) {
        const QString path = JoinPath(folder, name);
        const auto progress = WorkingCopyProgress::load(ProgressFileOf(path));
        if (!progress) {
            for (const QString& file : {path, ProgressFileOf(path), PartialFileOf(path)}) {
                if (exists(file))
                    setAside(file);
            }
            continue;
        }
        copies.append({path, *progress, progress->handled, {}});
    }
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
        return std::tie(a.progress.takenOverAt, a.path) < std::tie(b.progress.takenOverAt, b.path);
    });
    for (Copy& copy : copies)
        resumeOne(copy);
}

void ClockFileImport::resumeOne(Copy& copy)
{
    // A clock's lines keep their order: while an older copy of the same
    // clock file waits, a newer one waits behind it.
    if (m_waitingSources.contains(copy.progress.sourcePath))
        return;
    try {
        if (!completeTakeOver(copy))
            return;
    } catch (const Error& error) {
        lineError(error.message());
        m_waitingSources.insert(copy.progress.sourcePath);
        return;
    }
    readTakenOver(copy);
}

// Brings a copy left in the middle of its take-over to a known state.
// False when there is nothing to read (never taken over, or already done).
bool ClockFileImport::completeTakeOver(Copy& copy)
{
    using Phase = WorkingCopyProgress::Phase;
    const QString progressFile = ProgressFileOf(copy.path);
    const QString partial = PartialFileOf(copy.path);
    switch (copy.progress.phase) {
    case Phase::TakingOver:
        if (!exists(copy.path)) {
            // The clock file was never moved: it is still in its folder.
            QFile::remove(partial);
            QFile::remove(progressFile);
            return false;
        }
        break;
    case Phase::RemovingSource:
        if (exists(partial) && RenamePlain(partial, copy.path) != 0)
            throw Error(QStringLiteral("Cannot rename %1 to %2").arg(partial, copy.path));
        if (!exists(copy.path)) {
            QFile::remove(progressFile);
            return false;
        }
        removeSource(copy);
        break;
    case Phase::Reading:
        if (!exists(copy.path)) {
            // Done: only the progress file was left.
            QFile::remove(progressFile);
            return false;
        }
        return true;
    }
    copy.progress.phase = Phase::Reading;
    saveProgress(copy);
    return true;
}

// A working copy this import did not leave is never deleted: it is moved to
// "unclaimed/" under the program folder and reported.
void ClockFileImport::setAside(const QString& path)
{
    const QString folder = JoinPath(m_services.paths.programFolder(), QStringLiteral("unclaimed/"));
    const QString stem = QFileInfo(path).fileName() + u'.' + m_services.clock.now().format(u"yyyymmddhhnnss");
    QString target = folder + stem;
    for (int k = 1; exists(target); ++k)
        target = folder + stem + u'-' + QString::number(k);
    try {
        ensureFolder(folder);
    } catch (const Error&) {
    }
    if (RenamePlain(path, target) != 0) {
        m_reports.stamped(QStringLiteral("Unable to delete temporary file") + path);
        return;
    }
    const QString text = QStringLiteral("The working file ") + path +
                         QStringLiteral(" was not left by this import; it was moved to ") + target +
                         QStringLiteral(" and none of its lines were read");
    m_reports.error(text, 2);
}

} // namespace pendrel::intake
