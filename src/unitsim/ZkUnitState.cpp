/*
 * Converts a simulated unit's data to and from a compact JSON document tagged "format": 1, and
 * saves or loads that document as a file. Byte fields such as passwords, names, user IDs and
 * template bytes are stored as hex strings, attendance records as six-element arrays, and options
 * as Latin-1 strings. unitStateFromJson reverses unitStateJson and fills in defaults for absent
 * fields. saveUnitState and loadUnitState wrap the two with file access and add the path to any
 * error.
 */
#include "ZkUnitState.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace pendrel::unitsim {

using zk::AttendanceRecord;
using zk::TemplateEntry;
using zk::UserEntry;

namespace {

// Lowercase hex with no separators, so the bytes 0x0A 0xFF become "0aff".
QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// An absent or non-string value reads as an empty string and so gives an empty byte array.
QByteArray unhex(const QJsonValue& value)
{
    return QByteArray::fromHex(value.toString().toLatin1());
}

} // namespace

QByteArray unitStateJson(const ZkUnitData& data)
{
    QJsonArray users;
    // The card number and the capacities are widened to qint64 so that any quint32 value keeps its
    // exact value in JSON.
    for (const UserEntry& u : data.users)
        users.append(QJsonObject{{"uid", u.uid}, {"permission", u.permission}, {"password", hex(u.password)},
                                 {"name", hex(u.name)}, {"card", qint64(u.card)}, {"group", u.group},
                                 {"userId", hex(u.userId)}});
    QJsonArray templates;
    for (const TemplateEntry& t : data.templates)
        templates.append(QJsonObject{{"uid", t.uid}, {"finger", t.finger}, {"flag", t.flag}, {"bytes", hex(t.bytes)}});
    // Records as [uid, userId, verify, time, inOut, workCode], one short array each.
    QJsonArray log;
    for (const AttendanceRecord& r : data.log)
        log.append(QJsonArray{r.uid, hex(r.userId), r.verify, qint64(r.time), r.inOut, qint64(r.workCode)});
    QJsonObject options;
    for (auto it = data.options.cbegin(); it != data.options.cend(); ++it)
        options.insert(QString::fromLatin1(it.key()), QString::fromLatin1(it.value()));
    // format is the version that unitStateFromJson checks before it reads anything else.
    const QJsonObject root{{"format", 1},
                           {"users", users},
                           {"templates", templates},
                           {"log", log},
                           {"options", options},
                           {"clockOffsetSecs", data.clockOffsetSecs},
                           {"userCapacity", qint64(data.userCapacity)},
                           {"templateCapacity", qint64(data.templateCapacity)},
                           {"recordCapacity", qint64(data.recordCapacity)}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

Result<ZkUnitData> unitStateFromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (document.isNull())
        return Result<ZkUnitData>::failure(QStringLiteral("not JSON: %1 at byte %2").arg(error.errorString()).arg(error.offset));
    const QJsonObject root = document.object();
    // A missing or non-numeric format reads as 0 and is rejected like any other wrong version.
    if (root.value("format").toInt() != 1)
        return Result<ZkUnitData>::failure(QStringLiteral("not a unit state of format 1"));
    ZkUnitData data;
    for (const QJsonValue& v : root.value("users").toArray()) {
        // An entry that is not an object becomes a user with all fields zero and group 1, because
        // every lookup misses and takes its default.
        const QJsonObject o = v.toObject();
        UserEntry u;
        // The narrowing casts keep only the low bits, so a uid of 70000 becomes 4464.
        u.uid = quint16(o.value("uid").toInt());
        u.permission = quint8(o.value("permission").toInt());
        u.password = unhex(o.value("password"));
        u.name = unhex(o.value("name"));
        u.card = quint32(o.value("card").toInteger());
        u.group = quint8(o.value("group").toInt(1));
        u.userId = unhex(o.value("userId"));
        data.users.append(u);
    }
    for (const QJsonValue& v : root.value("templates").toArray()) {
        const QJsonObject o = v.toObject();
        TemplateEntry t{quint16(o.value("uid").toInt()), quint8(o.value("finger").toInt()),
                        quint8(o.value("flag").toInt(1)), unhex(o.value("bytes"))};
        data.templates.insert({t.uid, t.finger}, t);
    }
    const QJsonArray log = root.value("log").toArray();
    data.log.reserve(log.size());
    qsizetype index = 0;
    for (const QJsonValue& v : log) {
        const QJsonArray a = v.toArray();
        // Malformed users and templates are let through, but a malformed log record fails the
        // whole load. The message counts from 1, so the third record is reported as "log record
        // 3".
        if (a.size() != 6)
            return Result<ZkUnitData>::failure(QStringLiteral("log record %1 has %2 fields, not 6").arg(index + 1).arg(a.size()));
        data.log.append({quint16(a[0].toInt()), unhex(a[1]), quint8(a[2].toInt()), quint32(a[3].toInteger()),
                         quint8(a[4].toInt()), quint32(a[5].toInteger())});
        ++index;
    }
    const QJsonObject options = root.value("options").toObject();
    for (auto it = options.begin(); it != options.end(); ++it)
        data.options.insert(it.key().toLatin1(), it.value().toString().toLatin1());
    // When the keys are absent, the clock offset is 0 and the capacities are 10000 users, 10000
    // templates and 500000 records.
    data.clockOffsetSecs = root.value("clockOffsetSecs").toInteger();
    data.userCapacity = quint32(root.value("userCapacity").toInteger(10000));
    data.templateCapacity = quint32(root.value("templateCapacity").toInteger(10000));
    data.recordCapacity = quint32(root.value("recordCapacity").toInteger(500000));
    return data;
}

std::optional<QString> saveUnitState(const QString& path, const ZkUnitData& data)
{
    // QSaveFile writes to a temporary file and renames it over path only on commit. A failure at
    // either step therefore leaves the old file as it was, and a failed write also makes commit
    // fail.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    file.write(unitStateJson(data));
    if (!file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

Result<ZkUnitData> loadUnitState(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<ZkUnitData>::failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    // Parse errors come back prefixed with the path, for example "path: not a unit state of format
    // 1".
    auto data = unitStateFromJson(file.readAll());
    if (!data)
        return Result<ZkUnitData>::failure(QStringLiteral("%1: %2").arg(path, data.error()));
    return std::move(data).value();
}

bool sameUnitState(const ZkUnitData& a, const ZkUnitData& b)
{
    // Checks whether the lists share the same implicitly shared data, not whether their contents
    // match. Two equal lists built separately give false, while an unmodified copy gives true. The
    // capacities are not compared.
    return a.log.isSharedWith(b.log) && a.users.isSharedWith(b.users) && a.templates.isSharedWith(b.templates)
        && a.options.isSharedWith(b.options) && a.clockOffsetSecs == b.clockOffsetSecs;
}

} // namespace pendrel::unitsim
