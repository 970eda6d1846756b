/*
 * Supports the file dialogs: picks the folder they open in, cuts the folder off a chosen path,
 * splits a "description|patterns" filter, and matches file names against its patterns without
 * regard to case. MatchesFilter joins FilterPatterns and MatchesPattern; nothing is kept between
 * calls.
 */
#include "files/FileDialogs.h"

#include <QFileInfo>

namespace orbix::filedialog {

QString StartFolder(const QString &lastDesignFolder, const QString &defaultDesignFolder)
{
    return !lastDesignFolder.isEmpty() && QFileInfo(lastDesignFolder).isDir() ? lastDesignFolder : defaultDesignFolder;
}

QString FolderOfChosenFile(const QString &path)
{
    // The trailing separator stays: "C:/d/x_Node 3.bin" less its 12-character name leaves "C:/d/";
    // a bare file name gives an empty folder.
    const int cut = int(path.size() - QFileInfo(path).fileName().size());
    return path.left(cut);
}

QString FilterDescription(const QString &filter)
{
    const int bar = int(filter.indexOf(QLatin1Char('|')));
    return bar < 0 ? filter : filter.left(bar);
}

QStringList FilterPatterns(const QString &filter)
{
    const int bar = int(filter.indexOf(QLatin1Char('|')));
    if (bar < 0)
        return {};
    QStringList patterns;
    for (const QString &p : filter.mid(bar + 1).split(QLatin1Char(';')))
        if (!p.isEmpty())
            patterns << p;
    return patterns;
}

bool MatchesPattern(const QString &pattern, const QString &fileName)
{
    // Greedy matching with one step back to the last "*": linear in practice, and no
    // pattern syntax beyond "*" and "?" (a "[" in a file name is just a character).
    const auto same = [](QChar a, QChar b) { return a.toCaseFolded() == b.toCaseFolded(); };
    // star holds the last "*" seen, and resume holds the name position where that star is assumed
    // to end.
    qsizetype p = 0, n = 0, star = -1, resume = 0;
    while (n < fileName.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == QLatin1Char('?') || same(pattern[p], fileName[n]))) {
            ++p;
            ++n;
        } else if (star >= 0) {
            // After a mismatch the last star swallows one more character: "*b" against "ab" fails
            // at "a", resumes at n=1 and then matches.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Leftover stars match nothing, so "abc*" matches "abc".
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

bool MatchesFilter(const QString &filter, const QString &fileName)
{
    const QStringList patterns = FilterPatterns(filter);
    if (patterns.isEmpty())
        return true;
    for (const QString &p : patterns)
        if (MatchesPattern(p, fileName))
            return true;
    return false;
}

} // namespace orbix::filedialog
