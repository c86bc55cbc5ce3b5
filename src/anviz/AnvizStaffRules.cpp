/*
 * Rules for putting employees on units, with no unit or database involved: deriving a four-digit
 * unit ID from a staff number and falling back to a free one, converting templates between bytes
 * and text of three digits per byte, and mapping a security text to what a unit must do or what
 * the master shows. AllocateAnvizId builds on UnitIdCandidate and IsUnitId, and MasterSecurity
 * builds on NeedsMasterRewrite.
 */
#include "AnvizStaffRules.h"

namespace pendrel::anviz {

namespace {
constexpr int IdLength = 4;
constexpr int IdCount = 10000;
} // namespace

bool IsUnitId(const QString& text)
{
    if (text.size() != IdLength)
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

QString UnitIdCandidate(const QString& staffNo)
{
    // "123456" gives "3456", "7" gives "0007" and an empty number "0000"; the result may still
    // hold non-digits, which IsUnitId rejects.
    if (staffNo.size() >= IdLength)
        return staffNo.right(IdLength);
    return QString(IdLength - staffNo.size(), u'0') + staffNo;
}

Result<QString> AllocateAnvizId(const QString& staffNo, const QSet<QString>& taken)
{
    const QString candidate = UnitIdCandidate(staffNo);
    // A candidate the unit could not take ("AB12") counts as taken too.
    if (IsUnitId(candidate) && !taken.contains(candidate))
        return candidate;
    // The scan runs in numeric order, so with "0000" and "0001" taken the fallback is "0002"; the
    // 10000 tries cover every four-digit ID.
    for (int n = 0; n < IdCount; ++n) {
        const QString id = QStringLiteral("%1").arg(n, IdLength, 10, QChar(u'0'));
        if (!taken.contains(id))
            return id;
    }
    return Result<QString>::failure(QStringLiteral("no unit ID is free for employee ") + staffNo);
}

QString TripletText(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size() * 3);
    for (char b : bytes)
        text += QStringLiteral("%1").arg(uint(uchar(b)), 3, 10, QChar(u'0'));
    return text;
}

Result<QByteArray> TripletBytes(const QString& text)
{
    // An empty text passes this check and skips the loop, giving an empty byte array without a
    // failure.
    if (text.size() % 3 != 0)
        return Result<QByteArray>::failure(
            QStringLiteral("a template text of %1 characters is not whole groups of three digits").arg(text.size()));
    QByteArray bytes;
    bytes.reserve(text.size() / 3);
    for (qsizetype i = 0; i < text.size(); i += 3) {
        const QStringView group = QStringView(text).mid(i, 3);
        int value = 0;
        for (QChar c : group) {
            if (c < u'0' || c > u'9')
                return Result<QByteArray>::failure(QStringLiteral("group %1 of the template text (\"%2\") is not three digits")
                                                       .arg(i / 3 + 1)
                                                       .arg(group.toString()));
            value = value * 10 + (c.unicode() - u'0');
        }
        // Three digits can reach 999, so a group like "256" gets past the digit check and is
        // refused here.
        if (value > 255)
            return Result<QByteArray>::failure(
                QStringLiteral("group %1 of the template text (\"%2\") is not a byte").arg(i / 3 + 1).arg(group.toString()));
        bytes.append(char(value));
    }
    return bytes;
}

UnitAction ActionFor(const QString& security, bool onUnit)
{
    const QString s = security.trimmed().toUpper();
    // Matching is on the trimmed, upper-cased text: "time & access" and "Access Only" contain
    // ACCESS, "Time Only" does not, and an empty text or "no access" falls through to
    // delete-or-nothing.
    if (!s.isEmpty() && s != NoAccess.toUpper())
        return s.contains(QLatin1String("ACCESS")) ? UnitAction::AddWithAccess : UnitAction::AddTimeOnly;
    return onUnit ? UnitAction::Delete : UnitAction::None;
}

bool NeedsMasterRewrite(const QString& security)
{
    return security.trimmed().toUpper() != AccessOnly.toUpper();
}

QString MasterSecurity(const QString& security)
{
    return NeedsMasterRewrite(security) ? AccessOnly : security;
}

} // namespace pendrel::anviz
