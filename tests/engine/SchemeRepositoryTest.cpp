// The overtime schemes read through the one reader of the scheme table:
// one scheme of each kind stored in the site database gives the same
// overtime as the same scheme built in memory.

#include "EngineSite.h"
#include "OvertimeFixture.h"
#include "db/SiteTemplates.h"
#include "engine/OvertimeSchemes.h"

using namespace pendrel;
using namespace pendrel::engine;
using namespace pendrel::engine::test;
using namespace pendrel::testing;

namespace {

// The column list and the bound values are in the same order, so every field of the scheme lands
// in its column; adding a column means adding its value at the same position.
void storeScheme(EngineSite& site, const OvertimeScheme& s)
{
    site.exec(db::connection::GlobalWork,
              QStringLiteral("insert into tOvertme (ASCHEME, LOVERRIDE, LDAY, LTARGET, BOT1HOURS, BOT2HOURS, LROUNDOT, "
                             "AROUNDRULE, IROUNDMINS, IROUNDUPMINS, LBEFOREMIN, LMUSTWORKBASICMORN, LMUSTWORKBASICOT, "
                             "LMAXBASICEXPECTED, APAYOT1, APAYOT2, APAYOT3, APAYPREOT) "
                             "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {s.scheme, s.overrideFlag, s.dayFlag, s.targetFlag, s.ot1Hours, s.ot2Hours, s.roundOt, s.roundRule,
               s.roundMins, s.roundUpMins, s.beforeMin, s.mustworkBasicMorn, s.mustworkBasicOt, s.maxBasicExpected,
               s.payOt1, s.payOt2, s.payOt3, s.payPreOt});
}

// One scheme with the events, expected week and recalculated weekday it is tested on, plus the
// week row's expected overtime bands.
struct KindCase {
    const char* name;
    OvertimeScheme scheme;
    std::vector<OvertimeEvent> events;
    std::vector<ExpectedDay> week;
    int weekday;
    int ot1, ot2, ot3; // of the week row
};

std::vector<OvertimeEvent> fullWeek()
{
    std::vector<OvertimeEvent> events;
    for (int i = 0; i < 5; ++i)
        events.push_back(work(i + 1, weekDay(i), "08:00", "16:10"));
    return events;
}

OvertimeScheme named(OvertimeScheme scheme, const char* name)
{
    scheme.scheme = QString::fromLatin1(name);
    return scheme;
}

} // namespace

TEST(SchemeRepository, EachKindReadFromTheDatabaseCalculatesAsInMemory)
{
    EngineSite site;
    // The weekly case recalculates day 2 and expects the bands of 120, 60 and 30 that the rounded
    // weekly scheme gives for this full week.
    const std::vector<KindCase> cases = {
        {"daily target", named(standardScheme(), "Daily"), {work(1, weekDay(0), "08:00", "19:00")},
         weekTemplate("09:00", "16:30", 450), 0, 120, 60, 30},
        {"detailed rules", named(detailedScheme(), "Detailed"),
         {work(1, weekDay(0), "08:30", "12:30"), work(2, weekDay(0), "13:00", "19:00")},
         weekTemplate("09:00", "17:30", 480), 0, 90, 0, 0},
        {"weekly, rounded up", named(roundedUp(weeklyScheme()), "Weekly"), fullWeek(),
         weekTemplate("09:00", "16:30", 450), 2, 120, 60, 30},
    };
    for (const KindCase& c : cases)
        storeScheme(site, c.scheme);
    db::SiteTemplates templates(site.modules);
    const OvertimeSchemes loaded = LoadOvertimeSchemes(templates);
    // The Standard scheme is already in the site database before the three cases are stored.
    ASSERT_NE(FindScheme(loaded, QStringLiteral("Standard")), nullptr) << "the demo scheme";
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The lookup uses the lower-cased name, so finding each scheme shows that names match
        // without regard to case.
        const OvertimeScheme* scheme = FindScheme(loaded, c.scheme.scheme.toLower());
        ASSERT_NE(scheme, nullptr);
        EXPECT_EQ(scheme->perDay(), c.scheme.perDay());
        EXPECT_EQ(scheme->dailyTarget(), c.scheme.dailyTarget());
        // Each run starts its own key counter at 100, so the events the two runs create carry
        // comparable keys.
        int keyA = 100, keyB = 100;
        const Recalculated fromDatabase =
            recalculate(loaded, dayToCalculate(c.scheme.scheme, c.weekday, c.events, c.week), keyA);
        const Recalculated inMemory =
            recalculate({c.scheme}, dayToCalculate(c.scheme.scheme, c.weekday, c.events, c.week), keyB);
        EXPECT_EQ(fromDatabase.state.weekRow.ot1, c.ot1);
        EXPECT_EQ(fromDatabase.state.weekRow.ot2, c.ot2);
        EXPECT_EQ(fromDatabase.state.weekRow.ot3, c.ot3);
        EXPECT_EQ(fromDatabase.state.dayRows, inMemory.state.dayRows);
        EXPECT_EQ(fromDatabase.state.events, inMemory.state.events);
        EXPECT_TRUE(fromDatabase.overtime.failures.empty());
    }
}

TEST(SchemeRepository, RoundingAndTheUnpaidMorningReadTheSameRows)
{
    EngineSite site;
    OvertimeScheme scheme = named(standardScheme(), "Rounded");
    storeScheme(site, scheme);
    // The flags are written as 'True' and 'true', and the later lookups use "rounded" and
    // "ROUNDED", so both flag reading and name lookup are checked without regard to case. A scheme
    // never stored ("Ghost") gives no rounding.
    site.exec(db::connection::GlobalWork,
              QStringLiteral("update tOvertme set LROUNDSTART = 'True', ASTARTROUNDRULE = 'Up', ISTARTROUNDMINS = 15, "
                             "LSETSTART = 'true' where ASCHEME = 'Rounded'"));
    db::SiteTemplates templates(site.modules);
    const auto rounding = templates.schemeRounding(QStringLiteral("rounded"));
    ASSERT_TRUE(rounding.has_value());
    EXPECT_TRUE(rounding->roundStart);
    EXPECT_EQ(rounding->startCount, 15);
    EXPECT_TRUE(templates.schemeSetsStart(QStringLiteral("ROUNDED")));
    EXPECT_FALSE(templates.schemeSetsStart(QStringLiteral("Standard")));
    EXPECT_FALSE(templates.schemeRounding(QStringLiteral("Ghost")).has_value());
    EXPECT_TRUE(templates.anySchemeSetsStart());
    const OvertimeSchemes loaded = LoadOvertimeSchemes(templates);
    EXPECT_TRUE(FindScheme(loaded, QStringLiteral("Rounded"))->usesSetStart());
}
