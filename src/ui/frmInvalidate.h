#pragma once

#include "nodemaint/InvalidateProcedure.h"

#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;
class QSlider;

namespace orbix {

class Host;
class IReportSink;
class IUserPrompts;
class NodeTypeTable;

// Invalidates a node: asks "Are you sure...?" for the node on the slider and, on Yes, runs the
// invalidate procedure on a message layer of its own, showing each step in lblMessage. Cancel
// stops it while it waits, until the invalidate command has been confirmed.
class frmInvalidate : public QDialog {
    Q_OBJECT
public:
    // makeSerialDevice gives the serial-port control of the procedure's own message layer and
    // makeTransports its other transports (empty: the build's); log (may be null) hears the
    // error report; types (may be null) names the node types.
    frmInvalidate(Host &host, InvalidateProcedure::SerialDeviceFactory makeSerialDevice, IUserPrompts &prompts,
                  IReportSink *log = nullptr, const NodeTypeTable *types = nullptr, QWidget *parent = nullptr,
                  TransportSetFactory makeTransports = {});
    ~frmInvalidate() override;

    // Set by the main window before the dialog is shown.
    int PortNumber() const { return m_portNumber; }
    void SetPortNumber(int number) { m_portNumber = number; }
    int PortType() const { return m_portType; }
    void SetPortType(int portType) { m_portType = portType; }
    // The node on the slider; a value outside the slider's range is ignored.
    int TargetNode() const;
    void SetTargetNode(int node);
    QString ModemInitString() const { return m_modemInitString; }
    void SetModemInitString(const QString &text) { m_modemInitString = text; }

    // Cancel was pressed.
    bool Cancelled() const { return m_procedure.Cancelled(); }
    // How the run ended (Cancelled before any run).
    const InvalidateResult &runResult() const { return m_result; }
    InvalidateProcedure &procedure() { return m_procedure; }

    void cmdYes_Click();
    void cmdCancel_Click();
    void cmdOk_Click();

    QSlider *slTarget = nullptr;
    QLabel *lblTarget = nullptr;
    QLabel *lblMessage = nullptr;
    QPushButton *cmdYes = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdOk = nullptr;

protected:
    // Esc and the window's close button: Cancel until the node has been told, then OK once
    // the procedure has finished; nothing in between.
    void reject() override;

private:
    void slTarget_Change();
    void onStage(InvalidateStage stage);

    InvalidateProcedure m_procedure;
    InvalidateResult m_result;
    int m_portNumber = 1;
    int m_portType = 0;
    QString m_modemInitString;
    bool m_busyCursor = false;
};

} // namespace orbix
