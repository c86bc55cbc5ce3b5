/*
 * Builds the Command values of the Anviz text protocol: the text sent, plus the markers of the
 * success and error replies. plain covers the common "(cmd,<name>,ok)" / "(cmd,<name>,err)" pair.
 * Replies that carry data after the command name get markers without the closing parenthesis.
 * Names and PINs go through UnitField, so they cannot add fields.
 */
#include "AnvizCommands.h"

namespace pendrel::anviz {

namespace {

QByteArray latin1(const QString& text)
{
    return text.toLatin1();
}

// "(cmd,<name>,ok)" / "(cmd,<name>,err)": the replies most commands end with.
Command plain(const QByteArray& text, const QByteArray& name)
{
    // Example: plain("(ID,kqdelall)", "kqdelall") awaits "(cmd,kqdelall,ok)" or
    // "(cmd,kqdelall,err)".
    return {text, "(cmd," + name + ",ok)", "(cmd," + name + ",err)"};
}

QByteArray withCommas(const QString& dotted)
{
    return latin1(QString(dotted).replace(QLatin1Char('.'), QLatin1Char(',')));
}

QByteArray twoDigits(int value)
{
    // 7 becomes "07"; rightJustified does not cut, so 123 stays "123".
    return QByteArray::number(value).rightJustified(2, '0');
}

} // namespace

QString UnitField(const QString& text)
{
    QString field = text;
    for (QChar& c : field) {
        // "A,B(C)" becomes "A B C ", keeping its length, so the cut to 10 characters falls in the
        // same place.
        if (c == QLatin1Char(',') || c == QLatin1Char('(') || c == QLatin1Char(')'))
            c = QLatin1Char(' ');
    }
    return field;
}

QString UnitName(const QString& forename)
{
    return UnitField(forename).left(10);
}

Command ReadEmployees()
{
    return {"(ID,ygdata)", "(cmd,ygdataend,ok)", "(cmd,ygdataend,err)"};
}

Command AddEmployee(const QString& id, const QString& forename, const QString& pin, bool access)
{
    // Example: id "42", forename "Ann", PIN "1234" with access gives "(ID,ygadd,42,Ann,1234,1,0)";
    // without access the text ends ",0,0)".
    return plain("(ID,ygadd," + latin1(id) + ',' + latin1(UnitName(forename)) + ',' + latin1(UnitField(pin))
                     + (access ? ",1,0)" : ",0,0)"),
                 "ygadd");
}

Command DeleteEmployee(const QString& id)
{
    return plain("(ID,ygdel," + latin1(id) + ",)", "ygdel");
}

Command DeleteAllEmployees()
{
    return plain("(ID,ygdelall)", "ygdelall");
}

Command GetTemplate(const QString& id, int finger)
{
    // The success marker stops after the command name, so a reply that continues with the template
    // data still matches it.
    return {"(ID,gettemplet," + latin1(id) + ',' + QByteArray::number(finger) + ')', "(cmd,gettemplet,",
            "(cmd,gettemplet,err"};
}

Command SendTemplate(const QString& id, int finger)
{
    // This is the first of two steps: the unit answers "ready", and then TemplateBytes sends the
    // data and awaits "ok".
    return {"(ID,sendtemplet," + latin1(id) + ',' + QByteArray::number(finger) + ')', "(cmd,sendtemplet,ready)",
            "(cmd,sendtemplet,err)"};
}

Command TemplateBytes(const QByteArray& bytes)
{
    return {bytes, "(cmd,sendtemplet,ok)", "(cmd,sendtemplet,err)"};
}

Command NewAttendance()
{
    return {"(ID,kqnewdata)", "(cmd,kqdataend,ok)", "(cmd,kqdataend,err)"};
}

Command DeleteAllAttendance()
{
    return plain("(ID,kqdelall)", "kqdelall");
}

Command SetDate(const QDate& date)
{
    // The year keeps two digits: 5 March 2024 gives "( ID,setdate,24,03,05)".
    return plain("( ID,setdate," + twoDigits(date.year() % 100) + ',' + twoDigits(date.month()) + ','
                     + twoDigits(date.day()) + ')',
                 "setdate");
}

Command SetTime(const QTime& time)
{
    return plain("( ID,settime," + twoDigits(time.hour()) + ',' + twoDigits(time.minute()) + ','
                     + twoDigits(time.second()) + ')',
                 "settime");
}

Command SleepOff()
{
    return plain("(ID,setsleepclock,0)", "setsleepclock");
}

Command SetPassword(int number)
{
    return plain("(ID,setpassword," + QByteArray::number(number) + ')', "setpassword");
}

Command SetMatch(int level)
{
    return plain("(ID,setomjd," + QByteArray::number(level) + ')', "setomjd");
}

Command SetLockDelay(int seconds)
{
    return plain("(ID,setlockdelay," + QByteArray::number(seconds) + ')', "setlockdelay");
}

Command GetLockDelay()
{
    // The open-ended success marker lets the reply carry the delay value after "ok".
    return {"(ID,getlockdelay)", "(cmd,getlockdelay,ok", "(cmd,getlockdelay,err)"};
}

Command RealTimeMode()
{
    return plain("(ID,anviz,B)", "anviz");
}

Command SetAddress(const QString& address)
{
    // Both markers are empty, so no reply is awaited for this command.
    return {"( ID,setlanip," + withCommas(address) + ')', {}, {}};
}

Command SetGateway(const QString& gateway)
{
    return plain("(ID,setlangw," + withCommas(gateway) + ')', "setlangw");
}

Command SetMacAddress(const QString& mac)
{
    return plain("(ID,setlanmac," + withCommas(mac) + ')', "setlanmac");
}

Command SetSubnetMask(const QString& mask)
{
    return plain("(ID,setlanmask," + withCommas(mask) + ')', "setlanmask");
}

Command Software()
{
    // The success reply begins with "(software", not with "(cmd"; the other replies here begin
    // with "(cmd".
    return {"(ID,software)", "(software", "(cmd,software,err)"};
}

Command NetworkInfo()
{
    return {"(ID,syslan)", "(cmd,syslan", "(cmd,syslan,err)"};
}

Command SystemInfo()
{
    return {"(ID,sysinfo)", "(sysinfo", "(cmd,sysinfo,err)"};
}

} // namespace pendrel::anviz
