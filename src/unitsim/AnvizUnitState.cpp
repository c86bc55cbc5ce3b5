/*
 * Simulates an Anviz unit's text protocol over a byte stream and keeps its data as JSON. anvizFeed
 * cuts complete "(...)" commands out of the session's pending bytes. answerCommand logs each one,
 * counts it per name, finds the faults that apply to this occurrence, and then drops it, fails it
 * or runs it through Executor against the unit's data. shape turns the result into chunks with the
 * faults' distortions and pauses. After sendtemplet the session collects a raw template of
 * templateSize bytes, which takeTemplate answers. Around this sit fault parsing, seeded generation
 * of staff, templates and records, and the JSON state with its file load and save.
 */
#include "AnvizUnitState.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace pendrel::unitsim {

namespace {

using Kind = AnvizFault::Kind;

// Fault names as typed in --fault, all lowercase; parse lowercases the name before the lookup, and
// names() lists them in key order.
const QMap<QString, Kind>& faultKinds()
{
    static const QMap<QString, Kind> kinds = {
        {"noreply", Kind::NoReply}, {"error", Kind::Error},       {"bytewise", Kind::Bytewise},
        {"both", Kind::Both},       {"upper", Kind::Upper},       {"crlf", Kind::Crlf},
        {"slowtemplate", Kind::SlowTemplate}, {"junk", Kind::Junk}, {"unsolicited", Kind::Unsolicited},
        {"close", Kind::Close},     {"full", Kind::Full},
    };
    return kinds;
}

constexpr int BytewisePauseMs = 1;
// Pending input with no ')' is dropped once it grows past this many bytes.
constexpr qsizetype MaxCommandBytes = 4096;
// Put in front of the reply lines by the junk fault.
const QByteArray JunkText = "\r\n>>";

QByteArray okLine(const QByteArray& name)
{
    return "(cmd," + name + ",ok)\r\n";
}

// The error reply a client waits for: ygdata and kqnewdata report under
// the names of their end lines.
QByteArray errLine(const QByteArray& name)
{
    // Any other name gives its own err line, such as "(cmd,ygadd,err)\r\n".
    if (name == "ygdata")
        return "(cmd,ygdataend,err)\r\n";
    if (name == "kqnewdata")
        return "(cmd,kqdataend,err)\r\n";
    return "(cmd," + name + ",err)\r\n";
}

// Length bounds are inclusive: isDigits("0123", 4, 4) is true, "123" is false.
bool isDigits(const QByteArray& text, int minLength, int maxLength)
{
    if (text.size() < minLength || text.size() > maxLength)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number of 0 to max written in digits only.
std::optional<int> number(const QByteArray& text, int max)
{
    // At most nine digits keeps toInt within int; leading zeros are accepted, so "007" is 7.
    if (!isDigits(text, 1, 9))
        return std::nullopt;
    const int value = text.toInt();
    if (value > max)
        return std::nullopt;
    return value;
}

// Four octets that arrived with commas for dots, dotted again.
std::optional<QByteArray> dottedQuad(const QList<QByteArray>& args)
{
    if (args.size() != 4)
        return std::nullopt;
    for (const QByteArray& octet : args)
        if (!isDigits(octet, 1, 3) || octet.toInt() > 255)
            return std::nullopt;
    return args.join('.');
}

// A MAC address as typed (its dots now commas, or colons or dashes), as
// aa:bb:cc:dd:ee:ff.
std::optional<QByteArray> macAddress(const QList<QByteArray>& args)
{
    // Joining with commas and folding ':' and '-' into them makes one arg "1:2:3:4:5:6" and six
    // args 1 to 6 both give six fields.
    QByteArray text = args.join(',');
    text.replace(':', ',').replace('-', ',');
    const QList<QByteArray> pairs = text.split(',');
    if (pairs.size() != 6)
        return std::nullopt;
    QList<QByteArray> out;
    for (const QByteArray& pair : pairs) {
        bool ok = false;
        const int value = pair.toInt(&ok, 16);
        // One or two hex digits per field; "1:2:3:4:5:6" ends as "01:02:03:04:05:06".
        if (!ok || pair.size() < 1 || pair.size() > 2 || value < 0 || value > 255)
            return std::nullopt;
        // Written in lowercase hex, padded to two digits.
        out.append(QByteArray::number(value, 16).rightJustified(2, '0'));
    }
    return out.join(':');
}

struct Command {
    QByteArray name;
    QList<QByteArray> args;
    // True when the first field is "ID" with or without one leading space; run answers err for
    // anything else.
    bool prefixOk = false;
};

// "(ID,name,args...)" or "( ID,name,args...)": the text between the parentheses.
Command parseCommand(const QByteArray& inner)
{
    const QList<QByteArray> fields = inner.split(',');
    Command c;
    c.prefixOk = fields[0] == "ID" || fields[0] == " ID";
    c.name = fields.value(1);
    c.args = fields.mid(2);
    return c;
}

struct Outcome {
    QByteArray text; // the reply lines
    QByteArray raw;  // template bytes after the lines
    bool changed = false;
};

// Runs one command against the unit's data, with the session for sendtemplet; full and crlf come
// from the faults active for this occurrence.
class Executor {
public:
    Executor(AnvizUnit& unit, AnvizSession& session, const QDateTime& now, bool full, bool crlf)
        : d(unit.data), s(session), now(now), full(full), crlf(crlf) {}

    Outcome run(const Command& c)
    {
        using Handler = Outcome (Executor::*)(const Command&);
        // The lookup is exact and case-sensitive; an unknown name or a bad prefix gets the err
        // line of that name.
        static const QHash<QByteArray, Handler> handlers = {
            {"ygdata", &Executor::ygdata},           {"ygadd", &Executor::ygadd},
            {"ygdel", &Executor::ygdel},             {"ygdelall", &Executor::ygdelall},
            {"kqdelall", &Executor::kqdelall},       {"gettemplet", &Executor::gettemplet},
            {"sendtemplet", &Executor::sendtemplet}, {"kqnewdata", &Executor::kqnewdata},
            {"setdate", &Executor::setdate},         {"settime", &Executor::settime},
            {"setsleepclock", &Executor::setsleepclock}, {"setpassword", &Executor::setpassword},
            {"setomjd", &Executor::setomjd},         {"setlockdelay", &Executor::setlockdelay},
            {"anviz", &Executor::anviz},             {"setlangw", &Executor::setlangw},
            {"setlanmac", &Executor::setlanmac},     {"setlanmask", &Executor::setlanmask},
            {"setlanip", &Executor::setlanip},       {"getlockdelay", &Executor::getlockdelay},
            {"software", &Executor::software},       {"syslan", &Executor::syslan},
            {"sysinfo", &Executor::sysinfo},
        };
        const Handler handler = handlers.value(c.name);
        if (!c.prefixOk || !handler)
            return error(c.name);
        return (this->*handler)(c);
    }

private:
    // An ok outcome always counts as a change, even ygdelall on an empty unit, so revision moves
    // on anyway.
    static Outcome ok(const QByteArray& name) { return {okLine(name), {}, true}; }
    static Outcome error(const QByteArray& name) { return {errLine(name), {}, false}; }
    static Outcome text(const QByteArray& line) { return {line + "\r\n", {}, false}; }

    // One line per staff member in ID order, then a count line and the end line; access goes out
    // as "01" only when it is 1.
    Outcome ygdata(const Command&)
    {
        Outcome o;
        for (const AnvizStaff& st : std::as_const(d.staff))
            o.text += "(ygdata," + st.id + "," + st.name + "," + st.pin + "," + (st.access == 1 ? "01" : "00")
                + ")\r\n";
        o.text += "(cmd,ygdata,ok," + QByteArray::number(d.staff.size()) + ")\r\n";
        o.text += "(cmd,ygdataend,ok)\r\n";
        return o;
    }

    Outcome ygadd(const Command& c)
    {
        // Five args are required, the fifth only for its presence; access must be "1" or "0".
        if (c.args.size() != 5 || !isDigits(c.args[0], 4, 4) || (c.args[3] != "1" && c.args[3] != "0"))
            return error(c.name);
        const QByteArray& id = c.args[0];
        const bool known = d.staff.contains(id);
        // A known ID is updated even when the unit is full or the full fault is active; only new
        // IDs are refused.
        if (!known && (full || d.staff.size() >= d.capacity))
            return error(c.name);
        // operator[] creates the entry for a new ID, whose templates stay empty until a
        // sendtemplet.
        AnvizStaff& st = d.staff[id];
        st.id = id;
        st.name = c.args[1];
        st.pin = c.args[2];
        st.access = c.args[3].toInt();
        return ok(c.name);
    }

    Outcome ygdel(const Command& c)
    {
        // Accepts "(ID,ygdel,1001)" and "(ID,ygdel,1001,)"; an unknown ID is an error because
        // remove returns 0.
        const bool trailingEmpty = c.args.size() == 1 || (c.args.size() == 2 && c.args[1].isEmpty());
        if (!trailingEmpty || !d.staff.remove(c.args[0]))
            return error(c.name);
        return ok(c.name);
    }

    Outcome ygdelall(const Command& c)
    {
        d.staff.clear();
        return ok(c.name);
    }

    Outcome kqdelall(const Command& c)
    {
        d.records.clear();
        return ok(c.name);
    }

    // The staff member and finger of "<ID>,<finger 0|1>", or nullptr.
    AnvizStaff* finger(const Command& c, int* which)
    {
        // The finger must be literally "0" or "1".
        if (c.args.size() != 2 || (c.args[1] != "0" && c.args[1] != "1"))
            return nullptr;
        const auto it = d.staff.find(c.args[0]);
        if (it == d.staff.end())
            return nullptr;
        *which = c.args[1].toInt();
        return &*it;
    }

    Outcome gettemplet(const Command& c)
    {
        int which = 0;
        AnvizStaff* st = finger(c, &which);
        // An empty template means the finger is not enrolled.
        if (!st || st->templates[which].isEmpty())
            return error(c.name);
        Outcome o;
        QByteArray& stored = st->templates[which];
        // Under crlf, a stored template without CR LF is rewritten in place at bytes 1 and 2, so
        // the change stays, and changed makes the tool save it.
        if (crlf && !stored.contains("\r\n") && stored.size() >= 3) {
            stored[1] = '\r';
            stored[2] = '\n';
            o.changed = true;
        }
        // A start line followed by the raw bytes, with no end line; shape appends them to the text
        // or gives them their own chunk.
        o.text = "(cmd,gettemplet,start)\r\n";
        o.raw = stored;
        return o;
    }

    Outcome sendtemplet(const Command& c)
    {
        int which = 0;
        AnvizStaff* st = finger(c, &which);
        if (!st)
            return error(c.name);
        // From here anvizFeed hands the next templateSize bytes to takeTemplate instead of parsing
        // them as commands.
        s.awaitingTemplate = true;
        s.templateFor = st->id;
        s.templateFinger = which;
        s.templateBytes.clear();
        return text("(cmd,sendtemplet,ready)");
    }

    // Each record is marked delivered as its line is sent.
    Outcome kqnewdata(const Command&)
    {
        // With nothing undelivered the reply is only the end line, and nothing changes.
        Outcome o;
        for (AnvizRecord& r : d.records) {
            if (r.delivered)
                continue;
            o.text += anvizRecordLine(r);
            r.delivered = true;
            o.changed = true;
        }
        o.text += "(cmd,kqdataend,ok)\r\n";
        return o;
    }

    // Args are yy,mm,dd for the date (year 2000 + yy) or hh,mm,ss for the time, one or two digits
    // each; the other half comes from the unit's current clock, and only the offset is stored.
    // Example: at 10:00:00 with offset 0, settime 10,30,00 gives 1800.
    Outcome setClock(const Command& c, bool date)
    {
        const auto twoDigits = [](const QByteArray& a) { return isDigits(a, 1, 2); };
        if (c.args.size() != 3 || !std::all_of(c.args.begin(), c.args.end(), twoDigits))
            return error(c.name);
        const int a = c.args[0].toInt(), b = c.args[1].toInt(), e = c.args[2].toInt();
        const QDateTime unitNow = anvizUnitTime(d, now);
        QDateTime wanted;
        if (date) {
            // QDate rejects impossible days such as month 13, which gives err.
            const QDate day(2000 + a, b, e);
            if (!day.isValid())
                return error(c.name);
            wanted = QDateTime(day, unitNow.time());
        } else {
            const QTime time(a, b, e);
            if (!time.isValid())
                return error(c.name);
            wanted = QDateTime(unitNow.date(), time);
        }
        d.clockOffsetSecs = now.secsTo(wanted);
        return ok(c.name);
    }
    Outcome setdate(const Command& c) { return setClock(c, true); }
    Outcome settime(const Command& c) { return setClock(c, false); }

    // A setting of one number of 0 to max.
    Outcome setNumber(const Command& c, int max, int* into)
    {
        // Exactly one argument; number also rejects signs and anything over nine digits.
        const auto value = c.args.size() == 1 ? number(c.args[0], max) : std::nullopt;
        if (!value)
            return error(c.name);
        *into = *value;
        return ok(c.name);
    }
    // Ranges: sleep 0-999 minutes, match level 0-2, lock delay 0-255 seconds.
    Outcome setsleepclock(const Command& c) { return setNumber(c, 999, &d.sleepMinutes); }
    Outcome setomjd(const Command& c) { return setNumber(c, 2, &d.matchLevel); }
    Outcome setlockdelay(const Command& c) { return setNumber(c, 255, &d.lockDelaySecs); }

    Outcome setpassword(const Command& c)
    {
        if (c.args.size() != 1 || !isDigits(c.args[0], 1, 6))
            return error(c.name);
        d.password = c.args[0];
        return ok(c.name);
    }

    // Only the single arg "B" turns real-time mode on; nothing here turns it off.
    Outcome anviz(const Command& c)
    {
        if (c.args != QList<QByteArray>{"B"})
            return error(c.name);
        d.realTime = true;
        return ok(c.name);
    }

    Outcome setAddress(const Command& c, QByteArray* into)
    {
        const auto value = dottedQuad(c.args);
        if (!value)
            return error(c.name);
        *into = *value;
        return ok(c.name);
    }
    Outcome setlangw(const Command& c) { return setAddress(c, &d.gateway); }
    Outcome setlanmask(const Command& c) { return setAddress(c, &d.mask); }

    Outcome setlanmac(const Command& c)
    {
        const auto value = macAddress(c.args);
        if (!value)
            return error(c.name);
        d.mac = *value;
        return ok(c.name);
    }

    // The unit answers nothing and moves to the new address.
    Outcome setlanip(const Command& c)
    {
        // An invalid address gives an empty outcome, so nothing is sent, not even err; a valid one
        // changes ip and also sends nothing.
        const auto value = dottedQuad(c.args);
        if (!value)
            return {};
        d.ip = *value;
        return {{}, {}, true};
    }

    Outcome getlockdelay(const Command&)
    {
        return text("(cmd,getlockdelay,ok," + QByteArray::number(d.lockDelaySecs) + ")");
    }
    Outcome software(const Command&) { return text("(software," + d.firmware + ")"); }

    // Fields 8-10 (the port, DHCP off, the serial link's unit number) are
    // filler that clients do not read.
    Outcome syslan(const Command&)
    {
        // Fields after the gateway and mask: MAC, the filler, then the baud and flow-control
        // settings as stored.
        return text("(cmd,syslan,ok," + d.tcpModule + "," + d.ip + "," + d.gateway + "," + d.mask + "," + d.mac
                    + ",5010,0,1," + d.baud57600 + "," + d.flowControl + ")");
    }

    Outcome sysinfo(const Command&)
    {
        return text("(sysinfo," + d.serial + "," + d.password + "," + QByteArray::number(d.matchLevel) + ","
                    + QByteArray::number(d.sleepMinutes) + ",0)");
    }

    AnvizUnitData& d;
    AnvizSession& s;
    QDateTime now;
    bool full;
    bool crlf;
};

// An empty command matches every command; nth 0 matches every occurrence, otherwise only that
// count, so "error@ygadd#2" fails just the second ygadd since the counts were cleared.
bool applies(const AnvizFault& f, const QByteArray& name, int count)
{
    return (f.command.isEmpty() || f.command == name) && (f.nth == 0 || f.nth == count);
}

QList<AnvizFault> activeFaults(const AnvizUnit& unit, const QByteArray& name, int count)
{
    QList<AnvizFault> out;
    for (const AnvizFault& f : unit.faults)
        if (applies(f, name, count))
            out.append(f);
    return out;
}

// The first matching fault of that kind; slowtemplate's pause is read from it.
const AnvizFault* find(const QList<AnvizFault>& faults, Kind kind)
{
    for (const AnvizFault& f : faults)
        if (f.kind == kind)
            return &f;
    return nullptr;
}

// The answer as written: the lines, the template bytes (after a pause under
// slowtemplate), then 1-byte pieces under bytewise.
QList<AnvizChunk> shape(AnvizUnit& unit, Outcome o, const QByteArray& name, const QList<AnvizFault>& faults,
                        const QDateTime& now)
{
    // A silent outcome such as setlanip's gets no faults added, so both, unsolicited and junk send
    // nothing either.
    if (o.text.isEmpty() && o.raw.isEmpty())
        return {};
    // The full reply is followed by an err line for the same command.
    if (find(faults, Kind::Both))
        o.text += errLine(name);
    // Applied before the unsolicited line and the junk are put in front, so those stay as they
    // are; the raw template bytes are never uppercased.
    if (find(faults, Kind::Upper))
        o.text = o.text.toUpper();
    if (find(faults, Kind::Unsolicited)) {
        // The record goes to the first staff ID in order, or to 1001 on an empty unit, and is
        // stored undelivered like one made at the unit.
        const QByteArray id = unit.data.staff.isEmpty() ? QByteArray("1001") : unit.data.staff.firstKey();
        const AnvizRecord record = anvizRecordAt(id, anvizUnitTime(unit.data, now));
        unit.data.records.append(record);
        ++unit.revision;
        o.text.prepend(anvizRecordLine(record));
    }
    if (find(faults, Kind::Junk))
        o.text.prepend(JunkText);
    // Without slowtemplate the raw bytes join the lines in one chunk.
    QList<AnvizChunk> chunks{{o.text, 0}};
    if (!o.raw.isEmpty()) {
        if (const AnvizFault* slow = find(faults, Kind::SlowTemplate))
            chunks.append({o.raw, int(slow->value)});
        else
            chunks.front().bytes += o.raw;
    }
    if (!find(faults, Kind::Bytewise))
        return chunks;
    QList<AnvizChunk> pieces;
    for (const AnvizChunk& chunk : chunks)
        for (qsizetype i = 0; i < chunk.bytes.size(); ++i)
            pieces.append({chunk.bytes.mid(i, 1), i == 0 ? std::max(chunk.pauseMs, BytewisePauseMs) : BytewisePauseMs});
    return pieces;
}

// The raw template after "(cmd,sendtemplet,ready)"; the answer once it is whole.
std::optional<QList<AnvizChunk>> takeTemplate(AnvizUnit& unit, AnvizSession& s, QByteArray& input, const QDateTime& now)
{
    // Takes only what the template still lacks and leaves the rest in input: with templateSize 10,
    // 4 bytes held and 9 arriving, 6 are taken and 3 remain.
    const qsizetype wanted = unit.data.templateSize - s.templateBytes.size();
    s.templateBytes += input.left(wanted);
    input.remove(0, std::min(wanted, input.size()));
    if (s.templateBytes.size() < unit.data.templateSize)
        return std::nullopt;
    s.awaitingTemplate = false;
    const QByteArray name = "sendtemplet";
    Outcome o;
    const auto st = unit.data.staff.find(s.templateFor);
    // A template whose first byte is not 0xC0, or whose staff member is gone by now, is answered
    // err and not stored.
    if (quint8(s.templateBytes.at(0)) != 0xC0 || st == unit.data.staff.end()) {
        o.text = errLine(name);
    } else {
        st->templates[s.templateFinger] = s.templateBytes;
        ++unit.revision;
        o.text = okLine(name);
    }
    s.templateBytes.clear();
    // Only the faults that shape a reply apply to this second answer.
    QList<AnvizFault> faults;
    // counts is not raised here, so the faults match the occurrence number of the sendtemplet that
    // started the upload.
    for (const AnvizFault& f : activeFaults(unit, name, unit.counts.value(name)))
        if (f.kind == Kind::Bytewise || f.kind == Kind::Upper || f.kind == Kind::Both || f.kind == Kind::Junk)
            faults.append(f);
    return shape(unit, o, name, faults, now);
}

AnvizReply answerCommand(AnvizUnit& unit, AnvizSession& session, const QByteArray& commandText, const QDateTime& now)
{
    // Every complete command is logged, including those that a fault drops or fails.
    unit.commandLog.append(commandText);
    // commandText runs from '(' to ')', which are stripped here.
    const Command c = parseCommand(commandText.mid(1, commandText.size() - 2));
    // Counted before the faults are looked up, so #1 is the first occurrence.
    const int count = ++unit.counts[c.name];
    const QList<AnvizFault> faults = activeFaults(unit, c.name, count);
    // close beats noreply, which beats error; under error the command is not run, so the data
    // stays unchanged.
    if (find(faults, Kind::Close))
        return {{}, true};
    if (find(faults, Kind::NoReply))
        return {};
    if (find(faults, Kind::Error))
        return {shape(unit, {errLine(c.name), {}, false}, c.name, faults, now), false};
    // full and crlf change how the command runs; the other kinds act in shape.
    Executor run(unit, session, now, find(faults, Kind::Full) != nullptr, find(faults, Kind::Crlf) != nullptr);
    const Outcome o = run.run(c);
    if (o.changed)
        ++unit.revision;
    return {shape(unit, o, c.name, faults, now), false};
}

} // namespace

// The syntax is name[=value][@command][#n], taken apart from the end:
// "slowtemplate=800@gettemplet#2" gives kind SlowTemplate, pause 800, command gettemplet and nth
// 2.
Result<AnvizFault> AnvizFault::parse(const QString& text)
{
    using R = Result<AnvizFault>;
    AnvizFault f;
    QString rest = text.trimmed();
    bool ok = true;
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        f.nth = rest.mid(hash + 1).toInt(&ok);
        if (!ok || f.nth < 1)
            return R::failure(QStringLiteral("fault \"%1\": occurrence is not a positive number").arg(text));
        rest = rest.left(hash);
    }
    const qsizetype at = rest.indexOf(u'@');
    if (at >= 0) {
        f.command = rest.mid(at + 1).toLatin1();
        if (f.command.isEmpty())
            return R::failure(QStringLiteral("fault \"%1\": no command after @").arg(text));
        rest = rest.left(at);
    }
    const qsizetype eq = rest.indexOf(u'=');
    // The name is case-insensitive; the command is kept as typed and matched exactly.
    const QString name = (eq >= 0 ? rest.left(eq) : rest).toLower();
    if (!faultKinds().contains(name))
        return R::failure(QStringLiteral("unknown fault \"%1\"").arg(name));
    f.kind = faultKinds().value(name);
    if (f.kind == Kind::SlowTemplate) {
        // Without '=' the value is -1, so a missing pause fails the check below.
        f.value = eq >= 0 ? rest.mid(eq + 1).toLongLong(&ok) : -1;
        if (!ok || f.value < 0)
            return R::failure(QStringLiteral("fault \"%1\": slowtemplate needs a pause in ms (slowtemplate=800)").arg(text));
    } else if (eq >= 0) {
        return R::failure(QStringLiteral("fault \"%1\": %2 takes no value").arg(text, name));
    }
    return f;
}

QStringList AnvizFault::names()
{
    return faultKinds().keys();
}

// The reply's bytes joined, without the pauses.
QByteArray AnvizReply::all() const
{
    QByteArray out;
    for (const AnvizChunk& c : chunks)
        out += c.bytes;
    return out;
}

AnvizReply anvizFeed(AnvizUnit& unit, AnvizSession& session, const QByteArray& bytes, const QDateTime& now)
{
    AnvizReply reply;
    QByteArray input = bytes;
    // Each pass handles one command or one piece of a template, until neither input nor pending
    // bytes are left.
    while (!input.isEmpty() || !session.pending.isEmpty()) {
        if (session.awaitingTemplate) {
            if (auto chunks = takeTemplate(unit, session, input, now))
                reply.chunks += *chunks;
            // Still collecting: all input is used, so it waits for the next read.
            if (session.awaitingTemplate)
                break;
            continue;
        }
        session.pending += input;
        input.clear();
        // Anything before the opening parenthesis is not a command.
        const qsizetype open = session.pending.indexOf('(');
        // With no '(' nothing pending can start a command, so it is all discarded.
        if (open < 0) {
            session.pending.clear();
            break;
        }
        const qsizetype close = session.pending.indexOf(')', open);
        if (close < 0) {
            // Keeps the partial command from its '(' on for the next read.
            session.pending.remove(0, open);
            if (session.pending.size() > MaxCommandBytes)
                session.pending.clear(); // no command is this long
            break;
        }
        const QByteArray command = session.pending.mid(open, close - open + 1);
        // The rest goes round the loop again, so several commands in one read are answered in
        // order, and a template sent with its sendtemplet goes to takeTemplate.
        input = session.pending.mid(close + 1); // bytes after the command: maybe a template
        session.pending.clear();
        const AnvizReply one = answerCommand(unit, session, command, now);
        reply.chunks += one.chunks;
        // After a close fault the bytes still waiting are dropped.
        if (one.close) {
            reply.close = true;
            break;
        }
    }
    return reply;
}

QByteArray anvizRecordLine(const AnvizRecord& r)
{
    // The last field is always 0.
    return "(kqdata," + r.id + "," + r.date + "," + r.time + ",0)\r\n";
}

AnvizRecord anvizRecordAt(const QByteArray& id, const QDateTime& unitTime)
{
    // For example 07:05:09 gives "070509".
    return {id, unitTime.toString("yyMMdd").toLatin1(), unitTime.toString("HHmmss").toLatin1(), false};
}

// clockOffsetSecs may be negative, which puts the unit's clock behind.
QDateTime anvizUnitTime(const AnvizUnitData& data, const QDateTime& now)
{
    return now.addSecs(data.clockOffsetSecs);
}

namespace {

struct XorShift {
    quint32 state;
    // Small seeds are spread over the state and the first outputs skipped,
    // so seeds 1, 2, 3 give unalike data.
    explicit XorShift(quint32 seed) : state((seed * 2654435761u) ^ 0x9E3779B9u)
    {
        // A xorshift generator stays at 0 once there, so that state is avoided.
        if (state == 0)
            state = 1;
        for (int i = 0; i < 8; ++i)
            next();
    }
    quint32 next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

} // namespace

QByteArray generateAnvizTemplate(quint32 seed, int size, bool crlf)
{
    XorShift random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes) {
        b = char(random.next() >> 24);
        // CR and LF move to the next byte value, so no template holds them unless crlf asks.
        if (!crlf && (b == '\r' || b == '\n'))
            b = char(b + 1); // CR and LF only where the crlf fault asks for them
    }
    // The first byte is fixed, as takeTemplate requires of an uploaded template.
    if (size > 0)
        bytes[0] = char(0xC0);
    // Four bytes or more keeps CR LF clear of byte 0; size 10 puts them at bytes 5 and 6.
    if (crlf && size >= 4) {
        bytes[size / 2] = '\r';
        bytes[size / 2 + 1] = '\n';
    }
    return bytes;
}

void generateAnvizData(AnvizUnitData& data, int staff, int enrolled, int records, quint32 seed, bool crlf)
{
    XorShift random(seed);
    data.staff.clear();
    QList<QByteArray> ids;
    // IDs run from 1001, capped at 8999 members so they stay four digits; a larger staff count is
    // cut to that.
    for (int i = 0; i < std::min(staff, 8999); ++i) {
        const quint32 r = random.next();
        AnvizStaff st;
        st.id = QByteArray::number(1001 + i);
        st.name = "Staff " + st.id;
        // The PIN is 1000-9999; access comes from bit 16 of the same draw.
        st.pin = QByteArray::number(1000 + r % 9000);
        st.access = int((r >> 16) & 1);
        // Only the first enrolled members get templates; for up to 8999 members the offsets 2i +
        // finger stay under 20000, so no two fingers in one unit share a seed.
        if (i < enrolled)
            for (int finger = 0; finger < 2; ++finger)
                st.templates[finger] =
                    generateAnvizTemplate(seed * 20000 + quint32(i * 2 + finger), data.templateSize, crlf);
        ids.append(st.id);
        data.staff.insert(st.id, st);
    }
    data.records.clear();
    // Each record is 60 to 659 seconds after the previous, so times strictly increase; the draws
    // follow those for staff, so one seed gives the same records only with the same staff count.
    QDateTime at(QDate(2024, 3, 4), QTime(7, 0));
    for (int i = 0; i < records; ++i) {
        const quint32 r = random.next();
        at = at.addSecs(60 + (r >> 8) % 600);
        // With no staff, every record goes to 1001.
        const QByteArray id = ids.isEmpty() ? QByteArray("1001") : ids[int(r % quint32(ids.size()))];
        data.records.append(anvizRecordAt(id, at));
    }
    // For example seed 7 gives "AZ00000007".
    data.serial = "AZ" + QByteArray::number(seed).rightJustified(8, '0');
}

QByteArray anvizStateJson(const AnvizUnitData& data)
{
    QJsonArray staff;
    // Templates are stored as hex text; an empty one is an empty string.
    for (const AnvizStaff& st : data.staff)
        staff.append(QJsonObject{{"id", QString::fromLatin1(st.id)},
                                 {"name", QString::fromLatin1(st.name)},
                                 {"pin", QString::fromLatin1(st.pin)},
                                 {"access", st.access},
                                 {"finger0", QString::fromLatin1(st.templates[0].toHex())},
                                 {"finger1", QString::fromLatin1(st.templates[1].toHex())}});
    // Records as [id, yymmdd, hhmmss, delivered].
    QJsonArray records;
    for (const AnvizRecord& r : data.records)
        records.append(QJsonArray{QString::fromLatin1(r.id), QString::fromLatin1(r.date), QString::fromLatin1(r.time),
                                  r.delivered});
    auto text = [](const QByteArray& b) { return QString::fromLatin1(b); };
    // "anvizFormat", not the ZK state's "format": neither kind of unit
    // takes the other's file for its own.
    const QJsonObject root{{"kind", "anviz"},
                           {"anvizFormat", 1},
                           {"staff", staff},
                           {"capacity", data.capacity},
                           {"records", records},
                           {"clockOffsetSecs", data.clockOffsetSecs},
                           {"sleepMinutes", data.sleepMinutes},
                           {"password", text(data.password)},
                           {"matchLevel", data.matchLevel},
                           {"lockDelaySecs", data.lockDelaySecs},
                           {"ip", text(data.ip)},
                           {"gateway", text(data.gateway)},
                           {"mask", text(data.mask)},
                           {"mac", text(data.mac)},
                           {"realTime", data.realTime},
                           {"serial", text(data.serial)},
                           {"firmware", text(data.firmware)},
                           {"tcpModule", text(data.tcpModule)},
                           {"baud57600", text(data.baud57600)},
                           {"flowControl", text(data.flowControl)},
                           {"templateSize", data.templateSize}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

Result<AnvizUnitData> anvizStateFromJson(const QByteArray& json)
{
    using R = Result<AnvizUnitData>;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A document that is not an object gives an empty root, which fails the kind check below.
    if (document.isNull())
        return R::failure(QStringLiteral("not JSON: %1 at byte %2").arg(error.errorString()).arg(error.offset));
    const QJsonObject root = document.object();
    if (root.value("kind").toString() != u"anviz" || root.value("anvizFormat").toInt() != 1)
        return R::failure(QStringLiteral("not an Anviz unit state of format 1"));
    AnvizUnitData d;
    // A missing text key keeps the value of a fresh AnvizUnitData, while a missing clockOffsetSecs
    // or realTime falls back to 0 or false.
    auto bytes = [&root](const char* key, const QByteArray& fallback) {
        return root.contains(key) ? root.value(key).toString().toLatin1() : fallback;
    };
    int index = 0;
    for (const QJsonValue& v : root.value("staff").toArray()) {
        ++index;
        const QJsonObject o = v.toObject();
        AnvizStaff st;
        st.id = o.value("id").toString().toLatin1();
        // Only the ID is checked; name, pin and access are taken as they are, and a repeated ID
        // keeps the later entry.
        if (!isDigits(st.id, 4, 4))
            return R::failure(QStringLiteral("staff entry %1: ID \"%2\" is not 4 digits")
                                  .arg(index)
                                  .arg(QString::fromLatin1(st.id)));
        st.name = o.value("name").toString().toLatin1();
        st.pin = o.value("pin").toString().toLatin1();
        st.access = o.value("access").toInt();
        st.templates[0] = QByteArray::fromHex(o.value("finger0").toString().toLatin1());
        st.templates[1] = QByteArray::fromHex(o.value("finger1").toString().toLatin1());
        d.staff.insert(st.id, st);
    }
    index = 0;
    for (const QJsonValue& v : root.value("records").toArray()) {
        ++index;
        const QJsonArray a = v.toArray();
        // Each record is [id, yymmdd, hhmmss, delivered], as anvizStateJson writes it.
        if (a.size() != 4)
            return R::failure(QStringLiteral("record %1 has %2 fields, not 4").arg(index).arg(a.size()));
        d.records.append(
            {a[0].toString().toLatin1(), a[1].toString().toLatin1(), a[2].toString().toLatin1(), a[3].toBool()});
    }
    // toInt with a default keeps that default when the key is missing or not a number.
    d.capacity = root.value("capacity").toInt(d.capacity);
    d.clockOffsetSecs = root.value("clockOffsetSecs").toInteger();
    d.sleepMinutes = root.value("sleepMinutes").toInt(d.sleepMinutes);
    d.password = bytes("password", d.password);
    d.matchLevel = root.value("matchLevel").toInt(d.matchLevel);
    d.lockDelaySecs = root.value("lockDelaySecs").toInt(d.lockDelaySecs);
    d.ip = bytes("ip", d.ip);
    d.gateway = bytes("gateway", d.gateway);
    d.mask = bytes("mask", d.mask);
    d.mac = bytes("mac", d.mac);
    d.realTime = root.value("realTime").toBool();
    d.serial = bytes("serial", d.serial);
    d.firmware = bytes("firmware", d.firmware);
    d.tcpModule = bytes("tcpModule", d.tcpModule);
    d.baud57600 = bytes("baud57600", d.baud57600);
    d.flowControl = bytes("flowControl", d.flowControl);
    d.templateSize = root.value("templateSize").toInt(d.templateSize);
    // Template collection and generation depend on a positive size.
    if (d.templateSize < 1)
        return R::failure(QStringLiteral("templateSize %1 is not a positive number").arg(d.templateSize));
    return d;
}

std::optional<QString> saveAnvizState(const QString& path, const AnvizUnitData& data)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old state in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    file.write(anvizStateJson(data));
    if (!file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

Result<AnvizUnitData> loadAnvizState(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<AnvizUnitData>::failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    auto data = anvizStateFromJson(file.readAll());
    // The parse error is given with the file's path in front.
    if (!data)
        return Result<AnvizUnitData>::failure(QStringLiteral("%1: %2").arg(path, data.error()));
    return std::move(data).value();
}

} // namespace pendrel::unitsim
