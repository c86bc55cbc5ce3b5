#pragma once

// A site's templates, overtime schemes, areas and pay codes as "pendrel
// template", "pendrel scheme" and "pendrel codes" take them in and give them
// out: the records, the text files that carry templates and schemes, and the
// checks a record must pass before anything is written. Plain functions: no
// database is read here; what the databases hold comes in as a SetupReference.

#include "StaffRecords.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace pendrel::db {

// Times of day are minutes from midnight, 0 to 1440 (24:00).
// "hh:nn", hh 00-24 and nn 00-59 (24:00 only as itself); nothing for anything else.
std::optional<int> parseTimeOfDay(const QString& text);
QString timeOfDayText(int minutes);

// One event of a day template (a TTplDay row).
struct TemplateEvent {
    int start = 0;
    int end = 0;
    QString name;       // AEVENT
    bool paid = true;   // LPAID
    bool isBreak = false; // LBREAK
    QString eventClass; // AEVENTCLASS
    QString payCode;    // APAYCODE; empty: none
    int line = 0;
    bool operator==(const TemplateEvent& o) const
    {
        return start == o.start && end == o.end && name == o.name && paid == o.paid && isBreak == o.isBreak &&
               eventClass == o.eventClass && payCode == o.payCode;
    }
};

// One weekday of a week template (a TTplWeek row and its day template's events).
struct TemplateDay {
    QString weekday; // "Monday" ... "Sunday"
    int start = 0;
    int end = 0;
    int minutes = 0; // expected minutes (IHOURS); 0: not a working day
    QList<TemplateEvent> events;
    int line = 0;
    bool operator==(const TemplateDay& o) const
    {
        return weekday == o.weekday && start == o.start && end == o.end && minutes == o.minutes && events == o.events;
    }
};

struct WeekTemplateRecord {
    QString name;
    QList<TemplateDay> days; // in their order (IDAYSEQ)
    int line = 0;
    bool operator==(const WeekTemplateRecord& o) const { return name == o.name && days == o.days; }
};

// A cycle: week 1 starts on start, the cycle lasts days; weeks[i] is the week
// template of week i + 1 (empty: the cycle has no row for that week).
struct CycleTemplateRecord {
    QString name;
    QDate start;
    int days = 7;
    QStringList weeks;
    int line = 0;
    bool operator==(const CycleTemplateRecord& o) const
    {
        return name == o.name && start == o.start && days == o.days && weeks == o.weeks;
    }
};

struct TemplateFile {
    QList<WeekTemplateRecord> weeks;
    QList<CycleTemplateRecord> cycles;
    QList<StaffProblem> problems; // lines that could not be read
};

// Reads a template description:
//   week NAME
//   day WEEKDAY[-WEEKDAY] START END MINUTES    (or: day WEEKDAY[-WEEKDAY] off)
//   event START END NAME [unpaid] [break] [class=CLASS] [paycode=CODE]
//   cycle NAME START-DATE DAYS WEEK1 [WEEK2 ...]    (- for a week without a row)
// Words are separated by blanks; "double quotes" hold a word with blanks;
// # starts a comment. Weekdays a week does not name are days off.
TemplateFile parseTemplateText(const QString& text);
// The text parseTemplateText reads back to the same records.
QString templateText(const QList<WeekTemplateRecord>& weeks, const QList<CycleTemplateRecord>& cycles);

// One column of an overtime scheme (tOvertme) as the scheme text names it.
struct SchemeField {
    enum Kind { Flag, Hours, Minutes, Rule, PayCode, Scheme };
    QString key;
    QString column;
    Kind kind;
    QString defaultText; // empty and required: the key must be given
    bool required = false;
};
const QList<SchemeField>& schemeFields();

// An overtime scheme: the text of each field of schemeFields(), in its
// canonical form (yes/no, numbers, Up/Down/Up/Down/Nearest, names).
struct SchemeRecord {
    QString name;
    QStringList values;
    int line = 0;
    bool operator==(const SchemeRecord& o) const { return name == o.name && values == o.values; }
    QString value(const QString& key) const;
};
struct SchemeFile {
    QList<SchemeRecord> schemes;
    QList<StaffProblem> problems;
};
// Reads scheme blocks: "scheme NAME", then "KEY VALUE" lines; keys left out
// take their defaults.
SchemeFile parseSchemeText(const QString& text);
QString schemeText(const QList<SchemeRecord>& schemes);

// What the site's databases hold that the records are checked against and
// who uses what. Names are keys: upper-cased and trimmed (StaffReference::key).
struct SetupReference {
    QSet<QString> weekTemplates;
    QSet<QString> cycleTemplates;
    QSet<QString> schemes;
    QSet<QString> payCodes;
    QSet<QString> payDescriptions; // an employee's pay code is found by its description
    QSet<QString> areas;       // descriptions
    QSet<QString> areaNumbers; // IAREA as text
    QString defaultPayCode;    // the code whose LDEFAULT is TRUE (as stored)
    QHash<QString, QStringList> cycleWeeks;     // cycle -> the week templates it names (as stored)
    QHash<QString, QStringList> templateUsers;  // template -> staff numbers
    QHash<QString, QStringList> schemeUsers;    // scheme -> staff numbers
    QHash<QString, QStringList> areaUsers;      // area description -> staff numbers
    QHash<QString, QStringList> payCodeUsers;   // pay code -> staff numbers
    QHash<QString, QStringList> payCodeSchemes; // pay code -> schemes that hand it out
    QHash<QString, QStringList> holidaySchemeOf; // scheme -> schemes that name it for company holidays
};

// The checks of templates to add. replace: the file's weeks and cycles take
// the place of those of the same names (add --replace), which may exist.
QList<StaffProblem> checkTemplates(const TemplateFile& file, const SetupReference& reference, bool replace = false);
// Why a template (its week and cycle of that name) cannot be removed:
// employees whose template it is, cycles that use the week (other than the
// cycle of the same name, which goes with it).
QList<StaffProblem> checkTemplateRemoval(const QString& name, const SetupReference& reference);

QList<StaffProblem> checkSchemes(const SchemeFile& file, const SetupReference& reference, bool replace = false);
QList<StaffProblem> checkSchemeRemoval(const QString& name, const SetupReference& reference);

struct AreaRecord {
    int number = 0;
    QString name;
};
struct PayCodeRecord {
    QString code;
    QString description;
    int rate = 100;
    bool isDefault = false;
};
// Field names in the problems are the command's arguments and options.
QList<StaffProblem> checkArea(const AreaRecord& area, const SetupReference& reference);
QList<StaffProblem> checkAreaRemoval(const AreaRecord& area, const SetupReference& reference);
QList<StaffProblem> checkPayCode(const PayCodeRecord& code, const SetupReference& reference);
QList<StaffProblem> checkPayCodeRemoval(const QString& code, const SetupReference& reference);

} // namespace pendrel::db
