#pragma once

#include <QString>

namespace orbix {

// Where the program keeps its per-user files. "APPDATALOCAL" wins when set and not empty,
// then "APPDATA"; without either the platform's own data location is used. "ORBIX" is
// appended in every case.
QString appDataFolder();

// The folder a first Design file dialog opens in: "USERPROFILE" + "My Documents" + "ORBIX"
// when "USERPROFILE" is set, else the platform's documents location + "ORBIX".
QString defaultDesignFolder();

// Creates the folder (and its parents) when missing. False when it still does not exist.
bool ensureFolderExists(const QString &folder);

// A folder followed by one separator and a name; a separator already at the end of the
// folder is not doubled.
QString joinPath(const QString &folder, const QString &name);

// True when the text ends with a path separator ("/" or the platform's own).
bool endsWithSeparator(const QString &path);

// The files of the application data folder, each the folder followed by its fixed name.
struct AppDataFiles {
    QString folder;
    QString logFile;           // "DLog.wri"
    QString settingsFile;      // "Download Settings.res"
    QString compatibilityFile; // "Node Compatibility.res": the name is kept, the file is never opened
    QString osResourcesFile;   // "DL File Resources.res"
    QString errorLogFile;      // "Downloader Error Log.wri"
    QString nodeDefaultsFile;  // "Node Default Settings.res"
    QString comNumbersFile;    // "COM Port Numbers.txt": COM numbers given to serial devices (not Windows)

    static AppDataFiles in(const QString &folder);
};

// At start: the application data folder, created when missing, and its files. A folder that
// cannot be created is no reason to stop; every file operation in it then fails on its own.
AppDataFiles prepareAppDataFolder();

inline constexpr const char *kLogFileName = "DLog.wri";
inline constexpr const char *kSettingsFileName = "Download Settings.res";
inline constexpr const char *kCompatibilityFileName = "Node Compatibility.res";
inline constexpr const char *kOsResourcesFileName = "DL File Resources.res";
inline constexpr const char *kErrorLogFileName = "Downloader Error Log.wri";
inline constexpr const char *kNodeDefaultsFileName = "Node Default Settings.res";
inline constexpr const char *kComNumbersFileName = "COM Port Numbers.txt";

} // namespace orbix
