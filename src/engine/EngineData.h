#pragma once

// Small helpers the engine's sources share: read-only datasets and the way
// logical columns are tested.

#include "db/Dataset.h"

#include <QString>
#include <exception>

namespace pendrel::engine::detail {

// A dataset that is only read (no row of it is ever written back).
inline db::Dataset readDataset(db::DataModules& modules, const QString& connection, const QString& name,
                               const QString& sql, const QString& table)
{
    return db::Dataset(modules, connection, QStringLiteral("dmEngine"), name, sql, table, {});
}

// Logical columns hold "TRUE"/"FALSE" in any letter case.
inline bool isTrue(const QString& text)
{
    return text.trimmed().compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
}

inline bool sameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The text of a failure, as the message log and the action item show it.
QString errorText(const std::exception& error);

} // namespace pendrel::engine::detail
