#pragma once

#include "files/FileInfo.h"

#include <QByteArray>
#include <QString>

namespace orbix {

class IReportSink;

struct ParseResult {
    bool ok = false;
    FileInfo info;
    QString message; // the refusal the caller shows when not ok
};

// Recognises and reads a Design or bootloader file. Node OS files are refused here: only the
// Node OS store reads them. A Design whose file name carries another node number than the one
// it was compiled for is refused, and the mismatch goes to the error log.
ParseResult ParseFile(const QString &path, IReportSink &sink);
// The same on bytes already read (the date stays empty).
ParseResult ParseFileData(const QString &path, const QByteArray &data, IReportSink &sink);

// The node number a Design's file name carries: the digits after the last blank of the name
// ("Plant_Node 5.bin" gives 5), 0 when there are none.
int NodeNumberFromFileName(const QString &path);

} // namespace orbix
