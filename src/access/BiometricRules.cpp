#include "BiometricRules.h"

#include "zk/FingerprintRules.h"

namespace pendrel::access {

QString SecurityTextOfLevel(int level)
{
    switch (level) {
    case 0: return QStringLiteral("Access Only");
    case 1: return QStringLiteral("Time Only");
    case 2: return QStringLiteral("Time & Access");
    }
    return QStringLiteral("No Access");
}

NoFingerPlan PlanUserWithoutFinger(const QString& type, bool a10, const QString& bioId, const QString& card)
{
    const QString trimmed = bioId.trimmed();
    NoFingerPlan plan;
    plan.id = zk::StripLeadingZeros(trimmed);
    if (plan.id.isEmpty())
        return plan;
    bool numeric = false;
    const qint64 number = plan.id.toLongLong(&numeric);
    if (type.trimmed().compare(QStringLiteral("A300"), Qt::CaseInsensitive) == 0) {
        plan.write = NoFingerWrite::TextId;
        if (numeric && number != 0) {
            plan.write = NoFingerWrite::CardAndText;
            plan.card = number;
        }
        return plan;
    }
    if (!a10) {
        plan.write = NoFingerWrite::TextId;
        return plan;
    }
    if (!numeric || number < 0) {
        plan.write = NoFingerWrite::BadId;
        return plan;
    }
    plan.id = QString::number(number);
    const bool a14 = type.trimmed().compare(QStringLiteral("A14"), Qt::CaseInsensitive) == 0;
    plan.write = a14 && !card.trimmed().isEmpty() ? NoFingerWrite::CardOnly : NoFingerWrite::IntegerId;
    return plan;
}

QList<QStringList> BiometricReportRows(const QList<db::BioReportRow>& rows,
                                       const QHash<QString, db::HrLinkRow>& links)
{
    QList<QStringList> result;
    for (const db::BioReportRow& row : rows) {
        const auto link = links.constFind(row.staffNo.toUpper());
        if (link == links.cend())
            continue;
        const QString unit = QString::number(row.unit);
        const QString security = row.security.toUpper();
        result.append({row.staffNo + u' ' + unit, row.staffNo, link->name, unit, row.unitName, QString(), QString(),
                       row.id, security.contains(QStringLiteral("ACCESS")) ? QStringLiteral("1") : QStringLiteral("0"),
                       security.contains(QStringLiteral("TIME")) ? QStringLiteral("1") : QStringLiteral("0"),
                       QStringLiteral("0")});
    }
    return result;
}

} // namespace pendrel::access
