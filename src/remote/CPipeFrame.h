#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace orbix {

// One frame received from the Remote Server: its type, its data and a read cursor. Reads take
// a Byte, an Integer (2 bytes) or a Long (4 bytes), little-endian and signed, at an index or at
// the cursor; the cursor then moves on by the item's size from where it was, whether or not an
// index was given. A read that would pass the end of the data gives nothing.
class CPipeFrame {
public:
    CPipeFrame() = default;
    CPipeFrame(std::int16_t type, const QByteArray &data) { Init(type, data); }

    void Init(std::int16_t frameType, const QByteArray &frameData);
    std::int16_t frameType() const { return m_type; }
    int frameSize() const { return int(m_data.size()); }
    QByteArray frameData() const { return m_data; }
    std::int16_t cursor() const { return m_cursor; }

    std::optional<std::uint8_t> GetDataByte(std::optional<int> index = {});
    std::optional<std::int16_t> GetDataInteger(std::optional<int> index = {});
    std::optional<std::int32_t> GetDataLong(std::optional<int> index = {});
    // length bytes from the index (default the cursor) as text, one character per byte (Latin-1);
    // a length below 1, or one that passes the end, reads to the end; nothing left gives "".
    // The cursor moves on by the characters read.
    QString GetDataString(std::optional<int> index = {}, int length = 0);

private:
    // The bytes [at, at + size) when they lie inside the data.
    const char *span(int at, int size) const;
    void advance(int by);

    std::int16_t m_type = 0;
    QByteArray m_data;
    std::int16_t m_cursor = 0;
};

namespace pipe {

// The two bytes every frame starts with ("PS", 21328 little-endian).
constexpr std::int16_t kMagic = 0x5350;
constexpr int kHeaderBytes = 6;
constexpr int kMaxData = 32767;
// The data of a frame of these types.
constexpr int kLogonBytes = 165;
constexpr int kUserRecordBytes = 79;
constexpr int kNameWidth = 50;
// The longest chat line a user can send.
constexpr int kMaxChatCharacters = 1000;

enum FrameType : std::int16_t {
    Logon = 5,
    LogonAccepted = 6,
    Logoff = 7,
    UserListRequest = 10,
    UserList = 11,
    PipeRequest = 20,
    PipeBreak = 21,
    InfoMessage = 30,
    PipeMade = 31,
    PipeBroken = 32,
    Chat = 33,
    UserListChanged = 35,
    OrbixData = 50,
    BusAccess = 52,
    BaudRateCode = 53,
};

// Data items as they travel.
QByteArray Byte(std::uint8_t value);
QByteArray Integer(std::int16_t value);
QByteArray Long(std::int32_t value);
// One byte per character (Latin-1); a character Latin-1 cannot hold becomes "?".
QByteArray Text(const QString &text);
// The text cut to width characters or padded with spaces to exactly width.
QByteArray FixedText(const QString &text, int width);

// A whole frame: magic, type, length, data. Null (and *error says why) when the data is longer
// than a frame can carry.
std::optional<QByteArray> EncodeFrame(std::int16_t type, const QByteArray &data, QString *error = nullptr);

// The logon record: 50 zero bytes, the logon ID (50), "OEMClient" (15), the user name + " [Downloader]" (50).
QByteArray LogonRecord(const QString &logonId, const QString &userName);

// Frames out of a byte stream, in stream order, across arrivals. It holds at most one frame
// that has not fully arrived. A stream that does not start a frame with the magic, or a frame
// that announces a negative length, cannot be followed: what is held is dropped, and the
// value read (the magic, or the length) is reported.
class FrameReader {
public:
    struct Result {
        std::vector<CPipeFrame> frames;
        std::optional<std::int16_t> badValue; // the stream was out of step here
    };
    // Takes one arrival. Whole frames come out; after a bad value the rest of the arrival is
    // dropped too.
    Result feed(const QByteArray &arrival);
    // Forgets what is held (a new connection).
    void reset() { m_buffer.clear(); }
    qsizetype held() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
};

} // namespace pipe

} // namespace orbix
