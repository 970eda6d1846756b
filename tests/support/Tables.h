#pragma once

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbix::test {

// Names a parameterised case after its `name`: test names read well and stay the same from build
// to build. Each case struct also has a PrintTo that prints its name, so gtest does not print the
// case's bytes (its text pointers among them) as its value.
struct CaseName {
    template <class Param> std::string operator()(const ::testing::TestParamInfo<Param> &info) const
    {
        return info.param.name;
    }
};

// The lines a table row expects, as the text the program shows or logs.
inline QStringList linesOf(const std::vector<const char *> &lines)
{
    QStringList all;
    for (const char *l : lines)
        all << QString::fromUtf8(l);
    return all;
}

} // namespace orbix::test
