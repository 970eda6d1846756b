/*
 * Gathers the Design files of one system from folders and named files and decides whether a plan
 * can be made from them. CollectSystemDesigns first expands the paths into candidates, then sorts
 * each one into a left-out note, a refusal or a SystemDesign. Next it picks the system, comparing
 * names without case, and finally checks that node numbers do not repeat. Every refusal goes
 * through one lambda that also empties the designs, so ok() being false and an empty design list
 * always come together.
 */
#include "production/SystemDesigns.h"

#include "files/NodeTypes.h"
#include "files/OSFileReader.h"
#include "files/ParseFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace orbix {

namespace {

// Paths shown in refusals use the platform's separators, as the user would type them.
QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A file named the way Designs are ("..._Node 5.bin"): one that does not read as ours is an
// error, not something to leave out.
bool namedLikeDesign(const QString &path)
{
    // Built once and shared by every call. It matches on the file name only, without case:
    // "Plant_Node 5.bin" matches, "Plant.bin" does not.
    static const QRegularExpression pattern(QStringLiteral("_Node \\S.*\\.bin$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(QFileInfo(path).fileName()).hasMatch();
}

// The parser's message is one refusal box; here it follows the file name on one line, its words
// as they are.
QString oneLine(const QString &text)
{
    // A carriage return becomes a line feed, so CRLF, a lone CR and a lone LF all split. The empty
    // pieces are then dropped: "a\r\nb" gives "a", "", "b", which joins to "a b".
    QStringList lines = QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines.join(QLatin1Char(' ')).trimmed();
}

// A path still to be sorted; named decides whether a parse failure refuses the set or only leaves
// the file out.
struct Candidate {
    QString path;
    bool named = false; // given by name, not found in a folder
};

} // namespace

// Linear search that returns the first Design with that node number. After a successful collection
// each node has at most one. The pointer is into designs and goes stale if that vector changes.
const SystemDesign *SystemDesignSet::forNode(int node) const
{
    for (const SystemDesign &d : designs)
        if (d.node() == node)
            return &d;
    return nullptr;
}

QString SystemNameOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // The last "_Node " is taken, so "A_Node 1_Node 2.bin" gives "A_Node 1". A name that starts
    // with "_Node " gives an empty system, because at must be above 0.
    const qsizetype at = name.lastIndexOf(QStringLiteral("_Node "), -1, Qt::CaseInsensitive);
    return at > 0 ? name.left(at) : QString();
}

SystemDesignSet CollectSystemDesigns(const QStringList &paths, const QString &system, const NodeTypeTable *types,
                                     IReportSink &errors)
{
    SystemDesignSet set;
    // Records the refusal, drops any designs and hands back the set, so each check can return it
    // at once.
    const auto refuse = [&set](const QString &text, const QStringList &files) {
        set.refusal = text;
        set.refusedFiles = files;
        set.designs.clear();
        return set;
    };

    std::vector<Candidate> candidates;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // A folder gives only its readable .bin files, ordered by name without case; subfolders
        // are not entered. A file given directly is taken whatever its extension.
        if (info.isDir()) {
            const QFileInfoList entries = QDir(path).entryInfoList(
                {QStringLiteral("*.bin")}, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
            for (const QFileInfo &e : entries)
                candidates.push_back({e.absoluteFilePath(), false});
        } else if (info.isFile()) {
            candidates.push_back({info.absoluteFilePath(), true});
        } else {
            // The first path that is neither a file nor a folder ends the collection; it is the
            // one file the refusal names.
            return refuse(shown(path) + QStringLiteral(": no such file or folder"), {path});
        }
    }

    std::vector<SystemDesign> all;
    for (const Candidate &c : candidates) {
        const QString name = QFileInfo(c.path).fileName();
        // The Node OS check comes first, so such a file is never handed to the parser and writes
        // nothing to errors.
        if (ReadOSFile(c.path).status == OSFileFacts::Ok) {
            set.leftOut << name + QStringLiteral(": a Node OS file");
            continue;
        }
        const ParseResult parsed = ParseFile(c.path, errors);
        if (!parsed.ok) {
            // A file that fails to parse refuses the whole set only when it was named or looks
            // like a Design; any other .bin in a folder is left out.
            if (c.named || namedLikeDesign(c.path))
                return refuse(shown(c.path) + QStringLiteral(": ") + oneLine(parsed.message), {c.path});
            set.leftOut << name + QStringLiteral(": not an ORBIX Design");
            continue;
        }
        // Parsed but not a Design: noted as a bootloader file.
        if (parsed.info.kind != KindDesign) {
            set.leftOut << name + QStringLiteral(": a bootloader file");
            continue;
        }
        SystemDesign d;
        d.file = parsed.info;
        // Without a table the node type name stays as parsing left it.
        if (types)
            d.file.nodeTypeName = types->name(d.file.nodeType);
        d.system = SystemNameOf(c.path);
        all.push_back(d);
    }

    // Which system: the one asked for, or the only one there is.
    std::map<QString, QStringList> bySystem; // names compared without case, as file patterns are
    // Keyed by the lower-cased system, so "Demo" and "DEMO" form one system. The file names are
    // kept for the refusal text.
    for (const SystemDesign &d : all)
        bySystem[d.system.toLower()] << QFileInfo(d.file.path).fileName();
    // Keeps the first spelling met of each system, sorted without case; a Design with no "_Node "
    // in its name counts as the empty system.
    const auto systemsFound = [&all] {
        QStringList names;
        for (const SystemDesign &d : all)
            if (!names.contains(d.system, Qt::CaseInsensitive))
                names << d.system;
        names.sort(Qt::CaseInsensitive);
        return names;
    };
    // Every file was left out: the refusal names the paths given but no files.
    if (all.empty()) {
        QStringList where;
        for (const QString &p : paths)
            where << shown(p);
        return refuse(QStringLiteral("No Design files found in ") + where.join(QStringLiteral(", ")) + QLatin1Char('.'),
                      {});
    }
    // For example, Demo_Node 1.bin and Plant_Node 2.bin with no system asked give "The Designs
    // belong to more than one system: Demo (Demo_Node 1.bin); Plant (Plant_Node 2.bin)." with both
    // files refused.
    if (system.isEmpty() && bySystem.size() > 1) {
        set.systems = systemsFound();
        QStringList parts, files;
        for (const QString &s : set.systems) {
            const QStringList &of = bySystem[s.toLower()];
            parts << (s.isEmpty() ? QStringLiteral("(no system name)") : s) + QStringLiteral(" (") +
                         of.join(QStringLiteral(", ")) + QLatin1Char(')');
            files << of;
        }
        return refuse(QStringLiteral("The Designs belong to more than one system: ") +
                          parts.join(QStringLiteral("; ")) + QLatin1Char('.'),
                      files);
    }
    // When a system is asked for, it must be present; the Designs of other systems are then
    // dropped rather than refused.
    if (!system.isEmpty()) {
        if (!bySystem.count(system.toLower())) {
            set.systems = systemsFound();
            return refuse(QStringLiteral("No Design of the system \"") + system +
                              QStringLiteral("\": the Designs found belong to ") +
                              set.systems.join(QStringLiteral(", ")) + QLatin1Char('.'),
                          {});
        }
        all.erase(std::remove_if(
                      all.begin(), all.end(),
                      [&system](const SystemDesign &d) { return d.system.compare(system, Qt::CaseInsensitive) != 0; }),
                  all.end());
    }

    // A stable sort keeps the folder order among equal node numbers. The duplicate scan then
    // refuses on the lowest node number that repeats, naming every file with that number.
    std::stable_sort(all.begin(), all.end(),
                     [](const SystemDesign &a, const SystemDesign &b) { return a.node() < b.node(); });
    for (std::size_t i = 1; i < all.size(); ++i) {
        if (all[i].node() != all[i - 1].node())
            continue;
        QStringList same;
        for (const SystemDesign &d : all)
            if (d.node() == all[i].node())
                same << d.file.path;
        QStringList names;
        for (const QString &p : same)
            names << shown(p);
        return refuse(QStringLiteral("Two Designs for node %1: %2.").arg(all[i].node()).arg(names.join(" and ")), same);
    }
    set.designs = std::move(all);
    return set;
}

} // namespace orbix
