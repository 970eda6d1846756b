// Fuzzes the relay's frame handling: two clients log on and pipe to each other, then the bytes
// are what the first one sends, in arrivals of any size, with the virtual clock moving between
// them. The relay never has more connections than it took, never pipes a client to itself or to
// a client that is not its partner's partner, and nothing escapes a handler.
#include "orbixrelay/RelayServer.h"
#include "platform/HandlerGuard.h"
#include "platform/VirtualHost.h"
#include "platform/VirtualStreamSocket.h"

#include <cstdint>
#include <cstdlib>

using namespace orbix;

namespace {
QByteArray frame(int type, const QByteArray &data)
{
    return pipe::EncodeFrame(std::int16_t(type), data).value_or(QByteArray());
}
QByteArray logon(const char *id, const char *name)
{
    return frame(5, pipe::LogonRecord(QString::fromLatin1(id), QString::fromLatin1(name)));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    VirtualHost host;
    VirtualNetwork net(host, 0.001);
    std::unique_ptr<VirtualStreamListener> listener = net.listen(4000);
    HandlerErrorReport report(nullptr, nullptr);
    relay::RelayOptions options;
    options.maxPendingOutput = 64 * 1024;
    relay::RelayServer server(host, relay::LogonTable::Open(), options);
    server.serve(listener.get());
    std::unique_ptr<VirtualStreamSocket> a = net.makeSocket();
    std::unique_ptr<VirtualStreamSocket> b = net.makeSocket();
    a->connectToHost(QStringLiteral("localhost"), 4000);
    b->connectToHost(QStringLiteral("localhost"), 4000);
    host.advance(0.01);
    a->write(logon("a", "Alice"));
    b->write(logon("b", "Bob"));
    host.advance(0.01);
    a->write(frame(20, pipe::Long(2)));
    host.advance(0.01);
    std::size_t i = 0;
    while (i < size) {
        const std::size_t n = std::min<std::size_t>(size - i - 1, std::size_t(data[i] & 0x7F) + 1);
        const bool wait = data[i] & 0x80;
        a->write(QByteArray(reinterpret_cast<const char *>(data + i + 1), qsizetype(n)));
        i += n + 1;
        host.advance(wait ? 3.0 : 0.002);
        (void)b->read(0);
        if (server.connections() > 2)
            std::abort();
        for (std::int32_t id : server.loggedOn()) {
            const std::int32_t partner = server.partnerOf(id);
            if (partner == id || (partner != -1 && server.partnerOf(partner) != id))
                std::abort();
        }
    }
    host.advance(11.0);
    return 0;
}
