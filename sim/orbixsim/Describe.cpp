// Readable accounts of ORBIX messages for transcripts and summaries.
#include "orbixsim/Simulator.h"

namespace orbix::sim {

namespace {

// Null for any number without a name here; describeMessage() then adds no parenthesis.
const char *messageName(int number)
{
    switch (number) {
    case 0: return "bootloader node type / version (old)";
    case 901: return "ping";
    case 902: return "ping reply";
    case 903: return "mount reply";
    case 905: return "mount / release";
    case 908: return "begin at 9600";
    case 909: return "baud request";
    case 910: return "baud accepted";
    case 911: return "confirm invalidate";
    case 912: return "jump to bootloader";
    case 914: return "bootloader version";
    case 919: return "hardware revision";
    case 937: return "OS version";
    case 950: return "version reply";
    case 976: return "old node type reply";
    case 977: return "old node type";
    case 978: return "node type reply";
    case 979: return "node type";
    default: return nullptr;
    }
}

// Null for command numbers without a name, as in messageName().
const char *commandName(int command)
{
    switch (command) {
    case 224: return "clock support";
    case 225: return "clock field";
    case 226: return "startup sets";
    case 227: return "parameter";
    case 228: return "startup reset";
    case 230: return "Safe Mode query";
    case 231: return "Safe Mode off";
    case 240: return "bootloader query / refusal";
    case 241: return "acknowledge";
    case 243: return "set region";
    case 247: return "set parameter";
    case 249: return "check";
    case 250: return "cancel download";
    case 252: return "commit region";
    case 255: return "download initiation";
    default: return nullptr;
    }
}

} // namespace

QString describeMessage(Message msg)
{
    // The same raw message is read both ways; the check at the command reading decides whether its
    // command part is printed too.
    const MessageView f = messageView(msg);
    const CommandView c = commandView(msg);
    // For example, a ping to node 3 with State set prints as "msg 901 S data 3 (ping)"; " E"
    // appears only when the extended bit is set.
    QString text = QStringLiteral("msg %1%2%3 data %4")
                       .arg(f.number)
                       .arg(f.state ? " S" : "")
                       .arg(f.extended ? " E" : "")
                       .arg(f.data);
    if (const char *name = messageName(f.number))
        text += QStringLiteral(" (%1)").arg(QLatin1String(name));
    // Only command numbers from boot::ClockSupport up are treated as a command; below that the
    // message is printed as a network message alone.
    if (c.command >= boot::ClockSupport) {
        text +=
            QStringLiteral(" | cmd %1/%2%3 data %4").arg(c.command).arg(c.subField).arg(c.flag ? " F" : "").arg(c.data);
        if (const char *name = commandName(c.command))
            text += QStringLiteral(" (%1)").arg(QLatin1String(name));
    }
    return text;
}

} // namespace orbix::sim
