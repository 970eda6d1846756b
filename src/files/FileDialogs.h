#pragma once

#include <QString>

// What the Design and bootloader file dialogs need: their words and which folder they open in.
namespace orbix::filedialog {

inline const QString Title = QStringLiteral("Open ORBIX Binary File");
// Filters as "description|pattern".
inline const QString DesignFilter = QStringLiteral("ORBIX Binaries (*Node X.bin)|*_Node ?*.bin");
inline const QString BootloaderFilter = QStringLiteral("ORBIX Bootloader files (*Bootloader*.bin)|*Bootloader*.bin");

// The last Design folder when it still exists, else the default design folder.
QString StartFolder(const QString &lastDesignFolder, const QString &defaultDesignFolder);
// The folder part of a chosen file, which becomes the last Design folder.
QString FolderOfChosenFile(const QString &path);

} // namespace orbix::filedialog
