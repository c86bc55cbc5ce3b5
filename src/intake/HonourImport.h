#pragma once

#include "ClockingWriter.h"
#include "HonourSections.h"
#include "IntakeReports.h"

#include <QList>
#include <QString>
#include <optional>

namespace pendrel {
class IniFile;
}

namespace pendrel::intake {

// An entry of the "Honour" page (Quintel.ini [HonourLocation]).
struct HonourEntry {
    QString name;
    QString location; // the Honour file
    friend bool operator==(const HonourEntry&, const HonourEntry&) = default;
};

// The entries in list order; the list ends at the first blank Location<i>.
QList<HonourEntry> ReadHonourEntries(const IniFile& quintel);

// The Honour files of the self-declaration clients. Every section is one
// item: it is copied into the two dated Honour copies, handed to the Honour
// writer, and erased from the file only once it was handled (booked, or
// reported as something that can never be booked). A section whose handling
// fails stays in the file for the next cycle.
class HonourImport {
public:
    HonourImport(IntakeServices& services, HonourWriter& writer);

    // Every entry's file that exists, in list order; while synchBusy only
    // the label says the step was skipped. label is the text of
    // "Honours Data was last checked on:".
    void ReadHonourFiles(bool synchBusy, QString& label);

    // One Honour file. Throws Error when the file itself cannot be handled
    // (its copies cannot be made, it cannot be read or rewritten).
    void ReadHonourFile(const QString& path);

    // The staff number of a logon name; "%%error%%" when no employee has it,
    // or when several have it (then reported with their numbers).
    QString LookupLogonStaffNo(const QString& logonName);

private:
    void eraseBookedSection(const QString& path, const QString& section, const HonourEntries& booked);
    std::optional<QString> readLocked(const QString& path);
    void lockFile(int fd, int kind, const QString& path);
    // True when the section is handled and may be erased.
    bool handleSection(const QString& path, const QString& section, const HonourEntries& entries);
    bool handleLogon(const HonourSection& cut, const HonourEntries& entries, const SourcePosition& position);
    bool handleEvent(const HonourSection& cut, const HonourEntries& entries, const SourcePosition& position);

    IntakeServices& m_services;
    IntakeReports m_reports;
    HonourWriter& m_writer;
};

} // namespace pendrel::intake
