/*
 * Builds the Dataset for each named query of the data modules. Each one gets its connection, data
 * module name, SQL, the table it writes and its key columns, plus hooks that fill a key or derive
 * columns before a row is posted. Keys come from the system counter, through onNewRow for new rows
 * or through beforePost for EmpAcc. The time rules copy event times into their text columns, and
 * dayHourRule derives a template event's length. logsChanges is set per query.
 */
#include "Queries.h"

#include "Connections.h"
#include "DataModules.h"

namespace pendrel::db {

namespace {

const QString Global = QStringLiteral("dmGlobal");
const QString EmpDts = QStringLiteral("dmEmpDts");
const QString Template = QStringLiteral("DmTemplate");

// Converts Latin-1 column names into the key column list, in the order given.
QStringList keys(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names)
        list << QString::fromLatin1(name);
    return list;
}

// iKey from the system counter, for a new row or before every post.
std::function<void(Dataset&, int)> systemKey(DataModules& m)
{
    // The lambda keeps a reference to the modules, so they must outlive the dataset. Each call
    // draws a fresh number, so as a beforePost hook it gives a row a new IKEY on every post.
    return [&m](Dataset& d, int row) { d.setValue(row, QStringLiteral("IKEY"), m.NextSystemNumber()); };
}

void setTimeText(Dataset& d, int row, const QString& target, const QString& source)
{
    // Does nothing unless the dataset has both columns; a null source clears the target instead of
    // writing text.
    if (d.hasColumn(target) && d.hasColumn(source))
        d.setValue(row, target, d.isNull(row, source) ? QVariant() : QVariant(timeText(d, row, source)));
}

// astart/aEnd follow the event's times; idayno is 0 when not set.
void eventTimesRule(Dataset& d, int row)
{
    setTimeText(d, row, QStringLiteral("ASTART"), QStringLiteral("TEVENTTIMESTART"));
    setTimeText(d, row, QStringLiteral("AEND"), QStringLiteral("TEVENTTIMEEND"));
    // Only a null IDAYNO is set to 0; a day number that is already set is kept.
    if (d.hasColumn(QStringLiteral("IDAYNO")) && d.isNull(row, QStringLiteral("IDAYNO")))
        d.setValue(row, QStringLiteral("IDAYNO"), 0);
}

void weekDayTimesRule(Dataset& d, int row)
{
    // Same as the event rule, but for week-template day rows, which use TSTART and TEND and have
    // no day number.
    setTimeText(d, row, QStringLiteral("ASTART"), QStringLiteral("TSTART"));
    setTimeText(d, row, QStringLiteral("AEND"), QStringLiteral("TEND"));
}

void exceptionTimesRule(Dataset& d, int row)
{
    setTimeText(d, row, QStringLiteral("ASTART"), QStringLiteral("TEVENTSTART"));
    setTimeText(d, row, QStringLiteral("AEND"), QStringLiteral("TEVENTEND"));
}

// A template event's length, from the hours and minutes of its times.
void dayHourRule(Dataset& d, int row)
{
    const DateTime start = d.dateTime(row, QStringLiteral("TEVENTTIMESTART"));
    const DateTime end = d.dateTime(row, QStringLiteral("TEVENTTIMEEND"));
    // Only hours and minutes count, so dates and seconds are ignored: 08:30 to 17:15 gives (17 -
    // 8) * 60 + 15 - 30 = 525 minutes. An end before the start, such as one past midnight, gives a
    // negative count.
    const int minutes = (end.hour() - start.hour()) * 60 + end.minute() - start.minute();
    d.setValue(row, QStringLiteral("IEVENTMINS"), minutes);
    // The same length as a fraction of a day: 525 / 1440 is about 0.3646 of a day, that is 8 h 45
    // min.
    d.setValue(row, QStringLiteral("TEVENTTIME"), QVariant::fromValue(DateTime::fromDays(minutes / 1440.0)));
}

Dataset make(DataModules& m, const QString& connection, const QString& module, const char* name, const char* sql,
             const char* table, QStringList keyColumns)
{
    // Converts the Latin-1 literals of each query into QStrings.
    return Dataset(m, connection, module, QString::fromLatin1(name), QString::fromLatin1(sql), QString::fromLatin1(table),
                   std::move(keyColumns));
}

} // namespace

QString timeText(const Dataset& dataset, int row, const QString& column)
{
    // A null time gives an empty string rather than the text of a default DateTime.
    if (dataset.isNull(row, column))
        return QString();
    return dataset.dateTime(row, column).toTimeText();
}

namespace queries {

Dataset qryActItem(DataModules& m)
{
    // Only ACTITEMS rows with isolution -1 are loaded, and new rows get an IKEY at once.
    Dataset d = make(m, connection::Central, Global, "qryActItem", "SELECT * FROM ACTITEMS where isolution = -1",
                     "ACTITEMS", keys({"APRODUCT", "IKEY"}));
    d.onNewRow = systemKey(m);
    return d;
}

Dataset qryClkMode(DataModules& m)
{
    Dataset d = make(m, connection::GlobalWork, Global, "qryClkMode", "SELECT * FROM CLOCK_DOOR_MODES",
                     "CLOCK_DOOR_MODES", keys({"IKEY"}));
    d.onNewRow = systemKey(m);
    return d;
}

Dataset qryUpdFp(DataModules& m)
{
    Dataset d = make(m, connection::GlobalWork, Global, "qryUpdFp",
                     "SELECT * from BioFingerUpdates where staffno is null", "BioFingerUpdates", keys({"IKEY"}));
    d.onNewRow = systemKey(m);
    return d;
}

Dataset qryEmpAcce(DataModules& m)
{
    // EmpAcc takes its IKEY in beforePost rather than onNewRow, so a key is drawn each time a row
    // is posted.
    Dataset d = make(m, connection::GlobalWork, Global, "qryEmpAcce",
                     "SELECT * FROM EmpAcc where staffno = :empno order by Staffno", "EmpAcc", keys({"STAFFNO", "IKEY"}));
    d.beforePost = systemKey(m);
    return d;
}

Dataset qryEmpClkIns(DataModules& m)
{
    return make(m, connection::GlobalWork, Global, "qryEmpClkIns", "SELECT * FROM TEmpClkIns order by StaffNo, DDate",
                "TEmpClkIns", keys({"STAFFNO", "IKEY"}));
}

Dataset qryEmpClkDel(DataModules& m)
{
    return make(m, connection::GlobalWork, Global, "qryEmpClkDel",
                "SELECT * FROM TEmpClkDel where StaffNo = :EmpNo order by StaffNo, IKey", "TEmpClkDel",
                keys({"STAFFNO", "IKEY"}));
}

Dataset qryClock(DataModules& m)
{
    // The staff number is matched upper-cased on both sides, unlike the other :empno queries.
    Dataset d = make(m, connection::Employee, EmpDts, "qryClock", "SELECT * FROM tEmpclk where upper(staffno) = upper(:empno)",
                     "tEmpclk", keys({"STAFFNO", "IKEY"}));
    d.onNewRow = systemKey(m);
    return d;
}

Dataset qryLogin(DataModules& m)
{
    return make(m, connection::Employee, EmpDts, "qryLogin", "SELECT * From TMemps", "TMemps",
                keys({"LOGONNAME", "STAFFNO"}));
}

Dataset qryEmpDay(DataModules& m)
{
    // The :devent parameter is compared with DWEEKDATE, and the day name is matched without regard
    // to case.
    Dataset d = make(m, connection::Employee, EmpDts, "qryEmpDay",
                     "SELECT * From TempHrs where StaffNo = :EmpNo and dweekdate = :devent and upper(adayofweek) = "
                     "upper(:adayofweek) order by devent , TeventTimestart, TEVENTTIMEEND",
                     "TempHrs", keys({"STAFFNO", "IKEY", "DWEEKDATE"}));
    d.beforePost = eventTimesRule;
    d.logsChanges = true;
    return d;
}

Dataset qryEmpWork(DataModules& m)
{
    Dataset d = make(m, connection::Employee, EmpDts, "qryEmpWork",
                "SELECT * From tempWork where StaffNo = :EmpNo and ddate =:weekdate Order by DDate desc", "tempWork",
                keys({"DDATE", "IKEY", "STAFFNO"}));
    d.logsChanges = true;
    return d;
}

Dataset qryCreWeek(DataModules& m)
{
    Dataset d = make(m, connection::Employee, EmpDts, "qryCreWeek", "SELECT * From tweektpl", "tweektpl",
                keys({"STAFFNO", "ATEMPLATE"}));
    d.logsChanges = true;
    return d;
}

Dataset qryEmpWeek(DataModules& m)
{
    Dataset d = make(m, connection::Employee, EmpDts, "qryEmpWeek",
                     "SELECT * From ttplWeek where StaffNo = :EmpNo and dWeekDate = :Weekdate order by dDayOfWeek",
                     "ttplWeek", keys({"STAFFNO", "IKEY"}));
    d.beforePost = weekDayTimesRule;
    d.logsChanges = true;
    return d;
}

Dataset qryMaster(DataModules& m)
{
    // The SQL comes from the modules' masterQuerySql when the dataset is built, rather than from a
    // literal.
    Dataset d(m, connection::Employee, EmpDts, QStringLiteral("qryMaster"), m.masterQuerySql, QStringLiteral("master"),
              keys({"STAFFNO"}));
    d.onNewRow = systemKey(m);
    return d;
}

Dataset qryTimes(DataModules& m)
{
    // Same table as qryEmpDay, but selected by event date, with IWEEKNO instead of DWEEKDATE among
    // its keys and no time rule on post.
    Dataset d = make(m, connection::Employee, EmpDts, "qryTimes",
                     "SELECT * From TempHrs where StaffNo = :EmpNo and dEvent = :devent order by TeventTimestart",
                     "TempHrs", keys({"STAFFNO", "IKEY", "IWEEKNO"}));
    d.logsChanges = true;
    return d;
}

Dataset qryExpWeek(DataModules& m)
{
    // qryExpWeek and qryException both write TempExc, but only qryException derives its text times
    // and logs changes.
    return make(m, connection::Employee, EmpDts, "qryExpWeek",
                "SELECT * From TempExc where staffno = :EmpNo and DWeekevent = :devent order by Devent", "TempExc",
                keys({"STAFFNO", "ATYPE", "IKEY"}));
}

Dataset qryException(DataModules& m)
{
    Dataset d = make(m, connection::Employee, EmpDts, "qryException",
                     "SELECT * From TempExc where staffno = :EmpNo order by Devent", "TempExc",
                     keys({"STAFFNO", "ATYPE", "IKEY"}));
    d.beforePost = exceptionTimesRule;
    d.logsChanges = true;
    return d;
}

Dataset qryEmpDts(DataModules& m)
{
    return make(m, connection::Employee, EmpDts, "qryEmpDts", "select master.* from master", "master", keys({"STAFFNO"}));
}

Dataset qryEmpIn(DataModules& m)
{
    Dataset d = make(m, connection::Employee, EmpDts, "qryEmpIn", "SELECT * FROM tempIn where staffno = :empno order by ain",
                     "tempIn", keys({"STAFFNO", "IKEY"}));
    d.onNewRow = systemKey(m);
    d.logsChanges = true;
    return d;
}

Dataset qryEmpDayR(DataModules& m)
{
    // Reads through the Recover connection over an event-date range, with both ends included.
    Dataset d = make(m, connection::Recover, EmpDts, "qryEmpDayR",
                     "SELECT * From TempHrs where StaffNo = :EmpNo and DEVENT <= :dend and DEVENT >= :dstart order by "
                     "TeventTimestart",
                     "TempHrs", keys({"STAFFNO", "IKEY", "DWEEKDATE"}));
    d.beforePost = eventTimesRule;
    d.logsChanges = true;
    return d;
}

Dataset qryEmpLst(DataModules& m)
{
    // Only four columns are selected, still with Master as the table and STAFFNO as the key.
    return make(m, connection::Recover, EmpDts, "qryEmpLst", "SELECT StaffNo, PostName, Forenames, Surname FROM Master",
                "Master", keys({"STAFFNO"}));
}

Dataset qryEmpNDay(DataModules& m)
{
    // Selected by DREALEVENT instead of DEVENT; otherwise built like qryEmpDay.
    Dataset d = make(m, connection::Employee, EmpDts, "qryEmpNDay",
                     "SELECT * From TempHrs where StaffNo = :EmpNo and drealEvent = :devent order by devent , "
                     "TeventTimestart",
                     "TempHrs", keys({"STAFFNO", "IKEY", "DWEEKDATE"}));
    d.beforePost = eventTimesRule;
    d.logsChanges = true;
    return d;
}

Dataset qryday(DataModules& m)
{
    // The Template datasets use the Template connection and the DmTemplate module, and none of
    // them has a key hook.
    return make(m, connection::Template, Template, "qryday", "SELECT * From TTplDay", "TTplDay", keys({"ADAYTEMPLATE"}));
}

Dataset qryDayHour(DataModules& m)
{
    Dataset d = make(m, connection::Template, Template, "qryDayHour",
                     "SELECT * From TtplDts where aDayTemplate = :aname order by tEventTimestart", "TtplDts",
                     keys({"ADAYTEMPLATE", "IKEY"}));
    // The event length is recomputed on every post.
    d.beforePost = dayHourRule;
    return d;
}

Dataset qryCycle(DataModules& m)
{
    return make(m, connection::Template, Template, "qryCycle", "SELECT * From TtplCyc", "TtplCyc",
                keys({"ACYCLETEMPLATE"}));
}

Dataset qrycycWeek(DataModules& m)
{
    return make(m, connection::Template, Template, "qrycycWeek",
                "SELECT * From TTplCycW where aCycleTemplate = :atempname order by Iweekno", "TTplCycW",
                keys({"ACYCLETEMPLATE", "AWEEKTEMPLATE", "IWEEKNO"}));
}

Dataset qryweek(DataModules& m)
{
    return make(m, connection::Template, Template, "qryweek", "SELECT * From TTplWeek", "TTplWeek",
                keys({"AWEEKTEMPLATE", "ADAYOFWEEK"}));
}

Dataset qryEmp(DataModules& m)
{
    // TMEmps is also read through Employee by qryLogin with the same keys; this one uses the
    // Template connection and is ordered by staff number.
    return make(m, connection::Template, Template, "qryEmp", "SELECT * From TMEmps order by Staffno", "TMEmps",
                keys({"LOGONNAME", "STAFFNO"}));
}

} // namespace queries

} // namespace pendrel::db
