/*
 * Declares the database-backed directory that the clockings viewer session and employee list
 * query. It keeps a reference to the data modules, which must outlive it, and owns a repository
 * built from those same modules.
 */
#pragma once

#include "ViewSession.h"
#include "db/RecoverRepository.h"

namespace pendrel::db {
class DataModules;
}

namespace pendrel::intake {

// The clockings viewer's employees, groups, areas and logon names from the
// site's databases.
class DatabaseViewDirectory final : public ViewDirectory {
public:
    explicit DatabaseViewDirectory(db::DataModules& modules);
    QStringList databases() override;
    void open(const QString& database) override;
    void close() override;
    QStringList groupNames() override;
    QList<ViewMasterRow> employees(ViewMasterOrder order) override;
    QStringList groupMembers(const QString& group) override;
    bool groupExists(const QString& group) override;
    void createGroup(const QString& group, const QStringList& staffNos) override;
    QStringList areaChoices() override;
    QString logonStaffNo(const QString& logonName) override;

private:
    // Used only for the logon lookup, which bypasses the repository; referenced, not owned.
    db::DataModules& m_modules;
    db::RecoverRepository m_repository;
};

} // namespace pendrel::intake
