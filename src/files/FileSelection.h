#pragma once

#include "files/FileInfo.h"
#include "files/PhaseTable.h"

#include <QDate>
#include <QString>

namespace orbix {

class IReportSink;
class IUserPrompts;
class NodeOSStore;

// The selected file and the phase table built from it, with the Node OS file of its type.
class FileSelection {
public:
    FileSelection(NodeOSStore &store, IUserPrompts &prompts, IReportSink &sink);

    // Parses and checks the file (required kind, or -1 for any) and places it and its Node OS
    // into the phases; describeSelectedFile() then tells the user about it. Every refusal is
    // shown in a critical-error box and leaves the previous selection as it was.
    bool selectFile(const QString &path, int requiredKind);

    const FileInfo &selected() const { return m_selected; }
    const PhaseTable &phases() const { return m_phases; }
    PhaseTable &phases() { return m_phases; }
    // The user chose the Node OS embedded in the Design: the download must reprogram the Node
    // OS ("Reprogram Node Operating System (Full Download)" gets ticked).
    bool embeddedOSChosen() const { return m_embeddedOS; }

    // Writes the description of the selected file to the message list (after clearing it).
    // today decides "today", "yesterday" or "n day(s) ago".
    void describeSelectedFile(const QDate &today) const;

    // The message list line about the Node OS of a Design's node type.
    QString osLine() const;

private:
    bool refuse(const QString &message);
    bool place(const FileInfo &info, PhaseTable &table, bool &embeddedOS, QString &message);

    NodeOSStore &m_store;
    IUserPrompts &m_prompts;
    IReportSink &m_sink;
    FileInfo m_selected;
    PhaseTable m_phases;
    bool m_embeddedOS = false;
};

// The target node after a Design was chosen: its compiled node number, unless that is 0.
int TargetNodeAfterSelection(const FileInfo &info, int currentTarget);

namespace selecttext {
QString NotOfKind(int kind);
QString UnknownNodeType();
QString EmbeddedOSQuestion();
} // namespace selecttext

} // namespace orbix
