#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <set>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace orbix {

class Host;
class ISerialDevice;

// Finds the modems on COM1 to COM16 and lets the user pick one and an initialisation string.
// It probes on a serial control of its own, never on a port in skip (a USB Transceiver, a
// Lumen III's own USB port).
class frmModemAutoDetect : public QDialog {
    Q_OBJECT
public:
    frmModemAutoDetect(Host &host, const std::function<std::unique_ptr<ISerialDevice>()> &makeSerialDevice,
                       std::set<int> skip, QWidget *parent = nullptr);
    ~frmModemAutoDetect() override;

    bool Canceled() const { return m_canceled; }
    // 0 with an empty list, -1 without a selection, else the selected modem's port.
    int SelectedPort() const;
    // Probes port n alone and selects it when a modem answers.
    void SetSelectedPort(int n);
    QString ModemInitString() const;
    void SetModemInitString(const QString &text);

    void cmdDetect_Click();
    void cmdOk_Click();
    void cmdCancel_Click();

    QListWidget *lstModems = nullptr;
    QPushButton *cmdDetect = nullptr;
    QPushButton *cmdOk = nullptr;
    QPushButton *cmdCancel = nullptr;
    QLabel *lblInformation = nullptr;
    QLineEdit *txtModemInitString = nullptr;

private:
    Host &m_host;
    std::unique_ptr<ISerialDevice> m_comm;
    std::set<int> m_skip;
    bool m_canceled = true;
};

} // namespace orbix
