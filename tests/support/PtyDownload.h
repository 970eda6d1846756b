#pragma once
// The program's own serial path to a pseudo-terminal (orbix-sim's, see PtySim.h) and a download
// over it made as the download run makes one: for the real-time tests and the download
// benchmark, which must measure the same thing the tests check.

#include "comms/CTransCOMPort.h"
#include "comms/ORBXComms.h"
#include "engine/DownloadSession.h"
#include "files/NodeOSStore.h"
#include "platform/QtSerialDevice.h"
#include "settings/DownloadSettings.h"
#include "support/FixedComPort.h"
#include "support/Transfer.h"

namespace orbix::test {

// The serial path the program builds for COM comNumber, that number standing for device:
// QtSerialDevice, the Serial Transceiver's CTransCOMPort and ORBXComms under the host's loop,
// connected (the port open) once made.
class PtyComms {
public:
    PtyComms(Host &host, int comNumber, const QString &device, IReportSink *log = nullptr)
        : m_resolver(comNumber, device), control(&m_resolver), comms(host, &control)
    {
        if (log)
            comms.SetLog(log);
        comms.SetTargetPort(TransportComPort);
        comms.LocalPortTransceiver()->Connect(comNumber);
    }

private:
    FixedComPort m_resolver;

public:
    QtSerialDevice control;
    ORBXComms comms;
};

// A download session of a Design on those comms: a Node OS store with no files of its own (the
// folder stands for every folder it knows), the settings with this baud rate option, and the
// Node OS versions taken as approved, so that nobody is asked about them.
class PtySession {
public:
    PtySession(const FileInfo &file, PhaseTable &phases, const QString &folder, int baudRateOption, ORBXComms &comms,
               IUserPrompts &prompts, IReportSink &sink)
        : store(prompts, NodeOSStoreConfig{folder, folder, folder, false, {}}), settings(withBaud(baudRateOption)),
          session(file, phases, store, settings, prompts, sink)
    {
        session.setComms(&comms);
        session.setVersionsApproved(true);
    }

    NodeOSStore store;
    DownloadSettings settings;
    DownloadSession session;

private:
    // The session takes the baud rate option when it is made.
    static DownloadSettings withBaud(int option)
    {
        DownloadSettings s;
        s.baudRateOption = option;
        return s;
    }
};

} // namespace orbix::test
