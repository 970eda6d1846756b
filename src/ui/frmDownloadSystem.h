#pragma once

#include "production/SystemRun.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace orbix {

class frmDownloader;
class Host;

// Options > Download System...: a folder of one system's Designs, its plan in a table, and
// every node downloaded in the plan's order, each exactly as the window's Download button runs
// one download (its questions, the window's message list and progress bars), each row filled
// in as its node ends, and a summary box at the end. Esc twice cancels the running node and
// skips the rest.
class frmDownloadSystem : public QDialog, private ISystemRunListener {
    Q_OBJECT
public:
    // The window whose port, settings, Node OS store, prompts, message list and log the run
    // uses; its event pump, its serial-port controls, and the folder the chooser starts in.
    frmDownloadSystem(frmDownloader &window, Host &host,
                      std::function<std::unique_ptr<ISerialDevice>()> makeSerialDevice, const QString &versionComments,
                      const QString &startFolder);
    ~frmDownloadSystem() override;

    // The Designs of the folder (and the system chosen, when it holds several) become the plan.
    void SetFolder(const QString &folder);
    // The folder chooser (the platform's, unless a test sets another): start folder -> folder,
    // empty when cancelled.
    std::function<QString(const QString &)> chooseFolder;

    void cmdBrowse_Click();
    void cmdDownload_Click();
    bool running() const { return m_running; }
    const SystemDesignSet &designs() const { return m_designs; }
    const std::vector<NodeRunOutcome> &outcomes() const { return m_outcomes; }

    // Columns of tblPlan.
    enum Column { ColNode, ColType, ColFile, ColDesign, ColBefore, ColWill, ColAfter, ColSeconds, ColResult };

    QLineEdit *txtFolder = nullptr;
    QPushButton *cmdBrowse = nullptr;
    QComboBox *cboSystem = nullptr;
    QTableWidget *tblPlan = nullptr;
    QLabel *lblStatus = nullptr;
    QCheckBox *chKeepGoing = nullptr;
    QPushButton *cmdDownload = nullptr;
    QPushButton *cmdClose = nullptr;

protected:
    // Esc and the close button: while the system runs, Esc as in the main window (twice cancels
    // the running node, and the rest is skipped); the dialog stays until the run has ended.
    void reject() override;

private:
    void collect();
    void showPlan(const std::vector<PlanStep> &plan, const SystemSurvey *survey);
    int rowOf(int node) const;
    void setCell(int row, int column, const QString &text);
    void summarize();

    void nodeBegins(int index, const PlanStep &step) override;
    void nodeProgress(int index, int phase, int percent) override;
    void nodeEnds(int index, const NodeRunOutcome &outcome) override;

    frmDownloader &m_window;
    Host &m_host;
    std::function<std::unique_ptr<ISerialDevice>()> m_makeSerialDevice;
    QString m_versionComments;
    QString m_folder;
    SystemDesignSet m_designs;
    std::vector<PlanStep> m_plan;
    std::vector<NodeRunOutcome> m_outcomes;
    std::unique_ptr<SystemRun> m_run;
    bool m_running = false;
};

} // namespace orbix
