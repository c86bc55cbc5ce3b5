/*
 * Reads the staff rows of several databases into memory and writes employee records back to them.
 * read() opens whole-table datasets on the global work and personnel connections. For each listed
 * employee database it also opens the master, week template and logon tables, and it fills the
 * lookup sets and maps of StaffReference. employee() and employees() build StaffRecords from the
 * personnel link rows, overlaid by the employee database the link names. write() runs removals and
 * then records through StaffWriter, which edits only the in-memory datasets; every ChunkSize
 * records those edits are applied inside per-connection units of work, and all are committed at
 * the end, employee databases first and the personnel link last, while any failure drops the whole
 * state so the next call reads again.
 */
#include "StaffRepository.h"

#include "Connections.h"
#include "DataModules.h"
#include "Dataset.h"
#include "EmployeeDatabases.h"
#include "Statement.h"
#include "SystemKeys.h"
#include "UnitOfWork.h"
#include "app/DateTime.h"
#include "app/Error.h"
#include "app/SitePaths.h"

#include <QSet>
#include <QSqlQuery>
#include <algorithm>
#include <map>

namespace pendrel::db {

namespace {

using Values = QList<QPair<QString, QVariant>>;

// Text written into the week template's flag columns LLASTWEEK, LALLOW and LCLOCK when a row is
// created.
const QString True = QStringLiteral("TRUE");
const QString False = QStringLiteral("FALSE");
// Records applied between two progress reports.
constexpr int ChunkSize = 250;

// The form under which every lookup in this file compares names and numbers, so " ab12 " and
// "AB12" are one key.
QString key(const QString& text) { return text.trimmed().toUpper(); }

// Empty text is written as SQL null, so optional columns stay null rather than holding an empty
// string.
QVariant textOrNull(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }

// Whether a stored value already is the wanted one: null and empty text are
// the same, texts are compared without trailing blanks (CHAR columns),
// timestamps by their day value.
bool sameValue(const QVariant& stored, const QVariant& wanted)
{
    const bool storedEmpty = stored.isNull() || (stored.typeId() == QMetaType::QString && stored.toString().isEmpty());
    const bool wantedEmpty = wanted.isNull() || (wanted.typeId() == QMetaType::QString && wanted.toString().isEmpty());
    // If either side is empty, the two match only when both are: null against "" is equal, null
    // against "A" is not.
    if (storedEmpty || wantedEmpty)
        return storedEmpty == wantedEmpty;
    const QMetaType dateTime = QMetaType::fromType<DateTime>();
    // A DateTime on one side and any other type on the other never match, so the DateTime value is
    // written over it.
    if (stored.metaType() == dateTime || wanted.metaType() == dateTime)
        return stored.metaType() == wanted.metaType() && stored.value<DateTime>() == wanted.value<DateTime>();
    // Everything else compares as text, so an integer 0 and the string "0" match.
    QString a = stored.toString();
    QString b = wanted.toString();
    // Only trailing spaces are dropped: "AB  " equals "AB", but " AB" does not.
    while (a.endsWith(u' '))
        a.chop(1);
    while (b.endsWith(u' '))
        b.chop(1);
    return a == b;
}

// The logon name of the suite's client for a new employee: the first
// initial and the surname, lower case, letters and digits only.
QString derivedLogon(const StaffRecord& r)
{
    QString name;
    // Example: forenames "Xy" and surname "Ab-Cd" give "XAb-Cd", then "xab-cd", then "xabcd",
    // because the hyphen fails the letter-or-number test.
    for (const QChar c : (r.forenames.left(1) + r.surname).toLower()) {
        if (c.isLetterOrNumber())
            name += c;
    }
    // When no letter or digit is left, the staff number in lower case is the logon.
    return name.isEmpty() ? r.staffNo.toLower() : name;
}

// A logon no other staff number has: a logon shared by two employees books
// neither of them (the Honour intake reports it and stops), so a second Ann
// Lee gets "alee2".
QString uniqueLogon(const StaffRecord& r, QHash<QString, QString>& owners)
{
    const QString base = derivedLogon(r);
    QString logon = base;
    // Tries the base, then base2, base3 and so on. A logon already owned by this same staff number
    // is taken as it is, so writing an employee again keeps its logon.
    for (int n = 2;; ++n) {
        const auto owner = owners.constFind(key(logon));
        if (owner == owners.cend() || key(*owner) == key(r.staffNo))
            break;
        logon = base + QString::number(n);
    }
    // The logon is claimed in the shared map at once, so a later record in the same write cannot
    // get it.
    owners.insert(key(logon), r.staffNo);
    return logon;
}

// A table read whole into a dataset, its rows found by one column (upper
// case, trimmed). Deletions wait until the end of a chunk, since the
// dataset drops a deleted row from its list and the positions move.
class Table {
public:
    // keyColumns go to the Dataset, and indexColumn is the column rows are looked up by. The two
    // can differ: CLKEMP and Accctl pass no key columns but are indexed on EMP_NUM.
    Table(DataModules& modules, const QString& connection, const QString& name, const QString& sql,
          const QStringList& keyColumns, QString indexColumn)
        : data(std::make_unique<Dataset>(modules, connection, QStringLiteral("dmStaff"), QStringLiteral("qry") + name,
                                         sql, name, keyColumns)),
          m_indexColumn(std::move(indexColumn))
    {
        data->logsChanges = true;
    }

    void open()
    {
        data->open();
        // The index is built from the rows just read. It has to be rebuilt whenever row positions
        // shift.
        reindex();
    }
    // Row positions for a value in index order, less those marked for deletion. A number removed
    // earlier in the same chunk therefore already looks absent to later lookups.
    QList<int> rowsOf(const QString& value) const
    {
        QList<int> rows = m_rows.value(key(value));
        rows.removeIf([&](int row) { return m_doomed.contains(row); });
        return rows;
    }
    // Values are trimmed, matching the trimmed keys the index holds.
    QString text(int row, const QString& column) const { return data->text(row, column).trimmed(); }
    // Sets a column when it differs; whether it did.
    bool set(int row, const QString& column, const QVariant& value)
    {
        // Comparing first keeps an unchanged record from producing pending updates, which is how
        // write() tells updated from unchanged.
        if (sameValue(data->value(row, column), value))
            return false;
        data->setValue(row, column, value);
        return true;
    }
    bool set(int row, const Values& values)
    {
        bool changed = false;
        for (const auto& [column, value] : values)
            changed = set(row, column, value) || changed;
        return changed;
    }
    void insert(const Values& values)
    {
        // The new row is appended and posted at once. Its position is added to the index directly,
        // because appending moves no other row.
        const int row = data->appendRow();
        for (const auto& [column, value] : values)
            data->setValue(row, column, value);
        data->post(row);
        m_rows[key(data->text(row, m_indexColumn))] << row;
    }
    // Marks the rows of a value for deletion; whether there were any.
    bool removeAll(const QString& value)
    {
        const QList<int> rows = rowsOf(value);
        for (int row : rows)
            m_doomed.insert(row);
        return !rows.isEmpty();
    }
    void remove(int row) { m_doomed.insert(row); }
    // Deletes the marked rows from the dataset.
    void flushDeletions()
    {
        if (m_doomed.isEmpty())
            return;
        QList<int> rows(m_doomed.begin(), m_doomed.end());
        // Deleting from the highest position down keeps the lower positions still to be deleted
        // valid. For rows 3 and 7, row 7 goes first, so 3 still points at its own row.
        std::sort(rows.begin(), rows.end(), std::greater<int>());
        for (int row : rows)
            data->deleteRow(row);
        m_doomed.clear();
        // After the deletions every later row has moved up, so the marks are cleared and the index
        // is rebuilt.
        reindex();
    }
    void reindex()
    {
        m_rows.clear();
        // Rows with the same trimmed upper-case value collect under one key in row order, so
        // rowsOf().front() is the earliest such row.
        for (int row = 0; row < data->rowCount(); ++row)
            m_rows[key(data->text(row, m_indexColumn))] << row;
    }

    std::unique_ptr<Dataset> data;

private:
    QString m_indexColumn;
    // Trimmed upper-case index value mapped to row positions. It includes rows marked for deletion
    // until the next flush.
    QHash<QString, QList<int>> m_rows;
    // Row positions marked for deletion. They stay in the dataset until flushDeletions.
    QSet<int> m_doomed;
};

// Both link tables share this layout and are keyed and indexed by STAFFNO.
Table linkTable(DataModules& modules, const QString& connection)
{
    return Table(modules, connection, QStringLiteral("t_hrLnk"), QStringLiteral("select * from t_hrLnk"),
                 {QStringLiteral("STAFFNO")}, QStringLiteral("STAFFNO"));
}

// Used for TMEmps on global work and for TMemps in each employee database. Rows are looked up by
// STAFFNO, although the key also includes LOGONNAME.
Table logonEmployeeTable(DataModules& modules, const QString& connection, const QString& name)
{
    return Table(modules, connection, name, QStringLiteral("select * from ") + name,
                 {QStringLiteral("LOGONNAME"), QStringLiteral("STAFFNO")}, QStringLiteral("STAFFNO"));
}

// Returns every column of every row, trimmed and flattened in row order. A caller that selects two
// columns reads the result in pairs.
QStringList distinctNames(DataModules& modules, const QString& connection, const QString& sql, const QString& table)
{
    // No key columns: this dataset is read and never written back here.
    Dataset rows(modules, connection, QStringLiteral("dmStaff"), QStringLiteral("qryNames"), sql, table, {});
    rows.open();
    QStringList names;
    for (int row = 0; row < rows.rowCount(); ++row) {
        for (int column = 0; column < rows.columnNames().size(); ++column)
            names << rows.text(row, rows.columnNames()[column]).trimmed();
    }
    return names;
}

} // namespace

// One employee database: where it is, and its tables of employee rows.
struct EmployeeDatabase {
    QString name;
    QString location;
    // Empty until selectDatabase first opens this database. After that, the Employee connection is
    // reconfigured to this target.
    ConnectionTarget target;
    Table master;
    Table weekTemplate;
    Table logonEmployees;
    // The transaction write() opened on this database. It is null until something is applied here,
    // and null again after commit.
    std::unique_ptr<UnitOfWork> unit;
};

// Everything read() loads. The tables stay open between calls, and write() edits them in place.
struct StaffRepository::State {
    // Only constructs the tables; read() opens them.
    State(DataModules& modules)
        : globalLinks(linkTable(modules, connection::GlobalWork)),
          cards(modules, connection::GlobalWork, QStringLiteral("CONTROLLER_EMP_INFO"),
                QStringLiteral("select * from CONTROLLER_EMP_INFO"),
                {QStringLiteral("EMP_NUM"), QStringLiteral("STAFFNO")}, QStringLiteral("STAFFNO")),
          cardRules(modules, connection::GlobalWork, QStringLiteral("CLKEMP"), QStringLiteral("select * from CLKEMP"),
                    {}, QStringLiteral("EMP_NUM")),
          accessRules(modules, connection::GlobalWork, QStringLiteral("Accctl"),
                      QStringLiteral("select * from Accctl"), {}, QStringLiteral("EMP_NUM")),
          logins(modules, connection::GlobalWork, QStringLiteral("tlogins"), QStringLiteral("select * from tlogins"),
                 {QStringLiteral("ALOGIN"), QStringLiteral("STAFFNO")}, QStringLiteral("STAFFNO")),
          globalLogonEmployees(logonEmployeeTable(modules, connection::GlobalWork, QStringLiteral("TMEmps"))),
          personnelLinks(linkTable(modules, connection::Personnel))
    {
    }

    std::vector<std::unique_ptr<EmployeeDatabase>> databases;
    Table globalLinks;
    Table cards;
    Table cardRules;
    Table accessRules;
    Table logins;
    Table globalLogonEmployees;
    Table personnelLinks;
    // The master columns for department and pay, resolved from site settings and upper-cased by
    // read(). Both reads and writes of those fields go through them.
    QString departmentColumn;
    QString payColumn;
    QHash<QString, QString> payDescriptions; // upper-case code -> description
    QHash<QString, QString> payCodes;        // upper-case description -> code
    QHash<QString, QString> logonOwners;     // upper-case logon (tlogins) -> staff number
    // Zivizi-ZI on the site work database (Person.ini's folder missing): the
    // link and its copy are one table, written once.
    bool oneLinkTable = false;
    // True once read() holds the Employee connection. Whoever drops the state while it is true
    // releases the connection.
    bool held = false;
};

StaffRepository::StaffRepository(DataModules& modules) : m_modules(modules) {}

StaffRepository::~StaffRepository()
{
    // The units are reset before the release, so an uncommitted transaction ends while the
    // Employee connection is still held.
    if (m_state && m_state->held) {
        for (auto& database : m_state->databases)
            database->unit.reset();
        m_modules.connections().release(connection::Employee);
    }
}

namespace {

// Names match ignoring case and surrounding blanks. Returns null when the named database was not
// among those read.
EmployeeDatabase* findDatabase(std::vector<std::unique_ptr<EmployeeDatabase>>& databases, const QString& name)
{
    for (auto& database : databases) {
        if (key(database->name) == key(name))
            return database.get();
    }
    return nullptr;
}

// Points Employee-Server at one of the databases read (they stay connected
// while the name is held).
void selectDatabase(DataModules& modules, EmployeeDatabase& database)
{
    Connections& connections = modules.connections();
    // First use: opens the database, then remembers the target the connection ended up with, so
    // later calls only reconfigure it.
    if (database.target.databaseName.isEmpty()) {
        if (!OpenEmployeeDatabaseAt(modules, database.name, database.location))
            throw Error(QStringLiteral("Cannot open the employee database %1 at %2 (the message log says why)")
                            .arg(database.name, database.location));
        database.target = connections.target(connection::Employee);
        return;
    }
    // Later uses: points the Employee connection at the remembered target, and opens it only if it
    // is not open already.
    connections.configure(connection::Employee, database.target);
    if (!connections.isOpen(connection::Employee) &&
        !OpenEmployeeDatabaseAt(modules, database.name, database.location))
        throw Error(QStringLiteral("Cannot open the employee database %1 at %2").arg(database.name, database.location));
}

} // namespace

void StaffRepository::read()
{
    // Starts over. A previous hold is released and the whole state replaced, so edits not yet
    // written are discarded.
    if (m_state && m_state->held)
        m_modules.connections().release(connection::Employee);
    m_state = std::make_unique<State>(m_modules);
    State& s = *m_state;
    m_reference = StaffReference();
    s.departmentColumn = MasterDepartmentColumn(m_modules, m_modules.paths().DepartmentField()).toUpper();
    s.payColumn = MasterPayColumn(m_modules, m_modules.paths().PayField()).toUpper();

    const Connections& connections = m_modules.connections();
    // When personnel and global work name the same database, the two link tables are the same
    // table, and write() then writes only personnelLinks.
    s.oneLinkTable = connections.target(connection::Personnel).databaseName ==
                     connections.target(connection::GlobalWork).databaseName;
    for (Table* table : {&s.globalLinks, &s.cards, &s.cardRules, &s.accessRules, &s.logins, &s.globalLogonEmployees,
                         &s.personnelLinks})
        table->open();

    // The columns read from master. The department and pay columns are added unless they already
    // are one of these, so a setting naming SURNAME does not select it twice.
    QStringList masterColumns{QStringLiteral("STAFFNO"),  QStringLiteral("IKEY"),     QStringLiteral("FORENAMES"),
                              QStringLiteral("SURNAME"),  QStringLiteral("KNOWNAS"),  QStringLiteral("POSTNAME"),
                              QStringLiteral("ASTATUS"),  QStringLiteral("DATEOFJOIN")};
    for (const QString& column : {s.departmentColumn, s.payColumn}) {
        if (!masterColumns.contains(column))
            masterColumns << column;
    }
    // Held before any database is selected. held is set right away, so the destructor or the next
    // read() releases the connection.
    m_modules.connections().hold(connection::Employee);
    s.held = true;
    for (const QString& name : ListedEmployeeDatabases(m_modules)) {
        auto database = std::make_unique<EmployeeDatabase>(EmployeeDatabase{
            name, DatabaseLocation(m_modules, name), {},
            Table(m_modules, connection::Employee, QStringLiteral("master"),
                  QStringLiteral("select %1 from master").arg(masterColumns.join(QStringLiteral(", "))),
                  {QStringLiteral("STAFFNO")}, QStringLiteral("STAFFNO")),
            Table(m_modules, connection::Employee, QStringLiteral("tweektpl"), QStringLiteral("select * from tweektpl"),
                  {QStringLiteral("STAFFNO"), QStringLiteral("ATEMPLATE")}, QStringLiteral("STAFFNO")),
            logonEmployeeTable(m_modules, connection::Employee, QStringLiteral("TMemps")),
            nullptr});
        // Each database is selected before its tables open, so its three datasets read from that
        // database.
        selectDatabase(m_modules, *database);
        database->master.open();
        database->weekTemplate.open();
        database->logonEmployees.open();
        m_reference.databases.insert(key(name));
        s.databases.push_back(std::move(database));
    }

    const auto addAll = [](QSet<QString>& set, const QStringList& names) {
        for (const QString& name : names) {
            // Blank names are skipped, and the rest are stored as keys.
            if (!name.isEmpty())
                set.insert(key(name));
        }
    };
    addAll(m_reference.cycleTemplates, distinctNames(m_modules, connection::GlobalWork,
                                                     QStringLiteral("select distinct ACYCLETEMPLATE from TtplCyc"),
                                                     QStringLiteral("TtplCyc")));
    // Both template columns of TTplWeek go into one set, so a name in either column counts as a
    // week template.
    addAll(m_reference.weekTemplates,
           distinctNames(m_modules, connection::GlobalWork,
                         QStringLiteral("select distinct ATEMPLATE, AWEEKTEMPLATE from TTplWeek"),
                         QStringLiteral("TTplWeek")));
    addAll(m_reference.schemes, distinctNames(m_modules, connection::GlobalWork,
                                              QStringLiteral("select distinct ASCHEME from tOvertme"),
                                              QStringLiteral("tOvertme")));
    addAll(m_reference.departments, distinctNames(m_modules, connection::Personnel,
                                                  QStringLiteral("select distinct ADESC from tArea"),
                                                  QStringLiteral("tArea")));
    const QStringList payRows = distinctNames(m_modules, connection::Personnel,
                                              QStringLiteral("select APAYCODE, ADESC from tpaycode order by APAYCODE"),
                                              QStringLiteral("tpaycode"));
    // payRows alternates code and description, and an unpaired last value is ignored. Example:
    // ["A1","Hourly","B2","Hourly"] maps both codes to "Hourly", and "HOURLY" back to "A1",
    // because rows are ordered by code and the first code wins.
    for (qsizetype i = 0; i + 1 < payRows.size(); i += 2) {
        const QString& code = payRows[i];
        const QString& description = payRows[i + 1];
        if (code.isEmpty())
            continue;
        m_reference.payCodes.insert(key(code));
        s.payDescriptions.insert(key(code), description);
        if (!s.payCodes.contains(key(description)))
            s.payCodes.insert(key(description), code);
    }

    // The first link row of a staff number decides its database.
    for (int row = 0; row < s.personnelLinks.data->rowCount(); ++row) {
        const QString staff = s.personnelLinks.text(row, QStringLiteral("STAFFNO"));
        if (!staff.isEmpty() && !m_reference.employeeDatabase.contains(key(staff)))
            m_reference.employeeDatabase.insert(key(staff), s.personnelLinks.text(row, QStringLiteral("ADATABASE")));
    }
    for (int row = 0; row < s.logins.data->rowCount(); ++row) {
        const QString logon = key(s.logins.text(row, QStringLiteral("ALOGIN")));
        // The first tlogins row of a logon decides its owner. uniqueLogon later consults this map
        // and adds to it.
        if (!logon.isEmpty() && !s.logonOwners.contains(logon))
            s.logonOwners.insert(logon, s.logins.text(row, QStringLiteral("STAFFNO")));
    }
    for (int row = 0; row < s.cards.data->rowCount(); ++row) {
        // Card numbers are stored upper case, so card lookups ignore case.
        const QString card = s.cards.text(row, QStringLiteral("EMP_NUM")).toUpper();
        const QString staff = s.cards.text(row, QStringLiteral("STAFFNO"));
        // A card row of an employee counts over one without (a supervisor card).
        if (!card.isEmpty() && m_reference.cardOwners.value(card).isEmpty())
            m_reference.cardOwners.insert(card, staff);
    }
}

std::optional<StaffRecord> StaffRepository::employee(const QString& staffNo) const
{
    // Built from the first personnel link row, then overlaid from the linked employee database.
    // Names from master replace the link's names.
    if (!m_state)
        throw Error(QStringLiteral("The staff rows have not been read"));
    State& s = *m_state;
    const QList<int> links = s.personnelLinks.rowsOf(staffNo);
    if (links.isEmpty())
        return std::nullopt;
    const int link = links.front();
    StaffRecord r;
    r.staffNo = s.personnelLinks.text(link, QStringLiteral("STAFFNO"));
    r.database = s.personnelLinks.text(link, QStringLiteral("ADATABASE"));
    r.forenames = s.personnelLinks.text(link, QStringLiteral("AFORENAMES"));
    r.surname = s.personnelLinks.text(link, QStringLiteral("ASURNAME"));
    // The card comes from the first CONTROLLER_EMP_INFO row of the number.
    if (const QList<int> cards = s.cards.rowsOf(staffNo); !cards.isEmpty())
        r.card = s.cards.text(cards.front(), QStringLiteral("EMP_NUM"));
    if (EmployeeDatabase* database = findDatabase(s.databases, r.database)) {
        // The database name takes the spelling of the database list rather than the link's.
        r.database = database->name;
        if (const QList<int> rows = database->master.rowsOf(staffNo); !rows.isEmpty()) {
            const Table& master = database->master;
            const int row = rows.front();
            r.forenames = master.text(row, QStringLiteral("FORENAMES"));
            r.surname = master.text(row, QStringLiteral("SURNAME"));
            r.department = master.text(row, s.departmentColumn);
            const QString description = master.text(row, s.payColumn);
            // master holds the pay description. Example: "Hourly" mapped by tpaycode to "A1" gives
            // payCode "A1", while a description with no code, such as "Salary", stays "Salary".
            r.payCode = s.payCodes.value(key(description), description);
            if (!master.data->isNull(row, QStringLiteral("DATEOFJOIN")))
                r.start = master.data->dateTime(row, QStringLiteral("DATEOFJOIN")).toQDate();
        }
        if (const QList<int> rows = database->weekTemplate.rowsOf(staffNo); !rows.isEmpty()) {
            r.templateName = database->weekTemplate.text(rows.front(), QStringLiteral("ATEMPLATE"));
            r.scheme = database->weekTemplate.text(rows.front(), QStringLiteral("AOVERTIME"));
        }
    }
    return r;
}

QList<StaffRecord> StaffRepository::employees() const
{
    if (!m_state)
        throw Error(QStringLiteral("The staff rows have not been read"));
    QStringList numbers;
    for (int row = 0; row < m_state->personnelLinks.data->rowCount(); ++row)
        numbers << m_state->personnelLinks.text(row, QStringLiteral("STAFFNO"));
    numbers.removeDuplicates();
    std::sort(numbers.begin(), numbers.end(), [](const QString& a, const QString& b) {
        // Numbers by value where both are numbers, else as text.
        bool aNumber = false, bNumber = false;
        // Example: "9" sorts before "10" by value. "10" against "A2" falls back to text, so "10"
        // comes first. "007" and "7" have equal values and are ordered as text.
        const qlonglong x = a.toLongLong(&aNumber), y = b.toLongLong(&bNumber);
        if (aNumber && bNumber && x != y)
            return x < y;
        return a < b;
    });
    QList<StaffRecord> records;
    for (const QString& number : numbers) {
        if (std::optional<StaffRecord> record = employee(number))
            records << *record;
    }
    return records;
}

bool StaffRepository::hasRows(const QString& staffNo) const
{
    // Before read() there are no rows. CLKEMP and Accctl are not consulted, since they are indexed
    // by card number, and rows marked for deletion do not count.
    if (!m_state)
        return false;
    State& s = *m_state;
    for (const Table* table : {&s.personnelLinks, &s.globalLinks, &s.cards, &s.logins, &s.globalLogonEmployees}) {
        if (!table->rowsOf(staffNo).isEmpty())
            return true;
    }
    for (const auto& database : s.databases) {
        for (const Table* table : {&database->master, &database->weekTemplate, &database->logonEmployees}) {
            if (!table->rowsOf(staffNo).isEmpty())
                return true;
        }
    }
    return false;
}

std::optional<QString> StaffRepository::clockedInSince(const QString& staffNo)
{
    const std::optional<StaffRecord> record = employee(staffNo);
    // Only the employee's own database is searched. A missing record or an unread database gives
    // nullopt.
    EmployeeDatabase* database = record ? findDatabase(m_state->databases, record->database) : nullptr;
    if (!database)
        return std::nullopt;
    selectDatabase(m_modules, *database);
    // Both sides are compared upper case, and key() also trims the parameter, so the match ignores
    // case. The earliest DIN is returned as minute text.
    QSqlQuery query = runStatement(m_modules.database(connection::Employee),
                                   QStringLiteral("select first 1 DIN from tEmpclk where upper(staffno) = ? order by DIN"),
                                   {key(staffNo)});
    if (!query.next())
        return std::nullopt;
    return DateTime::fromQDateTime(query.value(0).toDateTime()).toDateTimeMinutesText();
}

namespace {

// The rows one write changes, and how.
class StaffWriter {
public:
    // Works directly on the repository's State. m_keys supplies the IKEY values of new master
    // rows.
    StaffWriter(DataModules& modules, StaffRepository::State& state) : m_modules(modules), m_s(state), m_keys(modules) {}

    // Makes the employee's rows match the record; whether any changed.
    bool write(const StaffRecord& r)
    {
        bool changed = false;
        // Set by writeEmployeeDatabase to the logon kept in tweektpl. It stays empty when the
        // record's database is not among those read.
        QString logon;
        // The record's database gets its rows written, and every other database loses the number's
        // rows, so a move between databases is one write.
        for (auto& database : m_s.databases) {
            if (key(database->name) == key(r.database))
                changed = writeEmployeeDatabase(*database, r, logon) || changed;
            else
                changed = removeFrom(*database, r.staffNo) || changed;
        }
        const Values link{{QStringLiteral("STAFFNO"), r.staffNo},
                          {QStringLiteral("ADATABASE"), r.database},
                          {QStringLiteral("AFORENAMES"), textOrNull(r.forenames)},
                          {QStringLiteral("ASURNAME"), r.surname},
                          {QStringLiteral("ANAME"), r.fullName()}};
        if (!m_s.oneLinkTable)
            changed = writeOne(m_s.globalLinks, r.staffNo, link) || changed;
        changed = writeCard(r) || changed;
        // tlogins gets a row only when the number has none, so an existing row keeps its logon.
        if (m_s.logins.rowsOf(r.staffNo).isEmpty()) {
            m_s.logins.insert({{QStringLiteral("ALOGIN"), logon}, {QStringLiteral("STAFFNO"), r.staffNo}});
            changed = true;
        }
        changed = writeLogonEmployee(m_s.globalLogonEmployees, r, logon) || changed;
        // The personnel link is written last. Its presence is what write() counts as a known
        // employee.
        changed = writeOne(m_s.personnelLinks, r.staffNo, link) || changed;
        return changed;
    }

    // Deletes every row of a staff number; whether there were any.
    bool remove(const QString& staffNo)
    {
        bool removed = false;
        for (auto& database : m_s.databases)
            removed = removeFrom(*database, staffNo) || removed;
        // Each card row takes its door rules along with it.
        for (int row : m_s.cards.rowsOf(staffNo)) {
            removeRules(m_s.cards.text(row, QStringLiteral("EMP_NUM")));
            m_s.cards.remove(row);
            removed = true;
        }
        // Accctl is scanned by its STAFFNO column, because its index is by card number. These
        // deletions do not count toward the result.
        for (int row = 0; row < m_s.accessRules.data->rowCount(); ++row) {
            if (key(m_s.accessRules.text(row, QStringLiteral("STAFFNO"))) == key(staffNo))
                m_s.accessRules.remove(row);
        }
        if (!m_s.oneLinkTable)
            removed = m_s.globalLinks.removeAll(staffNo) || removed;
        for (Table* table : {&m_s.logins, &m_s.globalLogonEmployees, &m_s.personnelLinks})
            removed = table->removeAll(staffNo) || removed;
        return removed;
    }

private:
    // The first row of a staff number set to the values, or a new row.
    bool writeOne(Table& table, const QString& staffNo, const Values& values)
    {
        const QList<int> rows = table.rowsOf(staffNo);
        if (rows.isEmpty()) {
            table.insert(values);
            return true;
        }
        return table.set(rows.front(), values);
    }

    bool writeEmployeeDatabase(EmployeeDatabase& database, const StaffRecord& r, QString& logon)
    {
        bool changed = false;
        // An invalid start date is written as null.
        const QVariant start = r.start.isValid() ? QVariant::fromValue(DateTime::fromQDate(r.start)) : QVariant();
        // The master's pay column holds the description, so the code is mapped to it. An unknown
        // code gives an empty description, which is written as null.
        const QVariant pay = textOrNull(r.payCode.isEmpty() ? QString() : m_s.payDescriptions.value(key(r.payCode)));
        Values master{{QStringLiteral("FORENAMES"), textOrNull(r.forenames)},
                      {QStringLiteral("SURNAME"), r.surname},
                      {m_s.departmentColumn, textOrNull(r.department)},
                      {m_s.payColumn, pay},
                      {QStringLiteral("DATEOFJOIN"), start}};
        // An existing row keeps only these five columns in step. IKEY, KNOWNAS, POSTNAME and
        // ASTATUS are written only when the row is created.
        if (const QList<int> rows = database.master.rowsOf(r.staffNo); !rows.isEmpty()) {
            changed = database.master.set(rows.front(), master) || changed;
        } else {
            // The two prepends leave STAFFNO first and IKEY second.
            master.prepend({QStringLiteral("IKEY"), m_keys.next()});
            master.prepend({QStringLiteral("STAFFNO"), r.staffNo});
            master << QPair<QString, QVariant>{QStringLiteral("KNOWNAS"), textOrNull(r.forenames)}
                   << QPair<QString, QVariant>{QStringLiteral("POSTNAME"), r.fullName()}
                   << QPair<QString, QVariant>{QStringLiteral("ASTATUS"), QStringLiteral("Current")};
            database.master.insert(master);
            changed = true;
        }
        const Values assignment{{QStringLiteral("ATEMPLATE"), r.templateName},
                                {QStringLiteral("AOVERTIME"), textOrNull(r.scheme)}};
        if (const QList<int> rows = database.weekTemplate.rowsOf(r.staffNo); !rows.isEmpty()) {
            // An existing row keeps its logon. Only a blank one gets a fresh unique logon, which
            // is then written back.
            logon = database.weekTemplate.text(rows.front(), QStringLiteral("ALOGIN"));
            if (logon.isEmpty())
                logon = uniqueLogon(r, m_s.logonOwners);
            changed = database.weekTemplate.set(rows.front(), assignment) || changed;
            changed = database.weekTemplate.set(rows.front(), QStringLiteral("ALOGIN"), logon) || changed;
        } else {
            logon = uniqueLogon(r, m_s.logonOwners);
            // A new row also gets its flag columns as the texts TRUE and FALSE.
            database.weekTemplate.insert(Values{{QStringLiteral("STAFFNO"), r.staffNo}} + assignment +
                                         Values{{QStringLiteral("ALOGIN"), logon},
                                                {QStringLiteral("LLASTWEEK"), False},
                                                {QStringLiteral("LALLOW"), True},
                                                {QStringLiteral("LCLOCK"), True}});
            changed = true;
        }
        // The logon found or made above names the TMemps row if one has to be inserted.
        changed = writeLogonEmployee(database.logonEmployees, r, logon) || changed;
        return changed;
    }

    bool writeLogonEmployee(Table& table, const StaffRecord& r, const QString& logon)
    {
        const Values values{{QStringLiteral("ATEMPLATE"), r.templateName},
                            {QStringLiteral("AFULLNAME"), r.fullName()},
                            {QStringLiteral("AOVERTIME"), textOrNull(r.scheme)}};
        const QList<int> rows = table.rowsOf(r.staffNo);
        if (rows.isEmpty()) {
            table.insert(Values{{QStringLiteral("LOGONNAME"), logon}, {QStringLiteral("STAFFNO"), r.staffNo}} + values);
            return true;
        }
        bool changed = false;
        for (int row : rows)
            changed = table.set(row, values) || changed;
        return changed;
    }

    // The employee's card: the first CONTROLLER_EMP_INFO row of the staff
    // number. A new number takes the old card's door rules along; no card
    // deletes the rows and their rules, so a card handed out again later
    // opens nothing it opened for its former holder.
    bool writeCard(const StaffRecord& r)
    {
        const QList<int> rows = m_s.cards.rowsOf(r.staffNo);
        if (r.card.isEmpty()) {
            for (int row : rows) {
                removeRules(m_s.cards.text(row, QStringLiteral("EMP_NUM")));
                m_s.cards.remove(row);
            }
            return !rows.isEmpty();
        }
        if (rows.isEmpty()) {
            m_s.cards.insert({{QStringLiteral("EMP_NUM"), r.card},
                              {QStringLiteral("STAFFNO"), r.staffNo},
                              {QStringLiteral("NAME"), r.fullName()},
                              {QStringLiteral("IN_OUT"), 0}});
            return true;
        }
        const int row = rows.front();
        const QString old = m_s.cards.text(row, QStringLiteral("EMP_NUM"));
        // An unchanged card with a new full name still counts as a change.
        bool changed = m_s.cards.set(row, {{QStringLiteral("EMP_NUM"), r.card}, {QStringLiteral("NAME"), r.fullName()}});
        // Rules follow the card number: CLKEMP and Accctl rows under the old card move to the new
        // one, for example from "C1" to "C2". These moves do not add to the result.
        if (key(old) != key(r.card)) {
            for (Table* rules : {&m_s.cardRules, &m_s.accessRules}) {
                for (int rule : rules->rowsOf(old))
                    rules->set(rule, QStringLiteral("EMP_NUM"), r.card);
            }
        }
        return changed;
    }

    void removeRules(const QString& card)
    {
        // A card row with a blank EMP_NUM leaves all rules untouched.
        if (card.isEmpty())
            return;
        m_s.cardRules.removeAll(card);
        m_s.accessRules.removeAll(card);
    }

    bool removeFrom(EmployeeDatabase& database, const QString& staffNo)
    {
        bool removed = false;
        for (Table* table : {&database.master, &database.weekTemplate, &database.logonEmployees})
            removed = table->removeAll(staffNo) || removed;
        return removed;
    }

    DataModules& m_modules;
    StaffRepository::State& m_s;
    SystemKeys m_keys;
};

} // namespace

StaffWriteResult StaffRepository::write(const QList<StaffRecord>& records, const QStringList& removals,
                                        const std::function<void(int, int)>& progress)
{
    // Reads first when nothing is loaded, which after a failure means every table is read again.
    if (!m_state)
        read();
    State& s = *m_state;
    StaffWriteResult result;
    StaffWriter writer(m_modules, s);
    std::unique_ptr<UnitOfWork> globalWork;
    std::unique_ptr<UnitOfWork> personnel;
    // The tables committed together on the global work connection. personnelLinks has its own
    // unit.
    const auto globalTables = {&s.globalLinks, &s.cards, &s.cardRules, &s.accessRules, &s.logins,
                               &s.globalLogonEmployees};

    // After a failure: what is not committed is rolled back, and the rows
    // are read again before another write.
    const auto abandon = [&] {
        // Units are reset before the state, and the state before the connection is released.
        for (auto& database : s.databases)
            database->unit.reset();
        globalWork.reset();
        personnel.reset();
        m_state.reset();
        m_modules.connections().release(connection::Employee);
    };

    // Applies what the records so far changed, inside each database's transaction.
    const auto applyChanges = [&] {
        for (auto& database : s.databases) {
            QList<Dataset*> changed;
            for (Table* table : {&database->master, &database->weekTemplate, &database->logonEmployees}) {
                // Deletions are flushed first, so row positions settle before anything is applied.
                table->flushDeletions();
                if (table->data->hasPendingUpdates())
                    changed << table->data.get();
            }
            if (changed.isEmpty())
                continue;
            // A database is selected only when it has something to apply. Its unit is created
            // lazily, so a database without changes never gets a transaction.
            selectDatabase(m_modules, *database);
            if (!database->unit)
                database->unit = std::make_unique<UnitOfWork>(m_modules, connection::Employee);
            database->unit->apply(changed);
            for (Dataset* dataset : changed)
                dataset->commitUpdates();
        }
        QList<Dataset*> changed;
        for (Table* table : globalTables) {
            table->flushDeletions();
            if (table->data->hasPendingUpdates())
                changed << table->data.get();
        }
        if (!changed.isEmpty()) {
            if (!globalWork)
                globalWork = std::make_unique<UnitOfWork>(m_modules, connection::GlobalWork);
            globalWork->apply(changed);
            for (Dataset* dataset : changed)
                dataset->commitUpdates();
        }
        // The personnel link goes through its own unit on the Personnel connection.
        s.personnelLinks.flushDeletions();
        if (s.personnelLinks.data->hasPendingUpdates()) {
            if (!personnel)
                personnel = std::make_unique<UnitOfWork>(m_modules, connection::Personnel);
            personnel->apply({s.personnelLinks.data.get()});
            s.personnelLinks.data->commitUpdates();
        }
    };

    try {
        const int total = int(records.size() + removals.size());
        int done = 0;
        // Removals run before the records, so a number both removed and listed is written again
        // from scratch and counts as added.
        for (const QString& staffNo : removals) {
            result.removed += writer.remove(staffNo) ? 1 : 0;
            ++done;
        }
        for (const StaffRecord& record : records) {
            // Known means a personnel link row existed before this record. A newly seen employee
            // counts as added whatever else changed.
            const bool known = !s.personnelLinks.rowsOf(record.staffNo).isEmpty();
            const bool changed = writer.write(record);
            if (!known)
                ++result.added;
            else if (changed)
                ++result.updated;
            else
                ++result.unchanged;
            // done includes the removals. With 100 removals, the first apply comes after 150
            // records, when done reaches 250.
            if (++done % ChunkSize == 0) {
                applyChanges();
                if (progress)
                    progress(done, total);
            }
        }
        // The final apply covers whatever is left after the last full chunk. Progress is reported
        // again even when done already hit a multiple.
        applyChanges();
        if (progress)
            progress(done, total);
        // beforeCommits runs after every change is applied but before any commit, so an exception
        // from it rolls everything back.
        if (beforeCommits)
            beforeCommits();
    } catch (...) {
        // Nothing is committed yet: every database goes back to what it was.
        abandon();
        throw;
    }
    // Committed in this order so that the employee link comes last: a stop
    // before it leaves rows that the next write of the staff number finishes.
    try {
        for (auto& database : s.databases) {
            if (!database->unit)
                continue;
            // Each database is selected again before its commit, since the Employee connection may
            // point elsewhere.
            selectDatabase(m_modules, *database);
            database->unit->commit();
            // The unit is dropped once committed, so abandon() after a later failure cannot roll
            // this database back.
            database->unit.reset();
            if (afterCommit)
                afterCommit(database->name);
        }
        if (globalWork) {
            globalWork->commit();
            if (afterCommit)
                afterCommit(connection::GlobalWork);
        }
        if (personnel) {
            personnel->commit();
            if (afterCommit)
                afterCommit(connection::Personnel);
        }
    } catch (...) {
        abandon();
        throw;
    }
    // The statements the datasets borrowed went with their transactions.
    for (auto& database : s.databases) {
        for (Table* table : {&database->master, &database->weekTemplate, &database->logonEmployees})
            table->data->setStatementCache(nullptr);
    }
    for (Table* table : globalTables)
        table->data->setStatementCache(nullptr);
    s.personnelLinks.data->setStatementCache(nullptr);
    // The state stays loaded after a successful write, so later calls see the written rows without
    // reading again.
    return result;
}

} // namespace pendrel::db
