#pragma once

#include "ClockingWriter.h"
#include "IntakeReports.h"
#include "WorkingCopy.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>
#include <functional>

namespace pendrel {
class IniFile;
}

namespace pendrel::intake {

// A clock entry of the "Clocks" page (Quintel.ini [ClockLocation]).
struct ClockEntry {
    QString name;     // Name<i>: the location of its clockings
    QString location; // Location<i>: the clock file
    bool readYear = false; // ReadYear<i> is "True" (any case)
    bool physical = false; // Physical<i> is "True" (any case): Network layout
    friend bool operator==(const ClockEntry&, const ClockEntry&) = default;
};

// The entries in list order; the list ends at the first blank Location<i>.
QList<ClockEntry> ReadClockEntries(const IniFile& quintel);

// The message-log line after a clock file was read: how many lines, how long
// it took (days, as DateTime differences are) and the rate.
QString ReadSummaryText(qint64 lines, const QString& file, double days);

// The clock number of a clock file: the code of the first hardware unit
// ([HWLocation]) whose Filename is the file, compared without regard to case;
// 0 when no unit names it (or its code is not a number).
int ClockNumberOf(const IniFile& quintel, const QString& clockFile);

// Quintel.ini [Settings] FutureToleranceMinutes: a clocking dated more than
// this many minutes after the moment it is read is refused.
constexpr int DefaultFutureToleranceMinutes = 1440;

struct ClockFileImportOptions {
    int takeOverAttempts = 501; // about 10 seconds of 20 ms waits
    int retryWaitMs = 20;
    // The progress file is rewritten after this many handled lines (and
    // whenever a file stops or ends). Between two writes the writer's
    // position record tells a resumed run which lines were booked.
    int progressEvery = 500;
    RenameFunction rename = RenamePlain;
    // Called at the named steps of a take-over and a reading ("before move",
    // "after move", "after line", "before delete"), so a test can stop the
    // run there as a crash would.
    std::function<void(QStringView step)> checkpoint;
};

// The clock files of the "Clocks" page, taken over and handed line by line
// to the clocking writer.
class ClockFileImport {
public:
    enum class FileResult {
        NotThere,  // no such file: passed over without a word
        Locked,    // could not be taken over; tried again next cycle
        Waiting,   // an earlier working copy of this file still waits: not taken over
        Read,      // every line handled, the working copy removed
        Stopped,   // an error stopped the file; its lines wait in the working copy
        Refused,   // a symbolic link: never read, left where it is
    };

    ClockFileImport(IntakeServices& services, ClockingWriter& writer, ClockFileImportOptions options = {});

    // The clock files of the cycle: working copies left by an earlier run
    // first, then every entry's file that exists, in list order.
    void RunClockFiles();

    // Resumes every working copy an earlier run left, oldest take-over first;
    // a working copy without a progress file of ours is set aside and
    // reported, never deleted.
    void ResumeWorkingCopies();

    // Takes over one clock file and hands its lines on. Its lines are booked
    // under sourceId when one is given (a file whose lines can be read again
    // from elsewhere keeps the same positions), else under a new identity.
    FileResult ReadClockFile(const QString& path, bool readYear, int clockNumber, const QString& name, bool network,
                             const QString& sourceId = {});

    // A working copy of that source still waits for its lines to be handled
    // (stopped in this run, or left by an earlier one).
    bool HasWaitingCopy(const QString& sourcePath) const;

private:
    // The lines of one reading that could not be booked: each goes to the
    // message log, the file gets one action item for all of them.
    struct BadLines {
        qint64 count = 0;
        qint64 firstLine = 0;
        QString firstText;
    };
    struct Copy {
        QString path;
        WorkingCopyProgress progress;
        // Lines handled as of the writer's last commit.
        qint64 committed = 0;
        BadLines bad;
    };
    // The kept lines of a working copy with their line numbers in the file.
    struct Lines {
        QStringList text;
        QList<qint64> numbers; // 1-based, blank lines counted
        bool lastEnded = true; // the last line has its line end
    };
    static Lines keptLines(const QString& workingCopy);
    WorkingCopyProgress newProgress(const QString& path, bool readYear, int clockNumber, const QString& name,
                                    bool network, const QString& sourceId);
    FileResult readTakenOver(Copy& copy);
    FileResult handleLines(Copy& copy, const Lines& lines, qint64 to);
    bool handleLine(Copy& copy, const Lines& lines, qint64 j);
    FileResult finish(Copy& copy);
    bool completeTakeOver(Copy& copy);
    void removeSource(Copy& copy);
    bool appendToBackups(Copy& copy, qint64 size);
    bool saveProgress(Copy& copy);
    void resumeOne(Copy& copy);
    void setAside(const QString& path);
    QString freeWorkingCopy() const;
    bool moveWithRetries(Copy& copy);
    void checkpoint(QStringView step);
    void lineError(const QString& text);
    void badLine(Copy& copy, qint64 lineNumber, const QString& text, const QString& place);
    void reportBadLines(const Copy& copy);
    // " (file <clock file>, line <n>)" of a kept line.
    static QString placeOf(const Copy& copy, const Lines& lines, qint64 j);

    IntakeServices& m_services;
    IntakeReports m_reports;
    ClockingWriter& m_writer;
    ClockFileImportOptions m_options;
    QSet<QString> m_waitingSources;
    qint64 m_unsavedLines = 0;
    int m_futureToleranceMinutes = DefaultFutureToleranceMinutes;
};

} // namespace pendrel::intake
