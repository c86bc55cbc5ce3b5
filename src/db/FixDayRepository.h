#pragma once

#include "app/DateTime.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace pendrel::db {

class DataModules;

// A cycle template's fixing settings (TtplCyc): whether its days are filled
// automatically, at which time of day, and whether the previous day is.
struct FixTemplate {
    QString name;
    QString overrideFlag; // LOVERRIDE as stored
    QString previousFlag; // LPREV as stored
    std::optional<DateTime> fixTime; // DOVERRIDE; its time of day counts
};

// What the fix-day job reads. Throw Error.
class FixDayRepository {
public:
    explicit FixDayRepository(DataModules& modules) : m_modules(modules) {}

    // Every cycle template with its fixing settings (template database).
    std::vector<FixTemplate> cycleTemplates();
    // The employees of the database Employee-Server is on whose template
    // (tweektpl) is the named one, in any case, by staff number.
    QStringList employeesOnTemplate(const QString& templateName);

private:
    DataModules& m_modules;
};

} // namespace pendrel::db
