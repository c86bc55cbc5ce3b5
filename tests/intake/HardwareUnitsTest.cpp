/*
 * Tests for HardwareUnits, which keeps the hardware units under HWLocation in Quintel.ini, gives
 * each a code from Nextcode, publishes a status record for each unit in the global ini, and calls
 * unit components to capture clockings and set unit clocks. The main fixture swaps in
 * ScriptedComponents, which answers per IP address and records every call, and it fixes the clock
 * at 07:05:42 on 9 March 2026 so that status dates and log stamps are known. FakeUnitCommandTest
 * instead names an outside command in [Components], so real child processes answer, append to
 * capture files and run past time limits. Tests read status fields back through status() and the
 * published count through numberOfClocks().
 */
#include "support/FakeClock.h"
#include "support/FileWritesFail.h"
#include "support/TempSite.h"

#include "app/IniFile.h"
#include "app/MessageLog.h"
#include "app/Timers.h"
#include "intake/HardwareUnits.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <deque>
#include <map>

using namespace pendrel;
using namespace pendrel::intake;
using pendrel::testing::FakeClock;
using pendrel::testing::TempSite;

namespace {

// Answers scripted per unit address, in order; the last one repeats.
class ScriptedComponents final : public UnitComponents {
public:
    // One recorded call, with its arguments copied so that tests can inspect them after the call
    // returns.
    struct Call {
        QString component;
        QString method;
        UnitProperties properties;
        QStringList values;
    };
    // Records the call, then answers from the queue kept for the unit's PC_Port_IPAddress. An
    // empty queue gives a successful empty answer. The front answer is dropped only while others
    // remain, so the last one repeats: {refused, accepted} answers refused, then accepted on every
    // later call.
    ComponentAnswer call(const QString& component, const QString& method, const UnitProperties& properties,
                         const QStringList& values) override
    {
        calls.push_back({component, method, properties, values});
        // operator[] makes an empty queue for an address with no script, which leads to the
        // default answer.
        std::deque<ComponentAnswer>& queue = answers[properties.PC_Port_IPAddress];
        if (queue.empty())
            return {true, QString()};
        const ComponentAnswer answer = queue.front();
        if (queue.size() > 1)
            queue.pop_front();
        return answer;
    }
    // Scripted answers keyed by IP address; tests set them before the call they drive.
    std::map<QString, std::deque<ComponentAnswer>> answers;
    // Every call in order, across all units; tests clear it between cases when they count calls.
    std::vector<Call> calls;
};

// A Timer that only stores its interval and enabled flag, so a test can see what SetUnitClocks
// does to the flag.
class SimpleTimer final : public Timer {
public:
    void setInterval(int ms) override { m_interval = ms; }
    int interval() const override { return m_interval; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    bool isEnabled() const override { return m_enabled; }

private:
    int m_interval = 60000;
    bool m_enabled = false;
};

// A Network unit at terminal A1 with the given address, capture file and location, and with no
// password required.
HardwareUnit unitAt(const QString& ip, const QString& file, const QString& location = QStringLiteral("Gate"))
{
    return {QStringLiteral("Network"), location, QStringLiteral("A1"), ip, QStringLiteral("False"), {}, file, {}};
}

class HardwareUnitsTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so pump exists before messages and messages before
    // units. units receives the site's paths, the fake clock and the log. The scripted components
    // replace the default ones before any test runs.
    HardwareUnitsTest()
        : messages(pump), units(site.paths(), clock, messages), parts(std::make_shared<ScriptedComponents>())
    {
        units.components = parts;
        // Status dates show minutes only ("07:05 09/03/2026"), while log stamps keep the seconds
        // ("09/03/2026 07:05:42").
        clock.set(DateTime::fromDateAndTime(2026, 3, 9, 7, 5, 42).value());
    }
    // Reads a key of section clock<i> in the global ini, where i counts from 0 in unit order.
    QString status(int i, const char* key) const
    {
        return site.paths().globalIni().readString(QStringLiteral("clock%1").arg(i), QString::fromLatin1(key));
    }
    // The unit count that HardwareUnits publishes next to the clock records.
    QString numberOfClocks() const
    {
        return site.paths().globalIni().readString(QStringLiteral("Kelvra-clock"), QStringLiteral("NumberofClock"));
    }
    // Records in ClockLocation that a clock entry named Gate reads this file. A capture file with
    // no such entry is still captured but gets reported.
    void readByClocks(const QString& file)
    {
        site.paths().quintelIni().saveRecords(QStringLiteral("ClockLocation"),
                                              {QStringLiteral("Name"), QStringLiteral("Location")},
                                              {{QStringLiteral("Gate"), file}});
    }
    TempSite site;
    FakeClock clock;
    // Declared before messages, which is built from it.
    NoEventPump pump;
    MessageLog messages;
    HardwareUnits units;
    std::shared_ptr<ScriptedComponents> parts;
};

} // namespace

TEST_F(HardwareUnitsTest, CodesFollowNextcodeAndAreNeverGivenTwice)
{
    // Codes start at 10001 on a new site, and AddUnit returns each code it gives.
    EXPECT_EQ(units.AddUnit(unitAt(QStringLiteral("10.0.0.1"), {})), 10001);
    EXPECT_EQ(units.AddUnit(unitAt(QStringLiteral("10.0.0.2"), {})), 10002);
    ASSERT_TRUE(units.DeleteUnit(0, true));
    // 10003, not 10002 again: the delete does not lower Nextcode, so a deleted unit's code is
    // never handed out a second time.
    EXPECT_EQ(units.AddUnit(unitAt(QStringLiteral("10.0.0.3"), {})), 10003);
    const QList<HardwareUnit> list = units.Units();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].code, QStringLiteral("10002"));
    EXPECT_EQ(list[1].code, QStringLiteral("10003"));
    EXPECT_EQ(site.paths().quintelIni().readString(QStringLiteral("HWUNITSCODE"), QStringLiteral("Nextcode")),
              QStringLiteral("10003"));
}

TEST_F(HardwareUnitsTest, AnUncodedUnitIsCodedOnceAndTheCodeSavedWithNextcode)
{
    IniFile quintel = site.paths().quintelIni();
    // A unit is written straight into HWLocation without a code0 key, as another process might
    // leave it, with Nextcode at 10007.
    quintel.writeString(QStringLiteral("HWUNITSCODE"), QStringLiteral("Nextcode"), QStringLiteral("10007"));
    quintel.writeString(QStringLiteral("HWLocation"), QStringLiteral("Mode0"), QStringLiteral("Serial"));
    quintel.writeString(QStringLiteral("HWLocation"), QStringLiteral("IP0"), QStringLiteral("COM1"));
    // Loading gives the unit Nextcode + 1 and saves both code0 and the new Nextcode, so later
    // loads agree.
    EXPECT_EQ(units.Units().value(0).code, QStringLiteral("10008"));
    // A second load (another process, or the next tick) finds the same code.
    EXPECT_EQ(units.Units().value(0).code, QStringLiteral("10008"));
    EXPECT_EQ(quintel.readString(QStringLiteral("HWLocation"), QStringLiteral("code0")), QStringLiteral("10008"));
    EXPECT_EQ(quintel.readString(QStringLiteral("HWUNITSCODE"), QStringLiteral("Nextcode")), QStringLiteral("10008"));
}

TEST_F(HardwareUnitsTest, EditKeepsTheCode)
{
    units.AddUnit(unitAt(QStringLiteral("10.0.0.1"), {}));
    HardwareUnit changed = unitAt(QStringLiteral("10.0.0.9"), QStringLiteral("/srv/x.dat"), QStringLiteral("Yard"));
    // The code given in the edit is ignored, and the stored unit keeps the 10001 it already had.
    changed.code = QStringLiteral("99");
    ASSERT_TRUE(units.EditUnit(0, changed));
    // There is no unit at index 1, so the edit fails and nothing changes.
    EXPECT_FALSE(units.EditUnit(1, changed));
    const HardwareUnit stored = units.Units().value(0);
    EXPECT_EQ(stored.ip, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(stored.location, QStringLiteral("Yard"));
    EXPECT_EQ(stored.code, QStringLiteral("10001"));
}

TEST_F(HardwareUnitsTest, DeletingTheSecondOfThreeRewritesTheRecordsOfTheRest)
{
    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
        units.AddUnit(unitAt(QString::fromLatin1(ip), {}, QString::fromLatin1(ip)));
    // Gives the third record a status and message so the test can tell which records the delete
    // rewrites.
    units.WriteUnitStatus(2, 3, clock.now(), QStringLiteral("old"), QStringLiteral("Online"), QStringLiteral("10.0.0.3"),
                          QStringLiteral("10003"));
    // A later time, so the rewritten record's Date shows that it was written by the delete.
    clock.set(DateTime::fromDateAndTime(2026, 3, 9, 8, 30).value());
    // Removing index 1 of three moves the third unit into record 1 with an empty status, and
    // publishes a count of 2.
    ASSERT_TRUE(units.DeleteUnit(1, true));
    EXPECT_EQ(numberOfClocks(), QStringLiteral("2"));
    EXPECT_EQ(status(0, "code"), QStringLiteral("10001"));
    EXPECT_EQ(status(1, "code"), QStringLiteral("10003"));
    EXPECT_EQ(status(1, "location"), QStringLiteral("10.0.0.3"));
    EXPECT_EQ(status(1, "Status"), QString());
    EXPECT_EQ(status(1, "Date"), QStringLiteral("08:30 09/03/2026"));
    // The old record of the third place stays as it was.
    EXPECT_EQ(status(2, "Status"), QStringLiteral("Online"));
    EXPECT_EQ(status(2, "Message"), QStringLiteral("old"));
}

TEST_F(HardwareUnitsTest, DeletingTheLastUnitPublishesNoClocks)
{
    units.AddUnit(unitAt(QStringLiteral("10.0.0.1"), {}));
    EXPECT_EQ(numberOfClocks(), QStringLiteral("1"));
    ASSERT_TRUE(units.DeleteUnit(0, true));
    EXPECT_EQ(numberOfClocks(), QStringLiteral("0"));
    EXPECT_TRUE(units.Units().isEmpty());
    // An index past the end of the empty list makes the delete fail.
    EXPECT_FALSE(units.DeleteUnit(0, true));
}

TEST_F(HardwareUnitsTest, ADeleteNotConfirmedKeepsTheUnitAndClearsTheStatus)
{
    units.AddUnit(unitAt(QStringLiteral("10.0.0.1"), {}));
    units.WriteUnitStatus(0, 1, clock.now(), QStringLiteral("x"), QStringLiteral("Online"), {}, QStringLiteral("10001"));
    // With false, the unit stays in the list and only its status record is cleared.
    ASSERT_TRUE(units.DeleteUnit(0, false));
    EXPECT_EQ(units.Units().size(), 1);
    EXPECT_EQ(status(0, "Status"), QString());
}

TEST_F(HardwareUnitsTest, AnEditOrDeleteOfAUnitThatMovedMeanwhileChangesNothing)
{
    units.AddUnit(unitAt(QStringLiteral("10.0.0.1"), {}));
    units.AddUnit(unitAt(QStringLiteral("10.0.0.2"), {}));
    // Listed as unit 2 with code 10002; meanwhile another process deleted unit 1.
    HardwareUnit listed = units.Units()[1];
    ASSERT_TRUE(units.DeleteUnit(0, true));
    listed.location = QStringLiteral("Moved");
    // An edit or delete that names a code fails when the unit at that index now has a different
    // code, or when the index is gone.
    EXPECT_FALSE(units.EditUnit(1, listed, listed.code)) << "there is no unit 2 any more";
    EXPECT_FALSE(units.EditUnit(0, listed, QStringLiteral("10001"))) << "unit 1 is now 10002";
    EXPECT_FALSE(units.DeleteUnit(0, true, QStringLiteral("10001"))) << "unit 1 is now 10002";
    ASSERT_EQ(units.Units().size(), 1);
    EXPECT_EQ(units.Units()[0].code, QStringLiteral("10002"));
    EXPECT_EQ(units.Units()[0].location, QStringLiteral("Gate"));
    listed = units.Units()[0];
    listed.location = QStringLiteral("Moved");
    // An edit with the code the unit really has at that index succeeds.
    EXPECT_TRUE(units.EditUnit(0, listed, listed.code));
    EXPECT_EQ(units.Units()[0].location, QStringLiteral("Moved"));
}

TEST_F(HardwareUnitsTest, CaptureAnswersGiveTheUnitsStatus)
{
    const QString file = site.path(QStringLiteral("gate.dat"));
    readByClocks(file);
    struct Case {
        const char* what;
        ComponentAnswer answer;
        const char* status;
        QString message;
        QStringList logged; // before the time stamp
    };
    const QString failure = QStringLiteral("fake failed (exit status 1)");
    // A successful answer reading "Records Captured" or "NO DATA" in any case, or an empty one,
    // means Online. Any other successful text means Offline and is logged as is. A failed call is
    // logged with ", unable to read from hardware" and a line giving the IP and location.
    const Case cases[] = {
        {"records captured", {true, QStringLiteral("5 Records Captured")}, "Online", QStringLiteral("5 Records Captured"), {}},
        {"no data, any case", {true, QStringLiteral("NO DATA")}, "Online", QStringLiteral("NO DATA"), {}},
        {"an empty answer", {true, QString()}, "Online", QString(), {}},
        {"a failure text", {true, QStringLiteral("Port not open")}, "Offline", QStringLiteral("Port not open"),
         {QStringLiteral("Port not open")}},
        {"an error", {false, failure}, "Offline", failure,
         {failure + QStringLiteral(", unable to read from hardware"), QStringLiteral("IP 10.0.0.1 Location:Gate")}},
    };
    units.AddUnit(unitAt(QStringLiteral("10.0.0.1"), file));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A status left by the case before must not survive an error.
        units.WriteUnitStatus(0, 1, clock.now(), QStringLiteral("before"), QStringLiteral("Inline"), {}, {});
        messages.clear();
        // A one-answer queue, so every call in this case gets that answer.
        parts->answers[QStringLiteral("10.0.0.1")] = {c.answer};
        units.CaptureUnits();
        EXPECT_EQ(status(0, "Status"), QString::fromLatin1(c.status));
        EXPECT_EQ(status(0, "Message"), c.message);
        EXPECT_EQ(status(0, "Date"), QStringLiteral("07:05 09/03/2026"));
        QStringList expected = c.logged;
        if (!expected.isEmpty())
            expected << QStringLiteral("09/03/2026 07:05:42") << QString();
        EXPECT_EQ(messages.lines(), expected);
    }
    // The last call comes from the last case. The four values are the same in every case, and
    // CaptureFileName carries the unit's file.
    const ScriptedComponents::Call& call = parts->calls.back();
    EXPECT_EQ(call.component, CaptureComponent);
    EXPECT_EQ(call.method, QStringLiteral("Capture_Data"));
    EXPECT_EQ(call.properties.CaptureFileName, file);
    EXPECT_EQ(call.values, (QStringList{QStringLiteral("-1"), QStringLiteral("0"), QString(), QStringLiteral("0")}));
}

TEST_F(HardwareUnitsTest, PropertiesFollowModeAndPasswordRule)
{
    struct Case {
        const char* mode;
        const char* requirePassword;
        int modeType;
        int hwPassword;
    };
    // A mode of "Network" in any case gives ModeType 0 and anything else gives 1. RequirePassword
    // "True" in any case gives HWPassword -1 and anything else gives 0. The password passes
    // through either way.
    const Case cases[] = {{"Network", "True", 0, -1}, {"network", "true", 0, -1}, {"Serial", "False", 1, 0},
                          {"anything", "", 1, 0}};
    for (const Case& c : cases) {
        HardwareUnit unit = unitAt(QStringLiteral("COM2"), QStringLiteral("/x.dat"));
        unit.mode = QString::fromLatin1(c.mode);
        unit.requirePassword = QString::fromLatin1(c.requirePassword);
        unit.password = QStringLiteral("s3cret");
        const UnitProperties p = PropertiesOf(unit);
        EXPECT_EQ(p.ModeType, c.modeType) << c.mode;
        EXPECT_EQ(p.HWPassword, c.hwPassword) << c.requirePassword;
        EXPECT_EQ(p.Password, QStringLiteral("s3cret"));
        EXPECT_EQ(p.TerminalID, QStringLiteral("A1"));
    }
}

TEST_F(HardwareUnitsTest, AUnitWithoutFileIsNotCapturedAndAFileNoEntryReadsIsReportedOncePerRun)
{
    const QString unread = site.path(QStringLiteral("yard.dat"));
    units.AddUnit(unitAt(QStringLiteral("10.0.0.1"), {}));
    units.AddUnit(unitAt(QStringLiteral("10.0.0.2"), unread));
    // Two captures, so the test can check which messages repeat on each capture and which are
    // logged only once.
    units.CaptureUnits();
    units.CaptureUnits();
    // The unit without a file is never called. The unit whose file has no clock entry is still
    // captured, and the scripted default makes it Online.
    ASSERT_EQ(parts->calls.size(), 2u); // the second unit, twice
    EXPECT_EQ(parts->calls[0].properties.PC_Port_IPAddress, QStringLiteral("10.0.0.2"));
    EXPECT_EQ(status(0, "Status"), QStringLiteral("Offline"));
    EXPECT_TRUE(status(0, "Message").contains(QLatin1String("no clock file")));
    EXPECT_EQ(status(1, "Status"), QStringLiteral("Online"));
    // The missing clock entry is logged once over both captures, while the missing file is logged
    // on each capture.
    EXPECT_EQ(messages.lines().filter(QStringLiteral("No clock entry reads ") + unread).size(), 1);
    EXPECT_EQ(messages.lines().filter(QLatin1String("has no clock file")).size(), 2);
}

TEST_F(HardwareUnitsTest, SetDateTimeRetriesRefusalsButNotErrors)
{
    units.AddUnit(unitAt(QStringLiteral("10.0.0.1"), {}));
    struct Case {
        const char* what;
        std::deque<ComponentAnswer> answers;
        size_t calls;
        const char* status;
        QString message;
        int refusalsLogged;
    };
    // Trailing spaces do not matter: the refusal's message is stored trimmed, and an answer of
    // only spaces counts as accepted.
    const ComponentAnswer refused{true, QStringLiteral("Time refused ")};
    const ComponentAnswer accepted{true, QStringLiteral("  ")};
    const ComponentAnswer error{false, QStringLiteral("fake SetDateTime gave no answer within 1 seconds")};
    // Refusals are retried, up to seven calls in all, with each one logged. A failed call is not
    // retried. Accepted ends as Inline with an empty message; otherwise the unit ends Offline with
    // the last answer's text.
    const Case cases[] = {
        {"accepted at once", {accepted}, 1, "Inline", QString(), 0},
        {"refused twice", {refused, refused, accepted}, 3, "Inline", QString(), 2},
        {"refused seven times", {refused}, 7, "Offline", QStringLiteral("Time refused"), 7},
        {"an error", {error}, 1, "Offline", error.text, 0},
        {"refused, then an error", {refused, error}, 2, "Offline", error.text, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        parts->calls.clear();
        parts->answers[QStringLiteral("10.0.0.1")] = c.answers;
        units.SetUnitClocks();
        EXPECT_EQ(parts->calls.size(), c.calls);
        EXPECT_EQ(status(0, "Status"), QString::fromLatin1(c.status));
        EXPECT_EQ(status(0, "Message"), c.message);
        EXPECT_EQ(messages.lines().filter(QStringLiteral("A1 10.0.0.1 Time refused")).size(), c.refusalsLogged);
    }
    // The first call of the last case. Day, month, year, hour and minute come from the fake clock,
    // zero-padded to two digits except the year.
    const ScriptedComponents::Call& call = parts->calls.front();
    EXPECT_EQ(call.component, DateTimeComponent);
    EXPECT_EQ(call.method, QStringLiteral("SetDateTime"));
    EXPECT_EQ(call.values, (QStringList{QStringLiteral("09"), QStringLiteral("03"), QStringLiteral("2026"),
                                        QStringLiteral("07"), QStringLiteral("05")}));
}

TEST_F(HardwareUnitsTest, AnErrorIsOfflineEvenAfterAUnitThatAccepted)
{
    units.AddUnit(unitAt(QStringLiteral("10.0.0.1"), {}));
    units.AddUnit(unitAt(QStringLiteral("10.0.0.2"), {}));
    // The first unit accepts and the second fails. Each gets its own status, and the failure is
    // logged with ", unable to set dates" and the unit's IP and location.
    parts->answers[QStringLiteral("10.0.0.1")] = {{true, QString()}};
    parts->answers[QStringLiteral("10.0.0.2")] = {{false, QStringLiteral("No command is set")}};
    units.SetUnitClocks();
    EXPECT_EQ(status(0, "Status"), QStringLiteral("Inline"));
    EXPECT_EQ(status(1, "Status"), QStringLiteral("Offline"));
    EXPECT_EQ(status(1, "Message"), QStringLiteral("No command is set"));
    EXPECT_EQ(messages.lines().value(0), QStringLiteral("No command is set, unable to set dates"));
    EXPECT_EQ(messages.lines().value(1), QStringLiteral("IP 10.0.0.2 Location:Gate"));
}

TEST_F(HardwareUnitsTest, TheClockTimerIsStoppedMeanwhileAndLeftAsFound)
{
    units.AddUnit(unitAt(QStringLiteral("10.0.0.1"), {}));
    for (const bool on : {true, false}) {
        SimpleTimer timer;
        timer.setEnabled(on);
        bool onDuringCall = true;
        // Records whether the timer was on while a component was being called.
        struct Watch final : UnitComponents {
            SimpleTimer& timer;
            bool& seen;
            Watch(SimpleTimer& t, bool& s) : timer(t), seen(s) {}
            ComponentAnswer call(const QString&, const QString&, const UnitProperties&, const QStringList&) override
            {
                seen = timer.isEnabled();
                return {true, QString()};
            }
        };
        // Replaces the scripted components for this test only; the fixture is rebuilt for the next
        // test.
        units.components = std::make_shared<Watch>(timer, onDuringCall);
        // Checked with the timer both on and off: it is off during the call and left as it was
        // found afterwards.
        units.SetUnitClocks(&timer);
        EXPECT_FALSE(onDuringCall);
        EXPECT_EQ(timer.isEnabled(), on);
    }
}

TEST_F(HardwareUnitsTest, SettingsThatCannotBeWrittenAreReportedAndOnlyTheUncodedUnitWaits)
{
    IniFile quintel = site.paths().quintelIni();
    // Writes two units in one update: unit 0 already has code 10001, and unit 1 has no code.
    quintel.update([&](IniDocument& doc) {
        doc.setValues(QStringLiteral("HWLocation"), {{QStringLiteral("Mode0"), QStringLiteral("Network")},
                                                     {QStringLiteral("IP0"), QStringLiteral("10.0.0.1")},
                                                     {QStringLiteral("Filename0"), site.path(QStringLiteral("a.dat"))},
                                                     {QStringLiteral("code0"), QStringLiteral("10001")},
                                                     {QStringLiteral("Mode1"), QStringLiteral("Network")},
                                                     {QStringLiteral("IP1"), QStringLiteral("10.0.0.2")},
                                                     {QStringLiteral("Filename1"), site.path(QStringLiteral("b.dat"))}});
    });
    {
        const pendrel::testing::FileWritesFail fail;
        // The uncoded unit's code cannot be saved: it is not worked on under
        // a code the next load would not give it again. The coded unit's
        // clockings do not wait for it.
        EXPECT_NO_THROW(units.CaptureUnits());
        EXPECT_NO_THROW(units.SetUnitClocks());
    }
    // One capture and one clock setting, both for the coded unit only.
    ASSERT_EQ(parts->calls.size(), 2u);
    for (const auto& call : parts->calls)
        EXPECT_EQ(call.properties.PC_Port_IPAddress, QStringLiteral("10.0.0.1")) << call.method.toStdString();
    ASSERT_FALSE(messages.lines().isEmpty());
    // The first log line names Quintel.ini, the settings that could not be written.
    EXPECT_TRUE(messages.lines().front().contains(QLatin1String("Quintel.ini"))) << messages.lines().front().toStdString();
}

// --- the components as outside commands, on the fake unit -------------------

class FakeUnitCommandTest : public HardwareUnitsTest {
protected:
    // Both components are pointed at the fake unit command with a state folder, and TimeLimit is
    // set to 1, the "1 seconds" that appears in time-out messages. Resetting components makes
    // HardwareUnits run the commands named in [Components].
    FakeUnitCommandTest()
    {
        state = site.path(QStringLiteral("units"));
        IniFile quintel = site.paths().quintelIni();
        const QString command = QStringLiteral(PENDREL_FAKE_HW_UNIT " --state ") + state;
        quintel.writeString(QStringLiteral("Components"), CaptureComponent, command);
        quintel.writeString(QStringLiteral("Components"), DateTimeComponent, command);
        quintel.writeString(QStringLiteral("Components"), QStringLiteral("TimeLimit"), QStringLiteral("1"));
        units.components.reset();
    }
    // Leaves lines in state/<address>/pending for the fake unit, which hands them out on the next
    // capture.
    void holds(const QString& address, const QByteArray& lines)
    {
        QDir().mkpath(state + u'/' + address);
        QFile pending(state + u'/' + address + QStringLiteral("/pending"));
        ASSERT_TRUE(pending.open(QIODevice::WriteOnly));
        pending.write(lines);
    }
    // Gives an empty array when the file cannot be opened, so a missing file compares as empty.
    QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString state;
};

TEST_F(FakeUnitCommandTest, CaptureAppendsTheUnitsLinesAndAnswers)
{
    const QString file = site.path(QStringLiteral("gate.dat"));
    readByClocks(file);
    holds(QStringLiteral("10.0.0.1"), "I09032026070001101\r\nO09032026160001101\r\n");
    units.AddUnit(unitAt(QStringLiteral("10.0.0.1"), file));
    // Behind the addresses "fail" and "closed", the fake unit exits with status 1 or answers "Port
    // not open".
    units.AddUnit(unitAt(QStringLiteral("fail"), file));
    units.AddUnit(unitAt(QStringLiteral("closed"), file));
    units.CaptureUnits();
    // Only the first unit's two lines reach the file; the failing units append nothing.
    EXPECT_EQ(read(file), QByteArray("I09032026070001101\r\nO09032026160001101\r\n"));
    EXPECT_EQ(status(0, "Status"), QStringLiteral("Online"));
    EXPECT_EQ(status(0, "Message"), QStringLiteral("2 Records Captured"));
    EXPECT_EQ(status(1, "Status"), QStringLiteral("Offline"));
    EXPECT_TRUE(status(1, "Message").contains(QLatin1String("exit status 1"))) << status(1, "Message").toStdString();
    EXPECT_EQ(status(2, "Status"), QStringLiteral("Offline"));
    EXPECT_EQ(status(2, "Message"), QStringLiteral("Port not open"));
    units.CaptureUnits();
    // The pending lines were used up, so the second capture finds No Data and the file still has
    // two lines.
    EXPECT_EQ(status(0, "Message"), QStringLiteral("No Data"));
    EXPECT_EQ(read(file).count('\n'), 2);
    // The method, the properties but the password, then the method's values.
    EXPECT_TRUE(read(state + QStringLiteral("/calls.log"))
                    .startsWith("Capture_Data --ModeType=0 --PC_Port_IPAddress=10.0.0.1 --TerminalID=A1 --HWPassword=0 "
                                "--CaptureFileName=" + file.toLocal8Bit() + " -1 0  0\n"));
}

TEST_F(FakeUnitCommandTest, ThePasswordGoesOnStandardInputOnly)
{
    QDir().mkpath(state + QStringLiteral("/10.0.0.5"));
    QFile wanted(state + QStringLiteral("/10.0.0.5/password"));
    ASSERT_TRUE(wanted.open(QIODevice::WriteOnly));
    wanted.write("Pa55-word\n");
    wanted.close();
    HardwareUnit unit = unitAt(QStringLiteral("10.0.0.5"), {});
    unit.requirePassword = QStringLiteral("True");
    unit.password = QStringLiteral("Pa55-word");
    units.AddUnit(unit);
    units.SetUnitClocks();
    EXPECT_EQ(status(0, "Status"), QStringLiteral("Inline")) << status(0, "Message").toStdString();
    // The fake unit writes the time it was set to, matching the fake clock to the minute.
    EXPECT_EQ(read(state + QStringLiteral("/10.0.0.5/time")), QByteArray("09/03/2026 07:05\n"));
    const QByteArray calls = read(state + QStringLiteral("/calls.log"));
    // The command line shows only that a password is required; the password itself goes in on
    // standard input.
    EXPECT_TRUE(calls.contains("--HWPassword=-1"));
    EXPECT_FALSE(calls.contains("Pa55-word"));
    unit.password = QStringLiteral("wrong");
    units.EditUnit(0, unit);
    units.SetUnitClocks();
    EXPECT_EQ(status(0, "Status"), QStringLiteral("Offline"));
    EXPECT_EQ(status(0, "Message"), QStringLiteral("Password refused"));
}

TEST_F(FakeUnitCommandTest, AUnitOutlivingTheLimitWritesNothingAfterIt)
{
    // Makes the fake unit answer after 1.5 seconds, past the 1-second limit.
    qputenv("FAKE_HW_LATE_SECONDS", "1.5");
    const QString file = site.path(QStringLiteral("gate.dat"));
    units.AddUnit(unitAt(QStringLiteral("late"), file));
    units.CaptureUnits();
    EXPECT_EQ(status(0, "Status"), QStringLiteral("Offline"));
    EXPECT_TRUE(status(0, "Message").contains(QLatin1String("gave no answer within 1 seconds")));
    // Waits past the moment the late child would write, then checks that neither the capture file
    // nor its marker file appeared.
    QThread::msleep(2000); // past the moment the unit's child would write
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(state + QStringLiteral("/late/late-write")));
    // Cleared so that later tests get prompt answers; EXPECT failures do not stop the test before
    // this line.
    qunsetenv("FAKE_HW_LATE_SECONDS");
}

TEST_F(FakeUnitCommandTest, NoCommandSetIsAnError)
{
    // With no command for the capture component, the call fails.
    site.paths().quintelIni().deleteKey(QStringLiteral("Components"), CaptureComponent);
    units.AddUnit(unitAt(QStringLiteral("10.0.0.1"), site.path(QStringLiteral("gate.dat"))));
    // A prior Online status, which the failed capture must replace with Offline and a message
    // naming the missing key.
    units.WriteUnitStatus(0, 1, clock.now(), {}, QStringLiteral("Online"), {}, {});
    units.CaptureUnits();
    EXPECT_EQ(status(0, "Status"), QStringLiteral("Offline"));
    EXPECT_EQ(status(0, "Message"),
              QStringLiteral("No command is set for Print_CaptureData_Control.CaptureData (Quintel.ini [Components] "
                             "Print_CaptureData_Control.CaptureData)"));
}
