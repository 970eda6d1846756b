// Which files make a system: Designs of one system, one per node number, read in either format;
// everything else is left out with a reason, and what cannot be planned is refused naming the
// files, before anything is sent.
#include "production/SystemDesigns.h"
#include "MkFile.h"
#include "support/EarlySamples.h"
#include "support/FileBytes.h"
#include "support/QtPrinters.h"
#include "support/QtTestMain.h"
#include "support/Recorders.h"
#include "support/Tables.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace orbix;
using namespace orbix::test;

namespace {

// One row of the Collect table. When refusal is null the set must succeed with exactly these nodes
// in this order. Otherwise the refusal must match, refusedFiles must hold the refused files'
// names, and no Design may be planned. refusedFiles is written sorted because the test sorts what
// it gets before comparing.
struct DesignsCase {
    const char *name;
    // Adds files to the sample folder and says which paths and system to collect.
    std::function<QStringList(const QString &folder)> prepare;
    // The system name handed to CollectSystemDesigns; cases that choose no system give an empty
    // one.
    const char *system;
    std::vector<int> nodes; // the plan's nodes, when it can be made
    const char *refusal;    // else the refusal, with FOLDER for the folder
    QStringList refusedFiles;
};
// Lets gtest print a failing case by its name alone.
void PrintTo(const DesignsCase &c, std::ostream *os)
{
    *os << c.name;
}

// Joins a folder and a file name without checking that the file exists, so a missing path can be
// named on purpose: in("/tmp/x", "Demo_Node 9.bin") gives "/tmp/x/Demo_Node 9.bin".
QString in(const QString &folder, const char *name)
{
    return QDir(folder).filePath(QString::fromLatin1(name));
}

// Searches the samples by exact name; an unknown name returns a default Spec instead of failing
// here.
mkfile::Spec sampleSpec(const char *name)
{
    for (const mkfile::SampleFile &f : mkfile::Samples())
        if (f.name == QLatin1String(name))
            return f.spec;
    return {};
}

// Writes a sample's Spec under another name, for example a second file for node 2. A failed write
// is recorded, but the case still runs.
void copyAs(const QString &folder, const char *sample, const char *name)
{
    EXPECT_TRUE(mkfile::Write(in(folder, name), sampleSpec(sample)));
}

// Each case gets a fresh temporary folder already filled with the samples. Its prepare function
// adds to that folder before collecting.
class SystemDesignsTest : public ::testing::TestWithParam<DesignsCase> {
protected:
    SystemDesignsTest()
    {
        ensureQtApp();
        QString error;
        EXPECT_TRUE(mkfile::WriteSamples(dir.path(), nullptr, &error)) << error.toStdString();
    }
    // Removed with its contents when the fixture is destroyed, so cases never see each other's
    // files.
    QTemporaryDir dir;
    RecordingSink errors;
};

TEST_P(SystemDesignsTest, Collect)
{
    const DesignsCase &c = GetParam();
    const QString folder = dir.path();
    const QStringList paths = c.prepare(folder);
    const SystemDesignSet set = CollectSystemDesigns(paths, QString::fromLatin1(c.system), nullptr, errors);
    if (c.refusal) {
        // Refusals quote full paths, so the table writes FOLDER and the real temporary path is put
        // in its place here.
        EXPECT_EQ(set.refusal, QString::fromLatin1(c.refusal).replace(QStringLiteral("FOLDER"), folder));
        QStringList refused;
        // Only file names are compared, sorted, so neither the folder nor the order the files were
        // refused in matters.
        for (const QString &f : set.refusedFiles)
            refused << QFileInfo(f).fileName();
        refused.sort();
        EXPECT_EQ(refused, c.refusedFiles);
        EXPECT_TRUE(set.designs.empty());
        return;
    }
    EXPECT_TRUE(set.ok()) << set.refusal.toStdString();
    std::vector<int> nodes;
    for (const SystemDesign &d : set.designs)
        nodes.push_back(d.node());
    // Compared in order: FilesNamedOneByOne names node 3 before node 1 and still expects {1, 3}.
    EXPECT_EQ(nodes, c.nodes);
}

const DesignsCase designsCases[] = {
    {"OneSystemOutOfSeveral", [](const QString &f) { return QStringList{f}; }, "demo", {1, 2, 3}, nullptr, {}},
    {"TwoSystemsWithoutAChoice",
     [](const QString &f) { return QStringList{f}; },
     "",
     {},
     "The Designs belong to more than one system: Cab (Cab_Node 5.bin); Demo (Demo_Node 1.bin, Demo_Node 2.bin, "
     "Demo_Node 3.bin).",
     {"Cab_Node 5.bin", "Demo_Node 1.bin", "Demo_Node 2.bin", "Demo_Node 3.bin"}},
    {"ASystemThatIsNotThere",
     [](const QString &f) { return QStringList{f}; },
     "Plant",
     {},
     "No Design of the system \"Plant\": the Designs found belong to Cab, Demo.",
     {}},
    {"TwoDesignsForOneNode",
     [](const QString &f) {
         copyAs(f, "Demo_Node 2.bin", "Demo_Node 2.old.bin");
         return QStringList{f};
     },
     "Demo",
     {},
     "Two Designs for node 2: FOLDER/Demo_Node 2.bin and FOLDER/Demo_Node 2.old.bin.",
     {"Demo_Node 2.bin", "Demo_Node 2.old.bin"}},
    {"FilesNamedOneByOne",
     [](const QString &f) {
         // The Node OS and bootloader files named here are left out, not refused, so the set still
         // succeeds, with nodes 1 and 3 only.
         return QStringList{in(f, "Demo_Node 3.bin"), in(f, "Demo_Node 1.bin"), in(f, "oxti.bin"),
                            in(f, "Titan Bootloader.bin")};
     },
     "",
     {1, 3},
     nullptr,
     {}},
    // The vehicle's folder holds its Designs only.
    {"TheVehicle",
     [](const QString &f) { return QStringList{in(f, "Vehicle")}; },
     "",
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
     nullptr,
     {}},
    {"AnEarlyFormatDesign",
     [](const QString &f) {
         // The early-format Designs go into a subfolder of their own, so only they are collected
         // (node 4).
         const QString old = in(f, "Old");
         QDir().mkpath(old);
         QString error;
         EXPECT_TRUE(WriteEarlySamples(old, &error)) << error.toStdString();
         return QStringList{old};
     },
     "",
     {4},
     nullptr,
     {}},
    {"ADamagedDesign",
     [](const QString &f) {
         // Named like a Design of the chosen system but holding text, so the whole set is refused
         // rather than this file being left out.
         writeAll(in(f, "Demo_Node 4.bin"), QByteArray("not a design"));
         return QStringList{f};
     },
     "Demo",
     {},
     "FOLDER/Demo_Node 4.bin: The file you have selected is not recognized as a valid ORBIX Design file.  Please "
     "re-compile the Design file using Circuit Composer, or select a different file to download. Valid ORBIX "
     "binaries usually have the form: {system name}_Node {x}.bin",
     {"Demo_Node 4.bin"}},
    {"ANamedFileThatIsMissing",
     [](const QString &f) { return QStringList{in(f, "Demo_Node 9.bin")}; },
     "",
     {},
     "FOLDER/Demo_Node 9.bin: no such file or folder",
     {"Demo_Node 9.bin"}},
    {"AFolderWithoutDesigns",
     [](const QString &f) {
         // Holds only a Node OS file, which is not a Design, so collection is refused for the
         // folder as a whole.
         const QString empty = in(f, "Empty");
         QDir().mkpath(empty);
         copyAs(empty, "oxti.bin", "oxti.bin");
         return QStringList{empty};
     },
     "",
     {},
     "No Design files found in FOLDER/Empty.",
     {}},
};

INSTANTIATE_TEST_SUITE_P(Sets, SystemDesignsTest, ::testing::ValuesIn(designsCases), CaseName());

TEST(SystemDesigns, WhatIsLeftOutIsSaid)
{
    ensureQtApp();
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(mkfile::WriteSamples(dir.path(), nullptr, &error)) << error.toStdString();
    // Ends in .bin but is not named like a Design, so it is left out with a reason instead of
    // refused as in ADamagedDesign.
    writeAll(QDir(dir.path()).filePath(QStringLiteral("notes.bin")), QByteArray("scratch"));
    RecordingSink errors;
    const SystemDesignSet set = CollectSystemDesigns({dir.path()}, QStringLiteral("Cab"), nullptr, errors);
    ASSERT_TRUE(set.ok()) << set.refusal.toStdString();
    EXPECT_EQ(set.designs.size(), 1u);
    EXPECT_EQ(set.designs[0].system, QStringLiteral("Cab"));
    EXPECT_EQ(set.designs[0].file.compilerVersionText, QStringLiteral("6.2.14"));
    // Exact and in order: the names run in case-insensitive order (notes before Titan). The
    // Designs of the unchosen Demo system are not listed here.
    EXPECT_EQ(set.leftOut, (QStringList{"notes.bin: not an ORBIX Design", "ox7020.bin: a Node OS file",
                                        "ox7030.bin: a Node OS file", "ox7231.bin: a Node OS file",
                                        "oxti.bin: a Node OS file", "Titan Bootloader.bin: a bootloader file"}));
    // Leaving files out reports nothing to the error sink.
    EXPECT_TRUE(errors.errorLog.isEmpty()) << errors.errorLog.join('\n').toStdString();
}

TEST(SystemDesigns, SystemNames)
{
    // The system name is what comes before "_Node"; it may contain underscores itself (Big_Rig),
    // and a lower-case "node" matches too. A name with nothing before "Node" gives a null string.
    EXPECT_EQ(SystemNameOf(QStringLiteral("/a/Plant_Node 5.bin")), QStringLiteral("Plant"));
    EXPECT_EQ(SystemNameOf(QStringLiteral("/a/Big_Rig_Node 12.bin")), QStringLiteral("Big_Rig"));
    EXPECT_EQ(SystemNameOf(QStringLiteral("/a/plant_node 5.bin")), QStringLiteral("plant"));
    EXPECT_EQ(SystemNameOf(QStringLiteral("/a/Node 5.bin")), QString());
}

} // namespace
