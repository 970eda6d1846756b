#pragma once

#include <QString>
#include <QStringList>

namespace orbix::cli {

struct CliEnvironment;

// orbix-cli serve: logs on to the Remote Downloader network and lends this computer's ORBIX
// network to a user who pipes to it, once that user is granted access.
int RunServe(const QStringList &arguments, CliEnvironment &env);

// The help of orbix-cli serve.
QString ServeHelpText();

} // namespace orbix::cli
