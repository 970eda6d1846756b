#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace orbix {

class IUserPrompts;

// "About ORBIX Downloader": the version line, what the program supports, and a way to the
// system information.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    frmAbout(const QString &versionLine, IUserPrompts &prompts, QWidget *parent = nullptr);

    static QString description();
    QLabel *lblVersion = nullptr;
    QLabel *lblDescription = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdSysInfo = nullptr;

    // Runs the platform's system information program, or says that there is none.
    void ShowSystemInfo();

private:
    IUserPrompts &m_prompts;
};

} // namespace orbix
