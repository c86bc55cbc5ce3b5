#pragma once

#include "app/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <array>
#include <optional>

// A simulated Anviz fingerprint unit without its socket: what the unit holds
// and how it answers the bytes of its text protocol. Bytes go in, the chunks
// of the answer come out, so the whole protocol runs in a table test.
//
// The unit takes one command at a time: "(ID,name,...)" or "( ID,name,...)",
// no terminator. Every reply line ends CR LF. Templates are raw blocks of
// templateSize bytes beginning 0xC0, sent with nothing after them.
namespace pendrel::unitsim {

struct AnvizStaff {
    QByteArray id;   // four digits
    QByteArray name; // Latin-1 text without , ( )
    QByteArray pin;
    int access = 0;  // 1: may open the door
    std::array<QByteArray, 2> templates; // fingers 0 and 1; empty when not enrolled
};

struct AnvizRecord {
    QByteArray id;
    QByteArray date; // yymmdd
    QByteArray time; // hhmmss
    bool delivered = false;
};

// What the unit holds.
struct AnvizUnitData {
    QMap<QByteArray, AnvizStaff> staff; // by ID
    int capacity = 1000;
    QList<AnvizRecord> records; // in the order they were made
    qint64 clockOffsetSecs = 0; // against the host clock
    int sleepMinutes = 5;
    QByteArray password = "12345";
    int matchLevel = 1;
    int lockDelaySecs = 5;
    QByteArray ip = "192.168.1.218", gateway = "192.168.1.1", mask = "255.255.255.0", mac = "00:0c:29:5a:10:01";
    bool realTime = false;
    QByteArray serial = "AZ00000001", firmware = "T50-V2.17", tcpModule = "TCP-V1.30";
    QByteArray baud57600 = "1", flowControl = "0";
    int templateSize = 338;
};

struct AnvizFault {
    enum class Kind {
        NoReply,      // no answer at all (the command is not carried out)
        Error,        // the command's error reply (not carried out)
        Bytewise,     // the reply in 1-byte pieces with a small pause
        Both,         // the ok reply followed by the error marker
        Upper,        // the reply's text in upper case
        Crlf,         // templates with 0x0D 0x0A inside
        SlowTemplate, // the template bytes value ms after the start line
        Junk,         // "\r\n>>" before the first "(" of the reply
        Unsolicited,  // a (kqdata,...) line of a record made now before the reply
        Close,        // the connection closed right after the command, no reply
        Full,         // the staff capacity reached: ygadd of a new ID refused
    };
    Kind kind = Kind::NoReply;
    QByteArray command; // empty: every command
    int nth = 0;        // 0: every occurrence; else only the nth time that command arrives
    qint64 value = 0;   // ms for slowtemplate

    // "noreply", "error@ygadd", "bytewise@ygdata#2", "slowtemplate=800@gettemplet".
    static Result<AnvizFault> parse(const QString& text);
    // The names parse() takes, for messages and --help.
    static QStringList names();
};

// A piece of the answer, written after waiting pauseMs.
struct AnvizChunk {
    QByteArray bytes;
    int pauseMs = 0;
};

struct AnvizReply {
    QList<AnvizChunk> chunks;
    bool close = false;
    QByteArray all() const;
};

// The unit: its data, its faults and every command it was sent.
struct AnvizUnit {
    AnvizUnitData data;
    QList<AnvizFault> faults;
    QHash<QByteArray, int> counts; // commands seen per name
    QList<QByteArray> commandLog;  // the command texts as received
    quint64 revision = 0;          // moves on with every change to data
};

// One connection: the bytes of an unfinished command, or the template
// awaited after "(cmd,sendtemplet,ready)".
struct AnvizSession {
    QByteArray pending;
    bool awaitingTemplate = false;
    QByteArray templateFor;
    int templateFinger = 0;
    QByteArray templateBytes;
};

// Takes the bytes that arrived on a connection and returns the unit's
// answers to every command they complete, in order. `now` is the host's
// time (the unit's clock is it plus the offset).
AnvizReply anvizFeed(AnvizUnit& unit, AnvizSession& session, const QByteArray& bytes, const QDateTime& now);

// The kqdata line of a record, CR LF included.
QByteArray anvizRecordLine(const AnvizRecord& record);
// A record for the ID made at the unit's clock time.
AnvizRecord anvizRecordAt(const QByteArray& id, const QDateTime& unitTime);
QDateTime anvizUnitTime(const AnvizUnitData& data, const QDateTime& now);

// Generated, deterministic from the seed: staff IDs 1001, 1002, ... with
// names, PINs and access flags; the first `enrolled` get templates for
// fingers 0 and 1; `records` attendance records from 2024-03-04 07:00, a few
// minutes apart, none delivered. With crlf every template holds 0x0D 0x0A.
void generateAnvizData(AnvizUnitData& data, int staff, int enrolled, int records, quint32 seed, bool crlf = false);
QByteArray generateAnvizTemplate(quint32 seed, int size, bool crlf = false);

// The state file: staff, templates, records with their delivered marks,
// settings, as JSON. Written whole to a temporary file that replaces the old.
QByteArray anvizStateJson(const AnvizUnitData& data);
Result<AnvizUnitData> anvizStateFromJson(const QByteArray& json);
std::optional<QString> saveAnvizState(const QString& path, const AnvizUnitData& data);
Result<AnvizUnitData> loadAnvizState(const QString& path);

} // namespace pendrel::unitsim
