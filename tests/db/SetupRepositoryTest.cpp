/*
 * These tests run SetupRepository against a database site and check that it writes rows the
 * template engine reads back unchanged. Templates, schemes, areas and pay codes are written
 * through the repository. They are then read three ways: through the repository, through
 * SiteTemplates, and by counting rows with plain SQL. writeTemplates takes a parsed file plus
 * lists of week and cycle names to remove first. Both the removal and the writes either take
 * effect together or, on an Error, not at all. The site comes with a demo template named "37.5
 * hour week", and several tests check that it is left untouched.
 */
#include "app/Error.h"
#include "db/Connections.h"
#include "db/SetupRepository.h"
#include "db/SiteTemplates.h"
#include "support/DbSite.h"

#include <gtest/gtest.h>

using namespace pendrel;
using namespace pendrel::db;
using namespace pendrel::testing;

namespace {

// The template holds two weeks in a 14-day cycle. Only Early has events, with a 30-minute unpaid
// break between two spells of work.
const QString Rota = QStringLiteral(
    "week Early\n"
    "day Monday-Friday 06:00 14:00 450\n"
    "event 06:00 10:00 Work\n"
    "event 10:00 10:30 Break unpaid break class=Break\n"
    "event 10:30 14:00 Work paycode=MOP\n"
    "week Late\n"
    "day Monday-Friday 14:00 22:00 450\n"
    "cycle Rota 05/01/2026 14 Early Late\n");

int count(DbSite& site, const QString& connection, const QString& sql, const QVariantList& values = {})
{
    return site.scalar(connection, sql, values).toInt();
}

// These are the rows that carry the name across the four template tables: week, day, cycle and
// cycle week. A count of zero means nothing of that name is left.
int templateRows(DbSite& site, const QString& name)
{
    return count(site, connection::GlobalWork, QStringLiteral("select count(*) from TTplWeek where ATEMPLATE = ?"), {name}) +
           count(site, connection::GlobalWork, QStringLiteral("select count(*) from TTplDay where ADAYTEMPLATE = ?"), {name}) +
           count(site, connection::GlobalWork, QStringLiteral("select count(*) from TtplCyc where ACYCLETEMPLATE = ?"), {name}) +
           count(site, connection::GlobalWork, QStringLiteral("select count(*) from TTplCycW where ACYCLETEMPLATE = ?"), {name});
}

} // namespace

TEST(SetupRepository, TemplatesWrittenAreWhatTheEngineReads)
{
    DbSite site(true);
    SetupRepository repository(site.modules);
    const TemplateFile file = parseTemplateText(Rota);
    ASSERT_TRUE(checkTemplates(file, repository.reference()).isEmpty());
    // Nothing is removed first, because none of these names exist on the site yet.
    repository.writeTemplates(file, {}, {});

    SiteTemplates engine(site.modules);
    const std::optional<CycleTemplate> cycle = engine.cycle(QStringLiteral("Rota"));
    ASSERT_TRUE(cycle.has_value());
    EXPECT_EQ(cycle->days, 14);
    const std::vector<CycleWeek> weeks = engine.cycleWeeks(QStringLiteral("Rota"));
    ASSERT_EQ(weeks.size(), 2u);
    EXPECT_EQ(weeks[1].weekTemplate, QStringLiteral("Late"));
    // The lookup in upper case still finds the week written as "Early". Sunday was never given,
    // yet it reads back with 0 hours.
    const std::optional<TemplateWeekDay> tuesday = engine.weekDay(QStringLiteral("EARLY"), QStringLiteral("TUESDAY"));
    ASSERT_TRUE(tuesday.has_value());
    EXPECT_EQ(tuesday->startText, QStringLiteral("06:00"));
    EXPECT_EQ(tuesday->hours, 450);
    EXPECT_EQ(engine.weekDay(QStringLiteral("Early"), QStringLiteral("Sunday"))->hours, 0);
    const std::vector<DayTemplateEvent> events = engine.dayEvents(QStringLiteral("Early"), QStringLiteral("Friday"), true);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].minutes.value_or(0), 30);
    // The flags are stored as text, so they are compared upper-cased. The break runs from 10:00 to
    // 10:30, which is 30 minutes, and the next event starts at 10*60+30 = 630.
    EXPECT_EQ(events[1].paid.toUpper(), QStringLiteral("FALSE"));
    EXPECT_EQ(events[1].breakFlag.toUpper(), QStringLiteral("TRUE"));
    EXPECT_EQ(events[2].payCode.value_or(QString()), QStringLiteral("MOP"));
    EXPECT_DOUBLE_EQ(events[2].start->minutesOfDay(), 10 * 60 + 30);

    // What is read back is what was written, and shows as the same text.
    QList<WeekTemplateRecord> read = repository.weekTemplates();
    // The repository also returns the demo week and cycle, so only the records written here are
    // compared.
    read.removeIf([](const WeekTemplateRecord& w) { return w.name != QLatin1String("Early") && w.name != QLatin1String("Late"); });
    EXPECT_EQ(read, file.weeks);
    QList<CycleTemplateRecord> cycles = repository.cycleTemplates();
    cycles.removeIf([](const CycleTemplateRecord& c) { return c.name != QLatin1String("Rota"); });
    EXPECT_EQ(cycles, file.cycles);
}

TEST(SetupRepository, TheDemoTemplateShownAndReplacedStaysTheSame)
{
    DbSite site(true);
    SetupRepository repository(site.modules);
    QList<WeekTemplateRecord> weeks = repository.weekTemplates();
    QList<CycleTemplateRecord> cycles = repository.cycleTemplates();
    ASSERT_EQ(weeks.size(), 1);
    ASSERT_EQ(cycles.size(), 1);
    const QString shown = templateText(weeks, cycles);
    const TemplateFile file = parseTemplateText(shown);
    const QString name = QStringLiteral("37.5 hour week");
    // In use by the demo's employees: removal is refused, replacing is not.
    EXPECT_FALSE(checkTemplateRemoval(name, repository.reference()).isEmpty());
    // Without replacing, the check fails because the names already exist. With replacing, it
    // passes, and then writeTemplates removes the old week and cycle before writing them again.
    EXPECT_FALSE(checkTemplates(file, repository.reference()).isEmpty());
    ASSERT_TRUE(checkTemplates(file, repository.reference(), true).isEmpty());
    repository.writeTemplates(file, {name}, {name});
    EXPECT_EQ(templateText(repository.weekTemplates(), repository.cycleTemplates()), shown);
    // The count must be 24 rows in all, split 7 + 15 + 1 + 1 over the four tables. If the old rows
    // were left beside the new ones, the count would be higher.
    EXPECT_EQ(templateRows(site, name), 7 + 15 + 1 + 1);
}

TEST(SetupRepository, RemovalTakesEveryRowOfTheTemplateAndNothingElse)
{
    DbSite site(true);
    SetupRepository repository(site.modules);
    repository.writeTemplates(parseTemplateText(Rota), {}, {});
    const int demoRows = templateRows(site, QStringLiteral("37.5 hour week"));
    // These are day rows whose ADAYTEMPLATE is 'Work', the same word as the event names in Rota.
    // They are counted before and after to show that removal does not sweep them up.
    const int namedDayRows =
        count(site, connection::GlobalWork, QStringLiteral("select count(*) from TTplDay where ADAYTEMPLATE = 'Work'"));
    // The removal names are given in different case from the stored names, yet all three templates
    // go.
    repository.writeTemplates({}, {QStringLiteral("EARLY"), QStringLiteral("Late")}, {QStringLiteral("rota")});
    EXPECT_EQ(templateRows(site, QStringLiteral("Rota")) + templateRows(site, QStringLiteral("Early")) +
                  templateRows(site, QStringLiteral("Late")),
              0);
    EXPECT_EQ(templateRows(site, QStringLiteral("37.5 hour week")), demoRows);
    EXPECT_EQ(count(site, connection::GlobalWork, QStringLiteral("select count(*) from TTplDay where ADAYTEMPLATE = 'Work'")),
              namedDayRows);
}

TEST(SetupRepository, AFailedWriteLeavesEveryTableAsItWas)
{
    DbSite site(true);
    SetupRepository repository(site.modules);
    repository.writeTemplates(parseTemplateText(Rota), {}, {});
    // A class longer than its column fails the insert after the removal ran.
    TemplateFile bad = parseTemplateText(QStringLiteral("week Other\nday Monday 09:00 17:00 480\n"
                                                        "event 09:00 17:00 Work class=") +
                                         QString(150, u'x') + u'\n');
    // The removal of Rota runs first, and then the insert of the over-long class throws. Rota's
    // one cycle row and two cycle-week rows must still be there, so the removal was undone
    // together with the failed write.
    EXPECT_THROW(repository.writeTemplates(bad, {}, {QStringLiteral("Rota")}), Error);
    EXPECT_EQ(templateRows(site, QStringLiteral("Rota")), 1 + 2);
    EXPECT_EQ(templateRows(site, QStringLiteral("Other")), 0);
}

TEST(SetupRepository, ReferenceNamesWhoUsesWhat)
{
    DbSite site(true);
    SetupRepository repository(site.modules);
    const SetupReference r = repository.reference();
    // The reference carries names in upper case, while payCodeSchemes gives the scheme as stored,
    // "Standard". Area number 4 comes from the demo data.
    EXPECT_TRUE(r.cycleTemplates.contains(QStringLiteral("37.5 HOUR WEEK")));
    EXPECT_TRUE(r.weekTemplates.contains(QStringLiteral("37.5 HOUR WEEK")));
    EXPECT_FALSE(r.templateUsers.value(QStringLiteral("37.5 HOUR WEEK")).isEmpty());
    EXPECT_FALSE(r.schemeUsers.value(QStringLiteral("STANDARD")).isEmpty());
    EXPECT_EQ(r.payCodeSchemes.value(QStringLiteral("OT1")), QStringList{QStringLiteral("Standard")});
    EXPECT_EQ(r.defaultPayCode, QStringLiteral("BASIC"));
    EXPECT_TRUE(r.areaNumbers.contains(QStringLiteral("4")));
}

TEST(SetupRepository, SchemesAreStoredInTheirColumnsAndReadBack)
{
    DbSite site(true);
    SetupRepository repository(site.modules);
    const SchemeFile file = parseSchemeText(QStringLiteral("scheme Weekly\nper-day no\not1-hours 4\not2-hours 2.5\n"
                                                           "ot1-code OT1\nround-ot yes\nround-ot-rule Nearest\n"
                                                           "round-ot-mins 15\nunpaid-morning yes\nholiday-scheme Standard\n"));
    ASSERT_TRUE(checkSchemes(file, repository.reference()).isEmpty());
    repository.writeSchemes(file.schemes, {});
    const std::vector<OvertimeSchemeRow> rows = SiteTemplates(site.modules).overtimeSchemes();
    // The scheme lookup finds "Weekly" when asked for "weekly". The yes/no settings come back in
    // their columns as TRUE or FALSE text.
    const OvertimeSchemeRow* row = SchemeRow(rows, QStringLiteral("weekly"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->dayFlag, QStringLiteral("FALSE"));
    EXPECT_EQ(row->overrideFlag, QStringLiteral("TRUE"));
    EXPECT_DOUBLE_EQ(row->ot2Hours, 2.5);
    EXPECT_EQ(row->payOt1, QStringLiteral("OT1"));
    EXPECT_EQ(row->roundMins, 15);
    EXPECT_EQ(row->setStart, QStringLiteral("TRUE"));
    EXPECT_EQ(row->holidayScheme, QStringLiteral("Standard"));
    QList<SchemeRecord> read = repository.schemes();
    read.removeIf([](const SchemeRecord& s) { return s.name != QLatin1String("Weekly"); });
    EXPECT_EQ(read, file.schemes);

    EXPECT_FALSE(checkSchemeRemoval(QStringLiteral("Standard"), repository.reference()).isEmpty());
    // Only WEEKLY is removed. Standard stays, since it is both in use and not named for removal.
    repository.writeSchemes({}, {QStringLiteral("WEEKLY")});
    EXPECT_EQ(SchemeRow(SiteTemplates(site.modules).overtimeSchemes(), QStringLiteral("Weekly")), nullptr);
    EXPECT_NE(SchemeRow(SiteTemplates(site.modules).overtimeSchemes(), QStringLiteral("Standard")), nullptr);
}

TEST(SetupRepository, AreasAndPayCodes)
{
    DbSite site(true);
    SetupRepository repository(site.modules);
    repository.addArea({7, QStringLiteral("Yard")});
    repository.addPayCode({QStringLiteral("NGT"), QStringLiteral("Night Shift"), 133, false});
    // Areas and pay codes live on the Personnel connection. The rate of 133 is stored as given,
    // and the default flag false is stored as the text 'FALSE'.
    EXPECT_EQ(count(site, connection::Personnel, QStringLiteral("select count(*) from tArea where IAREA = 7 and ADESC = 'Yard'")), 1);
    EXPECT_EQ(count(site, connection::Personnel,
                    QStringLiteral("select IRATE from tpaycode where APAYCODE = 'NGT' and LDEFAULT = 'FALSE'")),
              133);
    const int areas = int(repository.areas().size());
    repository.removeArea(7);
    // The code is removed as "ngt" although it was stored as "NGT". OT1 must remain, to show the
    // removal took only the one code.
    repository.removePayCode(QStringLiteral("ngt"));
    EXPECT_EQ(int(repository.areas().size()), areas - 1);
    EXPECT_EQ(count(site, connection::Personnel, QStringLiteral("select count(*) from tpaycode where APAYCODE = 'NGT'")), 0);
    EXPECT_EQ(count(site, connection::Personnel, QStringLiteral("select count(*) from tpaycode where APAYCODE = 'OT1'")), 1);
}
