#pragma once

#include <QString>

namespace orbix {

// Where the engine and the file logic report to: the on-screen message list, the download
// log, the error log and the progress display. The GUI, the CLI and tests each have one;
// the engine never knows who listens.
class IReportSink {
public:
    virtual ~IReportSink() = default;

    // The five events of a download.
    virtual void addMessage(const QString &text) = 0;
    virtual void removeMessage() = 0; // the newest line
    virtual void addLog(const QString &text) = 0;
    virtual void updatePhase(int phase, int frame) = 0;
    virtual void updateProgress(int frameValue, int frameMax, int totalValue, int totalMax) = 0;

    // A log line written as given (no timestamp).
    virtual void addRawLog(const QString &text) = 0;
    // A line for the error log.
    virtual void addErrorLog(const QString &text) = 0;
    // Message list operations outside a download.
    virtual void clearMessages() = 0;
};

// A sink that drops everything, for objects used where nobody listens.
class NullReportSink : public IReportSink {
public:
    void addMessage(const QString &) override {}
    void removeMessage() override {}
    void addLog(const QString &) override {}
    void updatePhase(int, int) override {}
    void updateProgress(int, int, int, int) override {}
    void addRawLog(const QString &) override {}
    void addErrorLog(const QString &) override {}
    void clearMessages() override {}
};

} // namespace orbix
