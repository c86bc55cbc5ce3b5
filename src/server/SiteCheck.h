#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace pendrel {

class SitePaths;

// A problem "pendrel check" (and the server's start-up) finds in a site:
// where it is (file, section and key; or a folder; or a database), what is
// wrong, and how to mend it.
struct SiteProblem {
    enum class Level { Error, Warning };
    Level level = Level::Error;
    QString where;
    QString problem;
    QString fix;
    QString text() const; // "error: <where>: <problem> (fix: <fix>)"
};

// How a settings key is read: a flag is a whole number (0 off, anything
// else on: "True" is not read as on, it falls back to the default), a whole
// number within its range, a time of day, one of a few words, or the name of
// a column (it goes into statement text, so nothing but a plain name).
struct SettingRule {
    enum class Kind { Flag, WholeNumber, TimeOfDay, Word, ColumnName };
    QString file; // Quintel.ini or Debug.ini (program folder), or a file of the shared folder
    QString section;
    QString key;
    Kind kind = Kind::Flag;
    int min = 0;
    int max = 0;
    QStringList words;   // Kind::Word: the values read (any case); an empty value is allowed
    QString fallback;    // what the program uses instead of a value it cannot read
    QString meaning;     // for the fix
};

// The keys whose values change what the server does.
const std::vector<SettingRule>& CheckedSettings();

// Why a stored value cannot be used as the rule reads it; nothing when it
// can. An empty value is the default and always good.
std::optional<QString> SettingValueProblem(const SettingRule& rule, const QString& value);

// The settings files: every checked key's value.
QList<SiteProblem> CheckSettings(const SitePaths& paths);
// The folders the server writes and reads: the program and shared folders,
// NetDir, and the folder of every clock and Honour file.
QList<SiteProblem> CheckFolders(const SitePaths& paths);

} // namespace pendrel
