#pragma once

#include "platform/Host.h"
#include "platform/VirtualSerialDevice.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <utility>
#include <vector>

namespace orbix::test {

// A modem and modem module a test scripts: it splits what the program sends into command lines
// (CR ends an AT line; a module command's CR LF ends it too), answers each from a table, and
// keeps every line and every byte. Data after "\p" is kept apart.
class ScriptedModem : public ISerialPeer {
public:
    ScriptedModem(Host &host, VirtualSerialDevice &device) : m_host(host), m_device(device) { device.setPeer(this); }

    void bytesFromHost(const QByteArray &data) override
    {
        bytes += data;
        for (char c : data) {
            // The CR LF that ends a module command is part of it.
            if (m_afterCommand && (c == '\r' || c == '\n'))
                continue;
            m_afterCommand = false;
            if (passthrough) {
                if (m_escape) {
                    m_escape = false;
                    if (c == '\\') {
                        this->data.append(c);
                        continue;
                    }
                    m_afterCommand = true;
                    line(QStringLiteral("\\") + QChar(uchar(c)));
                    continue;
                }
                if (c == '\\') {
                    m_escape = true;
                    continue;
                }
                this->data.append(c);
                continue;
            }
            if (echo)
                m_device.deliver(QByteArray(1, c));
            if (c == '\n')
                continue;
            if (c == '\r') {
                // A module command's LF is part of it, whatever the module does next.
                m_afterCommand = m_line.startsWith(QLatin1Char('\\'));
                line(m_line);
                m_line.clear();
                continue;
            }
            m_line.append(QChar(uchar(c)));
            // "+++" has no line end: it is taken as soon as it is complete.
            if (m_line == QStringLiteral("+++")) {
                line(m_line);
                m_line.clear();
            }
        }
    }

    // The far end sends text after delay seconds.
    void sendLater(const QByteArray &text, double delay)
    {
        m_host.post(delay, [this, text] { m_device.deliver(text); });
    }

    // Answers: for a line, the replies (text, delay after the line) it gets. A line without an
    // entry gets "OK" when it begins with AT, nothing otherwise.
    std::map<QString, std::vector<std::pair<QByteArray, double>>> answers;
    bool echo = true;
    bool passthrough = false; // set once "\p" is answered with ACK
    QStringList lines;        // every command line, in order
    QByteArray bytes;         // every byte the program sent
    QByteArray data;          // data received through the call, escapes undone

private:
    void line(const QString &l)
    {
        lines << l;
        if (l == QStringLiteral("\\h"))
            passthrough = false; // the module hangs up
        if (l.toUpper() == QStringLiteral("ATE0"))
            echo = false;
        const auto it = answers.find(l);
        if (it != answers.end()) {
            for (const auto &[text, delay] : it->second) {
                sendLater(text, delay);
                if (l == QStringLiteral("\\p") && text.contains("ACK"))
                    passthrough = true;
            }
            return;
        }
        if (l.toUpper().startsWith(QStringLiteral("AT")))
            sendLater("\r\nOK\r\n", 0.01);
    }

    Host &m_host;
    VirtualSerialDevice &m_device;
    QString m_line;
    bool m_escape = false;
    bool m_afterCommand = false;
};

} // namespace orbix::test
