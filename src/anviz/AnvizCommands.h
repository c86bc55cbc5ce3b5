#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

// The command texts of the Anviz units' text protocol, each with the marker
// of its success reply and of its error reply. The texts go out as 8-bit
// text (Latin-1) without a terminator; the literal "ID" after the opening
// parenthesis is part of the protocol, not a placeholder.
namespace pendrel::anviz {

struct Command {
    QByteArray text;
    QByteArray okMarker;    // empty: no answer is awaited
    QByteArray errorMarker;
};

// Names reach the unit as comma-separated fields without quoting: ",", "("
// and ")" would shift them, so they become blanks before the cut to the
// unit's 10 characters.
QString UnitField(const QString& text);
QString UnitName(const QString& forename); // UnitField, cut to 10 characters

Command ReadEmployees();                                            // ygdata
Command AddEmployee(const QString& id, const QString& forename, const QString& pin, bool access); // ygadd
Command DeleteEmployee(const QString& id);                          // ygdel
Command DeleteAllEmployees();                                       // ygdelall
Command GetTemplate(const QString& id, int finger);                 // gettemplet
Command SendTemplate(const QString& id, int finger);                // sendtemplet, until "ready"
Command TemplateBytes(const QByteArray& bytes);                     // the template itself, until "ok"
Command NewAttendance();                                            // kqnewdata
Command DeleteAllAttendance();                                      // kqdelall
Command SetDate(const QDate& date);                                 // setdate yy,mm,dd
Command SetTime(const QTime& time);                                 // settime hh,nn,ss
Command SleepOff();                                                 // setsleepclock,0
Command SetPassword(int number);                                    // setpassword
Command SetMatch(int level);                                        // setomjd 0, 1 or 2
Command SetLockDelay(int seconds);                                  // setlockdelay
Command GetLockDelay();                                             // getlockdelay
Command RealTimeMode();                                             // anviz,B
Command SetAddress(const QString& address);                         // setlanip, no answer
Command SetGateway(const QString& gateway);                         // setlangw
Command SetMacAddress(const QString& mac);                          // setlanmac
Command SetSubnetMask(const QString& mask);                         // setlanmask
Command Software();                                                 // software
Command NetworkInfo();                                              // syslan
Command SystemInfo();                                               // sysinfo

} // namespace pendrel::anviz
