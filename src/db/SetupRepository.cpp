/*
 * Reads and writes the site's setup tables: week and cycle templates, overtime schemes, areas and
 * pay codes. It turns their rows into the records of SetupRecords and back again. Every method
 * loads a full table through wholeTable into a Dataset that logs its changes. Readers walk the
 * rows with helpers that tolerate missing columns and nulls. Writers delete the rows of the names
 * given, append new rows with insert and finish with commitAll, which applies every touched
 * dataset in one transaction on its connection. Names are grouped and matched in their key form,
 * and reference joins every reader's output with the staff list.
 */
#include "SetupRepository.h"

#include "Connections.h"
#include "DataModules.h"
#include "Dataset.h"
#include "StaffRepository.h"
#include "UnitOfWork.h"
#include "app/DateTime.h"

#include <QMap>
#include <algorithm>
#include <memory>

namespace pendrel::db {

namespace {

// The spellings that logical columns are written with. Reads compare through isTrue without regard
// to case, so "true" also counts.
const QString True = QStringLiteral("TRUE");
const QString False = QStringLiteral("FALSE");

// The form in which every name is grouped and compared here. It is shared with the staff side, so
// names held by employees line up with the names in the setup tables.
QString key(const QString& text) { return StaffReference::key(text); }
// Only TRUE, in any case and with blanks around it, is true. Empty text and any other text are
// false.
bool isTrue(const QString& text) { return text.trimmed().compare(True, Qt::CaseInsensitive) == 0; }
QString flag(bool value) { return value ? True : False; }

// A whole table read for a job, its changes recorded in the audit log.
// keyColumns: the columns that single out a row; none: all of them.
std::unique_ptr<Dataset> wholeTable(DataModules& modules, const QString& connection, const QString& table,
                                    const QStringList& keyColumns, const QString& order = {})
{
    QString sql = QStringLiteral("select * from ") + table;
    if (!order.isEmpty())
        sql += QStringLiteral(" order by ") + order;
    // The dataset is named "qry" plus the table, e.g. qryTTplWeek.
    auto data = std::make_unique<Dataset>(modules, connection, QStringLiteral("dmSetup"), QStringLiteral("qry") + table,
                                          sql, table, keyColumns);
    data->logsChanges = true;
    data->open();
    return data;
}

QString text(const Dataset& d, int row, const char* column)
{
    const QString name = QString::fromLatin1(column);
    // A missing column reads as empty text, so one reader works on tables that lack an optional
    // column. Values come back trimmed.
    return d.hasColumn(name) ? d.text(row, name).trimmed() : QString();
}

int integer(const Dataset& d, int row, const char* column)
{
    const QString name = QString::fromLatin1(column);
    // A missing column or a null value reads as 0.
    return d.hasColumn(name) && !d.isNull(row, name) ? d.integer(row, name) : 0;
}

int timeOf(const Dataset& d, int row, const char* column)
{
    const QString name = QString::fromLatin1(column);
    if (!d.hasColumn(name) || d.isNull(row, name))
        return 0;
    // A time of day lies on 30/12/1899 (24:00 on the day after); a full
    // date-time gives its time of day.
    const DateTime t = d.dateTime(row, name);
    // For example, a stored value of 0.5 days falls in the first range and gives its counted
    // minutes directly. A value on a later date is cut to its time part. Keeping 1.0 inside the
    // first range lets 24:00 come out as a full day rather than as midnight.
    return t.days() >= 0 && t.days() <= 1.0 ? t.countedMinutes() : t.timePart().countedMinutes();
}

// The inverse of timeOf for a time of day: minutes become a fraction of a day on the zero date.
// For example, 720 gives 0.5 days and 1440 gives 1.0, which timeOf reads back as 24:00.
QVariant timeValue(int minutes) { return QVariant::fromValue(DateTime::fromDays(minutes / double(DateTime::MinutesPerDay))); }

// Deletes the rows whose column holds one of the names.
void deleteRowsOf(Dataset& d, const QString& column, const QSet<QString>& names)
{
    // Walks from the last row down, so deleting a row never shifts a row still to be visited.
    // names must already be in key form, because the column text is keyed before the lookup.
    for (int row = d.rowCount() - 1; row >= 0; --row) {
        if (names.contains(key(d.text(row, column))))
            d.deleteRow(row);
    }
}

void insert(Dataset& d, const QList<QPair<QString, QVariant>>& values)
{
    const int row = d.appendRow();
    for (const auto& [column, value] : values) {
        // Columns the table lacks are skipped, so one value list serves tables with or without the
        // optional columns.
        if (d.hasColumn(column))
            d.setValue(row, column, value);
    }
    // The row joins the dataset's pending changes; nothing reaches the database until commitAll.
    d.post(row);
}

// Applies and commits the datasets in one transaction.
void commitAll(DataModules& modules, const QString& connection, const QList<Dataset*>& datasets)
{
    // If apply or commit throws, the loop below is not reached and the datasets keep their pending
    // changes.
    UnitOfWork unit(modules, connection);
    unit.apply(datasets);
    unit.commit();
    for (Dataset* d : datasets) {
        // The datasets mark their cached updates as done only after the database commit has
        // succeeded.
        d->commitUpdates();
        d->setStatementCache(nullptr);
    }
}

QString ruleText(const QString& stored)
{
    // Matches without regard to case and returns the canonical spelling, e.g. "up/down" gives
    // "Up/Down". Empty text and anything else fall back to "Nearest".
    for (const char* rule : {"Up", "Down", "Up/Down"}) {
        if (stored.compare(QLatin1String(rule), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(rule);
    }
    return QStringLiteral("Nearest");
}

} // namespace

SetupReference SetupRepository::reference()
{
    // Every set and map key is in key form. The listed values (week names, scheme names, staff
    // numbers) keep their stored spelling.
    SetupReference r;
    for (const WeekTemplateRecord& week : weekTemplates())
        r.weekTemplates.insert(key(week.name));
    for (const CycleTemplateRecord& cycle : cycleTemplates()) {
        r.cycleTemplates.insert(key(cycle.name));
        // cycleTemplates returns gaps in a cycle's numbering as empty strings. They are left out
        // here, so cycleWeeks lists only the weeks that are set.
        for (const QString& week : cycle.weeks) {
            if (!week.isEmpty())
                r.cycleWeeks[key(cycle.name)] << week;
        }
    }
    for (const SchemeRecord& scheme : schemes()) {
        r.schemes.insert(key(scheme.name));
        for (const SchemeField& field : schemeFields()) {
            // A scheme's values line up by index with schemeFields, as schemes() builds them. The
            // field kind tells which values name pay codes and which name other schemes.
            const QString value = scheme.value(field.key);
            if (value.isEmpty())
                continue;
            // A scheme is listed only once under a pay code, even when several of its fields name
            // that code.
            if (field.kind == SchemeField::PayCode && !r.payCodeSchemes[key(value)].contains(scheme.name))
                r.payCodeSchemes[key(value)] << scheme.name;
            // Maps the scheme named in the field to each scheme that refers to it.
            if (field.kind == SchemeField::Scheme)
                r.holidaySchemeOf[key(value)] << scheme.name;
        }
    }
    for (const AreaRecord& area : areas()) {
        r.areas.insert(key(area.name));
        // Area numbers are kept as decimal text, e.g. area 7 as "7".
        r.areaNumbers.insert(QString::number(area.number));
    }
    for (const PayCodeRecord& code : payCodes()) {
        r.payCodes.insert(key(code.code));
        r.payDescriptions.insert(key(code.description));
        // The first default in APAYCODE order wins and later defaults are ignored. With no
        // default, defaultPayCode stays empty.
        if (code.isDefault && r.defaultPayCode.isEmpty())
            r.defaultPayCode = code.code;
    }
    // Reads the whole staff list, on top of the full read of every setup table done by the readers
    // above.
    StaffRepository staff(m_modules);
    staff.read();
    for (const StaffRecord& e : staff.employees()) {
        // Each map collects the staff numbers of the employees that name the item. Employees whose
        // field is empty are skipped.
        if (!e.templateName.isEmpty())
            r.templateUsers[key(e.templateName)] << e.staffNo;
        if (!e.scheme.isEmpty())
            r.schemeUsers[key(e.scheme)] << e.staffNo;
        if (!e.department.isEmpty())
            r.areaUsers[key(e.department)] << e.staffNo;
        if (!e.payCode.isEmpty())
            r.payCodeUsers[key(e.payCode)] << e.staffNo;
    }
    return r;
}

QList<WeekTemplateRecord> SetupRepository::weekTemplates()
{
    // The ordering keeps each template's days in IDAYSEQ order, and the days list keeps that
    // order.
    auto weeks = wholeTable(m_modules, connection::GlobalWork, QStringLiteral("TTplWeek"), {},
                            QStringLiteral("ATEMPLATE, IDAYSEQ"));
    auto events = wholeTable(m_modules, connection::GlobalWork, QStringLiteral("TTplDay"), {},
                             QStringLiteral("ADAYTEMPLATE, ADAYOFWEEK, TSTART"));
    // Events by (template, weekday), both as keys.
    QHash<QPair<QString, QString>, QList<TemplateEvent>> dayEvents;
    // Events are grouped first, so each day row picks up its events with one hash lookup. Within a
    // group they stay in the TSTART order of the query.
    for (int row = 0; row < events->rowCount(); ++row) {
        TemplateEvent e;
        e.start = timeOf(*events, row, "TSTART");
        e.end = timeOf(*events, row, "TEND");
        e.name = text(*events, row, "AEVENT");
        // An empty LPAID counts as paid. Only a non-empty value other than TRUE makes an event
        // unpaid, whereas LBREAK is a break only when TRUE.
        e.paid = !text(*events, row, "LPAID").isEmpty() ? isTrue(text(*events, row, "LPAID")) : true;
        e.isBreak = isTrue(text(*events, row, "LBREAK"));
        e.eventClass = text(*events, row, "AEVENTCLASS");
        e.payCode = text(*events, row, "APAYCODE");
        dayEvents[{key(text(*events, row, "ADAYTEMPLATE")), key(text(*events, row, "ADAYOFWEEK"))}] << e;
    }
    QList<WeekTemplateRecord> list;
    QHash<QString, int> index;
    for (int row = 0; row < weeks->rowCount(); ++row) {
        const QString name = text(*weeks, row, "ATEMPLATE");
        if (name.isEmpty())
            continue;
        // index maps a template's key to its place in list. Templates therefore come out in
        // first-seen order, and rows whose names share a key merge into one record under the first
        // row's spelling.
        if (!index.contains(key(name))) {
            index.insert(key(name), int(list.size()));
            list << WeekTemplateRecord{name, {}, 0};
        }
        TemplateDay day;
        const QString weekday = text(*weeks, row, "ADAYOFWEEK");
        // Normalises the case of the weekday, e.g. "MONDAY" becomes "Monday".
        day.weekday = weekday.left(1).toUpper() + weekday.mid(1).toLower();
        day.start = timeOf(*weeks, row, "TSTART");
        day.end = timeOf(*weeks, row, "TEND");
        day.minutes = integer(*weeks, row, "IHOURS");
        // The lookup uses the stored weekday text in key form, not the recased day.weekday.
        day.events = dayEvents.value({key(name), key(weekday)});
        list[index.value(key(name))].days << day;
    }
    return list;
}

QList<CycleTemplateRecord> SetupRepository::cycleTemplates()
{
    auto cycles = wholeTable(m_modules, connection::GlobalWork, QStringLiteral("TtplCyc"), {},
                             QStringLiteral("ACYCLETEMPLATE"));
    auto weeks = wholeTable(m_modules, connection::GlobalWork, QStringLiteral("TTplCycW"), {},
                            QStringLiteral("ACYCLETEMPLATE, IWEEKNO"));
    // Per cycle key, maps week number to week template name. A repeated number keeps the last row
    // read.
    QHash<QString, QMap<int, QString>> weeksOf;
    for (int row = 0; row < weeks->rowCount(); ++row)
        weeksOf[key(text(*weeks, row, "ACYCLETEMPLATE"))].insert(integer(*weeks, row, "IWEEKNO"),
                                                                   text(*weeks, row, "AWEEKTEMPLATE"));
    QList<CycleTemplateRecord> list;
    for (int row = 0; row < cycles->rowCount(); ++row) {
        CycleTemplateRecord c;
        c.name = text(*cycles, row, "ACYCLETEMPLATE");
        if (c.name.isEmpty())
            continue;
        // A null start leaves c.start at its default.
        if (!cycles->isNull(row, QStringLiteral("DCYCLESTART")))
            c.start = cycles->dateTime(row, QStringLiteral("DCYCLESTART")).toQDate();
        c.days = integer(*cycles, row, "IDAYS");
        const QMap<int, QString> numbered = weeksOf.value(key(c.name));
        // Weeks are laid out by number from 1 up to the highest, with gaps left as empty strings:
        // weeks 1 and 3 give ["A", "", "C"]. Numbers below 1 are never reached.
        const int last = numbered.isEmpty() ? 0 : numbered.lastKey();
        for (int week = 1; week <= last; ++week)
            c.weeks << numbered.value(week);
        list << c;
    }
    return list;
}

QList<SchemeRecord> SetupRepository::schemes()
{
    auto d = wholeTable(m_modules, connection::GlobalWork, QStringLiteral("tOvertme"), {}, QStringLiteral("ASCHEME"));
    QList<SchemeRecord> list;
    for (int row = 0; row < d->rowCount(); ++row) {
        SchemeRecord s;
        s.name = text(*d, row, "ASCHEME");
        if (s.name.isEmpty())
            continue;
        // There is one value per scheme field, in that list's order, so values[i] belongs to
        // schemeFields()[i]. writeSchemes relies on the same alignment.
        for (const SchemeField& field : schemeFields()) {
            const bool present = d->hasColumn(field.column) && !d->isNull(row, field.column);
            // Absent columns and nulls read as empty text.
            const QString stored = present ? d->text(row, field.column).trimmed() : QString();
            switch (field.kind) {
            case SchemeField::Flag:
                // LOVERRIDE counts as on unless it is "FALSE".
                if (field.column == QLatin1String("LOVERRIDE"))
                    s.values << (stored.compare(False, Qt::CaseInsensitive) == 0 ? QStringLiteral("no") : QStringLiteral("yes"));
                else
                    s.values << (isTrue(stored) ? QStringLiteral("yes") : QStringLiteral("no"));
                break;
            case SchemeField::Hours:
                // Hours keep their fraction, e.g. 7.5 becomes "7.5". A missing value gives "0".
                s.values << QString::number(present ? d->number(row, field.column) : 0.0);
                break;
            case SchemeField::Minutes:
                s.values << QString::number(present ? d->integer(row, field.column) : 0);
                break;
            case SchemeField::Rule:
                s.values << ruleText(stored);
                break;
            case SchemeField::PayCode:
            // References to pay codes and schemes are kept as stored, and are empty when unset.
            case SchemeField::Scheme:
                s.values << stored;
                break;
            }
        }
        list << s;
    }
    return list;
}

QList<AreaRecord> SetupRepository::areas()
{
    auto d = wholeTable(m_modules, connection::Personnel, QStringLiteral("tArea"), {}, QStringLiteral("IAREA"));
    QList<AreaRecord> list;
    for (int row = 0; row < d->rowCount(); ++row)
        list << AreaRecord{integer(*d, row, "IAREA"), text(*d, row, "ADESC")};
    return list;
}

QList<PayCodeRecord> SetupRepository::payCodes()
{
    auto d = wholeTable(m_modules, connection::Personnel, QStringLiteral("tpaycode"), {}, QStringLiteral("APAYCODE"));
    QList<PayCodeRecord> list;
    for (int row = 0; row < d->rowCount(); ++row) {
        const QString code = text(*d, row, "APAYCODE");
        // Rows without a code are dropped. The rate reads as 0 when null.
        if (!code.isEmpty())
            list << PayCodeRecord{code, text(*d, row, "ADESC"), integer(*d, row, "IRATE"), isTrue(text(*d, row, "LDEFAULT"))};
    }
    return list;
}

void SetupRepository::writeTemplates(const TemplateFile& file, const QStringList& weekRemovals,
                                     const QStringList& cycleRemovals)
{
    // Key columns let updates and the audit log single out a row. The events table has none, so
    // its rows are identified by all of their columns.
    auto weeks = wholeTable(m_modules, connection::GlobalWork, QStringLiteral("TTplWeek"),
                            {QStringLiteral("ATEMPLATE"), QStringLiteral("ADAYOFWEEK")});
    auto events = wholeTable(m_modules, connection::GlobalWork, QStringLiteral("TTplDay"), {});
    auto cycles = wholeTable(m_modules, connection::GlobalWork, QStringLiteral("TtplCyc"), {QStringLiteral("ACYCLETEMPLATE")});
    auto cycleWeeks = wholeTable(m_modules, connection::GlobalWork, QStringLiteral("TTplCycW"),
                                 {QStringLiteral("ACYCLETEMPLATE"), QStringLiteral("IWEEKNO")});
    // Removal names are keyed once, so deleteRowsOf can compare them with the keyed column text.
    QSet<QString> weekNames;
    QSet<QString> cycleNames;
    for (const QString& name : weekRemovals)
        weekNames.insert(key(name));
    for (const QString& name : cycleRemovals)
        cycleNames.insert(key(name));
    // The deletes run before the inserts below and everything commits together. A template both
    // removed and present in the file is therefore replaced in one step.
    deleteRowsOf(*weeks, QStringLiteral("ATEMPLATE"), weekNames);
    // The events of a week's days; the heading rows of named day templates
    // (without a weekday) are not part of a week template.
    for (int row = events->rowCount() - 1; row >= 0; --row) {
        if (weekNames.contains(key(events->text(row, QStringLiteral("ADAYTEMPLATE")))) &&
            !events->text(row, QStringLiteral("ADAYOFWEEK")).trimmed().isEmpty())
            events->deleteRow(row);
    }
    // A cycle is removed from its heading table and from its numbered weeks alike.
    deleteRowsOf(*cycles, QStringLiteral("ACYCLETEMPLATE"), cycleNames);
    deleteRowsOf(*cycleWeeks, QStringLiteral("ACYCLETEMPLATE"), cycleNames);

    for (const WeekTemplateRecord& week : file.weeks) {
        for (int i = 0; i < week.days.size(); ++i) {
            const TemplateDay& day = week.days[i];
            // A day counts as working when it has any minutes, and its ADESC follows from that.
            const bool working = day.minutes > 0;
            // The template name goes into both AWEEKTEMPLATE and ATEMPLATE. IDAYSEQ is the day's
            // 1-based position, which weekTemplates sorts by on the next read. The grace times are
            // set equal to the start and end.
            insert(*weeks, {{QStringLiteral("AWEEKTEMPLATE"), week.name},
                            {QStringLiteral("ATEMPLATE"), week.name},
                            {QStringLiteral("ADAYOFWEEK"), day.weekday},
                            {QStringLiteral("IDAYSEQ"), i + 1},
                            {QStringLiteral("ADESC"), working ? QStringLiteral("Work") : QStringLiteral("Off")},
                            {QStringLiteral("TSTART"), timeValue(day.start)},
                            {QStringLiteral("TEND"), timeValue(day.end)},
                            {QStringLiteral("TSTARTGRACE"), timeValue(day.start)},
                            {QStringLiteral("TENDGRACE"), timeValue(day.end)},
                            {QStringLiteral("THOURS"), timeValue(day.minutes)},
                            {QStringLiteral("IHOURS"), day.minutes},
                            {QStringLiteral("ASTART"), timeOfDayText(day.start)},
                            {QStringLiteral("AEND"), timeOfDayText(day.end)}});
            for (const TemplateEvent& e : day.events) {
                // Event length in minutes, wrapping past midnight. From 23:00 to 01:00 (1380 to
                // 60) gives 60 + 1440 - 1380 = 120. Equal start and end give a full 1440.
                const int minutes = e.end > e.start ? e.end - e.start : e.end + 1440 - e.start;
                // Events are tied to the week by ADAYTEMPLATE and to the day by weekday, the pair
                // that weekTemplates groups by. An empty pay code is stored as null.
                insert(*events, {{QStringLiteral("ADAYTEMPLATE"), week.name},
                                 {QStringLiteral("ADAYOFWEEK"), day.weekday},
                                 {QStringLiteral("ADESC"), e.name},
                                 {QStringLiteral("TSTART"), timeValue(e.start)},
                                 {QStringLiteral("TEND"), timeValue(e.end)},
                                 {QStringLiteral("IEVENTMINS"), minutes},
                                 {QStringLiteral("AEVENT"), e.name},
                                 {QStringLiteral("AEVENTCLASS"), e.eventClass},
                                 {QStringLiteral("LPAID"), flag(e.paid)},
                                 {QStringLiteral("LBREAK"), flag(e.isBreak)},
                                 {QStringLiteral("APAYCODE"), e.payCode.isEmpty() ? QVariant() : QVariant(e.payCode)}});
            }
        }
    }
    for (const CycleTemplateRecord& cycle : file.cycles) {
        // A cycle's description is its name.
        insert(*cycles, {{QStringLiteral("ACYCLETEMPLATE"), cycle.name},
                         {QStringLiteral("ADESC"), cycle.name},
                         {QStringLiteral("DCYCLESTART"), QVariant::fromValue(DateTime::fromQDate(cycle.start))},
                         {QStringLiteral("IDAYS"), cycle.days}});
        // Empty week slots are not written, so a gap keeps its number. ["A", "", "C"] stores weeks
        // 1 and 3 only, which cycleTemplates reads back as the same list.
        for (int i = 0; i < cycle.weeks.size(); ++i) {
            if (!cycle.weeks[i].isEmpty())
                insert(*cycleWeeks, {{QStringLiteral("ACYCLETEMPLATE"), cycle.name},
                                     {QStringLiteral("AWEEKTEMPLATE"), cycle.weeks[i]},
                                     {QStringLiteral("IWEEKNO"), i + 1}});
        }
    }
    // All four tables commit in one transaction on the GlobalWork connection.
    commitAll(m_modules, connection::GlobalWork, {weeks.get(), events.get(), cycles.get(), cycleWeeks.get()});
}

void SetupRepository::writeSchemes(const QList<SchemeRecord>& schemes, const QStringList& removals)
{
    // Removals are applied before the inserts, so a scheme that is both removed and supplied is
    // rewritten.
    auto d = wholeTable(m_modules, connection::GlobalWork, QStringLiteral("tOvertme"), {QStringLiteral("ASCHEME")});
    QSet<QString> names;
    for (const QString& name : removals)
        names.insert(key(name));
    deleteRowsOf(*d, QStringLiteral("ASCHEME"), names);
    const QList<SchemeField>& fields = schemeFields();
    for (const SchemeRecord& scheme : schemes) {
        QList<QPair<QString, QVariant>> values{{QStringLiteral("ASCHEME"), scheme.name}};
        for (int i = 0; i < fields.size(); ++i) {
            // Past the end of a short list, values.value(i) gives empty text. That stores FALSE, 0
            // or null, depending on the kind.
            const QString value = scheme.values.value(i);
            QVariant stored;
            switch (fields[i].kind) {
            case SchemeField::Flag:
                // Only the exact text "yes" stores TRUE.
                stored = flag(value == QLatin1String("yes"));
                break;
            case SchemeField::Hours:
                stored = value.toDouble();
                break;
            case SchemeField::Minutes:
                stored = value.toInt();
                break;
            case SchemeField::Rule:
            case SchemeField::PayCode:
            case SchemeField::Scheme:
                // Empty text is stored as null, not as an empty string.
                stored = value.isEmpty() ? QVariant() : QVariant(value);
                break;
            }
            // Every field's column is supplied; insert drops those that the table lacks.
            values << qMakePair(fields[i].column, stored);
        }
        insert(*d, values);
    }
    commitAll(m_modules, connection::GlobalWork, {d.get()});
}

void SetupRepository::addArea(const AreaRecord& area)
{
    // Loads the whole table to append one row, then commits it alone on the Personnel connection.
    auto d = wholeTable(m_modules, connection::Personnel, QStringLiteral("tArea"), {QStringLiteral("IAREA")});
    insert(*d, {{QStringLiteral("IAREA"), area.number}, {QStringLiteral("ADESC"), area.name}});
    commitAll(m_modules, connection::Personnel, {d.get()});
}

void SetupRepository::removeArea(int number)
{
    auto d = wholeTable(m_modules, connection::Personnel, QStringLiteral("tArea"), {QStringLiteral("IAREA")});
    // The number is matched as text against each row's keyed IAREA.
    deleteRowsOf(*d, QStringLiteral("IAREA"), {QString::number(number)});
    commitAll(m_modules, connection::Personnel, {d.get()});
}

void SetupRepository::addPayCode(const PayCodeRecord& code)
{
    auto d = wholeTable(m_modules, connection::Personnel, QStringLiteral("tpaycode"), {QStringLiteral("APAYCODE")});
    // A new code is always written with LFIXED set to FALSE.
    insert(*d, {{QStringLiteral("APAYCODE"), code.code},
                {QStringLiteral("ADESC"), code.description},
                {QStringLiteral("LFIXED"), False},
                {QStringLiteral("IRATE"), code.rate},
                {QStringLiteral("LDEFAULT"), flag(code.isDefault)}});
    commitAll(m_modules, connection::Personnel, {d.get()});
}

void SetupRepository::removePayCode(const QString& code)
{
    auto d = wholeTable(m_modules, connection::Personnel, QStringLiteral("tpaycode"), {QStringLiteral("APAYCODE")});
    // Every row whose keyed code equals the keyed argument is deleted.
    deleteRowsOf(*d, QStringLiteral("APAYCODE"), {key(code)});
    commitAll(m_modules, connection::Personnel, {d.get()});
}

} // namespace pendrel::db
