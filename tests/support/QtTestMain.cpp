#include "support/QtTestMain.h"

#include <QCoreApplication>

namespace orbix::test {

void ensureQtApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "orbix-tests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

} // namespace orbix::test
