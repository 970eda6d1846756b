#pragma once

#include <QPixmap>
#include <QString>

namespace orbix {

// The small pictures of the main window, drawn rather than loaded so the program needs no
// image files: the transports ("USB", "Serial", "Pipe", "Modem"), the file and the
// node-number-change mark.
QPixmap transportPicture(const QString &key);
QPixmap filePicture(bool fileSelected);
QPixmap nodeNumberChangePicture();

} // namespace orbix
