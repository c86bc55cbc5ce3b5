// Which site a command works on when it is given none.

#include "cli/CommandLine.h"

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

} // namespace
} // namespace pendrel::cli
