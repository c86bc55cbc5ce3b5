/*
 * Keeps the list of Anviz units and sends units their settings, with one link per operation. The
 * list operations reload the table into m_rows and the grid model, look the unit up there, change
 * it through the repository, write an FP.log line, and reload again so the grid shows the change.
 * The unit operations open a UnitLink with openLink and pass commands through exchange, which
 * turns a failed exchange into a message-log line, then report a UnitOutcome; singleExchange wraps
 * the one-command case. The free functions hold the value checks and the grid layout, and need no
 * manager.
 */
#include "AnvizUnitManager.h"

#include "AnvizReplies.h"
#include "app/Clock.h"
#include "app/IniFile.h"
#include "app/MessageLog.h"
#include "app/Operator.h"
#include "app/Progress.h"
#include "app/SitePaths.h"
#include "db/AnvizUnitRepository.h"


namespace pendrel::anviz {

namespace {

const QString Caption = QStringLiteral("Tolvex");
const QString WindowCaption = QStringLiteral("Biometric Units");

// Shows the steps of a longer operation as "<title>: <step>" of a total.
class Steps {
public:
    Steps(Progress* progress, QString title, int total)
        : m_progress(progress), m_title(std::move(title)), m_total(total)
    {
    }
    ~Steps()
    {
        if (m_progress && !m_current.isEmpty())
            m_progress->ended(m_current);
    }
    void step(const QString& label)
    {
        if (!m_progress)
            return;
        if (!m_current.isEmpty())
            m_progress->ended(m_current);
        m_current = m_title + QStringLiteral(": ") + label;
        // m_done is passed before it is incremented, so the first step reports 0 of the total and
        // the seventh 6 of 7.
        m_progress->advanced(m_current, m_done++, m_total);
    }

private:
    Progress* m_progress;
    QString m_title;
    QString m_current;
    int m_total;
    int m_done = 0;
};

// label + field for each pair, stopping silently at the first field the
// reply does not have.
void appendFields(QStringList& report, const QStringList& fields, std::initializer_list<std::pair<const char*, int>> labels)
{
    // Indices are positions in the reply's fields; the first index beyond the reply ends the loop,
    // so the remaining pairs are not tried.
    for (const auto& [label, index] : labels) {
        if (index >= fields.size())
            return;
        report << QString::fromLatin1(label) + fields[index];
    }
}

} // namespace

int NextAnvizUnitNumber(int highestClockId)
{
    // No units (0) gives 20001, highest 500 gives 20501 and highest 20005 gives 20006: a next
    // number below 20000 is moved up by 20000.
    const int next = highestClockId + 1;
    return next >= 20000 ? next : highestClockId + 20001;
}

bool ValidIpText(const QString& text)
{
    // Splitting keeps empty parts, so "1.2.3.4." is refused by the count and "1..2.3" by the empty
    // check.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // The last part is held to three digits as well: a longer one is
        // no address, and the unit would be sent it.
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        if (part.startsWith(QLatin1Char('0')) && (i == 0 || part.size() > 1))
            return false;
        // No part of an address is above 255: the unit could not be reached
        // at one, nor take it as its own.
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

QList<ListModel::Column> UnitGridColumns()
{
    return {{QStringLiteral("Unit ID Num"), 80}, {QStringLiteral("IP Address"), 110}, {QStringLiteral("Port"), 60},
            {QStringLiteral("Name"), 150}, {QStringLiteral("Online"), 60}};
}

QStringList UnitGridRow(const db::AnvizUnitRow& unit)
{
    return {QString::number(unit.clockId), unit.address, unit.port, unit.name, unit.online()};
}

std::optional<QString> CheckNetworkSettings(const NetworkSettings& settings)
{
    // Checks stop at the first bad value, so only one refusal is given; an unticked mask or
    // gateway is not checked, and the MAC address is not checked here.
    if (!ValidIpText(settings.newAddress))
        return QStringLiteral("Invalid IP Address");
    if (settings.subnetMask && !ValidIpText(*settings.subnetMask))
        return QStringLiteral("Invalid Subnet Mask");
    if (settings.gateway && !ValidIpText(*settings.gateway))
        return QStringLiteral("Invalid Gateway");
    return std::nullopt;
}

std::optional<QString> CheckPassword(int number)
{
    if (number < 1 || number > 9999)
        return QStringLiteral("Invalid password %1: a whole number from 1 to 9999").arg(number);
    return std::nullopt;
}

std::optional<QString> CheckMatchLevel(int level)
{
    if (level < 0 || level > 2)
        return QStringLiteral("Invalid match level %1: 0 - Normal, 1 - Good or 2 - Exact Match").arg(level);
    return std::nullopt;
}

std::optional<QString> CheckLockDuration(int seconds)
{
    if (seconds < 1 || seconds > 10)
        return QStringLiteral("Invalid lock open time %1: from 1 to 10 seconds").arg(seconds);
    return std::nullopt;
}

// The repository is built on the same modules the table functions use, and setRepository can
// replace it later; the grid model starts with its columns but no rows until LoadAnvizUnits.
AnvizUnitManager::AnvizUnitManager(db::DataModules& modules, const SitePaths& paths, const Clock& clock,
                                   EventPump& pump, MessageLog& messages, Operator& operatorInterface,
                                   LinkTimings timings, quint16 port)
    : m_modules(modules),
      m_paths(paths),
      m_clock(clock),
      m_pump(pump),
      m_messages(messages),
      m_operator(operatorInterface),
      m_timings(timings),
      m_port(port),
      m_repository(std::make_unique<db::AnvizUnitRepository>(modules)),
      m_units(UnitGridColumns())
{
}

AnvizUnitManager::~AnvizUnitManager() = default;

void AnvizUnitManager::setRepository(std::unique_ptr<db::AnvizUnitRepository> repository)
{
    m_repository = std::move(repository);
}

void AnvizUnitManager::ensureTables()
{
    // Once per manager, as the window checks them once when it is made.
    if (m_tablesChecked)
        return;
    // The flag is set only after EnsureAnvizTables returns, so if it throws, the next call tries
    // again.
    db::EnsureAnvizTables(m_modules);
    m_tablesChecked = true;
}

void AnvizUnitManager::LoadAnvizUnits()
{
    ensureTables();
    // m_rows and the grid rows are rebuilt together in table order, so a grid row index matches
    // the same index in m_rows.
    m_rows = db::ReadAnvizUnits(m_modules);
    QList<QStringList> rows;
    rows.reserve(m_rows.size());
    for (const db::AnvizUnitRow& row : m_rows)
        rows << UnitGridRow(row);
    m_units.setRows(std::move(rows));
}

std::optional<db::AnvizUnitRow> AnvizUnitManager::unit(int clockId) const
{
    // Looks only in m_rows as last loaded, which is why the operations below reload before looking
    // up; the row is returned as a copy.
    for (const db::AnvizUnitRow& row : m_rows) {
        if (row.clockId == clockId)
            return row;
    }
    return std::nullopt;
}

int AnvizUnitManager::NextAnvizUnitNumber()
{
    ensureTables();
    // The tables are ensured first, so highestClockId reads a table that exists.
    return anviz::NextAnvizUnitNumber(m_repository->highestClockId());
}

void AnvizUnitManager::WriteFpLog(const QString& text, int n)
{
    IniFile log(m_paths.GlobalSystemDirectory() + QStringLiteral("FP.log"));
    log.writeString(m_clock.now().toDateTimeText(), QStringLiteral("Message") + QString::number(n), text);
}

int AnvizUnitManager::AddUnit(const UnitSettings& settings)
{
    const int number = NextAnvizUnitNumber();
    // The row is stored before the unit is contacted, with "True" as its fourth field; only a unit
    // that accepts real-time mode has that changed to "False" by setOffline.
    m_repository->insertUnit({number, settings.address, settings.port, QStringLiteral("True"), settings.name});
    if (RealTimeMode(settings.address)) {
        m_repository->setOffline(number, QStringLiteral("False"));
        // RealTimeMode used and released its own link, so a second link is opened for the sleep
        // command; a failed sleep command is logged but leaves the row as it is.
        if (std::unique_ptr<UnitLink> link = openLink(settings.address))
            exchange(*link, anviz::SleepOff(), Failure::SleepTimeAfterAdd);
    }
    WriteFpLog(QStringLiteral("Added Clock ") + settings.name + QStringLiteral(" IP Address: ") + settings.address, 0);
    LoadAnvizUnits();
    return number;
}

UnitOutcome AnvizUnitManager::EditUnit(int clockId, const UnitSettings& settings)
{
    LoadAnvizUnits();
    // Reloading first lets unit() see the current table, and the old row is kept so the FP.log
    // line can show the old and new name and address.
    const std::optional<db::AnvizUnitRow> old = unit(clockId);
    if (!old)
        return UnitOutcome::Refused;
    m_repository->updateUnit(clockId, settings.address, settings.port, settings.name);
    WriteFpLog(QStringLiteral("Changed Clock Name ") + old->name + QStringLiteral(" -> ") + settings.name
                   + QStringLiteral(" IP Address: ") + old->address + QStringLiteral(" -> ") + settings.address,
               0);
    LoadAnvizUnits();
    return UnitOutcome::Done;
}

UnitOutcome AnvizUnitManager::DeleteUnit(int clockId)
{
    LoadAnvizUnits();
    const std::optional<db::AnvizUnitRow> row = unit(clockId);
    if (!row)
        return UnitOutcome::Refused;
    // The row is looked up before asking, so an unknown unit is refused without a prompt; No
    // leaves the table untouched.
    if (!m_operator.askYesNo(Caption, QStringLiteral("Are you sure you wish to Delete this Unit"), false))
        return UnitOutcome::Cancelled;
    WriteFpLog(QStringLiteral("Deleted Clock Name: ") + row->name + QStringLiteral(" IP Address: ") + row->address, 0);
    m_repository->deleteUnit(clockId);
    LoadAnvizUnits();
    return UnitOutcome::Done;
}

UnitOutcome AnvizUnitManager::ChangeNetworkSettings(int clockId, const NetworkSettings& settings)
{
    LoadAnvizUnits();
    const std::optional<db::AnvizUnitRow> row = unit(clockId);
    if (!row)
        return UnitOutcome::Refused;
    // Validation comes before anything is logged or sent, and this refusal, unlike the others, is
    // shown to the operator.
    if (const std::optional<QString> refusal = CheckNetworkSettings(settings)) {
        m_operator.showMessage(Caption, *refusal, Operator::Icon::Warning);
        return UnitOutcome::Refused;
    }
    const QString& oldAddress = row->address;
    // The FP.log line is written before connecting, so it appears even when the unit cannot be
    // reached.
    WriteFpLog(QStringLiteral("Changed Network setting  IP Address: ") + oldAddress + QStringLiteral(" -> ")
                   + settings.newAddress,
               0);
    // The link goes to the stored address; the new address is sent last because the unit stops
    // answering on the old one once it has moved.
    std::unique_ptr<UnitLink> link = openLink(oldAddress);
    if (!link)
        return UnitOutcome::NotConnected;
    // Each ticked setting is sent in this order, and the first failure stops the rest, leaving
    // earlier ones applied and the stored address unchanged.
    if (settings.gateway) {
        WriteFpLog(QStringLiteral("Changed Network setting  New Gateway: ") + *settings.gateway, 1);
        if (!exchange(*link, SetGateway(*settings.gateway), Failure::SettingGateway))
            return UnitOutcome::Failed;
    }
    if (settings.macAddress) {
        WriteFpLog(QStringLiteral("Changed MacAddress  New MacAddress: ") + *settings.macAddress, 1);
        if (!exchange(*link, SetMacAddress(*settings.macAddress), Failure::SettingMacAddress))
            return UnitOutcome::Failed;
    }
    if (settings.subnetMask) {
        // "Subway" is how the suite's FP.log has always spelt it.
        WriteFpLog(QStringLiteral("Changed Network setting  New Subway: ") + *settings.subnetMask, 2);
        if (!exchange(*link, SetSubnetMask(*settings.subnetMask), Failure::SettingSubnet))
            return UnitOutcome::Failed;
    }
    if (settings.newAddress == oldAddress)
        return UnitOutcome::Done;
    // No failure is passed, so this exchange writes no failure line and its result is not checked;
    // the stored address changes after the pause either way.
    exchange(*link, SetAddress(settings.newAddress), std::nullopt);
    link->CloseUnitLink();
    // The unit answers on its new address only after it has moved.
    link->pause(m_timings.addressChangeWaitMs);
    m_messages.LogMessage(QStringLiteral("Successfully set new IP address"));
    m_repository->setAddress(clockId, settings.newAddress);
    LoadAnvizUnits();
    return UnitOutcome::Done;
}

std::optional<QString> AnvizUnitManager::ToggleOnline(int clockId)
{
    LoadAnvizUnits();
    const std::optional<db::AnvizUnitRow> row = unit(clockId);
    if (!row)
        return std::nullopt;
    // The text written depends on inUse() of the row as loaded before the change.
    m_repository->setOffline(clockId, row->inUse() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    LoadAnvizUnits();
    // The answer comes from the reloaded row; if the row has gone, an empty row's Online text is
    // returned.
    return unit(clockId).value_or(db::AnvizUnitRow{}).online();
}

UnitOutcome AnvizUnitManager::SetAsMaster(int clockId)
{
    LoadAnvizUnits();
    if (!unit(clockId))
        return UnitOutcome::Refused;
    m_repository->setMaster(clockId);
    LoadAnvizUnits();
    return UnitOutcome::Done;
}

std::unique_ptr<UnitLink> AnvizUnitManager::openLink(const QString& address)
{
    // Each link is new and owned by the caller, and stopRequested is copied in so a shutting-down
    // server ends its waits; a failed open gives nullptr, which callers report as NotConnected.
    auto link = std::make_unique<UnitLink>(m_pump, m_messages, m_timings, m_port);
    link->stopRequested = stopRequested;
    if (!link->OpenUnitLink(address))
        return nullptr;
    return link;
}

bool AnvizUnitManager::exchange(UnitLink& link, const Command& command, std::optional<Failure> failure)
{
    // A failure is logged with its failure text and the result's text; passing no failure keeps
    // the exchange silent.
    const ExchangeResult result = link.Exchange(command);
    if (result == ExchangeResult::Successful)
        return true;
    if (failure)
        m_messages.LogMessage(FailureLine(*failure, ResultText(result)));
    return false;
}

UnitOutcome AnvizUnitManager::singleExchange(const QString& address, const Command& command, Failure failure)
{
    std::unique_ptr<UnitLink> link = openLink(address);
    if (!link)
        return UnitOutcome::NotConnected;
    return exchange(*link, command, failure) ? UnitOutcome::Done : UnitOutcome::Failed;
}

UnitOutcome AnvizUnitManager::setClockOn(UnitLink& link)
{
    // One reading: the date and the time sent are of the same moment, so a
    // unit set just before midnight does not get the next day's date.
    const QDateTime now = m_clock.now().toQDateTime();
    // The date goes before the time, and a failed date stops the time from being sent.
    if (!exchange(link, SetDate(now.date()), Failure::SettingDate))
        return UnitOutcome::Failed;
    if (!exchange(link, SetTime(now.time()), Failure::SettingTime))
        return UnitOutcome::Failed;
    return UnitOutcome::Done;
}

UnitOutcome AnvizUnitManager::SetUnitClock(const QString& address)
{
    std::unique_ptr<UnitLink> link = openLink(address);
    if (!link)
        return UnitOutcome::NotConnected;
    return setClockOn(*link);
}

bool AnvizUnitManager::realTimeModeOn(UnitLink& link)
{
    if (!exchange(link, anviz::RealTimeMode(), Failure::RealTimeSetting))
        return false;
    m_messages.LogMessage(QStringLiteral("Updated Access on"));
    return true;
}

bool AnvizUnitManager::RealTimeMode(const QString& address)
{
    std::unique_ptr<UnitLink> link = openLink(address);
    // The link is released when this returns, so a caller that needs the unit again opens another
    // one.
    return link && realTimeModeOn(*link);
}

UnitOutcome AnvizUnitManager::SleepOff(const QString& address)
{
    return singleExchange(address, anviz::SleepOff(), Failure::SleepTime);
}

UnitOutcome AnvizUnitManager::SetPassword(const QString& address, int number)
{
    // Out-of-range values are refused in the message log rather than shown to the operator, and no
    // link is opened.
    if (const std::optional<QString> refusal = CheckPassword(number)) {
        m_messages.LogMessage(*refusal);
        return UnitOutcome::Refused;
    }
    return singleExchange(address, anviz::SetPassword(number), Failure::SettingPassword);
}

UnitOutcome AnvizUnitManager::SetMatchLevel(const QString& address, int level)
{
    if (const std::optional<QString> refusal = CheckMatchLevel(level)) {
        m_messages.LogMessage(*refusal);
        return UnitOutcome::Refused;
    }
    return singleExchange(address, SetMatch(level), Failure::SettingMatch);
}

UnitOutcome AnvizUnitManager::SetLockDuration(const QString& address, int seconds)
{
    if (const std::optional<QString> refusal = CheckLockDuration(seconds)) {
        m_messages.LogMessage(*refusal);
        return UnitOutcome::Refused;
    }
    return singleExchange(address, SetLockDelay(seconds), Failure::SettingLockDelay);
}

UnitOutcome AnvizUnitManager::InitialiseUnit(const QString& address)
{
    // The prompt comes before connecting, so No leaves the unit untouched and opens no link.
    if (!m_operator.askYesNo(WindowCaption,
                             QStringLiteral("Are you sure you wish to do this? All infomation on unit will be wiped"),
                             false))
        return UnitOutcome::Cancelled;
    // Seven steps: the five wiping commands plus real-time mode and the clock. If the link fails,
    // no step has started and nothing is ended.
    Steps steps(progress, QStringLiteral("Initialising Unit"), 7);
    std::unique_ptr<UnitLink> link = openLink(address);
    if (!link)
        return UnitOutcome::NotConnected;
    struct Step {
        const char* label;
        Command command;
        Failure failure;
    };
    const Step wiping[] = {
        {"Setting Sleep time", anviz::SleepOff(), Failure::SleepTime},
        {"Setting Default Password", anviz::SetPassword(2857), Failure::SettingPassword},
        {"Setting Lock Delay", SetLockDelay(1), Failure::SettingLockDelay},
        {"Removing all Transactions", DeleteAllAttendance(), Failure::DeletingAll},
        {"Removing all employees", DeleteAllEmployees(), Failure::RemovingAll},
    };
    // A wiping step that fails returns at once, so the later steps, real-time mode and the clock
    // included, are skipped.
    for (const Step& step : wiping) {
        steps.step(QString::fromLatin1(step.label));
        if (!exchange(*link, step.command, step.failure))
            return UnitOutcome::Failed;
    }
    // Once the unit is wiped it gets its real-time mode and its clock back
    // whatever either of them answers.
    steps.step(QStringLiteral("Setting real time mode"));
    // Both are run before their results are combined, so a refused real-time mode still lets the
    // clock be set.
    const bool realTime = realTimeModeOn(*link);
    steps.step(QStringLiteral("Setting Time"));
    const bool clockSet = setClockOn(*link) == UnitOutcome::Done;
    return realTime && clockSet ? UnitOutcome::Done : UnitOutcome::Failed;
}

std::optional<QStringList> AnvizUnitManager::UnitInformation(const QString& address)
{
    Steps steps(progress, QStringLiteral("Getting infomation"), 9);
    std::unique_ptr<UnitLink> link = openLink(address);
    if (!link)
        return std::nullopt;
    QStringList report;
    steps.step(QStringLiteral("Getting Network Info"));
    // Each section stands alone: a failed exchange logs its failure line and leaves that section
    // out, and the report goes on with the next.
    if (exchange(*link, NetworkInfo(), Failure::SyslanInfo)) {
        appendFields(report, ReplyFields(link->receiveText(), false),
                     {{"TCP/IP module firmware version: ", 3}, {"IP address: ", 4}, {"Default gateway: ", 5},
                      {"Subnet mask: ", 6}, {"MAC address: ", 7}, {"Baud rate 57600bps: ", 11},
                      {"Software flow control: ", 12}});
    }
    steps.step(QStringLiteral("Getting Lock Info"));
    if (exchange(*link, GetLockDelay(), Failure::FirmwareInfo))
        appendFields(report, ReplyFields(link->receiveText(), true), {{"Lock Open time: ", 3}});
    steps.step(QStringLiteral("Getting Sysinfo"));
    if (exchange(*link, SystemInfo(), Failure::SysInfo)) {
        appendFields(report, ReplyFields(link->receiveText(), false),
                     {{"Serial Number: ", 1}, {"Password: ", 2}, {"Match precision: ", 3}, {"Sleep Time: ", 4}});
    }
    steps.step(QStringLiteral("Getting Firmware version"));
    if (exchange(*link, Software(), Failure::FirmwareInfo))
        appendFields(report, ReplyFields(link->receiveText(), true), {{"FirmWare Version: ", 1}});
    steps.step(QStringLiteral("Getting staff info"));
    if (exchange(*link, ReadEmployees(), Failure::ReadStaffCount)) {
        // The staff count line appears only when the reply gave a count; each employee adds one
        // line with their access state.
        const EmployeeList staff = ParseEmployees(link->receiveLines());
        if (staff.count)
            report << QStringLiteral("Staff Records: ") + QString::number(*staff.count);
        for (const EmployeeRecord& employee : staff.employees) {
            report << QStringLiteral("ID No :") + employee.id
                          + (employee.access ? QStringLiteral(" access allowed") : QStringLiteral(" access barred"));
        }
    }
    // A unit that connected always gives a report, which is empty if every exchange failed.
    return report;
}

} // namespace pendrel::anviz
