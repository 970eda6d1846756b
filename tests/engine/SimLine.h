#pragma once

#include "WrittenFiles.h"
#include "engine/BootloaderCmd.h"
#include "engine/CDownload.h"
#include "files/FileFixtures.h"
#include "files/PhasePlacement.h"
#include "platform/CommsError.h"
#include "support/Recorders.h"
#include "support/SimulatedLine.h"
#include "support/Tables.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orbix::test {

// A Design file in a temporary folder, placed into the phases, and the simulator at the far
// end of the program's message layer.
class SimLine : public SimulatedLine {
protected:
    // Writes "Cab_Node 5.bin" with these regions and places it into the phase table.
    QString design(std::vector<mkfile::Region> regions, mkfile::Format format = mkfile::Format::Current)
    {
        mkfile::Spec spec = DesignSpec(5, 7);
        spec.format = format;
        spec.regions = std::move(regions);
        path = dir.filePath(QStringLiteral("Cab_Node 5.bin"));
        writeSpec(path, spec);
        QString message;
        PlacementInput input;
        input.path = path;
        input.nodeType = 7;
        EXPECT_TRUE(AddFileToPhases(phases, input, sink, &message)) << message.toStdString();
        return path;
    }

    // The bytes of region entry k of the file.
    QByteArray fileRegion(int k) const { return regionBytes(path, k); }

    // Tells the bootloader where every region of the selected phases goes, starts the download
    // and switches to byte mode, as the steps before the transfer do.
    void configure()
    {
        expectAck(241, 7, 17828);
        for (const DownloadPhase &phase : phases.phases) {
            if (!phase.selected)
                continue;
            for (const CDownloadRegion &r : phase.regions) {
                int last = 6;
                if (r.placementType == PlacementAddress) {
                    if (r.address > 0xFFFF)
                        expectAck(243, 3, int(r.address >> 16));
                    expectAck(243, 2, int(r.address & 0xFFFF));
                    last = 1;
                } else {
                    expectAck(243, 1, r.phaseNumber << 8 | r.regionNumber);
                }
                for (int p = 0; p <= last; ++p)
                    expectAck(247, p, r.params[p]);
                expectAck(252, 0, 0, -1);
            }
        }
        expectAck(255, 0, 12345, 12345, 0);
        comms.ChangeByteMode(1);
        device.clearWritten();
    }

    // One command that the bootloader must acknowledge (241) with the sub-field replySub (-1: the
    // command's own) and the data expected (-1: any).
    void expectAck(int command, int sub, int data, int expected = -2, int replySub = -1)
    {
        std::int32_t reply = expected == -2 ? data : expected;
        const BootloaderStatus status =
            ExchangeBootloaderCmd(comms, BuildCommandMsg(command, sub, false, data), BootloaderAcknowledge,
                                  replySub < 0 ? sub : replySub, reply);
        EXPECT_EQ(status, bootstatus::Ok) << command << "/" << sub << " " << data;
    }

    DownloadParams params() const
    {
        DownloadParams p;
        p.PortType = 0;
        p.BufferSizeCode = 7;
        p.NodeType = 7;
        p.RegionCompatible = true;
        p.ProtocolRevision = 3;
        return p;
    }

    TransferOutcome download(const DownloadParams &p)
    {
        CDownload transfer(phases, sink, prompts);
        return transfer.DownloadNode(comms, p);
    }
    TransferOutcome download() { return download(params()); }

    // The error a download raises (number 0 when it raised none).
    CommsError failure(const DownloadParams &p)
    {
        try {
            download(p);
        } catch (const CommsError &e) {
            return e;
        }
        return CommsError(0, {}, {});
    }
    CommsError failure() { return failure(params()); }

    QStringList logWithoutWaits() const
    {
        QStringList lines;
        for (const QString &l : sink.log)
            if (!l.startsWith(QStringLiteral("Waiting to ")))
                lines << l;
        return lines;
    }

    QTemporaryDir dir;
    QString path;
    PhaseTable phases;
    RecordingSink sink;
    ScriptedPrompts prompts;
};

} // namespace orbix::test
