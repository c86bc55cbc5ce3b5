/*
 * Carries out each terminal call by running an external command. The configured command line is
 * split, and then the method name and six device properties are added as "--name=value" arguments.
 * The device password and the call's texts go to the process's standard input, one Latin-1 line
 * each. A failure leaves its text in m_error.
 */
#include "AccessTerminal.h"

#include "app/ExternalCommand.h"

#include <QProcess>

namespace pendrel::access {

ExternalAccessTerminal::ExternalAccessTerminal(QString command, int timeoutMs)
    : m_command(std::move(command)), m_timeoutMs(timeoutMs)
{
}

QStringList ExternalAccessTerminal::argumentsFor(const QString& method) const
{
    // splitCommand respects quotes, and an empty or blank command gives an empty list.
    QStringList arguments = QProcess::splitCommand(m_command);
    arguments << method << QStringLiteral("--DeviceConnectedTo=%1").arg(properties.DeviceConnectedTo)
              << QStringLiteral("--Commport_OR_IPAddress=") + properties.Commport_OR_IPAddress
              << QStringLiteral("--TerminalID=%1").arg(properties.TerminalID)
              << QStringLiteral("--IsDevicePassword=%1").arg(properties.IsDevicePassword)
              << QStringLiteral("--BaudRate=") + properties.BaudRate
              << QStringLiteral("--CodeLength=") + properties.CodeLength;
    return arguments;
}

bool ExternalAccessTerminal::SendGroupCodes(const QString& groups, const QString& employees)
{
    return call(QStringLiteral("SendGroupCodes"), {groups, employees});
}

bool ExternalAccessTerminal::SendVIPCodes(const QString& vips) { return call(QStringLiteral("SendVIPCodes"), {vips}); }

bool ExternalAccessTerminal::call(const QString& method, const QStringList& texts)
{
    m_error.clear();
    QStringList arguments = argumentsFor(method);
    // Seven of the arguments are the method and the six properties. Seven or fewer therefore means
    // the command supplied no program.
    if (arguments.size() <= 7 || m_command.trimmed().isEmpty()) {
        m_error = QStringLiteral("No command is set for %1 (Quintel.ini [Components] %1)").arg(AccessTerminalComponent);
        return false;
    }
    const QString program = arguments.takeFirst();
    // The password always comes first, then each text in order. toLatin1 turns characters outside
    // Latin-1 into "?".
    QByteArray input = properties.DevicePassword.toLatin1() + '\n';
    for (const QString& text : texts)
        input += text.toLatin1() + '\n';
    const CommandOutcome outcome = RunExternalCommand(program, arguments, input, m_timeoutMs);
    if (outcome.succeeded())
        return true;
    // m_error is cleared at the start of every call, so it describes only the latest failure.
    m_error = CommandFailureText(program, method, outcome, m_timeoutMs);
    return false;
}

} // namespace pendrel::access
