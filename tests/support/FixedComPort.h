#pragma once

#include "platform/SerialDevice.h"

#include <QString>

namespace orbix::test {

// One COM number that stands for one device path (a pseudo-terminal in the real-time tests).
class FixedComPort : public IComPortResolver {
public:
    FixedComPort(int number, QString path) : m_number(number), m_path(std::move(path)) {}
    QString devicePath(int comNumber) const override { return comNumber == m_number ? m_path : QString(); }

private:
    int m_number;
    QString m_path;
};

} // namespace orbix::test
