#include "files/FileDialogs.h"

#include <QFileInfo>

namespace orbix::filedialog {

QString StartFolder(const QString &lastDesignFolder, const QString &defaultDesignFolder)
{
    return !lastDesignFolder.isEmpty() && QFileInfo(lastDesignFolder).isDir() ? lastDesignFolder : defaultDesignFolder;
}

QString FolderOfChosenFile(const QString &path)
{
    const int cut = int(path.size() - QFileInfo(path).fileName().size());
    return path.left(cut);
}

} // namespace orbix::filedialog
