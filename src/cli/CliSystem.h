#pragma once

#include "cli/ChosenPort.h"
#include "cli/CliOptions.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orbix::cli {

struct CliEnvironment;

// The options of `orbix-cli download-system` and `orbix-cli station`.
struct SystemOptions {
    QStringList paths; // a folder, or Design files
    // --port: "COMn", a device, "COMn=DEVICE" (the device as COMn for this run) or "sim:SCENARIO"
    // (also "COMn=sim:SCENARIO"). station: one per --port.
    QStringList ports;
    QString system; // download-system: the system's name; station: its folder (--system DIR)
    TransceiverChoice transceiver = TransceiverChoice::FromPort;
    std::optional<int> baudOption;
    std::optional<int> bufferSize;
    bool full = false;
    bool keepGoing = false;
    bool dryRun = false;
    AnswerMode answers = AnswerMode::Ask;
    bool json = false;
    bool portLog = false;     // the log goes to "DLog COMn.wri"
    bool statusLines = false; // "@status" lines on stderr, for station
    bool help = false;
};

// Reads one --port value; nothing, with the reason, when it names no port.
std::optional<PortChoice> ParsePortChoice(const QString &value, QString &error);

struct SystemParse {
    std::optional<SystemOptions> options;
    QString error;
};
// The arguments after the command word; station takes several --port and --system DIR.
SystemParse ParseSystemArguments(const QStringList &arguments, bool station);

QString DownloadSystemHelpText();
QString StationHelpText();

// orbix-cli download-system and orbix-cli station (arguments after the command word).
int RunDownloadSystem(const QStringList &arguments, CliEnvironment &env);
int RunStation(const QStringList &arguments, CliEnvironment &env);

// Columns padded to their widest cell, two spaces apart; the last column is not padded.
QStringList TextTable(const QStringList &header, const QList<QStringList> &rows);

// The results table of a system run: its columns, and the cells of one node's result as the
// run's --json gives it ("failed: error 8, Unable to mount ..." for a failure).
QStringList ResultColumns();
QStringList ResultCells(const QJsonObject &result);

// One status line of a system run for station: "@status node=5 step=1/4 phase=3 percent=40",
// "@status node=5 step=1/4 result=done", "@status look".
inline constexpr const char *StatusPrefix = "@status ";

} // namespace orbix::cli
