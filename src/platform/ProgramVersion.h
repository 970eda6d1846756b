#pragma once

#include <QString>

namespace orbix {

// The version of a build: the numbers the top CMakeLists fixes and the version comments.
struct BuildVersion {
    int major = 0;
    int minor = 0;
    int revision = 0;
    QString comments;
};

// This build's version (its comments as configured).
BuildVersion ThisBuildVersion();

// The About box's version line: the product name, " Version ", major "." minor ".8 [", the
// revision modulo 100 as three digits, "] " and the version comments. The third number is
// always 8: older tools and technicians' notes compare it that way.
QString AboutVersionLine(const BuildVersion &version);

// What every program prints for --version: "PROGRAM MAJOR.MINOR.REVISION" with the comments
// (the first line, as help2man reads it), the About box's version line, and the Qt version
// the program runs on (and was built with, when they differ).
QString ProgramVersionText(const QString &program, const BuildVersion &version = ThisBuildVersion());

} // namespace orbix
