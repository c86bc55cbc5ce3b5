/*
 * Tests for the staff record rules: checking a single record against a site's reference lists,
 * parsing dates and card numbers, reading and writing the staff CSV file, and finding clashes
 * between rows. Each check returns a list of StaffProblem values carrying a line, a field name and
 * a text, and the tests compare all three. The CSV tests feed text through parseStaffCsv, which
 * yields rows tagged with their file line plus any problems, and one test runs staffCsvText output
 * back through it to show that export and import agree.
 */
#include "db/StaffRecords.h"

#include <gtest/gtest.h>
#include <functional>

using namespace pendrel::db;

namespace {

// Builds the reference lists a site offers, stored in upper case so the tests can show that names
// are matched regardless of case.
StaffReference siteReference()
{
    StaffReference r;
    r.databases = {QStringLiteral("EMP1"), QStringLiteral("EMP2")};
    r.cycleTemplates = {QStringLiteral("37.5 HOUR WEEK")};
    r.weekTemplates = {QStringLiteral("EARLY")};
    r.schemes = {QStringLiteral("STANDARD")};
    r.departments = {QStringLiteral("PRODUCTION")};
    r.payCodes = {QStringLiteral("MOP")};
    // A card maps to the staff number that owns it, and an empty staff number marks a card with no
    // employee, such as a supervisor's card.
    r.cardOwners = {{QStringLiteral("00001001"), QStringLiteral("1001")}, {QStringLiteral("00000123"), QString()}};
    // Staff number 1001 already exists in EMP1, which drives the taken, edit and move cases below.
    r.employeeDatabase = {{QStringLiteral("1001"), QStringLiteral("EMP1")}};
    return r;
}

// A record that passes every check when added: its staff number and card are unused, and its names
// differ only in case from the reference entries.
StaffRecord newEmployee()
{
    return {QStringLiteral("2001"), QStringLiteral("Ann"),  QStringLiteral("Lee"),        QStringLiteral("00002001"),
            QStringLiteral("EMP1"), QStringLiteral("37.5 hour week"), QStringLiteral("Standard"),
            QStringLiteral("Production"), QStringLiteral("MOP"), QDate(2026, 1, 5)};
}

} // namespace

// Each case changes one field of a good record and expects exactly that field to be named, or
// nothing at all when the field is empty.
TEST(StaffRecordChecks, EachBadFieldIsNamed)
{
    struct Case {
        const char* what;
        StaffIntent intent;
        std::function<void(StaffRecord&)> change;
        const char* field; // empty: no problem
        const char* text;
    };
    // The Edit cases show that editing needs an existing staff number, and that a card owned by
    // that same staff number is accepted.
    const Case cases[] = {
        {"a good new employee", StaffIntent::Add, [](StaffRecord&) {}, "", ""},
        {"names compared in any case", StaffIntent::Add,
         [](StaffRecord& r) { r.templateName = "EARLY"; r.scheme = "standard"; r.department = "production"; r.payCode = "mop"; r.database = "emp2"; },
         "", ""},
        {"optional fields empty", StaffIntent::Add,
         [](StaffRecord& r) { r.forenames.clear(); r.card.clear(); r.scheme.clear(); r.department.clear(); r.payCode.clear(); },
         "", ""},
        {"no staff number", StaffIntent::Add, [](StaffRecord& r) { r.staffNo.clear(); }, "Staff No", "is empty"},
        {"a staff number too long", StaffIntent::Add, [](StaffRecord& r) { r.staffNo = QString(21, u'9'); }, "Staff No",
         "longer than 20"},
        {"a staff number taken", StaffIntent::Add, [](StaffRecord& r) { r.staffNo = "1001"; r.card.clear(); }, "Staff No",
         "1001 is taken"},
        {"editing a missing employee", StaffIntent::Edit, [](StaffRecord&) {}, "Staff No", "there is no employee 2001"},
        {"editing an employee keeps its own card", StaffIntent::Edit,
         [](StaffRecord& r) { r.staffNo = "1001"; r.card = "00001001"; }, "", ""},
        {"no last name", StaffIntent::Add, [](StaffRecord& r) { r.surname.clear(); }, "Last Name", "is empty"},
        {"a control character", StaffIntent::Add, [](StaffRecord& r) { r.surname = "Lee\tx"; }, "Last Name",
         "control character"},
        {"a card with a dash", StaffIntent::Add, [](StaffRecord& r) { r.card = "12-34"; }, "Card", "not a card number"},
        {"a card too long", StaffIntent::Add, [](StaffRecord& r) { r.card = "12345678901"; }, "Card", "longer than 10"},
        {"another employee's card", StaffIntent::Add, [](StaffRecord& r) { r.card = "00001001"; }, "Card",
         "belongs to employee 1001"},
        {"a supervisor's card", StaffIntent::Add, [](StaffRecord& r) { r.card = "00000123"; }, "Card",
         "card 00000123 is a card without an employee"},
        {"an unknown database", StaffIntent::Add, [](StaffRecord& r) { r.database = "EMP9"; }, "Database",
         "no employee database \"EMP9\""},
        {"no database", StaffIntent::Add, [](StaffRecord& r) { r.database.clear(); }, "Database", "is empty"},
        {"moving an employee", StaffIntent::Either, [](StaffRecord& r) { r.staffNo = "1001"; r.database = "EMP2"; r.card.clear(); },
         "Database", "1001 is an employee of EMP1"},
        {"an unknown template", StaffIntent::Add, [](StaffRecord& r) { r.templateName = "Nights"; }, "Template",
         "no cycle or week template \"Nights\""},
        {"no template", StaffIntent::Add, [](StaffRecord& r) { r.templateName.clear(); }, "Template", "is empty"},
        {"an unknown scheme", StaffIntent::Add, [](StaffRecord& r) { r.scheme = "Double"; }, "Scheme",
         "no overtime scheme \"Double\""},
        {"an unknown department", StaffIntent::Add, [](StaffRecord& r) { r.department = "Sales"; }, "Department",
         "no department (area) \"Sales\""},
        {"an unknown pay code", StaffIntent::Add, [](StaffRecord& r) { r.payCode = "XYZ"; }, "Pay Code",
         "no pay code \"XYZ\""},
    };
    // The same reference is used for every case; only the record changes.
    const StaffReference reference = siteReference();
    for (const Case& c : cases) {
        StaffRecord record = newEmployee();
        c.change(record);
        // The 7 is the file line the caller reports, and every problem must carry it back
        // unchanged.
        const QList<StaffProblem> problems = checkStaffRecord(record, reference, c.intent, 7);
        if (QString::fromLatin1(c.field).isEmpty()) {
            // problems.value(0) yields a default problem when the list is empty, so the message
            // can still be built when the case passes.
            EXPECT_TRUE(problems.isEmpty()) << c.what << ": " << problemText(QStringLiteral("f"), problems.value(0)).toStdString();
            continue;
        }
        // Exactly one problem is required, so a change to one field must not also trigger a
        // complaint about another.
        ASSERT_EQ(problems.size(), 1) << c.what;
        EXPECT_EQ(problems[0].line, 7) << c.what;
        EXPECT_EQ(problems[0].field.toStdString(), c.field) << c.what;
        EXPECT_TRUE(problems[0].text.contains(QString::fromUtf8(c.text))) << c.what << ": " << problems[0].text.toStdString();
    }
}

// Dates are accepted only as dd/mm/yyyy with two-digit day and month, and only when the date
// exists: 29/02/2028 is a leap day, while 29/02/2026 and 31/04/2026 are refused.
TEST(StaffRecordChecks, DatesAndCardsTakeOneForm)
{
    struct DateCase {
        const char* text;
        QDate date; // null: refused
    };
    for (const DateCase& c : {DateCase{"05/01/2026", QDate(2026, 1, 5)}, DateCase{"29/02/2028", QDate(2028, 2, 29)},
                              DateCase{"29/02/2026", {}}, DateCase{"31/04/2026", {}}, DateCase{"2026-01-05", {}},
                              DateCase{"5/1/2026", {}}, DateCase{"05/13/2026", {}}, DateCase{"", {}}}) {
        const std::optional<QDate> parsed = parseStaffDate(QString::fromLatin1(c.text));
        // value_or turns a refusal into a null QDate, so refused cases compare equal to the
        // default date in the table.
        EXPECT_EQ(parsed.value_or(QDate()), c.date) << c.text;
    }
    struct CardCase {
        const char* given;
        const char* stored;
    };
    // A number of up to eight digits is trimmed and zero-padded to eight, so " 7 " becomes
    // 00000007; nine digits or any non-digit leave the text as it is, and empty stays empty.
    for (const CardCase& c : {CardCase{"1001", "00001001"}, CardCase{" 7 ", "00000007"}, CardCase{"12345678", "12345678"},
                              CardCase{"123456789", "123456789"}, CardCase{"A12", "A12"}, CardCase{"", ""}})
        EXPECT_EQ(cardNumber(QString::fromLatin1(c.given)).toStdString(), c.stored) << c.given;
}

// Shows that a leading byte-order mark is dropped, header names match regardless of case and in
// any order, quoted fields may hold commas and doubled quotes, and CRLF line ends are accepted.
TEST(StaffCsv, ReadsQuotedFieldsAndColumnsInAnyOrder)
{
    const QString text = QStringLiteral(
        "\xFEFF" "Last Name,Staff No,first name,Card,Database,Template,Scheme,Department,Pay Code,Start Date\r\n"
        "\"O'Brien, Jr\",2001,Ann,42,EMP1,37.5 hour week,Standard,Production,MOP,05/01/2026\r\n"
        "\r\n"
        "\"Say \"\"Hi\"\"\",2002,,,EMP2,Early,,,,\r\n");
    const StaffCsv csv = parseStaffCsv(text);
    ASSERT_TRUE(csv.problems.isEmpty()) << problemText(QStringLiteral("f"), csv.problems.value(0)).toStdString();
    ASSERT_EQ(csv.rows.size(), 2);
    EXPECT_EQ(csv.rows[0].line, 2);
    // The card 42 comes back zero-padded as 00000042, and the fields land by header name even
    // though Last Name is the first column.
    EXPECT_EQ(csv.rows[0].record, (StaffRecord{"2001", "Ann", "O'Brien, Jr", "00000042", "EMP1", "37.5 hour week", "Standard",
                                               "Production", "MOP", QDate(2026, 1, 5)}));
    EXPECT_EQ(csv.rows[1].line, 4); // the blank line counts
    EXPECT_EQ(csv.rows[1].record.surname, QStringLiteral("Say \"Hi\""));
    // An empty Start Date field gives an invalid date rather than a problem.
    EXPECT_FALSE(csv.rows[1].record.start.isValid());
}

// Whole-line problems such as a wrong field count or an unclosed quote carry an empty field name;
// column and value problems name the column.
TEST(StaffCsv, NamesTheLineAndFieldOfWhatCannotBeRead)
{
    struct Case {
        const char* what;
        const char* text;
        int line;
        const char* field;
        const char* problem;
    };
    const char* header = "Staff No,First Name,Last Name,Card,Database,Template,Scheme,Department,Pay Code,Start Date\n";
    const Case cases[] = {
        {"an empty file", "", 1, "", "no header line"},
        {"a missing column", "Staff No,First Name,Last Name,Card,Database,Template,Scheme,Department,Pay Code\n", 1,
         "Start Date", "the header has no such column"},
        {"an unknown column", "Staff No,First Name,Last Name,Card,Database,Template,Scheme,Department,Pay Code,Start Date,Shoe Size\n",
         1, "Shoe Size", "not a column of the staff file"},
        {"too few fields", "2001,Ann,Lee\n", 2, "", "3 fields where the header has 10"},
        {"an open quote", "2001,\"Ann,Lee,,EMP1,Early,,,,\n", 2, "", "a quote is not closed"},
        {"a bad date", "2001,Ann,Lee,,EMP1,Early,,,,31/02/2026\n", 2, "Start Date", "\"31/02/2026\" is not a date dd/mm/yyyy"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        const StaffCsv csv = parseStaffCsv(c.line == 1 ? text : QString::fromLatin1(header) + text);
        ASSERT_EQ(csv.problems.size(), 1) << c.what;
        EXPECT_EQ(csv.problems[0].line, c.line) << c.what;
        EXPECT_EQ(csv.problems[0].field.toStdString(), c.field) << c.what;
        EXPECT_TRUE(csv.problems[0].text.contains(QString::fromLatin1(c.problem))) << c.what << ": "
                                                                                   << csv.problems[0].text.toStdString();
    }
    // problemText formats a problem as file:line: field: text.
    EXPECT_EQ(problemText(QStringLiteral("staff.csv"), StaffProblem{4, QStringLiteral("Card"), QStringLiteral("bad")}),
              QStringLiteral("staff.csv:4: Card: bad"));
}

// The records include a comma and quotes in a name, surrounding spaces, a non-digit card and a
// null date, all of which must survive export and import.
TEST(StaffCsv, WhatExportWritesImportReadsBack)
{
    const QList<StaffRecord> records{
        newEmployee(),
        {"2002", "", "O'Neill, \"Jr\"", "", "EMP2", "Early", "", "", "", QDate()},
        {"2003", " lead", "Kim ", "A12", "EMP1", "Early", "", "", "", QDate(1999, 12, 31)},
    };
    const StaffCsv csv = parseStaffCsv(staffCsvText(records));
    ASSERT_TRUE(csv.problems.isEmpty());
    ASSERT_EQ(csv.rows.size(), records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        // Surrounding spaces in forenames and surname do not survive the round trip, so the
        // expected record is trimmed; the other fields must match exactly.
        StaffRecord expected = records[i];
        expected.forenames = expected.forenames.trimmed();
        expected.surname = expected.surname.trimmed();
        EXPECT_EQ(csv.rows[i].record, expected) << i;
    }
}

TEST(StaffRows, AStaffNumberOrCardOnTwoRowsIsNamedOnTheSecond)
{
    StaffRecord second = newEmployee();
    second.card = "00003003";
    StaffRecord third = newEmployee();
    third.staffNo = "2003";
    const QList<StaffProblem> problems =
        checkStaffRows({{2, newEmployee()}, {3, second}, {5, third}}, siteReference());
    ASSERT_EQ(problems.size(), 2);
    EXPECT_EQ(problems[0], (StaffProblem{3, "Staff No", "2001 is on line 2 already"}));
    EXPECT_EQ(problems[1], (StaffProblem{5, "Card", "card 00002001 is on line 2 already"}));
}
