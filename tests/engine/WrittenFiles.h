#pragma once

#include "MkFile.h"
#include "support/FileBytes.h"

#include <QString>

#include <gtest/gtest.h>

namespace orbix::test {

// Writes the file that orbix-mkfile's description asks for; a failure fails the test with the writer's words.
inline void writeSpec(const QString &path, const mkfile::Spec &spec)
{
    QString error;
    EXPECT_TRUE(mkfile::Write(path, spec, &error)) << error.toStdString();
}

} // namespace orbix::test
