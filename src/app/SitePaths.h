#pragma once

#include "IniFile.h"

#include <QString>

namespace pendrel {

// The folders a running site is found from: the program folder (Quintel.ini,
// Debug.ini, logs/, debug/, main/Privdir<N>) and the folder of the suite-wide
// files (Kelvra.ini, kelcent.ini, Person.ini, kelpay.ini). Both are given by
// the program's entry point; the core never looks at the environment itself.
struct SiteFolders {
    QString programFolder; // with one trailing "/"
    QString systemFolder;  // with one trailing "/"
};

// The configuration files of a site and the folders derived from them. Every
// helper reads its INI file on each call, so a change on disk is seen at once.
class SitePaths {
public:
    explicit SitePaths(SiteFolders folders);

    const QString& programFolder() const { return m_folders.programFolder; }
    const QString& systemFolder() const { return m_folders.systemFolder; }

    // Suite-wide files (the system folder).
    IniFile kelvraIni() const { return IniFile(systemFolder() + QStringLiteral("Kelvra.ini")); }
    IniFile kelcentIni() const { return IniFile(systemFolder() + QStringLiteral("kelcent.ini")); }
    IniFile personIni() const { return IniFile(systemFolder() + QStringLiteral("Person.ini")); }
    IniFile kelpayIni() const { return IniFile(systemFolder() + QStringLiteral("kelpay.ini")); }
    // Program-folder files.
    IniFile quintelIni() const { return programIni(QStringLiteral("Quintel.ini")); }
    IniFile debugIni() const { return programIni(QStringLiteral("Debug.ini")); }
    IniFile programIni(const QString& name) const { return IniFile(programFolder() + name); }
    // Files of the shared suite folder.
    IniFile globalIni() const { return sharedIni(QStringLiteral("global.ini")); }
    IniFile sharedIni(const QString& name) const { return IniFile(GlobalSystemDirectory() + name); }

    QString GlobalSystemDirectory() const;
    QString GlobalSystemFile() const;
    QString KelvraDataDirectory() const;
    QString LocalDataDirectory() const;
    QString CentralGlobalSystemDirectory() const;
    QString CentralGlobalSystemFile() const;
    QString NetDir() const;
    QString DepartmentField() const;
    QString PayField() const;
    // The operator's name as Kelvra.ini [User] UserName keeps it (scrambled there).
    QString CurrentUserName() const;
    QString DefaultWeekTemplate() const;
    // Kelvra.ini [Database] Type, upper-cased; "STANDARD" when missing or blank.
    QString DatabaseType() const;

    // Derived trees.
    QString timeDataFolder() const { return GlobalSystemDirectory() + QStringLiteral("timedata/"); }
    QString timeDataDayFolder(DateTime day) const;  // timedata/<ddmmyyyy>/
    QString auditLogFile(DateTime day) const;       // timedata/<ddmmyyyy>.tdl
    QString messageLogFolder(DateTime day) const;   // logs/<yyyy>/<mm>/<dd>/
    QString debugDumpFolder(DateTime now) const;    // debug/<yyyymmdd>/<hhnn>/

private:
    SiteFolders m_folders;
};

// The operator's user name is stored scrambled: each character (as a Latin-1
// byte) is combined by exclusive-or with the next byte of a fixed, seeded
// byte sequence and written as three decimal digits.
QString scrambleUserName(const QString& name);
// Reverses scrambleUserName; a text that is not made of three-digit groups
// gives an empty name.
QString unscrambleUserName(const QString& stored);

} // namespace pendrel
