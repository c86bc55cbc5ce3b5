#pragma once

#include "app/DateTime.h"
#include "db/AccessRepository.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace pendrel::access {

// Door and PIN controllers know an employee by a card number of 8 characters.
inline constexpr int CardNumberLength = 8;

// A number left-padded with "0" to 8 characters (longer numbers unchanged).
QString PaddedCardNumber(const QString& number);

// Logical columns hold "TRUE"/"FALSE" in any letter case.
bool IsTrueText(const QString& text);

// The card numbers of staff numbers, from the card owners (CONTROLLER_EMP_INFO).
class CardIndex {
public:
    explicit CardIndex(const QList<db::CardOwnerRow>& owners);
    // The first card (in EMP_NUM order) of the staff number, else the staff
    // number itself padded to a card number.
    QString cardOf(const QString& staffNo) const;
    // Every card of the staff number, in EMP_NUM order.
    QList<db::CardOwnerRow> cardsOf(const QString& staffNo) const;

private:
    QHash<QString, QList<db::CardOwnerRow>> m_byStaffNo; // key: staff number in upper case
};

// The cards that lose their rights because their owner is on annual leave
// and the card's access group says so (AccHol LHOL), and the text that names
// them (" Emp_num:" staff number " Card:" card, for each card).
struct LeaveList {
    QStringList cards;
    QString text;
};
// Adds the employees of one employee database who are on leave today.
// Every card of an employee on leave is looked at, not only the first.
void AddToLeaveList(LeaveList& leave, const QStringList& staffOnLeave, const CardIndex& cards,
                    const QList<db::LeaveGroupRow>& groups);

// The cards of the employees whose employee database (t_hrLnk ADATABASE,
// compared without regard to case) is one of `databases`: every card an
// employee owns, or its staff number padded to a card number when it owns none.
QStringList CardsOfDatabases(const QSet<QString>& databases, const QList<db::HrLinkRow>& links, const CardIndex& cards);

// Whether a rule's period holds the time of day of `at` (to the minute, both
// ends included); an all-day rule always does. A period end of 24:00 holds 23:59.
bool RuleHoldsAt(bool allDay, DateTime start, DateTime end, DateTime at);

// What a "WORK DAYS" rule grants by the member's access level:
// 0 door access, 2 door access and attendance, anything else attendance only.
struct AccessFlags {
    int access = 0;
    int time = 0;
};
AccessFlags WorkDayFlags(int accessLevel);

// --- IAccess terminals -------------------------------------------------------

inline const QString FullDay = QStringLiteral("FULLDAY");
inline const QString Weekend = QStringLiteral("WEEKEND");

// The seven day cells (Sunday first) of one employee on one terminal, from
// that employee's rules there: "hh:nn-hh:nn", "FULLDAY" or "WEEKEND". A rule
// starting at 00:00 among several of a day ends the period of the day
// before, so a night continues past midnight. A day's rules are taken in
// order of their start.
QStringList IAccessWeekCells(const QList<db::IAccessRuleRow>& rulesOfEmployee);

// A group: the terminal, its two-digit number and the seven day cells.
struct IAccessGroup {
    int controller = 0;
    QString number;
    QStringList cells;
};
struct IAccessEmployee {
    QString staffNo;
    QString group;
    int controller = 0;
};
struct IAccessList {
    QList<IAccessGroup> groups;
    QList<IAccessEmployee> employees;
};

// The groups and employees of every terminal from the rules ordered by
// controller and staff number: employees of one terminal with the same week
// share a group; groups are numbered from "01" per terminal.
IAccessList BuildIAccessList(const QList<db::IAccessRuleRow>& rules);

// What is wrong with a group for the terminal (a number that is not two
// digits, a cell that is not four times two digits), or empty.
QString IAccessGroupFault(const IAccessGroup& group);

// The texts sent to the terminal with code `code`: each group as its number
// and seven cells of 8 digits ("FFFFFFFF" no access, "00000000" all day);
// each employee as staff number and group, left-padded with "0" to at least
// codeLength + 2 characters.
QString IAccessGroupText(const IAccessList& list, int code);
QString IAccessEmployeeText(const IAccessList& list, int code, int codeLength);

// A time-card translation row (TrEmpNo.ini): the card number a clock sends
// and the employee number it stands for.
struct CardTranslation {
    QString timecardNumber;
    QString employeeNumber;
};
// The supervisor cards' text: each number (translated back to its time-card
// number when translation is on and a row has it as employee number),
// left-padded with "0" to at least 6 characters.
QString IAccessSupervisorText(const QStringList& numbers, bool translate, const QList<CardTranslation>& translations);

// The terminal number of a TID text ("A0" ... "DF", compared exactly); 0 for anything else.
int TerminalIdNumber(const QString& tid);

} // namespace pendrel::access
