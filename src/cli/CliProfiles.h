#pragma once

#include <QString>
#include <QStringList>

namespace orbix::cli {

struct CliEnvironment;

QString ProfilesHelpText();

// orbix-cli profiles list|add|edit|delete (the arguments after the command word): the Remote
// Downloader Settings dialog without its window, on the same store, with the same checks and
// words. Nothing but the profile store is written, and a logon ID is never printed.
int RunProfiles(const QStringList &arguments, CliEnvironment &env);

} // namespace orbix::cli
