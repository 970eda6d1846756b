#pragma once

#include "nodemaint/NodeDefaultsDialogModel.h"

#include <QDialog>

#include <array>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QVBoxLayout;

namespace orbix {

class IReportSink;
class IUserPrompts;
struct DownloadSettings;

// A pair of arrow buttons that step a value through a small range, beside a label that says
// what the value means.
class UpDown : public QWidget {
    Q_OBJECT
public:
    UpDown(int minimum, int maximum, QWidget *parent = nullptr);

    int value() const { return m_value; }
    void setValue(int value);
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    void stepUp() { setValue(m_value + 1); }
    void stepDown() { setValue(m_value - 1); }

    QToolButton *upButton = nullptr;
    QToolButton *downButton = nullptr;

signals:
    void valueChanged(int value);

private:
    int m_minimum;
    int m_maximum;
    int m_value;
};

// The node default settings of the Lumen III (type 7) and Lumen IV (type 15): whether a
// download also sets the node's clock and the other settings, and the backlight and display
// values it writes. The values live in "Node Default Settings.res"; the options belong to the
// main window's settings.
class frmNodeDefaults : public QDialog {
    Q_OBJECT
public:
    // Loads the values of the file (the defaults without one). errorLog hears about a damaged
    // file; it may be null.
    frmNodeDefaults(QString nodeDefaultsFile, IUserPrompts &prompts, IReportSink *errorLog = nullptr,
                    QWidget *parent = nullptr);

    // For the main window's node-settings menu: shows the dialog for node type 7 or 15 with the
    // options of the settings, modal, and when the user saves, takes the options of that node
    // type into the settings. Other node types show nothing. Returns whether the user saved.
    static bool ShowNodeSettings(int nodeType, const QString &nodeTypeName, DownloadSettings &settings,
                                 const QString &nodeDefaultsFile, IUserPrompts &prompts, IReportSink *errorLog,
                                 QWidget *parent = nullptr);

    // Builds the page tree for node type 7 or 15 and shows its first page.
    void SetNodeType(int code, const QString &nodeTypeName);
    int NodeType() const { return m_model.nodeType(); }

    // The option groups: the value of the set button, or the group's default when none is set.
    int Lumen3SetRTC() const { return m_model.option(Model::L3RTC); }
    int Lumen3ResetStartupCommands() const { return m_model.option(Model::L3StartupCmds); }
    int Lumen3SetBacklights() const { return m_model.option(Model::L3Backlights); }
    int Lumen3SetDisplaySettings() const { return m_model.option(Model::L3DisplaySettings); }
    int Lumen4SetRTC() const { return m_model.option(Model::L4RTC); }
    void SetLumen3SetRTC(int value) { setOption(Model::L3RTC, value); }
    void SetLumen3ResetStartupCommands(int value) { setOption(Model::L3StartupCmds, value); }
    void SetLumen3SetBacklights(int value) { setOption(Model::L3Backlights, value); }
    void SetLumen3SetDisplaySettings(int value) { setOption(Model::L3DisplaySettings, value); }
    void SetLumen4SetRTC(int value) { setOption(Model::L4RTC, value); }

    // The file's values (after the defaults) into the dialog, and the dialog's values into the
    // file. A failed save says so in a message box and returns false.
    void LoadSettings();
    bool SaveSettings();

    // Closed by "Save changes" (or Yes at the close box) with the values saved.
    bool saved() const { return m_saved; }
    const NodeDefaultsDialogModel &model() const { return m_model; }

    void cmdSaveChanges_Click();
    void cmdCancel_Click();
    // Esc works as Cancel.
    void reject() override { cmdCancel_Click(); }

    QTreeWidget *tvMain = nullptr;
    QStackedWidget *tabMain = nullptr;
    QRadioButton *option(NodeDefaultsDialogModel::Option group, int index) const
    {
        return m_optionButtons[std::size_t(group)][std::size_t(index)];
    }
    QLabel *pageTitle(NodeDefaultsDialogModel::Option page) const { return m_pageTitles[std::size_t(page)]; }
    UpDown *udL3BacklightMode = nullptr;
    QLabel *lblL3BacklightMode = nullptr;
    QComboBox *cboL3ButtonBacklight = nullptr;
    QComboBox *cboL3LCDBacklight = nullptr;
    UpDown *udL3VideoSource = nullptr;
    QLabel *lblL3VideoSource = nullptr;
    QLineEdit *txtL3Brightness = nullptr;
    QLineEdit *txtL3Contrast = nullptr;
    QPushButton *cmdSaveChanges = nullptr;
    QPushButton *cmdCancel = nullptr;

    // The boxes were left: what the user typed becomes a value.
    void txtL3Brightness_Validate();
    void txtL3Contrast_Validate();
    void cboL3ButtonBacklight_Validate();
    void cboL3LCDBacklight_Validate();

protected:
    // The window's close box asks whether to save.
    void closeEvent(QCloseEvent *event) override;

private:
    using Model = NodeDefaultsDialogModel;
    QWidget *buildPage(Model::Option page);
    void buildBacklightControls(QWidget *page, QVBoxLayout *layout);
    void buildDisplayControls(QWidget *page, QVBoxLayout *layout);
    void setOption(Model::Option group, int value);
    void showOption(Model::Option group);
    void showBacklightMode();
    void showVideoSource();
    void showPage(int page);
    // Takes what the user typed and has not left yet, before the mode or source moves on or
    // the values are saved.
    void commitEdits();

    NodeDefaultsDialogModel m_model;
    QString m_file;
    IUserPrompts &m_prompts;
    IReportSink *m_errorLog;
    bool m_saved = false;
    std::array<std::array<QRadioButton *, 3>, Model::kOptionCount> m_optionButtons{};
    std::array<QButtonGroup *, Model::kOptionCount> m_optionGroups{};
    std::array<QLabel *, Model::kOptionCount> m_pageTitles{};
};

} // namespace orbix
