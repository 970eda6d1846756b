#pragma once

#include <QString>

#include <cstdint>
#include <exception>

namespace orbix {

// The log line of an error no step expected (a port lost in the middle of a step, say):
// "!Error (0x80040103): "data could not be sent" in 'PrepareForDownload()'". The number is
// written in hexadecimal, as every error number of the program is.
QString UnexpectedErrorLine(std::uint32_t number, const QString &description, const char *procedure);
// The same for whatever a step caught: a CommsError gives its number and description, any
// other exception number 0 and its own words.
QString UnexpectedErrorLine(const std::exception &error, const char *procedure);

} // namespace orbix
