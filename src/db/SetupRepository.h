#pragma once

#include "SetupRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pendrel::db {

class DataModules;

// The site's week and cycle templates (TTplWeek, TTplDay, TtplCyc, TTplCycW)
// and overtime schemes (tOvertme) on Global-Work, and its areas (tArea) and
// pay codes (tpaycode) on Zivizi-ZI, read and written as the records of
// SetupRecords. Each write is one transaction on its database with one
// audit record per row; records must have passed the checks. Throws Error.
class SetupRepository {
public:
    explicit SetupRepository(DataModules& modules) : m_modules(modules) {}

    // What the records are checked against, with the employees that use
    // each template, scheme, area and pay code.
    SetupReference reference();

    QList<WeekTemplateRecord> weekTemplates();
    QList<CycleTemplateRecord> cycleTemplates();
    QList<SchemeRecord> schemes();
    QList<AreaRecord> areas();
    QList<PayCodeRecord> payCodes();

    // Deletes the week templates (with their day templates) and the cycles
    // of the names given, then inserts the file's.
    void writeTemplates(const TemplateFile& file, const QStringList& weekRemovals, const QStringList& cycleRemovals);
    void writeSchemes(const QList<SchemeRecord>& schemes, const QStringList& removals);
    void addArea(const AreaRecord& area);
    void removeArea(int number);
    void addPayCode(const PayCodeRecord& code);
    void removePayCode(const QString& code);

private:
    DataModules& m_modules;
};

} // namespace pendrel::db
