/*
 * Tests viewLogFile, which hands the log path to an opener function and turns the opener's integer
 * result into a message box, or into none. In these cases 33 and 42 show nothing, 2 says there is
 * no log, and 31 and 27 say no viewer is installed and offer the folder. Other results such as 5
 * and 32 show a critical box with the number. An exception thrown by the opener is reported with
 * its text. ScriptedPrompts records each box, so its text, title, icon and buttons can be
 * compared.
 */
#include "log/ViewLogFile.h"

#include "support/Recorders.h"

#include <buildconfig.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace orbix;

TEST(ViewLogFile, ResultCodes)
{
    const QString path = QStringLiteral("/data/ORBIX/DLog.wri");
    struct Case {
        int result;
        const char *text; // nullptr: no box
        const char *title;
        PromptIcon icon;
    };
    const Case cases[] = {
        {33, nullptr, nullptr, PromptIcon::None},
        {42, nullptr, nullptr, PromptIcon::None},
        {2, "No Log File exists.", "ORBIX Downloader", PromptIcon::Information},
        {5, "Error viewing Log File: /data/ORBIX/DLog.wri\n\nError #5", ORBIX_APP_TITLE, PromptIcon::Critical},
        {32, "Error viewing Log File: /data/ORBIX/DLog.wri\n\nError #32", ORBIX_APP_TITLE, PromptIcon::Critical},
    };
    for (const Case &c : cases) {
        test::ScriptedPrompts prompts;
        prompts.strict = false;
        QString opened;
        viewLogFile(
            path,
            [&](const QString &p) {
                opened = p;
                return c.result;
            },
            prompts);
        // The opener gets the path unchanged in every case, including those that show no box.
        EXPECT_EQ(opened, path);
        if (!c.text) {
            EXPECT_TRUE(prompts.boxes.empty()) << c.result;
            continue;
        }
        ASSERT_EQ(prompts.boxes.size(), 1u) << c.result;
        EXPECT_EQ(prompts.boxes[0].text, QLatin1String(c.text));
        // The no-log box uses the literal title "ORBIX Downloader"; the error box uses the build's
        // ORBIX_APP_TITLE.
        EXPECT_EQ(prompts.boxes[0].title, QLatin1String(c.title));
        EXPECT_EQ(prompts.boxes[0].icon, c.icon);
    }
}

// Where no program views the log, the box names it and offers its folder; the WordPad hint is
// for Windows, where WordPad is.
TEST(ViewLogFile, NoViewerNamesTheFileAndOffersItsFolder)
{
    const QString path = QStringLiteral("/data/ORBIX/DLog.wri");
    const QString opening =
        QStringLiteral("There is no appropriate program installed on your computer to view this type of file.");
    const QString rest = QStringLiteral("\n\nThe log file is:\n/data/ORBIX/DLog.wri\n\nWould you like to open the "
                                        "folder that holds it?");
    EXPECT_EQ(NoViewerText(path, false), opening + rest);
    EXPECT_EQ(NoViewerText(path, true),
              opening + QStringLiteral("  (This file is usually viewable using WordPad.)") + rest);

    for (int result : {31, 27}) {
        for (PromptAnswer answer : {PromptAnswer::Yes, PromptAnswer::No}) {
            test::ScriptedPrompts prompts;
            prompts.answer(answer);
            QStringList opened;
            viewLogFile(
                path,
                [&](const QString &p) {
                    opened << p;
                    // The first call stands for opening the file and returns the case's result.
                    // Any further call is the folder and succeeds with 42. Yes leads to a second
                    // call with the path's folder, "/data/ORBIX"; No leads to none.
                    return opened.size() == 1 ? result : 42;
                },
                prompts);
            ASSERT_EQ(prompts.boxes.size(), 1u);
#ifdef Q_OS_WIN
            // The WordPad hint is added only on Windows.
            EXPECT_EQ(prompts.boxes[0].text, NoViewerText(path, true));
#else
            EXPECT_EQ(prompts.boxes[0].text, opening + rest);
#endif
            EXPECT_EQ(prompts.boxes[0].title, QStringLiteral("ORBIX Downloader"));
            EXPECT_EQ(prompts.boxes[0].buttons, PromptButtons::YesNo);
            const QStringList expected =
                answer == PromptAnswer::Yes ? QStringList{path, QStringLiteral("/data/ORBIX")} : QStringList{path};
            EXPECT_EQ(opened, expected) << result;
        }
    }
}

TEST(ViewLogFile, BeforeAnyDownloadThereIsNoLog)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("DLog.wri"));
    test::ScriptedPrompts prompts;
    prompts.strict = false;
    bool asked = false;
    // How a front end that can only "open a URL" uses it.
    auto open = [&](const QString &p) {
        asked = true;
        // shellOpenResultOf turns "file exists" and "opened" into a result. An existing, opened
        // file gives 42, and an existing file nothing opened gives 31. A missing file gives the
        // result behind the no-log box. The opener is still called for a missing file, which is
        // why asked must be true.
        return shellOpenResultOf(QFile::exists(p), true);
    };
    viewLogFile(path, open, prompts);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, QStringLiteral("No Log File exists."));
    EXPECT_TRUE(asked);

    EXPECT_EQ(shellOpenResultOf(true, true), 42);
    EXPECT_EQ(shellOpenResultOf(true, false), 31);
}

TEST(ViewLogFile, FailureWhileOpeningIsReported)
{
    test::ScriptedPrompts prompts;
    prompts.strict = false;
    viewLogFile(
        QStringLiteral("DLog.wri"), [](const QString &) -> int { throw std::runtime_error("no desktop session"); },
        prompts);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    // The opener's exception does not escape viewLogFile. Its what() text follows the box's lead
    // sentence after a blank line.
    EXPECT_EQ(prompts.boxes[0].text,
              QStringLiteral("There has been an error attempting to view the Log File:\n\nno desktop session"));
}
