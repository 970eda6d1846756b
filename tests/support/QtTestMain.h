#pragma once
// Tests that need a Qt application object (event loop, sockets, serial ports) call
// ensureQtApp() first; one QCoreApplication serves the whole test executable.
namespace orbix::test {
void ensureQtApp();
}
