#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orbix::cli {

// Exit statuses of orbix-cli.
enum ExitStatus : int {
    ExitDone = 0,        // done (also when the node already had the file)
    ExitFailed = 1,      // the download or the invalidation failed on the network or at the node
    ExitUsage = 2,       // wrong usage
    ExitFileProblem = 3, // the file is missing or not recognised, or no usable Node OS
    ExitPortNotOpened = 4,
    ExitCancelled = 5, // cancelled or declined
};

// How questions are answered.
enum class AnswerMode {
    Ask, // on a terminal; without one the first question ends the run
    Yes, // the choice that goes on with the download (or the invalidation)
    No,  // the other choice
};

// What --transceiver chose: the port type, or FromPort to take it from the port itself.
enum class TransceiverChoice { FromPort, Serial, Usb, Direct, Modem, Remote };

// Reads a --transceiver value (serial, usb, direct, modem, remote); false for any other.
bool ParseTransceiverChoice(const QString &value, TransceiverChoice &choice);

// The port type of a --transceiver choice; nothing for FromPort.
std::optional<int> PortTypeOfChoice(TransceiverChoice choice);

// How much a download or an invalidation prints.
enum class OutputLevel {
    Quiet,   // -q: the error lines and one result line
    Normal,  // every line of the message list
    Verbose, // -v: also every log line, on stderr
};

// The Remote Downloader's options of a download. The logon ID is never an option: it is read from
// the logon file, or from ORBIX_LOGON_ID.
// Why a plain connection to another computer is not made unless --insecure (or the profile)
// allows it: the sentence the window asks with, and what to give.
QString UnencryptedRefusal(const QString &server);

struct RemoteOptions {
    QString profile;    // --profile NAME|KEY: a stored connection profile
    QString serverName; // --server HOST:PORT
    int serverPort = 0;
    QString userName;  // --user NAME
    QString logonFile; // --logon-file FILE
    QString partner;   // --partner NAME or #ID
    bool tls = false;  // --tls
    QString pin;       // --pin SHA256
    bool insecure = false;
    int grantTimeout = 120; // --grant-timeout S
    bool given = false;     // any of them was given
};

struct CliCommand {
    enum Kind { Help, Version, Download, Invalidate, Info, Ports, Os, Modems };
    Kind kind = Help;
    QString helpFor; // Help: the command whose options are asked for (empty: all of them)

    QString file;
    // --port: "COMn", a device path or "sim:SCENARIO".
    QString port;
    int comNumber = 0;   // COMn
    QString devicePath;  // a device to bind to a COM number for the run
    QString simScenario; // sim:SCENARIO
    int target = 0;
    TransceiverChoice transceiver = TransceiverChoice::FromPort;
    std::optional<int> baudOption; // -1 fastest, 1..5
    std::optional<int> bufferSize; // 0..8
    bool full = false;
    AnswerMode answers = AnswerMode::Ask;
    bool json = false;
    OutputLevel level = OutputLevel::Normal;
    QString osFile;         // download --os-file: the Node OS file for this run
    bool checkOnly = false; // download --check
    // os: list, set or clear, and the node type (a code or a name) set and clear name.
    QString osAction;
    QString osType;
    // The modem: --phone (digits kept), --modem-init (modems: --init), --log-modem.
    std::optional<QString> phone;
    std::optional<QString> modemInit;
    bool logModem = false;
    RemoteOptions remote;
};

struct ParseResult {
    std::optional<CliCommand> command;
    QString error; // what was wrong, when command is empty
};

// Reads the arguments after the program's name.
ParseResult ParseArguments(const QStringList &arguments);

// The text of --help: every command, or the options of one command ("download", "os", ...).
QString HelpText(const QString &command = QString());

// Reads --server HOST:PORT (a bracketed IPv6 address for HOST); false when it is not one.
bool ParseServer(const QString &value, QString &host, int &port);

// The baud-rate option of a --baud value (fastest, 9600, ...); nothing when not one of them.
std::optional<int> BaudOptionOf(const QString &text);

// An option of a command line as every command reads it: "--name", "--name=value" or, for an
// option that takes a value, "--name value".
struct OptionWord {
    QString name;                       // without the dashes
    std::optional<QString> inlineValue; // what followed "="
};
OptionWord SplitOptionWord(const QString &arg);
// The value of an option that takes one: the inline value, else the next argument (i moves past
// it); nothing, with error "--NAME needs a value", at the end of the line.
std::optional<QString> OptionValue(const OptionWord &word, const QStringList &arguments, int &i, QString &error);
// Reads --transceiver, --baud or --buffer as download, download-system and station share them;
// false when `name` is none of them. error says what is wrong with the value.
bool ReadLinkOption(const QString &name, const QString &value, TransceiverChoice &transceiver,
                    std::optional<int> &baudOption, std::optional<int> &bufferSize, QString &error);

} // namespace orbix::cli
