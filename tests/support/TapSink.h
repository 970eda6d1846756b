#pragma once

#include "platform/ReportSink.h"

#include <QString>

#include <functional>

namespace orbix::test {

// A front end's sink with an ear on what passes through it: a test acts when a line is shown or
// logged, or when the transfer has sent so many frames.
class TapSink : public IReportSink {
public:
    explicit TapSink(IReportSink &to) : m_to(to) {}
    void addMessage(const QString &text) override
    {
        m_to.addMessage(text);
        if (onMessage)
            onMessage(text);
    }
    void removeMessage() override { m_to.removeMessage(); }
    void addLog(const QString &text) override
    {
        m_to.addLog(text);
        if (onLog)
            onLog(text);
    }
    void updatePhase(int phase, int frame) override { m_to.updatePhase(phase, frame); }
    void updateProgress(int fv, int fm, int tv, int tm) override
    {
        m_to.updateProgress(fv, fm, tv, tm);
        if (onProgress)
            onProgress(tv);
    }
    void addRawLog(const QString &text) override { m_to.addRawLog(text); }
    void addErrorLog(const QString &text) override { m_to.addErrorLog(text); }
    void clearMessages() override { m_to.clearMessages(); }

    std::function<void(const QString &)> onMessage;
    std::function<void(const QString &)> onLog;
    std::function<void(int)> onProgress; // the download's frames done so far

private:
    IReportSink &m_to;
};

} // namespace orbix::test
