#include "AccessTerminal.h"

#include <QProcess>

namespace pendrel::access {

ExternalAccessTerminal::ExternalAccessTerminal(QString command, int timeoutMs)
    : m_command(std::move(command)), m_timeoutMs(timeoutMs)
{
}

QStringList ExternalAccessTerminal::argumentsFor(const QString& method) const
{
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
    if (arguments.size() <= 7 || m_command.trimmed().isEmpty()) {
        m_error = QStringLiteral("No command is set for %1 (Quintel.ini [Components] %1)").arg(AccessTerminalComponent);
        return false;
    }
    const QString program = arguments.takeFirst();
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(m_timeoutMs)) {
        m_error = QStringLiteral("%1 could not be started: %2").arg(program, process.errorString());
        return false;
    }
    QByteArray input = properties.DevicePassword.toLatin1() + '\n';
    for (const QString& text : texts)
        input += text.toLatin1() + '\n';
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(m_timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        m_error = QStringLiteral("%1 %2 gave no answer within %3 seconds").arg(program, method).arg(m_timeoutMs / 1000.0);
        return false;
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    m_error = QString::fromLatin1(process.readAllStandardOutput()).trimmed();
    if (m_error.isEmpty())
        m_error = QStringLiteral("%1 %2 failed (exit status %3)").arg(program, method).arg(process.exitCode());
    return false;
}

} // namespace pendrel::access
