#pragma once

#include "DateTime.h"

#include <QString>
#include <QStringList>

namespace pendrel {

// The folder tree of a site created by "pendrel init DIR": DIR is both the
// program folder and the folder of the suite-wide INI files; shared/ is the
// shared suite folder; data/ holds one folder per database.
class SiteLayout {
public:
    explicit SiteLayout(const QString& root);

    const QString& root() const { return m_root; } // with one trailing "/"
    QString shared() const { return m_root + QStringLiteral("shared/"); }
    QString dblistFolder() const { return shared() + QStringLiteral("dblist/"); }
    QString timeData() const { return shared() + QStringLiteral("timedata/"); }
    QString data() const { return m_root + QStringLiteral("data/"); }
    QString globalWorkFolder() const { return data() + QStringLiteral("global/"); }
    QString centralFolder() const { return data() + QStringLiteral("central/"); }
    QString personnelFolder() const { return data() + QStringLiteral("personnel/"); }
    QString localFolder() const { return data() + QStringLiteral("local/"); }
    QString netDirFolder() const { return data() + QStringLiteral("netdir/"); }
    QString webFolder() const { return data() + QStringLiteral("web/"); }
    QString employeeFolder(const QString& databaseName) const;
    static QStringList employeeDatabaseNames(bool demo);
    QString clockFilesFolder() const { return m_root + QStringLiteral("clocks/"); }

    enum class State { Missing, Empty, Site, Foreign };
    // A site is a folder holding Quintel.ini and Kelvra.ini (any letter case).
    State inspect() const;

    // Creates the folders that are missing. Throws Error on failure.
    void createFolders(bool demo) const;
    // Writes every INI value the server reads, with a working value; values
    // already present are left as they are, so running init again on a site
    // only fills what is missing. Throws Error on failure.
    void writeConfiguration(bool demo) const;
    // The demo's clock files and their entries on the "Clocks" page, with
    // the clockings of the working day before siteDay (the day the site is
    // made), the hardware units that write them (their codes are the clock
    // numbers) and the time-card translation they use. Written only for a
    // new site, so that a second init books nothing twice.
    void writeDemoClockFiles(DateTime siteDay) const;
    static constexpr int DemoMainDoorClock = 10001;
    static constexpr int DemoNightGateClock = 10002;
    // The working day (Monday to Friday) before a day.
    static DateTime demoClockDay(DateTime siteDay);

private:
    QString m_root;
};

} // namespace pendrel
