/*
 * A dialog that plans and runs the download of every Design in one folder. SetFolder and collect
 * turn the folder into a SystemDesignSet and one PlanStep per Design, shown by showPlan.
 * cmdDownload_Click builds a SystemRunSetup from the main window's port, settings and store. It
 * surveys the network, reorders the plan by the survey and runs it with this dialog as listener.
 * nodeBegins, nodeProgress and nodeEnds fill the rows, and summarize reports in a box. m_running
 * locks the controls and turns Close and Esc into a cancel while a run lasts.
 */
#include "ui/frmDownloadSystem.h"

#include "comms/ORBXComms.h"
#include "files/NodeOSStore.h"
#include "nodemaint/NodeSettingsOperations.h"
#include "platform/UserPrompts.h"
#include "settings/DownloadSettings.h"
#include "transports/PortSelection.h"
#include "ui/frmDownloader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <QVBoxLayout>

#include "buildconfig.h"

namespace orbix {

frmDownloadSystem::frmDownloadSystem(frmDownloader &window, Host &host,
                                     std::function<std::unique_ptr<ISerialDevice>()> makeSerialDevice,
                                     const QString &versionComments, const QString &startFolder)
    : QDialog(&window), m_window(window), m_host(host), m_makeSerialDevice(std::move(makeSerialDevice)),
      m_versionComments(versionComments), m_folder(startFolder)
{
    setObjectName("frmDownloadSystem");
    setWindowTitle(QStringLiteral("Download System"));
    // The default chooser is the platform folder dialog; a test may replace it. An empty result
    // means cancelled.
    chooseFolder = [this](const QString &start) {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("Choose the folder of the system's Designs"),
                                                 start);
    };

    txtFolder = new QLineEdit(this);
    txtFolder->setObjectName("txtFolder");
    txtFolder->setReadOnly(true);
    cmdBrowse = new QPushButton(QStringLiteral("&Folder..."), this);
    cmdBrowse->setObjectName("cmdBrowse");
    cboSystem = new QComboBox(this);
    cboSystem->setObjectName("cboSystem");
    // The system chooser stays hidden until a folder holds Designs of more than one system.
    cboSystem->setVisible(false);
    // Nine columns, in the same order as the Column enum.
    tblPlan = new QTableWidget(0, 9, this);
    tblPlan->setObjectName("tblPlan");
    tblPlan->setHorizontalHeaderLabels({QStringLiteral("Node"), QStringLiteral("Type"), QStringLiteral("File"),
                                        QStringLiteral("Design"), QStringLiteral("Before"), QStringLiteral("Will"),
                                        QStringLiteral("After"), QStringLiteral("Seconds"), QStringLiteral("Result")});
    tblPlan->verticalHeader()->setVisible(false);
    tblPlan->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblPlan->setSelectionMode(QAbstractItemView::NoSelection);
    tblPlan->horizontalHeader()->setStretchLastSection(true);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName("lblStatus");
    // File names and node type names are the user's text.
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setWordWrap(true);
    chKeepGoing = new QCheckBox(QStringLiteral("&Go on after a node that fails"), this);
    chKeepGoing->setObjectName("chKeepGoing");
    cmdDownload = new QPushButton(QStringLiteral("&Download"), this);
    cmdDownload->setObjectName("cmdDownload");
    cmdDownload->setEnabled(false);
    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    cmdClose->setObjectName("cmdClose");
    // Enter does not start a run of downloads by accident.
    cmdDownload->setAutoDefault(false);
    cmdClose->setDefault(true);

    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(QStringLiteral("Designs:"), this));
    folderRow->addWidget(txtFolder, 1);
    folderRow->addWidget(cboSystem);
    folderRow->addWidget(cmdBrowse);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(chKeepGoing);
    buttons->addStretch();
    buttons->addWidget(cmdDownload);
    buttons->addWidget(cmdClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(folderRow);
    layout->addWidget(tblPlan, 1);
    layout->addWidget(lblStatus);
    layout->addLayout(buttons);
    resize(860, 420);

    connect(cmdBrowse, &QPushButton::clicked, this, &frmDownloadSystem::cmdBrowse_Click);
    connect(cmdDownload, &QPushButton::clicked, this, &frmDownloadSystem::cmdDownload_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmDownloadSystem::reject);
    // A change of system collects the plan again, but only when the chooser is in use and no run
    // is going.
    connect(cboSystem, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_running && cboSystem->isVisible())
            collect();
    });
}

frmDownloadSystem::~frmDownloadSystem() = default;

void frmDownloadSystem::cmdBrowse_Click()
{
    // A missing chooser behaves like a cancel: the folder stays as it was.
    const QString folder = chooseFolder ? chooseFolder(m_folder) : QString();
    if (!folder.isEmpty())
        SetFolder(folder);
}

void frmDownloadSystem::SetFolder(const QString &folder)
{
    m_folder = folder;
    txtFolder->setText(QDir::toNativeSeparators(folder));
    // Blocked so that clearing the chooser does not collect; hiding it makes collect look at the
    // folder with no system named.
    const QSignalBlocker block(cboSystem);
    cboSystem->clear();
    cboSystem->setVisible(false);
    collect();
}

void frmDownloadSystem::collect()
{
    NodeOSStore *store = m_window.nodeOSStore();
    // With the chooser hidden, no system is named and the whole folder is collected.
    const QString system = cboSystem->isVisible() ? cboSystem->currentText() : QString();
    m_designs = CollectSystemDesigns({m_folder}, system, store ? &store->types() : nullptr, m_window.sink());
    // A refusal that lists systems, with none named yet, fills the chooser and collects again for
    // its first entry. If that still fails, its refusal is what the status line shows.
    if (!m_designs.ok() && !m_designs.systems.isEmpty() && system.isEmpty()) {
        // Designs of several systems: the user picks one, the first to begin with.
        const QSignalBlocker block(cboSystem);
        cboSystem->addItems(m_designs.systems);
        cboSystem->setVisible(true);
        m_designs = CollectSystemDesigns({m_folder}, cboSystem->currentText(), store ? &store->types() : nullptr,
                                         m_window.sink());
    }
    // Old results are dropped, so the table never shows outcomes of an earlier plan.
    m_plan.clear();
    m_outcomes.clear();
    for (const SystemDesign &d : m_designs.designs) {
        PlanStep s;
        s.design = d;
        m_plan.push_back(s);
    }
    showPlan(m_plan, nullptr);
    lblStatus->setText(
        m_designs.ok()
            ? QStringLiteral("%1 Designs of %2.").arg(m_designs.designs.size()).arg(m_designs.designs.front().system)
            : m_designs.refusal);
    // Download needs both an accepted set of Designs and a loaded Node OS store.
    cmdDownload->setEnabled(m_designs.ok() && store);
}

void frmDownloadSystem::showPlan(const std::vector<PlanStep> &plan, const SystemSurvey *survey)
{
    // Without a survey the Before and Will columns stay blank; After, Seconds and Result are
    // cleared on every redraw.
    tblPlan->setRowCount(int(plan.size()));
    for (int row = 0; row < int(plan.size()); ++row) {
        const PlanStep &s = plan[std::size_t(row)];
        setCell(row, ColNode, QString::number(s.node()));
        setCell(row, ColType, s.design.file.nodeTypeName);
        setCell(row, ColFile, QFileInfo(s.design.file.path).fileName());
        setCell(row, ColDesign, s.designVersion());
        setCell(row, ColBefore, survey ? s.before() : QString());
        setCell(row, ColWill, survey ? s.will() : QString());
        for (int c : {ColAfter, ColSeconds, ColResult})
            setCell(row, c, QString());
    }
    tblPlan->resizeColumnsToContents();
}

void frmDownloadSystem::setCell(int row, int column, const QString &text)
{
    // Existing items are reused, so only new rows get items.
    QTableWidgetItem *item = tblPlan->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        tblPlan->setItem(row, column, item);
    }
    item->setText(text);
}

int frmDownloadSystem::rowOf(int node) const
{
    // Rows are found by the node number's text; -1 when no row has that node.
    for (int row = 0; row < tblPlan->rowCount(); ++row)
        if (tblPlan->item(row, ColNode) && tblPlan->item(row, ColNode)->text() == QString::number(node))
            return row;
    return -1;
}

void frmDownloadSystem::cmdDownload_Click()
{
    // The same conditions that enable the button are repeated here, since the click handler can
    // also be called directly.
    if (m_running || !m_designs.ok() || !m_window.nodeOSStore())
        return;
    SystemRunSetup setup;
    DownloadRunEnvironment &env = setup.environment;
    env.host = &m_host;
    env.prompts = &m_window.prompts();
    env.sink = &m_window.sink();
    env.logPath = m_window.files().logFile;
    env.installNodeSettings = NodeSettingsInstaller(m_window.files().nodeDefaultsFile);
    env.versionComments = m_versionComments;
    env.captions = m_window.explanationCaptions();
    setup.store = m_window.nodeOSStore();
    setup.settings = &m_window.settings();
    setup.saveSettings = [this] {
        saveDownloadSettings(m_window.files().settingsFile, m_window.settings(), m_window.sink());
    };
    // The run uses the port on the main window's slider; the Remote Downloader option overrides
    // the type looked up for that COM number.
    const int com = m_window.slPort->value();
    setup.comPort = com;
    setup.portType =
        m_window.opRemote->isChecked() ? int(PortRemote) : m_window.ports().PortTypeOf(com, m_window.settings());
    setup.makeSerialDevice = m_makeSerialDevice;
    setup.forceFullDownload = m_window.chForceUpdateOS->isChecked();
    setup.keepGoing = chKeepGoing->isChecked();
    // The window's lamps follow each message layer, and its list logs while one exists.
    setup.commsChanged = [this](ORBXComms *comms) {
        m_window.sink().setDownloadRunning(comms != nullptr);
        if (!comms) {
            m_window.OXComm_PortStatusUpdate(false);
            return;
        }
        connect(comms, &ORBXComms::NetEventRX, &m_window, &frmDownloader::OXComm_NetEventRX);
        connect(comms, &ORBXComms::NetEventTX, &m_window, &frmDownloader::OXComm_NetEventTX);
        connect(comms, &ORBXComms::PortStatusUpdate, &m_window, &frmDownloader::OXComm_PortStatusUpdate);
    };
    // Each click builds a new run, which replaces the one before.
    m_run = std::make_unique<SystemRun>(setup);

    m_running = true;
    // Close is disabled too; reject keeps the dialog open while the run lasts.
    for (QWidget *w : std::initializer_list<QWidget *>{cmdBrowse, cboSystem, chKeepGoing, cmdDownload, cmdClose})
        w->setEnabled(false);
    // As during a download from the window: no port detection while the port is in use.
    const bool detecting = m_window.TimerUSBDetect.isActive();
    m_window.TimerUSBDetect.stop();
    lblStatus->setText(QStringLiteral("Looking at the network..."));

    // The survey comes first: the plan is reordered by it and redrawn with the Before and Will
    // columns.
    const SystemSurvey survey = m_run->look(m_designs);
    m_plan = OrderSystemPlan(m_designs, survey);
    showPlan(m_plan, &survey);
    m_outcomes.clear();
    if (survey.outcome == SystemSurvey::Looked) {
        m_outcomes = m_run->run(m_plan, this);
    } else {
        for (const PlanStep &s : m_plan) {
            NodeRunOutcome o;
            o.step = s;
            o.after = s.before();
            o.reason = survey.reason;
            m_outcomes.push_back(o);
            nodeEnds(int(m_outcomes.size()) - 1, o);
        }
    }

    m_running = false;
    if (detecting)
        m_window.TimerUSBDetect.start();
    for (QWidget *w : std::initializer_list<QWidget *>{cmdBrowse, cboSystem, chKeepGoing, cmdDownload, cmdClose})
        w->setEnabled(true);
    // After a good survey the status is cleared, because the summary box tells the result.
    lblStatus->setText(survey.outcome == SystemSurvey::Looked ? QString() : survey.reason);
    summarize();
}

void frmDownloadSystem::nodeBegins(int index, const PlanStep &step)
{
    // The index is zero-based: the second of four steps for node 5 shows "Node 5 (2 of 4)...".
    lblStatus->setText(QStringLiteral("Node %1 (%2 of %3)...").arg(step.node()).arg(index + 1).arg(m_plan.size()));
    const int row = rowOf(step.node());
    if (row >= 0)
        setCell(row, ColResult, QStringLiteral("downloading..."));
}

void frmDownloadSystem::nodeProgress(int index, int phase, int percent)
{
    // The index points into m_plan, the order the run was given.
    lblStatus->setText(QStringLiteral("Node %1 (%2 of %3): phase %4, %5 %")
                           .arg(m_plan[std::size_t(index)].node())
                           .arg(index + 1)
                           .arg(m_plan.size())
                           .arg(phase)
                           .arg(percent));
}

// The result as the table and the summary say it: "failed: error 7, ..." for a failure.
static QString resultText(const NodeRunOutcome &o)
{
    // A failure with error 7 and reason "no answer" reads "failed: error 7, no answer". Without a
    // download or with code 0 it reads "failed: no answer".
    if (o.result != NodeResult::Failed)
        return NodeResultText(o.result);
    QString code;
    if (o.download && o.download->status.ErrorCode != 0)
        code = QStringLiteral("error %1, ").arg(o.download->status.ErrorCode);
    return QStringLiteral("failed: ") + code + o.reason;
}

void frmDownloadSystem::nodeEnds(int, const NodeRunOutcome &o)
{
    // The row is found by node number; the index is not used.
    const int row = rowOf(o.step.node());
    if (row < 0)
        return;
    setCell(row, ColAfter, o.after);
    // Seconds are shown with one decimal, so 12.34 becomes "12.3"; a node with no download gets a
    // blank cell.
    setCell(row, ColSeconds, o.download ? QString::number(o.seconds, 'f', 1) : QString());
    setCell(row, ColResult, resultText(o));
    tblPlan->resizeColumnsToContents();
}

void frmDownloadSystem::summarize()
{
    int good = 0;
    QStringList others;
    for (const NodeRunOutcome &o : m_outcomes) {
        // Done and AlreadyUpToDate both count as good; every other result is listed by node.
        if (o.result == NodeResult::Done || o.result == NodeResult::AlreadyUpToDate)
            ++good;
        else
            others << QStringLiteral("Node %1: %2").arg(o.step.node()).arg(resultText(o));
    }
    // For example "3 of 4 nodes done or already up to date.", followed by one line for each other
    // node.
    QString text = QStringLiteral("%1 of %2 nodes done or already up to date.").arg(good).arg(m_outcomes.size());
    if (!others.isEmpty())
        text += QStringLiteral("\n\n") + others.join(QLatin1Char('\n'));
    // An empty run has no failures but still gets the exclamation icon.
    const bool allGood = others.isEmpty() && !m_outcomes.empty();
    m_window.prompts().messageBox({text, QStringLiteral("Download System"), PromptButtons::Ok,
                                   allGood ? PromptIcon::Information : PromptIcon::Exclamation, 1});
}

void frmDownloadSystem::reject()
{
    // While running, Esc and Close are passed to the run as an Escape press and the dialog stays;
    // otherwise the dialog closes as usual.
    if (m_running) {
        if (m_run)
            m_run->Escape();
        return;
    }
    QDialog::reject();
}

} // namespace orbix
