#pragma once

#include <QString>

#include <cstdint>
#include <exception>

namespace orbix {

// The error raised by the communication classes: a number from the program's table, a
// description, a source "<application title>.<class>.<procedure>" and an optional extra text
// (the modem's own words, for instance).
class CommsError : public std::exception {
public:
    CommsError(std::uint32_t number, QString description, QString source, QString extra = {});

    std::uint32_t number() const { return m_number; }
    const QString &description() const { return m_description; }
    const QString &source() const { return m_source; }
    const QString &extra() const { return m_extra; }
    const char *what() const noexcept override { return m_what.constData(); }

    // The same error raised again from an outer procedure: its source becomes
    // outerSource + " [" + inner source + "]".
    CommsError reraisedFrom(const QString &outerSource) const;

private:
    std::uint32_t m_number;
    QString m_description;
    QString m_source;
    QString m_extra;
    QByteArray m_what;
};

// The source text of a procedure of one of our classes: application title + "." + class + "." + procedure.
QString errorSource(const char *className, const char *procedure);

// Raises a CommsError. The extra text travels in the error itself.
[[noreturn]] void raiseCommsError(std::uint32_t number, const QString &description, const QString &source,
                                  const QString &extra = {});
[[noreturn]] void raiseCommsError(const CommsError &error);

// The explanation of a transport error number: leadIn + " because " + reason (or the reason
// alone), first letter upper case, ending with ".". Empty for numbers outside the table.
// extra is the text the error carried; only the modem's missing confirmation (0x80040186)
// quotes it ("The modem reports: ...").
QString describeCommsError(std::uint32_t number, const QString &leadIn = {}, const QString &extra = {});
// The explanation of a raised error, with the extra text it carries.
QString describeCommsError(const CommsError &error, const QString &leadIn = {});

namespace err {
constexpr std::uint32_t PortNotAssigned = 0x80040101;
constexpr std::uint32_t PortStateFailed = 0x80040102;
constexpr std::uint32_t PortNotOpen = 0x80040103;
constexpr std::uint32_t PortAlreadyOpen = 0x80040104;
constexpr std::uint32_t PortNoTransmitRight = 0x80040105;
constexpr std::uint32_t PortSendTimeout = 0x80040106;
constexpr std::uint32_t FrameBadPreamble = 0x80040141;
constexpr std::uint32_t ModemNotDetected = 0x80040181;
constexpr std::uint32_t ModemNoDialTone = 0x80040182;
constexpr std::uint32_t ModemNoCarrier = 0x80040183;
constexpr std::uint32_t ModemNoAnswer = 0x80040184;
constexpr std::uint32_t ModemBusy = 0x80040185;
constexpr std::uint32_t ModemNoConfirmation = 0x80040186;
constexpr std::uint32_t ModemBadNumber = 0x80040187;
constexpr std::uint32_t ModemModuleUnexpected = 0x80040188;
constexpr std::uint32_t NoTransceiver = 0x80040201;
} // namespace err

} // namespace orbix
