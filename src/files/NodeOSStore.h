#pragma once

#include "files/NodeOSEntry.h"
#include "files/NodeTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace orbix {

class IUserPrompts;
struct OSSearch;

struct NodeOSStoreConfig {
    QString dataFolder;          // where "DL File Resources.res" lives
    QString defaultDesignFolder; // the user's current default design folder
    QString startDesignFolder;   // the default design folder known at start
    bool betaBuild = false;
    QString banner; // the file's header; empty: VersionBanner of this build
};

// Which Node OS file serves each node type, with the node type names and flags, kept in
// "DL File Resources.res". Lookups by node type go through the type's OS family; 254 stands
// for the node type of the selected file.
class NodeOSStore {
public:
    static inline const QString FileName = QStringLiteral("DL File Resources.res");

    NodeOSStore(IUserPrompts &prompts, NodeOSStoreConfig config);

    // The header the store file is written with: product name and version, followed by the
    // version comments in a beta build.
    static QString VersionBanner(const QString &versionComments);

    QString storePath() const;
    // The error log: "Downloader Error Log.wri" in the data folder.
    QString errorLogPath() const;
    const NodeOSStoreConfig &config() const { return m_config; }
    void setDefaultDesignFolder(const QString &folder) { m_config.defaultDesignFolder = folder; }
    void setSelectedNodeType(int code) { m_selectedNodeType = code; }

    int upperCode() const { return int(m_entries.size()) - 1; }
    NodeOSEntry &entry(int code) { return m_entries.at(std::size_t(code)); }
    const NodeOSEntry &entry(int code) const { return m_entries.at(std::size_t(code)); }
    NodeTypeTable &types() { return m_types; }
    const NodeTypeTable &types() const { return m_types; }

    // The code lies within the table and its entry serves a node type.
    bool entryInUse(int code) const;
    // The entry that serves a node type's Node OS (through its family); nullptr when none.
    const NodeOSEntry *osEntryFor(int code) const;
    // Valid, and new enough for the node type itself (types 4 and 9 need 2.0).
    bool osUsableFor(int code) const;

    QString osFileNameForDisplay(int code) const;
    QString osVersionText(int code) const;
    int osVersionMajor(int code) const;
    int osVersionMinor(int code) const;
    int osVersionBeta(int code) const;
    // The three further bytes: the oldest Circuit Composer version (major, minor, build).
    int minCompilerVersion(int code, int index) const;

    // Checks one entry against its file (locating a substitute when needed).
    bool validateEntry(NodeOSEntry &entry, QString *message, int *fileNodeType = nullptr) const;
    // Checks the Node OS entry serving a node type again; the message is for the user.
    QString recheckOSEntryFor(int code);

    // Loads the store at start, validates every entry, tells the user about missing files,
    // and saves again when anything changed (a file that already holds the table as it would be
    // written is left alone). Returns whether the file could be read whole.
    // Every section read whole is kept; a file that could not be read whole is kept beside
    // itself (see keepUnreadableFile) before it is written again.
    bool load();
    // What the last load has to tell the user besides its boxes, once: a damaged file kept
    // beside the store, a store that could not be saved. The same lines are in the error log.
    const QStringList &notices() const { return m_notices; }
    // Replaces the file. Refuses, leaving it as it is, when the file is marked read-only: the
    // user is asked first whether to clear the mark (see OSFilesDialogModel::readOnlyCheck).
    bool save(QString *error = nullptr) const;
    // The store file exists and is marked read-only.
    bool storeReadOnly() const;

    struct AddResult {
        int nodeType = 254; // the type the file now serves; 254 when not added
        QString message;
        bool saved = false; // the store was saved after the file was added
        QString saveError;  // why it was not
    };
    AddResult addOSFile(const QString &path, int askedType);
    void addNodeType(int code, bool askName);

private:
    std::optional<QByteArray> serialized(QString *error) const;
    bool replaceStoreFile(const QByteArray &bytes, QString *error) const;
    NodeOSEntry newEntry(int code) const;
    void growTo(int code);
    int mapped(int code) const;
    OSSearch search(bool allowSubstitute) const;

    IUserPrompts &m_prompts;
    NodeOSStoreConfig m_config;
    NodeTypeTable m_types;
    std::vector<NodeOSEntry> m_entries;
    int m_selectedNodeType = 254;
    QStringList m_notices;
};

} // namespace orbix
