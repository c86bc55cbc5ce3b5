#include "Schema.h"

namespace pendrel::db {

// The tables that the suite's client programs (personnel, work-time, payroll
// and controller software) would create. A site made by "pendrel init" has
// none of those programs, so Pendrel creates the tables itself.
//
// Column types follow the prefix of the column name: A text (VARCHAR),
// C fixed text (CHAR), D and T date-time (TIMESTAMP; a time of day lies on
// 30/12/1899), I integer, N floating number (DOUBLE PRECISION), L logical text
// "TRUE"/"FALSE" (VARCHAR(5)), M text memo (BLOB SUB_TYPE TEXT). Staff numbers
// are VARCHAR(20), names VARCHAR(100), "hh:nn" texts VARCHAR(5).
//
// A few integer-prefixed columns of the hours tables hold text because the
// engine writes text into them: IAREA (the area code, three blanks and the
// area name), ICODE (a cost code), IPAYCAT (a pay category as received).
//
// Left out on purpose: whatever the start-up upgrade creates or adds
// (VersionNo, ACTITEMS, HolUpd, the biometric, door and rule tables, ACCTEMP,
// BREAKS, InsProd, CONTROLLER_PUSH_BUTTON_INFO, and the columns it adds with
// ALTER TABLE, such as TempHrs.DREALEVENT or CONTROLLER_INFO.DOOR_OVERRIDE_MODE),
// so that a new site goes through the same upgrade as an old one.

namespace {

// Shared by the personnel database (where the lookups read it) and the site
// work database, which keeps a copy of the same links.
const QString HrLinkColumns = QStringLiteral(
    "STAFFNO VARCHAR(20), "
    "ADATABASE VARCHAR(50), "
    "AFORENAMES VARCHAR(100), "
    "ASURNAME VARCHAR(100), "
    "ANAME VARCHAR(200)");

// Logon names of the work-time client's users; the template module reads it on
// the site work database, the employee module in each employee database.
const QString LogonEmployeeColumns = QStringLiteral(
    "LOGONNAME VARCHAR(100), "
    "STAFFNO VARCHAR(20), "
    "ATEMPLATE VARCHAR(100), "
    "AFULLNAME VARCHAR(200), "
    "AOVERTIME VARCHAR(30)");

const QList<TableDefinition> GlobalWorkTables = {
    // One row: the key counter (IUNIQUE) and the site's own settings.
    {QStringLiteral("SYSNO"), QStringLiteral(
        "IUNIQUE INTEGER, "
        "IAREA INTEGER, IWEEKNO INTEGER, DWKENDED TIMESTAMP, IMAXWKS INTEGER, IDISTRIBMETHOD INTEGER, "
        "ASIGNER1 VARCHAR(100), ATITLE1 VARCHAR(100), ASIGNER2 VARCHAR(100), ATITLE2 VARCHAR(100), "
        "LUPLOADCREATED VARCHAR(5), LDBTABLESIMPORTED VARCHAR(5), LDBTABLESCREATED VARCHAR(5), "
        "LDBTABLESEXPORTED VARCHAR(5)")},

    // Message translations, looked up by number or by the English text.
    {QStringLiteral("messages"), QStringLiteral(
        "IKEY INTEGER, "
        "MESSAGEEN VARCHAR(255)")},

    // Colours and defaults of the event names.
    {QStringLiteral("tevntCol"), QStringLiteral(
        "AEVENT VARCHAR(100), "
        "AEVENTCLASS VARCHAR(100), "
        "LPAID VARCHAR(5), "
        "ACOLOR VARCHAR(20), "
        "IPAYCODE INTEGER, "
        "LBREAK VARCHAR(5)")},

    // Cycle templates: week 1 starts on DCYCLESTART, the cycle lasts IDAYS days.
    // The upgrade adds the fix-day columns LOVERRIDE, LPREV, DOVERRIDE.
    {QStringLiteral("TtplCyc"), QStringLiteral(
        "ACYCLETEMPLATE VARCHAR(100), "
        "ADESC VARCHAR(100), "
        "DCYCLESTART TIMESTAMP, "
        "IDAYS INTEGER")},

    // The week template of each week of a cycle.
    {QStringLiteral("TTplCycW"), QStringLiteral(
        "ACYCLETEMPLATE VARCHAR(100), "
        "AWEEKTEMPLATE VARCHAR(100), "
        "IWEEKNO INTEGER")},

    // Week templates: one row per weekday; IHOURS is the expected minutes
    // (0 = not a working day), IDAYSEQ the order of the days.
    {QStringLiteral("TTplWeek"), QStringLiteral(
        "AWEEKTEMPLATE VARCHAR(100), "
        "ATEMPLATE VARCHAR(100), "
        "ADAYOFWEEK VARCHAR(20), "
        "IDAYSEQ INTEGER, "
        "ADESC VARCHAR(100), "
        "TSTART TIMESTAMP, TEND TIMESTAMP, "
        "TSTARTGRACE TIMESTAMP, TENDGRACE TIMESTAMP, "
        "THOURS TIMESTAMP, IHOURS INTEGER, "
        "ASTART VARCHAR(5), AEND VARCHAR(5)")},

    // Day templates: the events of a normal day of a weekday, ordered by TSTART
    // (the day template of a week template carries the week template's name),
    // and the heading rows of the named day templates. The upgrade adds IJOBCODE.
    {QStringLiteral("TTplDay"), QStringLiteral(
        "ADAYTEMPLATE VARCHAR(100), "
        "ADAYOFWEEK VARCHAR(20), "
        "ADESC VARCHAR(100), "
        "TSTART TIMESTAMP, TEND TIMESTAMP, "
        "TSTARTGRACE TIMESTAMP, TENDGRACE TIMESTAMP, "
        "THOURS TIMESTAMP, IHOURS INTEGER, "
        "IEVENTMINS INTEGER, "
        "AEVENT VARCHAR(100), AEVENTCLASS VARCHAR(100), "
        "LPAID VARCHAR(5), LBREAK VARCHAR(5), "
        "IPAYCAT VARCHAR(100), ICODE VARCHAR(100), "
        "APAYCODE VARCHAR(30), "
        "IAREA VARCHAR(150)")},

    // The events of a named day template, as the template editor keeps them.
    {QStringLiteral("TtplDts"), QStringLiteral(
        "ADAYTEMPLATE VARCHAR(100), "
        "IKEY INTEGER, "
        "TEVENTTIMESTART TIMESTAMP, TEVENTTIMEEND TIMESTAMP, "
        "TEVENTTIME TIMESTAMP, "
        "IEVENTMINS INTEGER, "
        "AEVENT VARCHAR(100), AEVENTCLASS VARCHAR(100)")},

    // Overtime schemes: overtime bands and their pay codes, and the rounding of
    // clockings, overtime, basic and morning minutes. BOT1HOURS and BOT2HOURS
    // are the band widths in hours. The upgrade adds ATEMPLATE (the scheme to
    // use on a company holiday) and LSETSTART.
    {QStringLiteral("tOvertme"), QStringLiteral(
        "ASCHEME VARCHAR(30), "
        "LOVERRIDE VARCHAR(5), LDAY VARCHAR(5), LTARGET VARCHAR(5), "
        "BOT1HOURS DOUBLE PRECISION, BOT2HOURS DOUBLE PRECISION, "
        "LROUNDOT VARCHAR(5), AROUNDRULE VARCHAR(20), IROUNDMINS INTEGER, IROUNDUPMINS INTEGER, "
        "ANORMALROUNDRULE VARCHAR(20), INORMALROUNDMINS INTEGER, INORMALROUNDUPMINS INTEGER, "
        "AMORNROUNDRULE VARCHAR(20), IMORNROUNDMINS INTEGER, IMORNROUNDUPMINS INTEGER, "
        "LMUSTWORKBASICMORN VARCHAR(5), LMUSTWORKBASICOT VARCHAR(5), "
        "LBEFOREMIN VARCHAR(5), IOT1MIN INTEGER, IOT2MIN INTEGER, IOT3MIN INTEGER, IMORNMIN INTEGER, "
        "LMAXBASICEXPECTED VARCHAR(5), "
        "APAYOT1 VARCHAR(30), APAYOT2 VARCHAR(30), APAYOT3 VARCHAR(30), APAYPREOT VARCHAR(30), "
        "LROUNDSTART VARCHAR(5), LBYEXPECT VARCHAR(5), "
        "ASTARTROUNDRULE VARCHAR(20), ISTARTROUNDMINS INTEGER, ISTARTROUNDMINSUP INTEGER, "
        "LROUNDALLTIMES VARCHAR(5), "
        "ATIMEROUNDRULE VARCHAR(20), ITIMEROUNDMINS INTEGER, ITIMEROUNDMINSUP INTEGER")},

    // Company work-time rules of an overtime scheme (rule numbers 0-9);
    // BLENGTH is in minutes, DTIME1 and DTIME2 are times of day.
    {QStringLiteral("tOverExp"), QStringLiteral(
        "ASCHEME VARCHAR(30), "
        "ADAY VARCHAR(20), "
        "IRULE INTEGER, "
        "BLENGTH DOUBLE PRECISION, "
        "DTIME1 TIMESTAMP, DTIME2 TIMESTAMP, "
        "LHOLIDAY VARCHAR(5), "
        "APAYCODE VARCHAR(30), "
        "ADESC VARCHAR(100)")},

    // Access and clocking history, one row per clocking or door access.
    // The upgrade adds READER_SIDE_RIGHTS.
    {QStringLiteral("EmpAcc"), QStringLiteral(
        "STAFFNO VARCHAR(20), "
        "IKEY INTEGER, "
        "ICLOCKNO INTEGER, "
        "DTIMESTAMP TIMESTAMP, DACCESS TIMESTAMP, TACCESS TIMESTAMP, "
        "ATIME VARCHAR(5), "
        "LACCESSGRANTED VARCHAR(5), "
        "APIN VARCHAR(10), "
        "LCLOCKIN VARCHAR(5)")},

    // Clockings queued by the client programs for insertion as events.
    // The upgrade adds ACOSTCODE and AJOBCODE.
    {QStringLiteral("TEmpClkIns"), QStringLiteral(
        "STAFFNO VARCHAR(20), "
        "IKEY INTEGER, "
        "DDATE TIMESTAMP, "
        "TTIMESTART TIMESTAMP, TTIMEEND TIMESTAMP, "
        "ACOSTAREA VARCHAR(100), "
        "AEVENT VARCHAR(100), "
        "LPROCESSED VARCHAR(5), "
        "ADATABASE VARCHAR(50), "
        "APAIDBREAK VARCHAR(20)")},

    // Hours rows queued by the client programs for deletion.
    {QStringLiteral("TEmpClkDel"), QStringLiteral(
        "STAFFNO VARCHAR(20), "
        "IKEY INTEGER")},

    {QStringLiteral("TMEmps"), LogonEmployeeColumns},

    {QStringLiteral("t_hrLnk"), HrLinkColumns},

    // The logon names of the Honour clients' users.
    {QStringLiteral("tlogins"), QStringLiteral(
        "ALOGIN VARCHAR(100), "
        "STAFFNO VARCHAR(20)")},

    // Door and PIN controllers, kept by the controller software. The upgrade
    // adds DOOR_OVERRIDE_MODE and DOOR_OVERRIDE_MODIFIED.
    {QStringLiteral("CONTROLLER_INFO"), QStringLiteral(
        "NUMBER INTEGER, "
        "NAME VARCHAR(50), "
        "IPADDRESS VARCHAR(20), "
        "PORTNUM INTEGER, "
        "CONACTIVE INTEGER, "
        "STATUS VARCHAR(20), "
        "STATUS_TS TIMESTAMP")},

    // Card and PIN owners: EMP_NUM is the controller number of the employee
    // (the staff number left-padded with "0" to 8 characters), IN_OUT 1 when in.
    // STAFFNO is defined here (the upgrade would add it) because the demo site
    // links its cards to employees from the start, and so is AACCGROUP (the
    // demo's access groups). The upgrade adds INFO_ITEM1 ... INFO_ITEM5.
    {QStringLiteral("CONTROLLER_EMP_INFO"), QStringLiteral(
        "EMP_NUM VARCHAR(10), "
        "STAFFNO VARCHAR(20), "
        "NAME VARCHAR(100), "
        "PIN_NUM VARCHAR(10), "
        "IN_OUT INTEGER, "
        "AACCGROUP VARCHAR(100)")},

    // What each controller accepts; ACCESS_INDEX comes from ACCESS_INDEX_GEN.
    // The upgrade adds ACCESS_USER, TIME_USER, JOB_POSITION, READER_SIDE_RIGHTS.
    {QStringLiteral("CONTROLLER_EMP_ACCESS_INFO"), QStringLiteral(
        "ACCESS_INDEX INTEGER NOT NULL PRIMARY KEY, "
        "CONTROLLER_NUM INTEGER, "
        "EMP_NUM VARCHAR(10), "
        "PIN_REQUIRED INTEGER")},

    // The queue of logins accepted by controllers and biometric units;
    // LOGIN_NUM comes from LOGIN_NUM_GEN whatever the writer gives.
    // TIME_USER, SPRVISOR_NUM, AREA_CODE and READER_SIDE (which the upgrade
    // would add) are defined here for the demo's queued logins.
    {QStringLiteral("CONTROLLER_LOGIN_INFO"), QStringLiteral(
        "LOGIN_NUM INTEGER NOT NULL PRIMARY KEY, "
        "CONTROLLER_NUM INTEGER, "
        "EMP_NUM VARCHAR(10), "
        "PIN_NUM VARCHAR(10), "
        "PIN_REQUIRED INTEGER, "
        "ACCESS_GRANTED INTEGER, "
        "CONTROLLER_TYPE INTEGER, "
        "VALIDATED INTEGER, "
        "CONTROLLER_TS TIMESTAMP, "
        "SERVER_TS TIMESTAMP, "
        "TIME_USER INTEGER, "
        "SPRVISOR_NUM VARCHAR(10), "
        "AREA_CODE VARCHAR(10), "
        "READER_SIDE VARCHAR(100)")},

    // Access rules per controller and employee: ADAYOFWEEK is "ALL", a weekday
    // name or "WORK DAYS"; TSTART and TEND are times of day. EMP_NUM and
    // READER_SIDE_RIGHTS (which the upgrade would add) are defined here for
    // the demo's rules.
    {QStringLiteral("Accctl"), QStringLiteral(
        "CONTROLLER_NUM INTEGER, "
        "STAFFNO VARCHAR(20), "
        "ADAYOFWEEK VARCHAR(20), "
        "LALLDAY VARCHAR(5), "
        "TSTART TIMESTAMP, TEND TIMESTAMP, "
        "LPINREQ VARCHAR(5), "
        "EMP_NUM VARCHAR(10), "
        "READER_SIDE_RIGHTS VARCHAR(100)")},

    // Access groups whose members lose their rights while on annual leave.
    {QStringLiteral("AccHol"), QStringLiteral(
        "AACCGROUP VARCHAR(100), "
        "LHOL VARCHAR(5)")},

    // Controller members: IACCESSLEVEL 0 access only, 1 attendance only,
    // 2 both. EMP_NUM and READER_SIDE_RIGHTS (which the upgrade would add)
    // are defined here for the demo's members.
    {QStringLiteral("CLKEMP"), QStringLiteral(
        "CONTROLLER_NUM INTEGER, "
        "IACCESSLEVEL INTEGER, "
        "EMP_NUM VARCHAR(10), "
        "READER_SIDE_RIGHTS VARCHAR(100)")},
};

const QList<TableDefinition> CentralTables = {
    // Operator accounts of every product of the suite (ASYSTEM "KELVRA",
    // "PENDREL", ...). ACTITEMS and VersionNo are made by the upgrade.
    {QStringLiteral("users"), QStringLiteral(
        "ASYSTEM VARCHAR(20), "
        "CUSERCODE CHAR(20), "
        "CPASSWORD CHAR(20), "
        "DATABASE VARCHAR(50), "
        "STAFFNO VARCHAR(20), "
        "CFIRSTNAME CHAR(50), "
        "CSURNAME CHAR(50), "
        "AJOBTITLE VARCHAR(100), "
        "CPOINTINSYSTEM CHAR(50), "
        "LLOGGEDIN VARCHAR(5), "
        "LADMINISTRATOR VARCHAR(5), "
        "LALLOWLOGIN VARCHAR(5), "
        "ASECURITYCODE VARCHAR(50)")},
};

const QList<TableDefinition> PersonnelTables = {
    // Which employee database holds each staff number, and the names for lists.
    {QStringLiteral("t_hrLnk"), HrLinkColumns},

    // Cost areas; clockings and events name them as IAREA, three blanks, ADESC.
    {QStringLiteral("tArea"), QStringLiteral(
        "IAREA INTEGER, "
        "ADESC VARCHAR(100)")},

    // Pay codes; ADESC is matched against the employee's pay field, and the
    // one row with LDEFAULT "TRUE" gives the default code.
    {QStringLiteral("tpaycode"), QStringLiteral(
        "APAYCODE VARCHAR(30), "
        "ADESC VARCHAR(100), "
        "LFIXED VARCHAR(5), "
        "IRATE INTEGER, "
        "LDEFAULT VARCHAR(5)")},

    // Company holidays: a row whose DDATEFROM falls on a date makes it one.
    {QStringLiteral("TCmpHexp"), QStringLiteral(
        "DDATEFROM TIMESTAMP, "
        "ADESC VARCHAR(100)")},
};

const QList<TableDefinition> DatabaseListTables = {
    // The employee databases: a name and where its file is.
    {QStringLiteral("DBList"), QStringLiteral(
        "NAME VARCHAR(50), "
        "LOCATION VARCHAR(255)")},
};

const QList<TableDefinition> EmployeeTables = {
    // The employees of this database, kept by the personnel program.
    // IKEY is filled by the new-row rule like every other key.
    {QStringLiteral("master"), QStringLiteral(
        "STAFFNO VARCHAR(20), "
        "IKEY INTEGER, "
        "SURNAME VARCHAR(100), FORENAMES VARCHAR(100), MAIDENNAME VARCHAR(100), "
        "KNOWNAS VARCHAR(100), POSTNAME VARCHAR(200), ATITLE VARCHAR(20), "
        "ADDRESS1 VARCHAR(100), ADDRESS2 VARCHAR(100), ADDRESS3 VARCHAR(100), "
        "ADDRESS4 VARCHAR(100), ADDRESS5 VARCHAR(100), ADDRESS6 VARCHAR(100), "
        "HOMETEL VARCHAR(30), WORKTEL VARCHAR(30), PAGERNO VARCHAR(30), FAXTEL VARCHAR(30), "
        "MOBILETEL VARCHAR(30), EMAIL VARCHAR(100), AURL VARCHAR(255), "
        "ASTATUS VARCHAR(50), NINUMBER VARCHAR(20), "
        "DIVISION VARCHAR(100), DEPARTMENT VARCHAR(100), JOBTITLE VARCHAR(100), "
        "ALOCATION VARCHAR(100), ABSCLASS VARCHAR(50), "
        "FPTIME VARCHAR(20), CONTRACTTYPE VARCHAR(50), CONTRACTENDDATE TIMESTAMP, "
        "NOTICEPERIOD VARCHAR(50), PAYPERIOD VARCHAR(50), NPAY DOUBLE PRECISION, "
        "PAYBASIS VARCHAR(50), CONTRACTUALHOURS DOUBLE PRECISION, ALLOWOVERTIME VARCHAR(5), "
        "AGRADE VARCHAR(50), POINTONSCALE VARCHAR(20), COSTCODE VARCHAR(50), "
        "PAYROLL VARCHAR(50), TAXCODE VARCHAR(20), CONTRIBUTIONLETTER VARCHAR(5), "
        "SAGE VARCHAR(50), ISCHEMEID INTEGER, ACURRENCY VARCHAR(10), "
        "GENDER VARCHAR(10), ETHNIC VARCHAR(50), MARITALSTATUS VARCHAR(20), "
        "DRIVINGLICENCE VARCHAR(50), ABLOODTYPE VARCHAR(10), "
        "DOB TIMESTAMP, DATEOFRETIRE TIMESTAMP, DATEOFJOIN TIMESTAMP, DATEOFLEAVING TIMESTAMP, "
        "DATEPENSIONJOIN TIMESTAMP, DATEENDPROBATION TIMESTAMP, "
        "DINCREMENTDATE TIMESTAMP, DSCHEFFDATE TIMESTAMP, "
        "YEARJOIN INTEGER, YEARLEFT INTEGER, "
        "LEAVECF DOUBLE PRECISION, LEAVEALLOWANCE DOUBLE PRECISION, "
        "LEAVETAKEN DOUBLE PRECISION, LEAVEREMAINING DOUBLE PRECISION, LMANHOL VARCHAR(5), "
        "NWTE DOUBLE PRECISION, NSERVICEDAYS DOUBLE PRECISION, NSERVDAYSTODEDUCT DOUBLE PRECISION, "
        "USER1 VARCHAR(100), USER2 VARCHAR(100), USER3 VARCHAR(100), USER4 VARCHAR(100), "
        "USERDATE1 TIMESTAMP, USERDATE2 TIMESTAMP, "
        "USERNO1 DOUBLE PRECISION, USERNO2 DOUBLE PRECISION, "
        "SPARE1 VARCHAR(100), SPARE2 VARCHAR(100), SPARE3 VARCHAR(100), SPARE4 VARCHAR(100)")},

    // The open presence: one row while the employee is clocked in. The
    // queries name it both tEmpclk and tempClk, which is the same table since
    // names are not case-sensitive. The clock import adds AAREA when missing.
    {QStringLiteral("TEMPCLK"), QStringLiteral(
        "STAFFNO VARCHAR(20), "
        "IKEY INTEGER, "
        "DIN TIMESTAMP, "
        "LDISCARD VARCHAR(5), "
        "AAREA VARCHAR(100)")},

    // The location row of each employee: where and when the last clocking was
    // ("OUT" when out); AIN and AFIRSTIN are "dd/mm/yyyy hh:nn" texts.
    {QStringLiteral("tempIn"), QStringLiteral(
        "STAFFNO VARCHAR(20), "
        "IKEY INTEGER, "
        "ANAME VARCHAR(200), "
        "AIN VARCHAR(20), "
        "ALOCATION VARCHAR(100), "
        "AFIRSTIN VARCHAR(20)")},

    // Hours events, one row per event of a day; IEVENTMINS in minutes.
    // The upgrade adds DREALEVENT and IJOBCODE.
    {QStringLiteral("TempHrs"), QStringLiteral(
        "STAFFNO VARCHAR(20), "
        "IKEY INTEGER, "
        "IWEEKNO INTEGER, "
        "DWEEKDATE TIMESTAMP, "
        "DEVENT TIMESTAMP, "
        "ADAYOFWEEK VARCHAR(20), "
        "IDAYNO INTEGER, "
        "TEVENTTIMESTART TIMESTAMP, TEVENTTIMEEND TIMESTAMP, "
        "IEVENTMINS INTEGER, "
        "TEVENTTIME TIMESTAMP, "
        "ASTART VARCHAR(5), AEND VARCHAR(5), "
        "AEVENT VARCHAR(100), AEVENTCLASS VARCHAR(100), "
        "ADAYTEMPLATE VARCHAR(100), "
        "LPAID VARCHAR(5), LBREAK VARCHAR(5), LHOLIDAY VARCHAR(5), "
        "APAYCODE VARCHAR(30), IPAYCODE INTEGER, IPAYCAT VARCHAR(100), "
        "ICODE VARCHAR(100), "
        "IAREA VARCHAR(150)")},

    // Week totals, one row per employee and week (DDATE = first day); the
    // "hours" columns hold minutes.
    {QStringLiteral("tempWork"), QStringLiteral(
        "STAFFNO VARCHAR(20), "
        "IKEY INTEGER, "
        "DDATE TIMESTAMP, "
        "ATEMPLATE VARCHAR(100), "
        "LUSESCHEME VARCHAR(5), "
        "NWEEKHOURS DOUBLE PRECISION, IWEEKHOURS INTEGER, IWEEKMINS INTEGER, "
        "IACTUALHOURS INTEGER, IHOLIDAY INTEGER, "
        "NMORNINGOT DOUBLE PRECISION, NOT1 DOUBLE PRECISION, NOT2 DOUBLE PRECISION, "
        "NOT3 DOUBLE PRECISION, NSP1 DOUBLE PRECISION, NSP2 DOUBLE PRECISION, "
        "NARREARMORNINGOT DOUBLE PRECISION, NARREAROT1 DOUBLE PRECISION, "
        "NARREAROT2 DOUBLE PRECISION, NARREARNORMAL DOUBLE PRECISION, "
        "NEXTRAMORNINGOT DOUBLE PRECISION, NEXTRAOT1 DOUBLE PRECISION, "
        "NEXTRAOT2 DOUBLE PRECISION, NEXTRANORMAL DOUBLE PRECISION, "
        "DADVANCEDATE TIMESTAMP, LADVANCEWEEK VARCHAR(5), IADVANCEWKS INTEGER, "
        "NTAXEXP DOUBLE PRECISION, NNONTAXEXP DOUBLE PRECISION, "
        "NSICKPAYDED DOUBLE PRECISION, NSICKDAYS DOUBLE PRECISION, "
        "ACOMMENT VARCHAR(255)")},

    // The employee's working week, one row per day (DDAYOFWEEK) of the week
    // starting DWEEKDATE; the "hours" columns hold minutes.
    {QStringLiteral("ttplWeek"), QStringLiteral(
        "STAFFNO VARCHAR(20), "
        "IKEY INTEGER, "
        "DWEEKDATE TIMESTAMP, "
        "DDAYOFWEEK TIMESTAMP, "
        "ADAYOFWEEK VARCHAR(20), "
        "ATEMPLATE VARCHAR(100), "
        "ADESC VARCHAR(100), "
        "TSTART TIMESTAMP, TEND TIMESTAMP, "
        "TSTARTGRACE TIMESTAMP, TENDGRACE TIMESTAMP, "
        "ASTART VARCHAR(5), AEND VARCHAR(5), "
        "TACTUALSTART TIMESTAMP, TACTUALEND TIMESTAMP, "
        "THOURS TIMESTAMP, IHOURS INTEGER, IACTUALHOURS INTEGER, IMINS INTEGER, IHOLIDAY INTEGER, "
        "NMORNINGOT DOUBLE PRECISION, NOT1 DOUBLE PRECISION, NOT2 DOUBLE PRECISION, "
        "NOT3 DOUBLE PRECISION, "
        "NSICKDAYS DOUBLE PRECISION, NSICKPAYDED DOUBLE PRECISION, "
        "NTAXEXP DOUBLE PRECISION, NNONTAXEXP DOUBLE PRECISION")},

    // The template (a cycle template) and overtime scheme of each employee.
    {QStringLiteral("tweektpl"), QStringLiteral(
        "STAFFNO VARCHAR(20), "
        "ATEMPLATE VARCHAR(100), "
        "AOVERTIME VARCHAR(30), "
        "ALOGIN VARCHAR(100), "
        "LLASTWEEK VARCHAR(5), "
        "LALLOW VARCHAR(5), "
        "LCLOCK VARCHAR(5)")},

    // Working-time and company work-time exceptions (ATYPE "Work Time" or
    // "Company Work Time").
    {QStringLiteral("TempExc"), QStringLiteral(
        "STAFFNO VARCHAR(20), "
        "ATYPE VARCHAR(50), "
        "IKEY INTEGER, "
        "DEVENT TIMESTAMP, DWEEKEVENT TIMESTAMP, "
        "TEVENTSTART TIMESTAMP, TEVENTEND TIMESTAMP, "
        "TEVENTSHOULDSTART TIMESTAMP, TEVENTSHOULDEND TIMESTAMP, "
        "ASTART VARCHAR(5), AEND VARCHAR(5), "
        "AEVENT VARCHAR(100), AEVENTCLASS VARCHAR(100), "
        "ADESCRIPTION VARCHAR(50), "
        "LACTION VARCHAR(5)")},

    // Arrears periods kept by the client programs. The upgrade adds DREALEVENT.
    {QStringLiteral("TEmpArr"), QStringLiteral(
        "STAFFNO VARCHAR(20), "
        "TEVENTTIMESTART TIMESTAMP, TEVENTTIMEEND TIMESTAMP, "
        "LBREAK VARCHAR(5), "
        "LHOLIDAY VARCHAR(5), "
        "LARREARS VARCHAR(5)")},

    {QStringLiteral("TMemps"), LogonEmployeeColumns},

    // Record locks shared with the client programs; the lock statements insert
    // without a column list, so the column order is fixed.
    {QStringLiteral("TLock"), QStringLiteral(
        "ALOCKID VARCHAR(50), "
        "ALOCKRECORD VARCHAR(50), "
        "ALOCKUSER VARCHAR(100)")},

    // Absences booked by the personnel program; annual leave removes door rights.
    {QStringLiteral("ABsence"), QStringLiteral(
        "STAFFNO VARCHAR(20), "
        "STARTDATE TIMESTAMP, "
        "ENDDATE TIMESTAMP, "
        "ISANNUALLEAVE VARCHAR(5)")},

    // Named groups of employees (the recovery window lists and creates them).
    {QStringLiteral("GrpNames"), QStringLiteral(
        "ATYPE VARCHAR(10), "
        "GROUPNAME VARCHAR(100)")},
    {QStringLiteral("Groups"), QStringLiteral(
        "GROUPNAME VARCHAR(100), "
        "STAFFNO VARCHAR(20)")},
};

const QList<TableDefinition> WebTables = {
    // The periods the web application queues for import: the first day and
    // whether the period is five weeks (else four).
    {QStringLiteral("NCHDWORK"), QStringLiteral(
        "STAFFNO VARCHAR(20), "
        "DDATE TIMESTAMP, "
        "L5WEEK BOOLEAN")},

    // The rota, one row per employee and day: the on-call hours of the day and
    // one cell per hour (A0 to A23) holding a rota code or nothing. The web
    // application writes the fractions as the Windows-1252 bytes BC to BE.
    {QStringLiteral("nchdHRS"), QStringLiteral(
        "STAFFNO VARCHAR(20), "
        "DDATE TIMESTAMP, "
        "IONCALL DOUBLE PRECISION, "
        "A0 CHAR(8) CHARACTER SET WIN1252, A1 CHAR(8) CHARACTER SET WIN1252, A2 CHAR(8) CHARACTER SET WIN1252, A3 CHAR(8) CHARACTER SET WIN1252, "
        "A4 CHAR(8) CHARACTER SET WIN1252, A5 CHAR(8) CHARACTER SET WIN1252, A6 CHAR(8) CHARACTER SET WIN1252, A7 CHAR(8) CHARACTER SET WIN1252, "
        "A8 CHAR(8) CHARACTER SET WIN1252, A9 CHAR(8) CHARACTER SET WIN1252, A10 CHAR(8) CHARACTER SET WIN1252, A11 CHAR(8) CHARACTER SET WIN1252, "
        "A12 CHAR(8) CHARACTER SET WIN1252, A13 CHAR(8) CHARACTER SET WIN1252, A14 CHAR(8) CHARACTER SET WIN1252, A15 CHAR(8) CHARACTER SET WIN1252, "
        "A16 CHAR(8) CHARACTER SET WIN1252, A17 CHAR(8) CHARACTER SET WIN1252, A18 CHAR(8) CHARACTER SET WIN1252, A19 CHAR(8) CHARACTER SET WIN1252, "
        "A20 CHAR(8) CHARACTER SET WIN1252, A21 CHAR(8) CHARACTER SET WIN1252, A22 CHAR(8) CHARACTER SET WIN1252, A23 CHAR(8) CHARACTER SET WIN1252")},
};

QStringList createTableStatements(DatabaseKind kind)
{
    QStringList statements;
    for (const TableDefinition& table : suiteTables(kind))
        statements << QStringLiteral("CREATE TABLE %1 (%2)").arg(table.name, table.columns);
    return statements;
}

} // namespace

const QList<TableDefinition>& suiteTables(DatabaseKind kind)
{
    switch (kind) {
    case DatabaseKind::GlobalWork:
        return GlobalWorkTables;
    case DatabaseKind::Central:
        return CentralTables;
    case DatabaseKind::Personnel:
        return PersonnelTables;
    case DatabaseKind::DatabaseList:
        return DatabaseListTables;
    case DatabaseKind::Web:
        return WebTables;
    case DatabaseKind::Employee:
        break;
    }
    return EmployeeTables;
}

QStringList schemaStatements(DatabaseKind kind)
{
    QStringList statements = createTableStatements(kind);
    switch (kind) {
    case DatabaseKind::GlobalWork:
        statements
            // The controller software numbers its access rows and logins from
            // generators; the upgrade's ACCTEMP trigger uses ACCESS_INDEX_GEN too.
            << QStringLiteral("CREATE GENERATOR ACCESS_INDEX_GEN")
            << QStringLiteral("CREATE GENERATOR LOGIN_NUM_GEN")
            << QStringLiteral("CREATE TRIGGER CREATE_ACCESS_INDEX FOR CONTROLLER_EMP_ACCESS_INFO "
                              "ACTIVE BEFORE INSERT POSITION 0 AS BEGIN "
                              "NEW.ACCESS_INDEX = GEN_ID(ACCESS_INDEX_GEN, 1); END")
            // Writers of the login queue give no number (or always 1).
            << QStringLiteral("CREATE TRIGGER CREATE_LOGIN_NUM FOR CONTROLLER_LOGIN_INFO "
                              "ACTIVE BEFORE INSERT POSITION 0 AS BEGIN "
                              "NEW.LOGIN_NUM = GEN_ID(LOGIN_NUM_GEN, 1); END")
            << QStringLiteral("CREATE INDEX IDX_EMPACC_1 ON EMPACC (STAFFNO, DACCESS)")
            << QStringLiteral("CREATE INDEX IDX_TTPLDAY_1 ON TTPLDAY (ADAYTEMPLATE, ADAYOFWEEK)")
            << QStringLiteral("CREATE INDEX IDX_CONTROLLER_EMP_INFO_1 ON CONTROLLER_EMP_INFO (EMP_NUM)")
            << QStringLiteral("CREATE INDEX IDX_CONTROLLER_EMP_ACCESS_1 ON CONTROLLER_EMP_ACCESS_INFO "
                              "(CONTROLLER_NUM)")
            // The key counter starts above the keys of rows created by hand.
            << QStringLiteral("INSERT INTO SYSNO (IUNIQUE) VALUES (1000)");
        break;
    case DatabaseKind::Personnel:
        statements << QStringLiteral("CREATE INDEX IDX_T_HRLNK_1 ON T_HRLNK (STAFFNO)");
        break;
    case DatabaseKind::Employee:
        // Indexes for the per-employee lookups of the engine and the intake.
        // The upgrade makes the ones of TTPLWEEK and TEMPEXC.
        statements << QStringLiteral("CREATE INDEX IDX_MASTER_1 ON MASTER (STAFFNO)")
                   << QStringLiteral("CREATE INDEX IDX_TEMPCLK_1 ON TEMPCLK (STAFFNO)")
                   << QStringLiteral("CREATE INDEX IDX_TEMPIN_1 ON TEMPIN (STAFFNO)")
                   << QStringLiteral("CREATE INDEX IDX_TEMPHRS_1 ON TEMPHRS (STAFFNO, DWEEKDATE)")
                   << QStringLiteral("CREATE INDEX IDX_TEMPHRS_2 ON TEMPHRS (STAFFNO, DEVENT)")
                   << QStringLiteral("CREATE INDEX IDX_TEMPWORK_1 ON TEMPWORK (STAFFNO, DDATE)")
                   << QStringLiteral("CREATE INDEX IDX_TWEEKTPL_1 ON TWEEKTPL (STAFFNO)");
        break;
    case DatabaseKind::Web:
        statements << QStringLiteral("CREATE INDEX IDX_NCHDHRS_1 ON NCHDHRS (STAFFNO, DDATE)")
                   << QStringLiteral("CREATE INDEX IDX_NCHDWORK_1 ON NCHDWORK (STAFFNO, DDATE)");
        break;
    case DatabaseKind::Central:
    case DatabaseKind::DatabaseList:
        break;
    }
    return statements;
}

QString databaseKindName(DatabaseKind kind)
{
    switch (kind) {
    case DatabaseKind::GlobalWork:
        return QStringLiteral("GlobalWork");
    case DatabaseKind::Central:
        return QStringLiteral("Central");
    case DatabaseKind::Personnel:
        return QStringLiteral("Personnel");
    case DatabaseKind::DatabaseList:
        return QStringLiteral("DatabaseList");
    case DatabaseKind::Web:
        return QStringLiteral("Web");
    case DatabaseKind::Employee:
        break;
    }
    return QStringLiteral("Employee");
}

} // namespace pendrel::db
