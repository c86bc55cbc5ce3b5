// Which site a command works on when it is given none.

#include "cli/CommandLine.h"
#include "cli/TerminalProgress.h"
#include "cli/CommandLineText.h"

#include <QSet>
#include <gtest/gtest.h>

namespace pendrel::cli {
namespace {

TEST(DefaultHome, TheProgramsFolderThenThePackagedSite)
{
    const QString programDir = QStringLiteral("/opt/site");
    const struct {
        bool programDirIsSite;
        bool packagedIsSite;
        QString expected;
    } cases[] = {
        {true, true, programDir},                              // a site run from its own folder
        {true, false, programDir},
        {false, true, PackagedHome},                           // the packaged install: /usr/bin holds no site
        {false, false, programDir},                            // nothing: reported as no site, naming the folder
    };
    for (const auto& c : cases) {
        QSet<QString> sites;
        if (c.programDirIsSite)
            sites << programDir;
        if (c.packagedIsSite)
            sites << PackagedHome;
        EXPECT_EQ(DefaultHome(programDir, PackagedHome, [&](const QString& folder) { return sites.contains(folder); }),
                  c.expected)
            << c.programDirIsSite << c.packagedIsSite;
    }
}

TEST(LockFolderFor, ThePackagedSiteSharesItsLockFolderWithItsService)
{
    const struct {
        QString programFolder;
        bool runFolderExists;
        QString expected;
    } cases[] = {
        {PackagedHome, true, PackagedLockFolder},
        {PackagedHome + QStringLiteral("/"), true, PackagedLockFolder},
        {PackagedHome, false, QString()},              // no package made /run/pendrel: the engine's own
        {QStringLiteral("/srv/site"), true, QString()}, // any other site: the engine's own
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LockFolderFor(c.programFolder,
                                [&](const QString& folder) { return c.runFolderExists && folder == QStringLiteral("/run/pendrel"); }),
                  c.expected)
            << c.programFolder.toStdString() << c.runFolderExists;
    }
}

TEST(ClosestName, SuggestsTheCommandMeantByATypo)
{
    const QStringList names = {QStringLiteral("init"),     QStringLiteral("run"),    QStringLiteral("hours"),
                               QStringLiteral("synch"),    QStringLiteral("status"), QStringLiteral("staff"),
                               QStringLiteral("clockout"), QStringLiteral("door")};
    const struct {
        const char* given;
        const char* expected;
    } cases[] = {
        {"hour", "hours"},          // a letter missing
        {"hoursx", "hours"},        // one too many
        {"synk", "synch"},          // two edits
        {"clokcout", "clockout"},   // letters swapped: two substitutions
        {"HOURS", "hours"},         // case does not count
        {"stat", "status"},         // nearer to status (2) than to staff (2): the first of equals
        {"rn", "run"},
        {"frobnicate", ""},         // nothing near
        {"xyz", ""},                // three edits from run
        {"do", ""},                 // two edits, but half the letters of door
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClosestName(QString::fromLatin1(c.given), names), QString::fromLatin1(c.expected)) << c.given;
}

TEST(EditDistance, CountsInsertionsDeletionsAndSubstitutions)
{
    EXPECT_EQ(EditDistance(u"kitten", u"sitting"), 3);
    EXPECT_EQ(EditDistance(u"", u"run"), 3);
    EXPECT_EQ(EditDistance(u"run", u""), 3);
    EXPECT_EQ(EditDistance(u"Door", u"door"), 0);
}

TEST(DateOrderNote, EchoesOnlyADateThatReadsBothWays)
{
    const struct {
        const char* given;
        int year, month, day;
        const char* expected;
    } cases[] = {
        {"03/04/2026", 2026, 4, 3, "using 3 April 2026"},   // also 4 March
        {"3/4/2026", 2026, 4, 3, "using 3 April 2026"},
        {"12/11/2026", 2026, 11, 12, "using 12 November 2026"},
        {"04/04/2026", 2026, 4, 4, ""},                      // the same either way
        {"13/04/2026", 2026, 4, 13, ""},                     // no month 13
        {"03/13/2026", 2026, 3, 13, ""},                     // not a date in day order: nothing to echo
        {"31/01/2026", 2026, 1, 31, ""},
        {"not a date", 2026, 1, 1, ""},
    };
    for (const auto& c : cases) {
        const DateTime used = DateTime::fromDate(c.year, c.month, c.day).value();
        EXPECT_EQ(DateOrderNote(QString::fromLatin1(c.given), used), QString::fromLatin1(c.expected)) << c.given;
    }
}

TEST(ProgressLineText, DoneTotalRateAndTimeLeft)
{
    const struct {
        qint64 done, total, elapsedMs;
        const char* expected;
    } cases[] = {
        {0, 20000, 0, "Main Door: 0 of 20000"},
        {300, 20000, 999, "Main Door: 300 of 20000"},                      // no rate in the first second
        {1200, 20000, 2000, "Main Door: 1200 of 20000, 600 a second, 31 s left"},
        {20000, 20000, 10000, "Main Door: 20000 of 20000, 2000 a second"},  // done: nothing left
        {500, 0, 2000, "Main Door: 500, 250 a second"},                    // no total: no time left
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressLineText(QStringLiteral("Main Door"), c.done, c.total, c.elapsedMs).toStdString(), c.expected);
}

} // namespace
} // namespace pendrel::cli
