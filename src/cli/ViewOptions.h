#pragma once

// The options of the commands that load clockings the way the "View
// Clockings" window does (pendrel view, pendrel recover): the period, the
// database, the employees, the mode and the corrections of the list.

#include "app/DateTime.h"
#include "app/Result.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <optional>

namespace pendrel::intake {
class ViewSession;
}

namespace pendrel::cli {

struct ViewOptions {
    QCommandLineOption from{QStringLiteral("from"), QStringLiteral("Start of the period (default yesterday 00:00)."),
                            QStringLiteral("dd/mm/yyyy hh:nn")};
    QCommandLineOption to{QStringLiteral("to"), QStringLiteral("End of the period (default yesterday 23:59)."),
                          QStringLiteral("dd/mm/yyyy hh:nn")};
    QCommandLineOption database{QStringLiteral("database"),
                                QStringLiteral("The employee database (default the first of the database list)."),
                                QStringLiteral("NAME")};
    QCommandLineOption staff{QStringLiteral("staff"), QStringLiteral("Only this employee."), QStringLiteral("N")};
    QCommandLineOption group{QStringLiteral("group"), QStringLiteral("Only the employees of this group."),
                             QStringLiteral("G")};
    QCommandLineOption honour{QStringLiteral("honour"),
                              QStringLiteral("The Honour-based system: the logons and declared events.")};
    QCommandLineOption noAutoOut{QStringLiteral("no-auto-out"),
                                 QStringLiteral("Leave out the automatic clock-out lists.")};
    QCommandLineOption remove{QStringLiteral("delete"),
                              QStringLiteral("Take this clocking (in Honour mode: the event starting then) off the list; "
                                             "repeatable."),
                              QStringLiteral("N dd/mm/yyyy hh:nn")};
    QCommandLineOption add{QStringLiteral("add"), QStringLiteral("Add this clocking to the list by hand; repeatable."),
                           QStringLiteral("N dd/mm/yyyy hh:nn")};
    QCommandLineOption removeDoubles{QStringLiteral("remove-doubles"),
                                     QStringLiteral("Remove an employee's clocking within Dmins minutes of the one before.")};
    QCommandLineOption minGap{QStringLiteral("min-gap"),
                              QStringLiteral("Widen breaks shorter than 30 minutes by moving the OUT earlier.")};

    void addTo(QCommandLineParser& parser) const;
};

struct ViewEdit {
    QString option; // as given, for messages: --delete "1001 09/03/2026 08:58"
    QString staffNo;
    DateTime time;
};

struct ViewRequest {
    std::optional<DateTime> from;
    std::optional<DateTime> to;
    std::optional<QString> database;
    std::optional<QString> staff;
    std::optional<QString> group;
    bool honour = false;
    bool autoOut = true;
    QList<ViewEdit> deletes;
    QList<ViewEdit> adds;
    bool removeDoubles = false;
    bool minGap = false;
};

// A time as the commands take it, "dd/mm/yyyy hh:nn".
std::optional<DateTime> ParseCommandTime(const QString& text);

// The request, or the error naming the option and the value that is wrong
// (the command exits with its usage code).
Result<ViewRequest> ReadViewOptions(const QCommandLineParser& parser, const ViewOptions& options);

// Loads the session as the request asks and makes its corrections, in this
// order: the deletions, the additions, Remove Doubles, Min Gap. A database,
// employee or group that is not there, or a period the window refuses, is a
// usage error (exit 2); a clocking to delete that is not on the list, or a
// clocking to add for an employee not shown, a failure (exit 1). Prints the
// error; returns the exit code, 0 when the list is ready.
int ApplyViewRequest(intake::ViewSession& session, const ViewRequest& request);

} // namespace pendrel::cli
