// orbix-mkfile: writes Design, bootloader and Node OS files, or the sample set.
#include "MkFile.h"

#include "platform/ProgramVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

using namespace orbix::mkfile;

namespace {

QTextStream &err()
{
    // One stream on stderr is shared by every error message, both for the sample set and for a
    // single file.
    static QTextStream stream(stderr);
    return stream;
}

// "6.2.14" or "6.2": up to three numbers 0..255.
bool parseVersion(const QString &text, int count, int out[3])
{
    // Needs at least two parts and at most count. Parts beyond those given are left untouched in
    // out, so callers preset them: "6.2" with count 3 leaves out[2] as it was.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() < 2 || parts.size() > count)
        return false;
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        out[i] = parts[i].toInt(&ok);
        if (!ok || out[i] < 0 || out[i] > 255)
            return false;
    }
    return true;
}

bool parseNumber(const QString &text, std::uint32_t &out)
{
    bool ok = false;
    // Base 0 follows C prefixes, so "0x8000" reads as 32768 and a leading 0 is taken as octal.
    out = text.toUInt(&ok, 0);
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orbix-mkfile"));
    // --version takes the version of the file to write; alone, it asks for this program's own.
    if (QCoreApplication::arguments().size() == 2 &&
        QCoreApplication::arguments().at(1) == QLatin1String("--version")) {
        QTextStream(stdout) << orbix::ProgramVersionText(QStringLiteral("orbix-mkfile"));
        return 0;
    }
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes ORBIX Design, bootloader and Node OS files."));
    parser.addHelpOption();
    const QCommandLineOption kind("kind", "design, bootloader or os", "kind", "design");
    const QCommandLineOption format("format", "current or early", "format", "current");
    const QCommandLineOption node("node", "Node number the Design is compiled for", "n", "1");
    const QCommandLineOption type("type", "Node type code", "code", "0");
    const QCommandLineOption version(
        "version", "Bootloader or Node OS version MAJOR.MINOR[.BETA]; alone, this program's version", "v", "1.0");
    const QCommandLineOption compiler("compiler", "Circuit Composer version of a Design", "v", "6.2.14");
    const QCommandLineOption minOS("min-os", "Minimum Node OS version of a Design", "v", "1.0");
    const QCommandLineOption fullOS("full-os", "Node OS version for all of a Design's features", "v", "1.0");
    const QCommandLineOption minCompiler("min-compiler", "Oldest Circuit Composer a Node OS accepts", "v", "6.0.0");
    const QCommandLineOption region("region", "A region PHASE:REGION:SIZE (repeatable)", "spec");
    const QCommandLineOption absolute("abs", "A region at ADDRESS:SIZE (repeatable)", "spec");
    const QCommandLineOption output("output", "File to write", "path");
    const QCommandLineOption samples("samples", "Write the sample file set into DIR", "dir");
    parser.addOptions(
        {kind, format, node, type, version, compiler, minOS, fullOS, minCompiler, region, absolute, output, samples});
    // Handles --help and rejects unknown options itself, ending the program there.
    parser.process(app);

    QString error;
    // With --samples, every other option is ignored.
    if (parser.isSet(samples)) {
        QStringList written;
        if (!WriteSamples(parser.value(samples), &written, &error)) {
            err() << "orbix-mkfile: " << error << Qt::endl;
            return 1;
        }
        QTextStream out(stdout);
        for (const QString &path : written)
            out << path << Qt::endl;
        return 0;
    }

    Spec spec;
    // Each failed check overwrites error rather than stopping, so parsing goes on and only the
    // last problem is reported.
    const QString k = parser.value(kind).toLower();
    if (k == "design")
        spec.kind = Kind::Design;
    else if (k == "bootloader")
        spec.kind = Kind::Bootloader;
    else if (k == "os")
        spec.kind = Kind::NodeOS;
    else
        error = "unknown kind " + k;
    const QString f = parser.value(format).toLower();
    if (f == "early")
        spec.format = Format::Early;
    else if (f != "current")
        error = "unknown format " + f;
    // Only Design and Node OS files may use the early layout.
    if (spec.format == Format::Early && spec.kind == Kind::Bootloader)
        error = "bootloader files have no early format";

    std::uint32_t n = 0;
    if (!parseNumber(parser.value(node), n) || n > 255)
        error = "bad node number";
    // A node number is checked for every kind but kept only for Designs; other kinds get 0.
    spec.nodeNumber = spec.kind == Kind::Design ? int(n) : 0;
    // n is reused for the type, so a failed parse leaves whatever toUInt gave, but error then
    // blocks the write.
    if (!parseNumber(parser.value(type), n) || n > 255)
        error = "bad node type";
    spec.nodeType = int(n);

    // Zeroed so a two-part --version such as "1.0" gives beta 0.
    int v[3] = {0, 0, 0};
    if (!parseVersion(parser.value(version), 3, v))
        error = "bad --version";
    spec.versionMajor = v[0], spec.versionMinor = v[1], spec.versionBeta = v[2];
    // Clears the beta before --compiler is parsed, or "--version 1.0.3 --compiler 6.2" would give
    // compiler build 3.
    v[2] = 0;
    if (!parseVersion(parser.value(compiler), 3, v))
        error = "bad --compiler";
    spec.compilerMajor = v[0], spec.compilerMinor = v[1], spec.compilerBuild = v[2];
    // Count 2 rejects a three-part Node OS version; v[2] keeps its old value but is not read.
    if (!parseVersion(parser.value(minOS), 2, v))
        error = "bad --min-os";
    spec.minOSMajor = v[0], spec.minOSMinor = v[1];
    if (!parseVersion(parser.value(fullOS), 2, v))
        error = "bad --full-os";
    spec.fullOSMajor = v[0], spec.fullOSMinor = v[1];
    v[2] = 0;
    if (!parseVersion(parser.value(minCompiler), 3, v))
        error = "bad --min-compiler";
    spec.minCompilerMajor = v[0], spec.minCompilerMinor = v[1], spec.minCompilerBuild = v[2];

    for (const QString &r : parser.values(region)) {
        const QStringList p = r.split(QLatin1Char(':'));
        std::uint32_t phase = 0, number = 0, size = 0;
        // Phase is limited to 0..4 and region to 0..255, since Region::inPhase packs them as phase
        // << 8 | region: "2:1:0x4000" gives location 0x201 and size 16384.
        if (p.size() != 3 || !parseNumber(p[0], phase) || phase > 4 || !parseNumber(p[1], number) || number > 255 ||
            !parseNumber(p[2], size))
            error = "bad --region " + r;
        // Pushed even when malformed; the error set above keeps it from being written.
        spec.regions.push_back(Region::inPhase(int(phase), int(number), size));
    }
    // Address regions always follow all phase regions, whatever their order on the command line.
    for (const QString &r : parser.values(absolute)) {
        const QStringList p = r.split(QLatin1Char(':'));
        std::uint32_t address = 0, size = 0;
        if (p.size() != 2 || !parseNumber(p[0], address) || !parseNumber(p[1], size))
            error = "bad --abs " + r;
        spec.regions.push_back(Region::atAddress(address, size));
    }
    if (!parser.isSet(output))
        error = "--output is required";
    if (error.isEmpty())
        Write(parser.value(output), spec, &error);
    // Exit code 1 covers both bad options and a failed write.
    if (!error.isEmpty()) {
        err() << "orbix-mkfile: " << error << Qt::endl;
        return 1;
    }
    return 0;
}
