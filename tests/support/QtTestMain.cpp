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
    // Made once and never destroyed: tearing a Qt application down in the exit handlers,
    // after other statics are gone, crashes.
    new QCoreApplication(argc, argv);
}

} // namespace orbix::test
