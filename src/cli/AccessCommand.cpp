#include "CommandLine.h"

#include "access/AccessControl.h"
#include "access/DoorControl.h"
#include "app/Clock.h"
#include "app/Error.h"
#include "app/EventPump.h"
#include "app/MainScheduler.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "db/AccessRepository.h"
#include "db/Connections.h"
#include "db/DataModules.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QHash>

namespace pendrel::cli {

namespace {

const QString UsageText = QStringLiteral("pendrel access [--home DIR] [--controller N] [--update]");

// The published rights of every controller (or one), as the controllers load them. Throws Error.
int listRights(db::DataModules& modules, const std::optional<int>& only)
{
    db::AccessRepository rights(modules.database(db::connection::GlobalWork), modules.database(db::connection::Personnel));
    QHash<QString, db::CardOwnerRow> owners;
    for (const db::CardOwnerRow& owner : rights.cardOwners())
        owners.insert(owner.empNum, owner);
    const QList<db::ControllerRow> controllers =
        db::DoorRepository(modules.database(db::connection::GlobalWork)).controllers();
    if (only && std::none_of(controllers.begin(), controllers.end(), [&](const auto& c) { return c.number == *only; })) {
        printError(QStringLiteral("there is no controller %1 (pendrel door list shows them)").arg(*only));
        return Failure;
    }
    QList<QStringList> rows = {{QStringLiteral("Clock No"), QStringLiteral("Clock Name"), QStringLiteral("ID Number"),
                                QStringLiteral("Staff No"), QStringLiteral("Name"), QStringLiteral("Pin"),
                                QStringLiteral("Access"), QStringLiteral("Time"), QStringLiteral("Job"),
                                QStringLiteral("Side")}};
    for (const db::ControllerRow& controller : controllers) {
        if (only && controller.number != *only)
            continue;
        for (const db::AccessRow& row : rights.publishedRows(controller.number)) {
            const db::CardOwnerRow owner = owners.value(row.empNum);
            rows << QStringList{QString::number(controller.number), controller.name, row.empNum, owner.staffNo,
                                owner.name, QString::number(row.pinRequired), QString::number(row.accessUser),
                                QString::number(row.timeUser), QString::number(row.jobPosition), row.readerSide};
        }
    }
    printTable(rows);
    printLine(QStringLiteral("%1 row(s).").arg(rows.size() - 1));
    return Success;
}

} // namespace

int runAccess(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists the access rights the door and PIN controllers load: for each controller and card whether a PIN is\n"
        "needed (Pin 1), whether the card opens the door (Access 1), whether its logins count as clockings\n"
        "(Time 1), whether it is a supervisor card (Job 2) and the reader side the row is for.\n"
        "\n"
        "A running server works the rights out in every clock-import run; --update does it now, from the access\n"
        "rules, the supervisor cards, the employees' templates and annual leave, before listing."));
    parser.addHelpOption();
    const SiteOptions site;
    const QCommandLineOption controller(QStringLiteral("controller"), QStringLiteral("Only this controller."),
                                        QStringLiteral("N"));
    const QCommandLineOption update(QStringLiteral("update"),
                                    QStringLiteral("Work the rights out now (as the clock-import run does) first."));
    parser.addOptions({site.home, site.systemDir, controller, update});
    parser.process(arguments);
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("usage: ") + UsageText);
        return Usage;
    }
    std::optional<int> only;
    if (parser.isSet(controller)) {
        bool numeric = false;
        only = parser.value(controller).toInt(&numeric);
        if (!numeric) {
            printError(QStringLiteral("\"%1\" is not a controller number; usage: %2").arg(parser.value(controller), UsageText));
            return Usage;
        }
    }

    return runOnSite(parser.value(site.home), parser.value(site.systemDir), [&](db::DataModules& modules, MessageLog& messages, const Clock& clock) {
        if (parser.isSet(update)) {
            RunFlags flags;
            access::DoorControl doors(modules, flags, messages, clock);
            access::AccessControl job(modules, flags, messages, clock, doors);
            job.LoadSupervisors();
            job.RunAccessControl();
            for (const QString& line : messages.lines())
                printLine(line);
            messages.clear();
        }
        return listRights(modules, only);
    });
}

} // namespace pendrel::cli
