#pragma once

// Employees as "pendrel staff" takes them in and gives them out: one record
// per employee, the CSV file that carries them, and the checks a record must
// pass before anything is written. Plain functions: no database is read here;
// what the databases hold comes in as a StaffReference.

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace pendrel::db {

// What one employee is, across the databases that hold its rows.
struct StaffRecord {
    QString staffNo;
    QString forenames;
    QString surname;
    QString card;         // controller card number (CONTROLLER_EMP_INFO); empty: none
    QString database;     // employee database name (DBList)
    QString templateName; // cycle or week template of tweektpl
    QString scheme;       // overtime scheme; empty: none
    QString department;   // an area description; empty: none
    QString payCode;      // a pay code; its description is the master's pay field; empty: none
    QDate start;          // date of joining; null: none

    QString fullName() const { return (forenames + u' ' + surname).trimmed(); }
    bool operator==(const StaffRecord&) const = default;
};

// One thing wrong with an input: the line of the file (0 for options), the
// field (the CSV column name or the option) and what is wrong with it.
struct StaffProblem {
    int line = 0;
    QString field;
    QString text;
    bool operator==(const StaffProblem&) const = default;
};
// "FILE:LINE: field: text" (without the file and line when there are none).
QString problemText(const QString& fileName, const StaffProblem& problem);

// The CSV columns, in the order export writes them. The header names them
// (in any order, compared without regard to case or blanks).
namespace staffcsv {
inline const QString StaffNo = QStringLiteral("Staff No");
inline const QString First = QStringLiteral("First Name");
inline const QString Last = QStringLiteral("Last Name");
inline const QString Card = QStringLiteral("Card");
inline const QString Database = QStringLiteral("Database");
inline const QString Template = QStringLiteral("Template");
inline const QString Scheme = QStringLiteral("Scheme");
inline const QString Department = QStringLiteral("Department");
inline const QString PayCode = QStringLiteral("Pay Code");
inline const QString Start = QStringLiteral("Start Date");
const QStringList& columns();
} // namespace staffcsv

// A record read from a CSV file, with its line.
struct StaffRow {
    int line = 0;
    StaffRecord record;
};
struct StaffCsv {
    QList<StaffRow> rows;
    QList<StaffProblem> problems; // lines that could not be read at all, a bad header
};
// Splits a CSV text: a header line, then one employee per line. Fields may
// be quoted ("..." with "" for a quote); blank lines are skipped. Values are
// trimmed; a card is brought to its stored form (cardNumber).
StaffCsv parseStaffCsv(const QString& text);
// The CSV of records: the header, then one line per record.
QString staffCsvText(const QList<StaffRecord>& records);

// A card number as it is stored: letters and digits; a number of digits
// only that is shorter than 8 is padded with zeros to 8 (as the controllers'
// card lists hold them). Other text comes back as given (the checks refuse it).
QString cardNumber(const QString& text);
// "dd/mm/yyyy", a real date; nothing for anything else.
std::optional<QDate> parseStaffDate(const QString& text);

// What the site's databases hold that a record must agree with. Names are
// held upper-cased and trimmed.
struct StaffReference {
    QSet<QString> databases;      // DBList
    QSet<QString> cycleTemplates; // TtplCyc
    QSet<QString> weekTemplates;  // week template rows of TTplWeek
    QSet<QString> schemes;        // tOvertme
    QSet<QString> departments;    // tArea descriptions
    QSet<QString> payCodes;       // tpaycode codes
    QHash<QString, QString> cardOwners;      // stored card (upper case) -> staff number (empty: none)
    QHash<QString, QString> employeeDatabase; // upper-case staff number -> its database (t_hrLnk)

    static QString key(const QString& name) { return name.trimmed().toUpper(); }
};

// What the record is for: a new employee, a change of one, or either (an
// import row: a new staff number adds, a known one updates).
enum class StaffIntent { Add, Edit, Either };

// Everything wrong with one record, each naming its field. line is put on
// every problem.
QList<StaffProblem> checkStaffRecord(const StaffRecord& record, const StaffReference& reference, StaffIntent intent,
                                     int line = 0);
// The same for the rows of a file, plus what rows say about each other: a
// staff number or a card on two rows.
QList<StaffProblem> checkStaffRows(const QList<StaffRow>& rows, const StaffReference& reference);

} // namespace pendrel::db
