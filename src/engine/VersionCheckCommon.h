#pragma once

#include <QString>

namespace orbix {

class DownloadSession;
struct NetworkStatus;

// Pieces the Design and the Node OS version checks share.
namespace versioncheck {

// The node type whose Node OS file counts for a node running a Design: the node's own type when
// it runs a Design of an older type it succeeds (its own Node OS is what it runs), else the
// Design's type.
int OSTypeFor(int reportedType, int designType);

// The node's Node OS version for boxes: "unknown" when it was not read.
QString NodeVersionText(const NetworkStatus &status);

// The opening of the boxes that speak to a user who ticked Force Full Download.
QString ForceFullOpening(const QString &osFileName, const QString &osVersionText);
// Its continuation when the Node OS file has gone from the computer.
QString OSFileGoneContinuation();

// The actions of an answer besides going on or cancelling.
// Go on without writing the Node OS: Force Full Download off, the Node OS phase dropped.
bool ContinueWithoutOS(DownloadSession &session);
// Go on writing the Node OS: Force Full Download on, the Node OS phase selected.
bool UpdateOS(DownloadSession &session);

} // namespace versioncheck

} // namespace orbix
