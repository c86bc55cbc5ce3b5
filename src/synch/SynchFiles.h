#pragma once

// Synch files: INI files the suite's client programs write to ask for work.
// A section "<staff>%-%<date>" asks for the recalculation of a day, a section
// "<staff>%Event-%<rest>" for an event to insert. The list of files the synch
// server reads is kept in synchFil.ini in the program folder.
//
// Clients keep writing to a file while the server works on it, so a section
// is erased only while it still holds the values the server read: a section
// a client rewrote (a new request for the same day) or added meanwhile is
// read again at the next pass.

#include "app/DateTime.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace pendrel::synch {

inline const QString SynchFilesIniName = QStringLiteral("synchFil.ini");
inline const QString SynchFilesSection = QStringLiteral("files");
inline const QString RequestMarker = QStringLiteral("%-%");
inline const QString EventMarker = QStringLiteral("%Event-%");

// [files] 0, 1, ... up to the first missing index.
QStringList LoadSynchFiles(const QString& synchFilIni);
// Rewrites [files] with the list from index 0. Throws Error when the file
// cannot be written.
void SaveSynchFiles(const QString& synchFilIni, const QStringList& files);
// Changes the stored list in one read and write under the file's lock (a
// command beside a running server); written only when change returns true.
bool ChangeSynchFiles(const QString& synchFilIni, const std::function<bool(QStringList&)>& change);
// Appends a file unless it is listed already; whether it was added.
bool AddSynchFile(QStringList& files, const QString& file);

// A section as it was read: it is erased only while its values are still these.
struct SynchFileSection {
    QString file;
    QString section;
    QList<QPair<QString, QString>> values;
};

// "<staff>%-%<date>" with Weekdate and submit. A week date of 0 or none is
// null: the synch list takes the employee's week of the date instead.
struct SynchFileRequest {
    SynchFileSection source;
    QString staffNo;
    DateTime date;
    DateTime weekDate;
    DateTime submitted;
};

// "<staff>%Event-%<rest>" with Start, End, Area, Date, WeekDate, Template.
// A null week date is unknown (the inserter takes the employee's week); an
// end of 00:00 with a later start is carried as read (it means 24:00).
struct SynchFileEvent {
    SynchFileSection source;
    QString staffNo;
    QString rest;
    DateTime start, end, date, weekDate;
    QString area, weekTemplate;
};

struct SynchFileContents {
    std::vector<SynchFileRequest> requests;
    std::vector<SynchFileEvent> events;
    // One text per section that cannot be used (file, section and what is
    // wrong; the section stays in its file), or for a file that cannot be read.
    QStringList problems;
};

// The requests and events of one file; other sections are ignored.
SynchFileContents ReadSynchFile(const QString& path);

// Erases the sections from their file in one rewrite under the file's lock,
// each only while its values are still those read; a section no longer in
// the file (or a file no longer there) counts as erased, and of a section a
// writer appended again under the same name only the block read is erased.
// The file is read again just before it is replaced, so that a client
// writing it in place meanwhile loses nothing. Returns one text per section
// that could not be erased; a section left because a writer changed it
// meanwhile is named in changedMeanwhile when that is given (it is read
// again at the next pass: not a failure), else among the returned texts.
QStringList EraseSynchSections(const QString& path, const std::vector<SynchFileSection>& sections,
                               QStringList* changedMeanwhile = nullptr);

} // namespace pendrel::synch
