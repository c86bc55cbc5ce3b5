/*
 * Helpers for the access job, built in two paths. Cards: a CardIndex is built once from the card
 * owner rows, and CardsOfDatabases and AddToLeaveList look staff numbers up in it. Rule periods:
 * RuleHoldsAt and WorkDayFlags are checked per rule. IAccess: BuildIAccessList folds rule rows
 * into per-terminal groups through IAccessWeekCells. IAccessGroupFault then checks each group, and
 * the Text functions turn groups, employees and supervisor cards into the digit strings a terminal
 * is sent.
 */
#include "AccessRules.h"

#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace pendrel::access {

// rightJustified without truncation, so "123" gives "00000123" and a 10-character number stays as
// it is.
QString PaddedCardNumber(const QString& number) { return number.rightJustified(CardNumberLength, u'0'); }

bool IsTrueText(const QString& text) { return text.trimmed().compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0; }

CardIndex::CardIndex(const QList<db::CardOwnerRow>& owners)
{
    for (const db::CardOwnerRow& owner : owners) {
        // Owners without a staff number are dropped. Keys are upper case so lookups ignore case,
        // and each list keeps the input order, so front() is the first card.
        if (!owner.staffNo.isEmpty())
            m_byStaffNo[owner.staffNo.toUpper()].append(owner);
    }
}

QString CardIndex::cardOf(const QString& staffNo) const
{
    const auto found = m_byStaffNo.constFind(staffNo.trimmed().toUpper());
    // The lookup trims the staff number, but the fallback pads the argument as given: "42" with no
    // card gives "00000042".
    return found == m_byStaffNo.cend() ? PaddedCardNumber(staffNo) : found->front().empNum;
}

QList<db::CardOwnerRow> CardIndex::cardsOf(const QString& staffNo) const
{
    return m_byStaffNo.value(staffNo.trimmed().toUpper());
}

QStringList CardsOfDatabases(const QSet<QString>& databases, const QList<db::HrLinkRow>& links, const CardIndex& cards)
{
    QSet<QString> wanted;
    for (const QString& database : databases)
        wanted.insert(database.trimmed().toUpper());
    QStringList found;
    for (const db::HrLinkRow& link : links) {
        if (!wanted.contains(link.database.trimmed().toUpper()))
            continue;
        const QList<db::CardOwnerRow> owned = cards.cardsOf(link.staffNo);
        if (owned.isEmpty())
            found.append(cards.cardOf(link.staffNo));
        for (const db::CardOwnerRow& card : owned)
            found.append(card.empNum);
    }
    // A card reached through two link rows would appear twice. removeDuplicates keeps the first
    // occurrence and the order of the links.
    found.removeDuplicates();
    return found;
}

void AddToLeaveList(LeaveList& leave, const QStringList& staffOnLeave, const CardIndex& cards,
                    const QList<db::LeaveGroupRow>& groups)
{
    QSet<QString> losingGroups;
    for (const db::LeaveGroupRow& group : groups) {
        // Only groups whose LHOL column reads TRUE take rights away on leave. Group names are
        // matched in upper case on both sides.
        if (IsTrueText(group.lhol))
            losingGroups.insert(group.group.toUpper());
    }
    for (const QString& staffNo : staffOnLeave) {
        for (const db::CardOwnerRow& card : cards.cardsOf(staffNo)) {
            // A card already in the list is skipped, so a staff number given twice adds its cards
            // and its text only once.
            if (!losingGroups.contains(card.accessGroup.toUpper()) || leave.cards.contains(card.empNum))
                continue;
            leave.cards.append(card.empNum);
            leave.text += QStringLiteral(" Emp_num:") + staffNo + QStringLiteral(" Card:") + card.empNum;
        }
    }
}

namespace {

// Minutes of a stored time of day; 24:00 (the day after 30/12/1899) gives 1440.
int ruleMinutes(DateTime t)
{
    // Values from 0 to 1 days are bare times, turned into rounded minutes: 0.5 gives 720, and 1.0
    // gives 1440 instead of wrapping to 0 through timePart.
    if (t.days() >= 0.0 && t.days() <= 1.0)
        return static_cast<int>(std::lround(t.days() * 24 * 60));
    return t.timePart().countedMinutes();
}

} // namespace

bool RuleHoldsAt(bool allDay, DateTime start, DateTime end, DateTime at)
{
    if (allDay)
        return true;
    // `at` never reaches past 1439, so an end of 1440 (24:00) holds through 23:59.
    const int minute = at.timePart().countedMinutes();
    return ruleMinutes(start) <= minute && minute <= ruleMinutes(end);
}

AccessFlags WorkDayFlags(int accessLevel)
{
    switch (accessLevel) {
    // Level 0 gives door access only, 2 gives both, and every other level, negative ones included,
    // gives attendance only.
    case 0: return {1, 0};
    case 2: return {1, 1};
    default: return {0, 1};
    }
}

// --- IAccess -------------------------------------------------------------------

namespace {

const QStringList DaysFromSunday = {QStringLiteral("SUNDAY"),   QStringLiteral("MONDAY"), QStringLiteral("TUESDAY"),
                                    QStringLiteral("WEDNESDAY"), QStringLiteral("THURSDAY"), QStringLiteral("FRIDAY"),
                                    QStringLiteral("SATURDAY")};

QString hhnn(DateTime t) { return t.format(u"hh:nn"); }

} // namespace

QStringList IAccessWeekCells(const QList<db::IAccessRuleRow>& rulesOfEmployee)
{
    // An empty string means no rule has set that day's start or end yet.
    QStringList starts(7), ends(7);
    for (int day = 0; day < 7; ++day) {
        QList<db::IAccessRuleRow> rows;
        for (const db::IAccessRuleRow& rule : rulesOfEmployee) {
            if (rule.dayOfWeek.trimmed().toUpper() == DaysFromSunday[day])
                rows.append(rule);
        }
        // Equal starts keep the order they came in.
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
        // A lone rule is the day's own period even when it starts at 00:00. Its end is kept only
        // if no later day's midnight rule set it first, which can happen only for Saturday through
        // Sunday's wrap.
        if (rows.size() == 1) {
            starts[day] = hhnn(rows.front().start);
            if (ends[day].isEmpty())
                ends[day] = hhnn(rows.front().end);
            continue;
        }
        for (const db::IAccessRuleRow& row : rows) {
            if (hhnn(row.start) != QLatin1String("00:00")) {
                starts[day] = hhnn(row.start);
                if (ends[day].isEmpty())
                    ends[day] = hhnn(row.end);
            } else {
                // (day + 6) % 7 is the day before, with Sunday wrapping to Saturday. For example,
                // Monday 22:00-23:59 plus Tuesday rules 00:00-06:00 and 22:00-23:59 make Monday
                // "22:00-06:00".
                ends[(day + 6) % 7] = hhnn(row.end);
            }
        }
    }
    QStringList cells;
    for (int day = 0; day < 7; ++day) {
        // A day whose only value is an end set by the next day's midnight rule gets start 00:00. A
        // day with no rule at all becomes WEEKEND.
        if (starts[day] == QLatin1String("00:00") && ends[day] == QLatin1String("00:00"))
            cells.append(FullDay);
        else if (!starts[day].isEmpty() || !ends[day].isEmpty())
            cells.append((starts[day].isEmpty() ? QStringLiteral("00:00") : starts[day]) + u'-' + ends[day]);
        else
            cells.append(Weekend);
    }
    return cells;
}

IAccessList BuildIAccessList(const QList<db::IAccessRuleRow>& rules)
{
    IAccessList list;
    // Numbering restarts at 1 with each new controller. Only consecutive rows of one controller
    // and staff number are gathered into one employee.
    int counter = 1;
    int previousController = -1;
    for (qsizetype first = 0; first < rules.size();) {
        const int controller = rules[first].controller;
        const QString staffNo = rules[first].staffNo;
        qsizetype next = first;
        QList<db::IAccessRuleRow> ofEmployee;
        while (next < rules.size() && rules[next].controller == controller && rules[next].staffNo == staffNo)
            ofEmployee.append(rules[next++]);
        first = next;
        if (controller != previousController) {
            counter = 1;
            previousController = controller;
        }
        const QStringList cells = IAccessWeekCells(ofEmployee);
        QString group;
        // An employee whose week matches an existing group of the same terminal joins that group
        // instead of making a new one.
        for (const IAccessGroup& existing : list.groups) {
            if (existing.controller == controller && existing.cells == cells) {
                group = existing.number;
                break;
            }
        }
        if (group.isEmpty()) {
            // The third new week on a terminal becomes "03". A hundredth would be "100", which
            // IAccessGroupFault reports.
            group = QString::number(counter++).rightJustified(2, u'0');
            list.groups.append({controller, group, cells});
        }
        list.employees.append({staffNo, group, controller});
    }
    return list;
}

namespace {

QString cellDigits(const QString& cell)
{
    if (cell == Weekend)
        return QStringLiteral("FFFFFFFF");
    if (cell == FullDay)
        return QStringLiteral("00000000");
    // "08:00-17:30" becomes "08001730".
    QString digits = cell;
    return digits.remove(u':').remove(u'-');
}

} // namespace

QString IAccessGroupFault(const IAccessGroup& group)
{
    static const QRegularExpression twoDigits(QStringLiteral("^[0-9]{2}$"));
    // Hours run from 00 to 24 and minutes from 00 to 59 in each half, so an end of 2400 passes.
    static const QRegularExpression cell(QStringLiteral("^([01][0-9]|2[0-4])[0-5][0-9]([01][0-9]|2[0-4])[0-5][0-9]$"));
    if (!twoDigits.match(group.number).hasMatch())
        return QStringLiteral("group %1 does not have a two-digit number (a terminal takes 99 groups)").arg(group.number);
    for (int day = 0; day < group.cells.size(); ++day) {
        const QString digits = cellDigits(group.cells[day]);
        if (digits != QLatin1String("FFFFFFFF") && !cell.match(digits).hasMatch())
            return QStringLiteral("group %1, %2: \"%3\" is not a start and an end time")
                .arg(group.number, DaysFromSunday[day], group.cells[day]);
    }
    return QString();
}

QString IAccessGroupText(const IAccessList& list, int code)
{
    QString text;
    for (const IAccessGroup& group : list.groups) {
        if (group.controller != code)
            continue;
        // Groups follow one another with no separator: 2 + 7 × 8 = 58 characters each.
        text += group.number;
        for (const QString& cell : group.cells)
            text += cellDigits(cell);
    }
    return text;
}

QString IAccessEmployeeText(const IAccessList& list, int code, int codeLength)
{
    QString text;
    for (const IAccessEmployee& employee : list.employees) {
        if (employee.controller == code)
            text += (employee.staffNo + employee.group).rightJustified(codeLength + 2, u'0');
    }
    return text;
}

QString IAccessSupervisorText(const QStringList& numbers, bool translate, const QList<CardTranslation>& translations)
{
    QString text;
    for (QString number : numbers) {
        if (translate) {
            for (const CardTranslation& row : translations) {
                // The first row with an exactly equal employee number wins.
                if (row.employeeNumber == number) {
                    number = row.timecardNumber;
                    break;
                }
            }
        }
        text += number.rightJustified(6, u'0');
    }
    return text;
}

int TerminalIdNumber(const QString& tid)
{
    static const QString Banks = QStringLiteral("ABCD");
    static const QString Digits = QStringLiteral("0123456789ABCDEF");
    // Only two characters qualify: a bank from A to D, then an upper-case hexadecimal digit.
    if (tid.size() != 2 || !Banks.contains(tid[0]) || !Digits.contains(tid[1]))
        return 0;
    const int digit = static_cast<int>(Digits.indexOf(tid[1]));
    // The bank counts 16 and a digit 4 counts as 5, so "B4" gives 21 and "C2" gives 34.
    return static_cast<int>(Banks.indexOf(tid[0])) * 16 + (digit == 4 ? 5 : digit);
}

} // namespace pendrel::access
