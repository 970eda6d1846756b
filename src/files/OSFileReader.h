#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace orbix {

// What a Node OS file says about itself.
struct OSFileFacts {
    enum Status { Ok, NotValid, UnsupportedPlacement, AccessDenied, ReadError };
    Status status = NotValid;
    int nodeType = 254; // 254: the file does not say
    std::uint8_t major = 0, minor = 0, beta = 0;
    std::uint8_t minCompiler[3] = {0, 0, 0};
    bool currentFormat = false;
};

// Reads a Node OS file of either layout. Current layout: signature "oxRS-c", every region in
// the Node OS phase or at address 0. Early layout: a 32 KiB ".bin" image with its
// identification bytes at 0x7FC2.
OSFileFacts ReadOSFile(const QString &path);
// The same on bytes already read; path gives the name rules.
OSFileFacts ReadOSFileData(const QString &path, const QByteArray &data);

// The first built-in type whose OS file prefix occurs in the file name, or 254.
int NodeTypeFromOSFileName(const QString &fileName);

} // namespace orbix
