/*
 * Pure rules for fingerprint sends: converting templates between unit bytes and table text,
 * normalising enrolment IDs, and choosing for each unit type how one finger is written. Nothing
 * here touches a unit or the database, so a send can be planned first and the plan acted on
 * afterwards.
 */
#include "FingerprintRules.h"

#include "ZkErrors.h"

namespace pendrel::zk {

QString TemplateText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// Every character is checked before the length, so "1G" reports "Error of Integer: G" while "0A1"
// reports the odd count; only then are the pairs combined, high digit first, "0A" giving byte 10.
Result<QByteArray> TemplateBytes(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    auto digit = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < text.size(); ++i)
        if (digit(text[i]) < 0)
            return Result<QByteArray>::failure(QStringLiteral("Error of Integer: ") + text[i]);
    if (text.size() % 2 != 0)
        return Result<QByteArray>::failure(
            QStringLiteral("Error of Integer: a template text of %1 digits is not whole bytes").arg(text.size()));
    for (qsizetype i = 0; i < text.size(); i += 2)
        bytes.append(char(digit(text[i]) * 16 + digit(text[i + 1])));
    return bytes;
}

// Blank text is returned untouched; otherwise "0042" becomes "42" and "000" becomes "0".
QString StripLeadingZeros(const QString& text)
{
    if (text.trimmed().isEmpty())
        return text;
    QString stripped = text;
    while (stripped.size() > 1 && stripped.front() == u'0')
        stripped.remove(0, 1);
    return stripped;
}

bool UsesIntegerIds(const QString& type, bool a10)
{
    return a10 && type.trimmed().toUpper() != u"A300";
}

bool IsAdministrator(const QString& ladmin)
{
    const QString text = ladmin.trimmed().toUpper();
    return text.startsWith(u'T') || text.startsWith(u'Y');
}

FingerSendPlan PlanFingerSend(const QString& type, bool a10, const QString& bioId, bool hasTemplate, int finger)
{
    FingerSendPlan plan;
    const bool a300 = type.trimmed().toUpper() == u"A300";
    bool numeric = false;
    const qlonglong number = bioId.trimmed().toLongLong(&numeric);
    // Case A needs a nonzero number, so an A300 ID of "0" or "AB" falls through to case B.
    if (a300 && numeric && number != 0) {
        plan.sendCase = FingerCase::A;
    } else if (!a10 || a300) {
        // A300 units take text IDs whatever the A10 box says.
        plan.sendCase = FingerCase::B;
    } else if (type != u"A14") {
        plan.sendCase = FingerCase::C;
    } else {
        plan.sendCase = FingerCase::D;
    }
    plan.textIds = plan.sendCase == FingerCase::A || plan.sendCase == FingerCase::B;
    if (plan.textIds) {
        plan.id = StripLeadingZeros(bioId.trimmed());
    } else {
        bool fits = false;
        const int id = bioId.trimmed().toInt(&fits);
        // A negative ID, or one that is not an int, marks the plan bad and keeps the trimmed text
        // as the ID.
        plan.badId = !fits || id < 0;
        plan.id = plan.badId ? bioId.trimmed() : QString::number(id);
    }
    // Case D never plans a removal, even when there is no template.
    plan.removal = !hasTemplate && plan.sendCase != FingerCase::D;
    // Only case C removes a single finger, finger 3 giving 3; finger 0, or any other case, erases
    // the whole user (12).
    plan.eraseBackup = (plan.sendCase == FingerCase::C && finger != 0) ? finger : 12;
    return plan;
}

bool ReadFailureKeepsUserComplete(int error)
{
    return error == error::NotFound;
}

} // namespace pendrel::zk
