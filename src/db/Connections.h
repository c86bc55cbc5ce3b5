#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include "Statement.h"

namespace pendrel {
class SitePaths;
}

namespace pendrel::db {

// The suite's connection names; other programs of the suite use the same ones.
namespace connection {
inline const QString GlobalWork = QStringLiteral("Global-Work");
inline const QString Personnel = QStringLiteral("Zivizi-ZI");
inline const QString Central = QStringLiteral("CentralGlobal-Work");
inline const QString Web = QStringLiteral("PendrelWeb");
inline const QString Recover = QStringLiteral("tdEmpRecover");
inline const QString Employee = QStringLiteral("Employee-Server");
inline const QString Template = QStringLiteral("Template");
} // namespace connection

// Where one named connection points.
struct ConnectionTarget {
    QString databaseName; // a database file (embedded) or "host:/path/file.fdb" (server)
    bool server = false;
    QString user;
    QString password;
    bool fallback = false; // Zivizi-ZI pointed at Kelvra.ini's database because Person.ini's folder is missing
    bool operator==(const ConnectionTarget&) const = default;
};

// The name of the Firebird driver every connection of the process is made
// with: Qt's QIBASE driver built with the program (third_party/qt-ibase),
// under which a statement prepared once runs in every later transaction of
// its connection.
QString FirebirdDriver();

// The file of the database kept in a folder when the type is STANDARD.
QString databaseFileInFolder(const QString& folder);

// Derives each connection's target from the INI files. With the type
// STANDARD every database is a file "database.fdb" in a folder, opened with
// the embedded engine; with any other type the configured names are server
// connection strings, opened with the configured user and password (the
// suite's fixed ones when none is set).
class ConnectionSettings {
public:
    explicit ConnectionSettings(const SitePaths& paths) : m_paths(paths) {}

    bool isStandard() const;
    ConnectionTarget globalWork() const;
    ConnectionTarget personnel() const;
    ConnectionTarget central() const;
    ConnectionTarget web() const;     // only meaningful when Quintel.ini [web] Used
    ConnectionTarget employee(const QString& location) const;
    ConnectionTarget forLocation(const QString& folderOrServerName) const;

private:
    ConnectionTarget target(const QString& folderOrServerName) const;
    const SitePaths& m_paths;
};

// The named connections of the process. A connection is configured at once
// and opened on first use; an open failure is an Error carrying the engine's
// text. Firebird has no dirty read: the suite's dirty-read connections get
// what Qt's driver gives every transaction (the engine's default snapshot);
// a statement outside an explicit transaction runs in a transaction of its
// own and so sees every commit made before it, as read committed would.
class Connections {
public:
    // prefix keeps the names of two sets apart in one process (tests).
    explicit Connections(QString prefix = {});
    ~Connections();
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    // Points a connection at a target; an open connection to another target is closed first.
    void configure(const QString& name, const ConnectionTarget& target);
    bool isConfigured(const QString& name) const { return m_targets.contains(name); }
    ConnectionTarget target(const QString& name) const { return m_targets.value(name); }
    // The connection, opened when it is not open yet. Throws Error.
    QSqlDatabase database(const QString& name);
    bool isOpen(const QString& name) const;
    // The names configured so far.
    QStringList names() const { return m_targets.keys(); }
    // Closes the connection of the name's current target.
    void close(const QString& name);
    void closeAll();
    QString qtName(const QString& name) const;

    // Several databases behind one name, for a job that goes back and forth
    // between them (the clocking writer over a file whose lines belong to
    // several employee databases): while the name is held, pointing it at
    // another target keeps the connection to the previous one open, with
    // its transaction, and pointing it back takes that connection up again
    // without connecting anew. release closes them all; the name is opened
    // again on its next use.
    void hold(const QString& name);
    void release(const QString& name);
    bool isHeld(const QString& name) const { return m_held.contains(name); }
    bool anyHeld() const { return !m_held.isEmpty(); }

    // The statements prepared on an open Qt connection (by its Qt name), for
    // a transaction on it: a unit of work takes them when its transaction
    // begins and leaves them when it ends, so that the next transaction on
    // the connection runs them without preparing them again (the driver
    // runs a prepared statement in the connection's current transaction).
    // They go when the connection closes.
    StatementCache takeStatements(const QString& qtName);
    void leaveStatements(const QString& qtName, StatementCache statements);

private:
    void closeQt(const QString& qtName);

    QString m_prefix;
    QHash<QString, ConnectionTarget> m_targets;
    // A held name's targets, each with a Qt connection of its own (the
    // first keeps the plain name), and the index of its current one.
    struct Held {
        QList<ConnectionTarget> targets;
        int current = 0;
    };
    QHash<QString, Held> m_held;
    QHash<QString, StatementCache> m_statements;
};

} // namespace pendrel::db
