// The byte handshake with the Serial Transceiver: ping, version query and passthrough mode.
#include "comms/CTransCOMPort.h"
#include "comms/ORBXComms.h"
#include "platform/Host.h"

namespace orbix {

// Sends one byte (none when sendByte is 0) and waits up to timeout seconds for m_exchange to reach
// Received, sending again on each of tryCount tries; true with the reply in replyByte, false on
// cancel, on no reply or with no current transceiver.
bool ORBXComms::TransceiverExchangeByte(std::uint8_t sendByte, QByteArray &replyByte, int tryCount, float timeout)
{
    m_exchange.reply.clear();
    m_exchange.state = TransceiverExchange::Waiting;
    // Every way out, thrown errors included, puts the exchange back to Idle, so a later reply is
    // not taken for this one.
    auto finish = [this](bool ok) {
        m_exchange.state = TransceiverExchange::Idle;
        return ok;
    };
    for (int attempt = 1; attempt <= tryCount; ++attempt) {
        // A zero sendByte only listens, as the last step of TransceiverPassthroughConfirm does.
        if (sendByte != 0) {
            if (!m_current)
                return finish(false);
            try {
                m_current->WriteDataOut(QByteArray(1, char(sendByte)), false);
            } catch (...) {
                finish(false);
                throw;
            }
        }
        // Each try is measured on the program's clock like every other time-out, so a try
        // that spans midnight still lasts its full time.
        WaitResult r = WaitResult::TimedOut;
        try {
            r = WaitUntil(timeout, [this] { return m_exchange.state == TransceiverExchange::Received; });
        } catch (...) {
            finish(false);
            throw;
        }
        // A cancelled wait ends all tries at once; a timed-out one goes on to the next try.
        if (r == WaitResult::Cancelled)
            return finish(false);
        if (r == WaitResult::Met) {
            replyByte = m_exchange.reply;
            return finish(true);
        }
    }
    return finish(false);
}

bool ORBXComms::TransceiverPing()
{
    QByteArray reply;
    // Two tries of 0.75 s; only a first reply byte of 0x80 counts as an answer.
    return TransceiverExchangeByte(0x90, reply, 2, 0.75f) && !reply.isEmpty() && std::uint8_t(reply[0]) == 0x80;
}

bool ORBXComms::TransceiverGetVersionInfo(std::uint8_t &codeVersionMajor, std::uint8_t &codeVersionMinor,
                                          QDate &codeDate)
{
    // The outputs are reset first, so a failed query leaves them at these values rather than at
    // the caller's.
    codeVersionMajor = 0;
    codeVersionMinor = 0;
    codeDate = QDate(1900, 1, 1);
    QByteArray reply;
    const bool versionOk = TransceiverExchangeByte(0x96, reply, 3, 0.5f);
    if (versionOk) {
        // A reply too short leaves the missing part at zero.
        codeVersionMajor = reply.size() > 0 ? std::uint8_t(reply[0]) : 0;
        codeVersionMinor = reply.size() > 1 ? std::uint8_t(reply[1]) : 0;
    }
    reply.clear();
    const bool dateOk = TransceiverExchangeByte(0x98, reply, 3, 0.5f);
    if (dateOk && reply.size() >= 3) {
        const int year = std::uint8_t(reply[2]);
        // The bytes are month, day and two-digit year: a year byte below 98 lands in the 2000s, 98
        // and up in the 1900s; an impossible date keeps the default.
        const QDate date(year < 98 ? 2000 + year : 1900 + year, std::uint8_t(reply[0]), std::uint8_t(reply[1]));
        if (date.isValid())
            codeDate = date;
    }
    // True when both exchanges were answered, even when the date bytes were too few or invalid.
    return versionOk && dateOk;
}

int ORBXComms::TransceiverPassthroughInit()
{
    QByteArray reply;
    // The 0xA5 query goes first; only when it gets no 0xA7 is 0x9E tried, expecting 0x8A.
    if (TransceiverExchangeByte(0xA5, reply, 3, 1.0f) && !reply.isEmpty() && std::uint8_t(reply[0]) == 0xA7)
        return 2;
    reply.clear();
    if (TransceiverExchangeByte(0x9E, reply, 3, 1.0f) && !reply.isEmpty() && std::uint8_t(reply[0]) == 0x8A)
        return 1;
    return 0;
}

int ORBXComms::TransceiverPassthroughConfirm(int baudCode)
{
    // Any code other than 2 needs no confirmation and counts as fully confirmed.
    if (baudCode != 2)
        return 2;
    QByteArray reply;
    // Here the last reply byte is checked, not the first.
    if (!TransceiverExchangeByte(0xA5, reply, 3, 0.75f) || reply.isEmpty() || std::uint8_t(reply.back()) != 0xA7)
        return 0;
    // The speed changes only after the acknowledgement at the old speed; the listen-only exchange
    // then waits 2 s for 0x80 at the new speed, giving stage 2, or stays at 1.
    SetBaudRate(57600);
    int stage = 1;
    reply.clear();
    if (TransceiverExchangeByte(0, reply, 1, 2.0f) && !reply.isEmpty() && std::uint8_t(reply[0]) == 0x80)
        stage = 2;
    return stage;
}

} // namespace orbix
