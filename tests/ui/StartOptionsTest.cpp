// orbix-downloader's command line: --help and --version answered before any window, and a file
// named on it (a file manager's "Open with") selected as the File button selects it.
#include "UiFixture.h"

#include "platform/ProgramVersion.h"
#include "ui/StartOptions.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

using namespace orbix;
using namespace orbix::test;

namespace {

using Action = StartOptions::Action;

// The program path comes first, as the first entry of an argument list always does; the words
// follow as Latin-1 strings.
QStringList line(std::initializer_list<const char *> words)
{
    QStringList arguments{QStringLiteral("/opt/somewhere/orbix-downloader")};
    for (const char *w : words)
        arguments << QString::fromLatin1(w);
    return arguments;
}

} // namespace

TEST(StartOptions, ReadsTheCommandLine)
{
    // The working directory, against which a relative file argument is resolved.
    const QString here = QDir::currentPath();
    struct Case {
        QStringList arguments;
        Action action;
        // Only the beginning is compared, because help and version texts run on past it.
        QString text; // the beginning of the help, version or error text
        QString startFile;
        // A count of --com bindings; their contents are checked separately after the table.
        int comBindings;
        // Defaults to false, so only the rows with --remote need to name it.
        bool remote = false;
    };
    // Rows hold one kind of argument each: Qt's own options before and without ours, a relative
    // and an absolute file, --com in both spellings and out of range, two files, an unknown
    // option, and --remote with and without a value.
    const Case cases[] = {
        {line({}), Action::Run, "", "", 0},
        {line({"--version"}), Action::Version, ProgramVersionText("orbix-downloader"), "", 0},
        {line({"-v"}), Action::Version, "orbix-downloader ", "", 0},
        // Before QApplication has taken its own options out, they must not hide --version or
        // --help, nor be read as letters ("-reverse" holds a v).
        {line({"-platform", "offscreen", "--version"}), Action::Version, "orbix-downloader ", "", 0},
        {line({"-style", "fusion", "-h"}), Action::Help, "Usage: orbix-downloader [options] [FILE]\n", "", 0},
        {line({"-reverse"}), Action::Error, "Unknown option 'reverse'.", "", 0},
        {line({"--help"}), Action::Help, "Usage: orbix-downloader [options] [FILE]\n", "", 0},
        // A relative path is taken from where the program was started.
        {line({"Demo_Node 2.bin"}), Action::Run, "", here + "/Demo_Node 2.bin", 0},
        {line({"--com", "3=/dev/ttyUSB0", "--com=4=/dev/pts/7@1209:4F58", "/d/Cab_Node 5.bin"}), Action::Run, "",
         "/d/Cab_Node 5.bin", 2},
        {line({"--com", "17=/dev/ttyUSB0"}), Action::Error,
         "--com 17=/dev/ttyUSB0: expected N=PATH with N from 1 to 16", "", 0},
        {line({"a_Node 1.bin", "b_Node 2.bin"}), Action::Error, "one file at most, not 2: a_Node 1.bin, b_Node 2.bin",
         "", 0},
        {line({"--bogus"}), Action::Error, "Unknown option 'bogus'.", "", 0},
        {line({"--remote"}), Action::Run, "", "", 0, true},
        {line({"--com", "3=/dev/ttyUSB0", "--remote", "/d/Cab_Node 5.bin"}), Action::Run, "", "/d/Cab_Node 5.bin", 1,
         true},
        {line({"--remote=yes"}), Action::Error, "Unexpected value after '--remote'.", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const StartOptions o = ParseStartOptions(c.arguments);
        EXPECT_EQ(int(o.action), int(c.action));
        // An empty expectation means no text at all; otherwise only the start is checked.
        if (c.text.isEmpty())
            EXPECT_EQ(o.text, QString());
        else
            EXPECT_TRUE(o.text.startsWith(c.text)) << o.text.toStdString();
        EXPECT_EQ(o.startFile, c.startFile);
        EXPECT_EQ(o.comBindings.size(), c.comBindings);
        EXPECT_EQ(o.remote, c.remote);
    }
    // In "--com=4=/dev/pts/7@1209:4F58" the part before @ is the path and the part after it the
    // USB id, whose product is the hex 4F58.
    const StartOptions bound = ParseStartOptions(line({"--com", "3=/dev/ttyUSB0", "--com=4=/dev/pts/7@1209:4F58"}));
    ASSERT_EQ(bound.comBindings.size(), 2);
    EXPECT_EQ(bound.comBindings[1].number, 4);
    EXPECT_EQ(bound.comBindings[1].path, "/dev/pts/7");
    EXPECT_TRUE(bound.comBindings[1].usbId && bound.comBindings[1].usbId->product == 0x4F58);
}

// What the window shows and asked once a file was selected.
struct Selected {
    QString fileLabel;
    int target = 0;
    QString lastDesignFolder;
    QStringList newMessages;
    QStringList boxes;
    bool forceUpdateOS = false;

    bool operator==(const Selected &) const = default;
};

// Lets googletest print both values in full when the comparison fails.
void PrintTo(const Selected &s, std::ostream *os)
{
    *os << "{file " << s.fileLabel.toStdString() << ", target " << s.target << ", folder "
        << s.lastDesignFolder.toStdString() << ", messages [" << s.newMessages.join(" | ").toStdString() << "], boxes ["
        << s.boxes.join(" | ").toStdString() << "], full " << s.forceUpdateOS << "}";
}

class StartFile : public SampleDesignsFixture {
protected:
    void SetUp() override
    {
        SampleDesignsFixture::SetUp();
        // Boxes are compared between the two ways in, not scripted.
        prompts.strict = false;
        // A text file with a design-like name, so the comparison also covers a file that is not an
        // ORBIX file.
        QFile notOurs(designs + "/Notes_Node 4.bin");
        ASSERT_TRUE(notOurs.open(QIODevice::WriteOnly));
        notOurs.write("just some text, not an ORBIX file\n");
    }

    // A fresh window on the same folders; select(window) picks the file.
    Selected selectWith(const std::function<void(frmDownloader &)> &select)
    {
        // A fresh window for each way, so neither starts with what the other selected.
        window.reset();
        load();
        // Counts taken after load, so only messages and boxes caused by the selection are
        // compared.
        const int messagesBefore = window->messages().count();
        const std::size_t boxesBefore = prompts.boxes.size();
        select(*window);
        Selected s;
        s.fileLabel = window->lblFile->text();
        s.target = window->target();
        // Cleaned so that a "./" or a trailing separator in one way's folder does not count as a
        // difference.
        s.lastDesignFolder = QDir::cleanPath(window->settings().lastDesignFolder);
        s.newMessages = window->messages().lines().mid(messagesBefore);
        for (std::size_t i = boxesBefore; i < prompts.boxes.size(); ++i)
            s.boxes << prompts.boxes[i].text;
        s.forceUpdateOS = window->chForceUpdateOS->isChecked();
        return s;
    }
};

TEST_F(StartFile, SelectedAsTheFileButtonSelectsIt)
{
    struct Case {
        const char *argument; // as the command line gives it, from the design folder
        QString chosen;       // what the file dialog would answer for the same file
    };
    const Case cases[] = {
        {"Demo_Node 2.bin", designs + "/Demo_Node 2.bin"},
        {"./Cab_Node 5.bin", designs + "/Cab_Node 5.bin"},
        {"Titan Bootloader.bin", designs + "/Titan Bootloader.bin"},
        {"Missing_Node 9.bin", designs + "/Missing_Node 9.bin"},
        {"Notes_Node 4.bin", designs + "/Notes_Node 4.bin"},
    };
    const QString startedIn = QDir::currentPath();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argument);
        // The path the stubbed file dialog answers for the File button.
        fileToChoose = c.chosen;
        const Selected byButton = selectWith([](frmDownloader &w) { w.cmdFile->click(); });

        // The argument is parsed from the design folder so a relative name resolves there, and the
        // folder is restored before the next window loads.
        ASSERT_TRUE(QDir::setCurrent(designs));
        const StartOptions options = ParseStartOptions({"orbix-downloader", QString::fromLatin1(c.argument)});
        ASSERT_TRUE(QDir::setCurrent(startedIn));
        ASSERT_EQ(int(options.action), int(StartOptions::Action::Run)) << options.text.toStdString();
        const Selected byCommandLine = selectWith([&](frmDownloader &w) { OpenStartFile(w, options); });

        EXPECT_EQ(byCommandLine, byButton);
    }
}

TEST_F(StartFile, ADesignShowsSelectedWithItsNode)
{
    const StartOptions options = ParseStartOptions({"orbix-downloader", designs + "/Cab_Node 5.bin"});
    load();
    // The window starts at target 1, so reaching 5 shows the node number was read from "Cab_Node
    // 5.bin".
    ASSERT_EQ(window->target(), 1);
    OpenStartFile(*window, options);
    // The label shows the path with the platform's native separators, while selection() keeps the
    // path as given.
    EXPECT_EQ(window->lblFile->text(), QDir::toNativeSeparators(designs + "/Cab_Node 5.bin"));
    EXPECT_EQ(window->target(), 5);
    EXPECT_EQ(window->selection()->selected().path, designs + "/Cab_Node 5.bin");
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_TRUE(fileDialogs.isEmpty()) << "no file dialog opens for a file given on the command line";
    saveScreenshot(window.get(), "main-window-started-with-design");
}
