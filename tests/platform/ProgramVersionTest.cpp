// The version line of the About box and what every program prints for --version.
#include "platform/ProgramVersion.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace orbix;

TEST(ProgramVersion, AboutLineAndVersionText)
{
    const QString qt = QString::fromLatin1(qVersion());
    struct Case {
        BuildVersion version;
        const char *aboutLine;
        const char *versionText; // of "orbix-cli", before the Qt line
    };
    const Case cases[] = {
        // The third number of the About line is always 8; the revision follows in brackets.
        {{6, 0, 1, ""},
         "ORBIX Downloader Version 6.0.8 [001] ",
         "orbix-cli 6.0.1\nORBIX Downloader Version 6.0.8 [001]\n"},
        {{7, 12, 345, "beta 2"},
         "ORBIX Downloader Version 7.12.8 [045] beta 2",
         "orbix-cli 7.12.345 beta 2\nORBIX Downloader Version 7.12.8 [045] beta 2\n"},
        {{2, 3, 1200, "Debug"},
         "ORBIX Downloader Version 2.3.8 [000] Debug",
         "orbix-cli 2.3.1200 Debug\nORBIX Downloader Version 2.3.8 [000] Debug\n"},
        // Comments are text, never a place holder.
        {{1, 0, 7, "%1 rc"},
         "ORBIX Downloader Version 1.0.8 [007] %1 rc",
         "orbix-cli 1.0.7 %1 rc\nORBIX Downloader Version 1.0.8 [007] %1 rc\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.aboutLine);
        EXPECT_EQ(AboutVersionLine(c.version), QString::fromLatin1(c.aboutLine));
        EXPECT_EQ(ProgramVersionText(QStringLiteral("orbix-cli"), c.version),
                  QString::fromLatin1(c.versionText) + "Qt " + qt + "\n");
    }
}
