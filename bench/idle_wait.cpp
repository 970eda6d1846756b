// How much CPU a wait costs: listens on a pseudo-terminal for a message that never comes and
// reports the process CPU time against the wall time. A wait that blocks in the event loop
// uses a tiny fraction; one that spins uses all of a core.
#include "comms/CTransCOMPort.h"
#include "comms/ORBXComms.h"
#include "platform/QtHost.h"
#include "platform/QtSerialDevice.h"
#include "support/CpuTime.h"
#include "transports/ComPortNumbering.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <pty.h>
#include <unistd.h>

using namespace orbix;
using test::OwnCpuSeconds;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const float seconds = argc > 1 ? float(std::atof(argv[1])) : 3.0f;
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "no pseudo-terminal available\n");
        return 1;
    }
    ComPortNumbering resolver({}); // numbers for this run only
    resolver.bind({1, QString::fromLocal8Bit(name), std::nullopt});
    QtHost host;
    QtSerialDevice control(&resolver);
    ORBXComms comms(host, &control);
    comms.SetTargetPort(TransportComPort);
    comms.LocalPortTransceiver()->Connect(1);

    QElapsedTimer wall;
    wall.start();
    const double cpu0 = OwnCpuSeconds();
    const OrbixMsg got = comms.ListenForMsg(MsgPattern::exact(BuildMsg(902, true, false, 1)), seconds);
    const double cpu = OwnCpuSeconds() - cpu0;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    std::printf("listened %.3f s wall, %.4f s CPU (%.2f%% of the wall time), reply %s\n", elapsed, cpu,
                100.0 * cpu / elapsed, got == NoMsg ? "none" : "unexpected");
    close(master);
    close(slave);
    return 0;
}
