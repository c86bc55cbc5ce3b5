#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace pendrel::access {

// The programmatic name of the access terminal upload component.
inline const QString AccessTerminalComponent = QStringLiteral("PEACCESSControl.PEACCESS");

// The properties the upload component is given before a method call.
struct AccessTerminalProperties {
    int DeviceConnectedTo = 0; // 0 network, 1 serial
    QString Commport_OR_IPAddress;
    int TerminalID = 0;
    int IsDevicePassword = 0; // -1 when the unit wants its password
    QString DevicePassword;
    QString BaudRate = QStringLiteral("9600");
    QString CodeLength = QStringLiteral("4");
};

// The component that sends access groups, employees and supervisor cards to
// an IAccess terminal. A method returns false on failure, and ErrorString
// then says what went wrong.
class AccessTerminal {
public:
    virtual ~AccessTerminal() = default;
    AccessTerminalProperties properties;
    virtual bool SendGroupCodes(const QString& groups, const QString& employees) = 0;
    virtual bool SendVIPCodes(const QString& vips) = 0;
    virtual QString ErrorString() const = 0;
};

using AccessTerminalFactory = std::function<std::unique_ptr<AccessTerminal>()>;

// The component as an outside command: one run per method call, the method
// name and the properties as arguments ("--TerminalID=5" ...), the method's
// texts on standard input, one a line, after the device password's line (a
// password is never put on a command line, where other users can read it).
// Exit status 0 is success; anything else, or no end within the time limit,
// is failure, with the command's standard output as the error string.
class ExternalAccessTerminal final : public AccessTerminal {
public:
    ExternalAccessTerminal(QString command, int timeoutMs);
    bool SendGroupCodes(const QString& groups, const QString& employees) override;
    bool SendVIPCodes(const QString& vips) override;
    QString ErrorString() const override { return m_error; }

    // The command line as run (program and arguments), for tests and messages.
    QStringList argumentsFor(const QString& method) const;

private:
    bool call(const QString& method, const QStringList& texts);
    QString m_command;
    int m_timeoutMs;
    QString m_error;
};

} // namespace pendrel::access
