// Fuzzes the pipe controller's frame handling: the bytes are what the Remote Server sends to a
// client that has just connected, in arrivals of any size, with the virtual clock moving
// between them. The controller's state stays between 1 and 6, a pipe always has a partner, the
// transceiver's rights never outlive the connection, and nothing it raises escapes a handler.
#include "platform/HandlerGuard.h"
#include "platform/VirtualHost.h"
#include "platform/VirtualStreamSocket.h"
#include "remote/CPipeController.h"
#include "remote/CTransPipeServer.h"

#include <cstdint>
#include <cstdlib>

using namespace orbix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    VirtualHost host;
    VirtualNetwork net(host, 0.001);
    std::unique_ptr<VirtualStreamListener> listener = net.listen(4000);
    std::unique_ptr<VirtualStreamSocket> socket = net.makeSocket();
    CTransPipeServer trans(host);
    trans.AttachSocket(socket.get());
    trans.SetServerName(QStringLiteral("localhost"));
    trans.SetServerPort(4000);
    std::unique_ptr<IStreamSocket> server;
    {
        CPipeController controller(host, &trans);
        controller.SetDownloading(data && size > 0 && (data[0] & 1));
        try {
            trans.SetPortOpen(true);
        } catch (const CommsError &) {
            std::abort();
        }
        server.reset(listener->takeConnection());
        if (!server)
            std::abort();
        std::size_t i = 0;
        while (i < size) {
            const std::size_t n = std::min<std::size_t>(size - i - 1, std::size_t(data[i] & 0x7F) + 1);
            const bool wait = data[i] & 0x80;
            server->write(QByteArray(reinterpret_cast<const char *>(data + i + 1), qsizetype(n)));
            i += n + 1;
            host.advance(wait ? 1.5 : 0.01);
            const std::int32_t state = controller.state();
            if (state < 1 || state > 6)
                std::abort();
            if (state >= CPipeController::Piped && controller.PartnerClientID() == -1)
                std::abort();
            if (!trans.PortOpen() && (trans.PortOpenForRx() || trans.PortOpenForTx()))
                std::abort();
            if (state == CPipeController::NotConnected && trans.PortOpen())
                std::abort();
        }
    }
    return 0;
}
