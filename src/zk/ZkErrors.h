#pragma once

#include <QString>

namespace pendrel::zk {

// The unit error numbers the unit jobs report (GetErrorCode) and describe.
namespace error {
constexpr int NotFound = 0;       // template or user not on the unit
constexpr int Parameter = 4;      // bad argument
constexpr int NotConnected = -1;  // no connection, connection lost, component busy
constexpr int ReadWrite = -2;     // socket error, time-out, corrupt frame
constexpr int Size = -3;          // a buffer whose size fits no known layout
constexpr int Space = -4;         // no free uid, no space on the unit
constexpr int Length = -10;       // template text not hexadecimal or too long
constexpr int Failed = -100;      // the unit refused a write or command
} // namespace error

// What went wrong, in the few words the message log's error lines carry
// after the error number, whether debug mode is on or not.
enum class FailureKind {
    Other,
    Timeout,     // nothing arrived in time
    Checksum,    // a reply with a wrong checksum
    Refused,     // the unit or its address refused
    Closed,      // the connection closed or broke
    Corrupt,     // a frame that cannot be read (wrong magic or length)
    Overrun,     // the unit kept sending past its announced size or the exchange's deadline
    Stopped,     // the server is shutting down
};
QString failureKindText(FailureKind kind);

// A failure with its number and the real cause (reply code, bytes expected
// and received) for the debug lines of the message log.
struct UnitFailure {
    int number = error::Failed;
    QString cause;
    FailureKind kind = FailureKind::Other;
};

} // namespace pendrel::zk
