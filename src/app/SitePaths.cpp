/*
 * Answers each configuration question by opening the right INI file afresh through the header's
 * accessors and reading one key, so nothing is cached between calls. The constructor normalizes
 * both folders once, which lets every derived path be built by plain concatenation. Folder values
 * read from INI files pass through withTrailingSeparator, file values are returned as stored, and
 * some fields fall back to a fixed name when blank. The user name is kept as digit groups made by
 * scrambleUserName and read back by unscrambleUserName, which must run the same byte sequence from
 * its start.
 */
#include "SitePaths.h"

#include "TextFiles.h"

namespace pendrel {

namespace {
const QString Program = QStringLiteral("PROGRAM");
const QString Kelvra = QStringLiteral("Kelvra");
} // namespace

SitePaths::SitePaths(SiteFolders folders)
{
    // Normalized here so "Quintel.ini" or "logs/" can be appended directly; an empty folder
    // becomes "/".
    m_folders.programFolder = withTrailingSeparator(folders.programFolder);
    m_folders.systemFolder = withTrailingSeparator(folders.systemFolder);
}

QString SitePaths::GlobalSystemDirectory() const
{
    // A missing or blank key gives "/", which timeDataFolder and sharedIni then build on.
    return withTrailingSeparator(kelvraIni().readString(Program, QStringLiteral("GlobalSystemDirectory")));
}

QString SitePaths::GlobalSystemFile() const
{
    return kelvraIni().readString(Program, QStringLiteral("GlobalSystemFile"));
}

QString SitePaths::KelvraDataDirectory() const
{
    return withTrailingSeparator(kelvraIni().readString(Program, QStringLiteral("KelvraDataDirectory")));
}

QString SitePaths::LocalDataDirectory() const
{
    return withTrailingSeparator(kelvraIni().readString(Program, QStringLiteral("LocalDataDirectory")));
}

QString SitePaths::CentralGlobalSystemDirectory() const
{
    return withTrailingSeparator(kelcentIni().readString(Program, QStringLiteral("GlobalSystemDirectory")));
}

QString SitePaths::CentralGlobalSystemFile() const
{
    return kelcentIni().readString(Program, QStringLiteral("GlobalSystemFile"));
}

QString SitePaths::NetDir() const { return quintelIni().readString(QStringLiteral("BDE"), QStringLiteral("NetDir")); }

QString SitePaths::DepartmentField() const
{
    // Trimmed first, so a value of only spaces counts as blank and the default applies.
    const QString field = globalIni().readString(Kelvra, QStringLiteral("Fieldname")).trimmed();
    return field.isEmpty() ? QStringLiteral("Department") : field;
}

QString SitePaths::CurrentUserName() const
{
    return unscrambleUserName(kelvraIni().readString(QStringLiteral("User"), QStringLiteral("UserName")));
}

QString SitePaths::PayField() const
{
    const QString field = globalIni().readString(Kelvra, QStringLiteral("paycode")).trimmed();
    return field.isEmpty() ? QStringLiteral("jobtitle") : field;
}

QString SitePaths::DefaultWeekTemplate() const
{
    // The default is handed to readString; unlike the fields above, the value is neither trimmed
    // nor checked for blank here.
    return globalIni().readString(Kelvra, QStringLiteral("template"), QStringLiteral("37.5 hour week"));
}

QString SitePaths::DatabaseType() const
{
    const QString type = kelvraIni().readString(QStringLiteral("Database"), QStringLiteral("Type")).trimmed();
    // For example " sql " becomes "SQL".
    return type.isEmpty() ? QStringLiteral("STANDARD") : type.toUpper();
}

QString SitePaths::timeDataDayFolder(DateTime day) const { return timeDataFolder() + day.format(u"ddmmyyyy") + u'/'; }

QString SitePaths::auditLogFile(DateTime day) const
{
    return timeDataFolder() + day.format(u"ddmmyyyy") + QStringLiteral(".tdl");
}

QString SitePaths::messageLogFolder(DateTime day) const
{
    return programFolder() + QStringLiteral("logs/") + day.format(u"yyyy/mm/dd/");
}

QString SitePaths::debugDumpFolder(DateTime now) const
{
    return programFolder() + QStringLiteral("debug/") + now.format(u"yyyymmdd/hhnn/");
}

namespace {

// A fixed xorshift sequence; writing and reading restart it for every value.
class ScrambleSequence {
public:
    quint8 next()
    {
        // Three shift-and-xor steps per call; only the top byte of the 32-bit state is returned.
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return quint8(m_state >> 24);
    }

private:
    quint32 m_state = 0x5EED2A17u;
};

} // namespace

QString scrambleUserName(const QString& name)
{
    // A fresh sequence per value keeps each name independent of earlier calls.
    ScrambleSequence sequence;
    QString stored;
    for (char byte : name.toLatin1()) {
        const int scrambled = quint8(byte) ^ sequence.next();
        // Each result is 0 to 255, padded to three digits (7 gives "007"), so the text holds three
        // digits per character.
        stored += QString::number(scrambled).rightJustified(3, u'0');
    }
    return stored;
}

QString unscrambleUserName(const QString& stored)
{
    const QString text = stored.trimmed();
    // Any cut group, non-digit or group above 255 makes the whole name empty rather than partly
    // decoded.
    if (text.size() % 3 != 0)
        return QString();
    ScrambleSequence sequence;
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); i += 3) {
        int value = 0;
        for (qsizetype j = i; j < i + 3; ++j) {
            const QChar c = text[j];
            if (c < u'0' || c > u'9')
                return QString();
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return QString();
        // The same xor at the same position in the sequence restores the byte.
        bytes.append(char(value ^ sequence.next()));
    }
    return QString::fromLatin1(bytes);
}

} // namespace pendrel
