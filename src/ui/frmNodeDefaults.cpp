/*
 * Builds a modal dialog that edits node default settings: a tree on the left picks a page in a
 * stacked widget, each page has a three-way radio group bound to one option of
 * NodeDefaultsDialogModel, and two pages add a stepped selector with value boxes. All values live
 * in m_model; the show* methods copy them into the widgets, and the _Validate slots and
 * commitEdits feed typed text back. Saving first takes any text still being typed, then writes
 * m_file, and a failed save keeps the dialog open. ShowNodeSettings runs the whole round trip for
 * a caller's DownloadSettings.
 */
#include "ui/frmNodeDefaults.h"

#include "platform/ReportSink.h"
#include "platform/UserPrompts.h"
#include "settings/DownloadSettings.h"

#include "buildconfig.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace orbix {

namespace {

// Each page item in the tree stores its page index under this role; the root item has none, so
// selecting it leaves the shown page alone.
constexpr int kPageRole = Qt::UserRole;

// A label that shows a value the arrows beside it step through.
QLabel *valueLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setMinimumWidth(110);
    // Plain text, so a value from the model is never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The trailing stretch keeps the label and its arrows together on the left instead of spreading
// them across the form column.
QWidget *withUpDown(QLabel *label, UpDown *upDown, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(label);
    layout->addWidget(upDown);
    layout->addStretch();
    return row;
}

} // namespace

// Starts at minimum; because setValue clamps, stepping past either end does nothing.
UpDown::UpDown(int minimum, int maximum, QWidget *parent)
    : QWidget(parent), m_minimum(minimum), m_maximum(maximum), m_value(minimum)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    upButton = new QToolButton(this);
    upButton->setArrowType(Qt::UpArrow);
    downButton = new QToolButton(this);
    downButton->setArrowType(Qt::DownArrow);
    // With auto-repeat, holding an arrow sends repeated clicked signals, so the value keeps
    // stepping.
    for (QToolButton *b : {upButton, downButton}) {
        b->setAutoRepeat(true);
        b->setFixedSize(18, 12);
        layout->addWidget(b);
    }
    connect(upButton, &QToolButton::clicked, this, &UpDown::stepUp);
    connect(downButton, &QToolButton::clicked, this, &UpDown::stepDown);
}

void UpDown::setValue(int value)
{
    // Clamping before the comparison makes a step at the edge silent: with maximum 3, stepUp asks
    // for 4, gets 3, equals m_value and emits nothing.
    value = std::clamp(value, m_minimum, m_maximum);
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged(value);
}

frmNodeDefaults::frmNodeDefaults(QString nodeDefaultsFile, IUserPrompts &prompts, IReportSink *errorLog,
                                 QWidget *parent)
    : QDialog(parent), m_file(std::move(nodeDefaultsFile)), m_prompts(prompts), m_errorLog(errorLog)
{
    setObjectName("frmNodeDefaults");
    setModal(true);

    tvMain = new QTreeWidget(this);
    tvMain->setObjectName("tvMain");
    tvMain->setHeaderHidden(true);
    tvMain->setRootIsDecorated(true);
    tvMain->setMinimumWidth(200);
    tvMain->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    tabMain = new QStackedWidget(this);
    tabMain->setObjectName("tabMain");
    // Pages are added in Option order, so a page's stack index equals its option value, which is
    // what kPageRole stores and showPage uses.
    for (int page = 0; page < Model::kOptionCount; ++page)
        tabMain->addWidget(buildPage(Model::Option(page)));

    connect(tvMain, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // The item may be null when the tree loses its current item, and the root carries no page.
        if (item && item->data(0, kPageRole).isValid())
            showPage(item->data(0, kPageRole).toInt());
    });

    cmdSaveChanges = new QPushButton(Model::saveChangesCaption(), this);
    cmdSaveChanges->setObjectName("cmdSaveChanges");
    cmdSaveChanges->setDefault(true);
    cmdCancel = new QPushButton(Model::cancelCaption(), this);
    cmdCancel->setObjectName("cmdCancel");
    connect(cmdSaveChanges, &QPushButton::clicked, this, &frmNodeDefaults::cmdSaveChanges_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmNodeDefaults::cmdCancel_Click);

    auto *body = new QHBoxLayout;
    body->addWidget(tvMain);
    body->addWidget(tabMain, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdSaveChanges);
    buttons->addWidget(cmdCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);

    // Loading: the values, the two lists, and both selectors on their first entry.
    cboL3ButtonBacklight->addItems(Model::buttonBacklightTexts());
    cboL3LCDBacklight->addItems(Model::lcdBacklightTexts());
    // Runs only after buildPage has created the arrows and boxes it touches, and after the lists
    // are filled, so the indices set by showBacklightMode point at entries.
    LoadSettings();
    for (int page = 0; page < Model::kOptionCount; ++page)
        showOption(Model::Option(page));
    resize(720, 330);
}

// Every page gets a title, a frame of three radio buttons with ids 0 to 2 and, on two pages, extra
// controls; pointers are kept per page for showOption and the accessors.
QWidget *frmNodeDefaults::buildPage(Model::Option page)
{
    auto *widget = new QWidget(tabMain);
    auto *layout = new QVBoxLayout(widget);

    auto *title = new QLabel(Model::pageTitle(page), widget);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    title->setFont(bold);
    layout->addWidget(title);
    m_pageTitles[std::size_t(page)] = title;

    auto *options = new QFrame(widget);
    options->setObjectName(Model::optionGroupName(page));
    auto *optionLayout = new QVBoxLayout(options);
    optionLayout->setContentsMargins(12, 4, 0, 4);
    auto *group = new QButtonGroup(widget);
    const QStringList captions = Model::optionCaptions();
    // Exactly three buttons per group; a shorter caption list leaves the missing buttons with
    // empty text.
    for (int i = 0; i < 3; ++i) {
        auto *button = new QRadioButton(captions.value(i), options);
        button->setObjectName(Model::optionGroupName(page) + QString::number(i));
        group->addButton(button, i);
        optionLayout->addWidget(button);
        m_optionButtons[std::size_t(page)][std::size_t(i)] = button;
    }
    // idClicked comes only from the user's clicks, so showOption's setChecked never writes a value
    // back into the model.
    connect(group, &QButtonGroup::idClicked, this, [this, page](int id) { m_model.setOption(page, id); });
    m_optionGroups[std::size_t(page)] = group;
    layout->addWidget(options);

    if (page == Model::L3Backlights)
        buildBacklightControls(widget, layout);
    else if (page == Model::L3DisplaySettings)
        buildDisplayControls(widget, layout);
    layout->addStretch();
    return widget;
}

void frmNodeDefaults::buildBacklightControls(QWidget *page, QVBoxLayout *layout)
{
    auto *form = new QFormLayout;
    form->setContentsMargins(12, 8, 0, 0);
    lblL3BacklightMode = valueLabel("lblL3BacklightMode", page);
    // Steps the mode through 0 to kModeCount - 1; a change runs the lambda below.
    udL3BacklightMode = new UpDown(0, Model::kModeCount - 1, page);
    udL3BacklightMode->setObjectName("udL3BacklightMode");
    form->addRow(Model::backlightModeCaption(), withUpDown(lblL3BacklightMode, udL3BacklightMode, page));

    cboL3ButtonBacklight = new QComboBox(page);
    cboL3ButtonBacklight->setObjectName("cboL3ButtonBacklight");
    cboL3LCDBacklight = new QComboBox(page);
    cboL3LCDBacklight->setObjectName("cboL3LCDBacklight");
    for (QComboBox *box : {cboL3ButtonBacklight, cboL3LCDBacklight}) {
        box->setEditable(true);
        // Typed text never becomes a new list entry; the validate slot maps it onto the model
        // instead.
        box->setInsertPolicy(QComboBox::NoInsert);
        // What the user types is taken as typed and then matched to the nearest entry;
        // completing "1" to "100%" while typing would change the value behind their back.
        box->setCompleter(nullptr);
        box->setMaxVisibleItems(12);
        box->setMinimumWidth(110);
        box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    form->addRow(Model::buttonBacklightCaption(), cboL3ButtonBacklight);
    form->addRow(Model::lcdBacklightCaption(), cboL3LCDBacklight);
    layout->addLayout(form);

    connect(udL3BacklightMode, &UpDown::valueChanged, this, [this](int mode) {
        // Takes text typed for the old mode before the model switches, so it is stored under that
        // mode and not the new one.
        commitEdits();
        m_model.setBacklightMode(mode);
        showBacklightMode();
    });
    // Leaving the box after typing and picking an entry from the list both end in the same
    // validation.
    connect(cboL3ButtonBacklight->lineEdit(), &QLineEdit::editingFinished, this,
            &frmNodeDefaults::cboL3ButtonBacklight_Validate);
    connect(cboL3ButtonBacklight, &QComboBox::activated, this, &frmNodeDefaults::cboL3ButtonBacklight_Validate);
    connect(cboL3LCDBacklight->lineEdit(), &QLineEdit::editingFinished, this,
            &frmNodeDefaults::cboL3LCDBacklight_Validate);
    connect(cboL3LCDBacklight, &QComboBox::activated, this, &frmNodeDefaults::cboL3LCDBacklight_Validate);
}

void frmNodeDefaults::buildDisplayControls(QWidget *page, QVBoxLayout *layout)
{
    auto *form = new QFormLayout;
    form->setContentsMargins(12, 8, 0, 0);
    lblL3VideoSource = valueLabel("lblL3VideoSource", page);
    udL3VideoSource = new UpDown(0, Model::kSourceCount - 1, page);
    udL3VideoSource->setObjectName("udL3VideoSource");
    form->addRow(Model::videoSourceCaption(), withUpDown(lblL3VideoSource, udL3VideoSource, page));

    txtL3Brightness = new QLineEdit(page);
    txtL3Brightness->setObjectName("txtL3Brightness");
    txtL3Contrast = new QLineEdit(page);
    txtL3Contrast->setObjectName("txtL3Contrast");
    for (QLineEdit *box : {txtL3Brightness, txtL3Contrast}) {
        // Caps what the user can type before validation takes it.
        box->setMaxLength(12);
        box->setFixedWidth(110);
    }
    form->addRow(Model::brightnessCaption(), txtL3Brightness);
    form->addRow(Model::contrastCaption(), txtL3Contrast);
    layout->addLayout(form);

    connect(udL3VideoSource, &UpDown::valueChanged, this, [this](int source) {
        // Same order as the backlight mode: typed text belongs to the source that was shown when
        // it was typed.
        commitEdits();
        m_model.setVideoSource(source);
        showVideoSource();
    });
    connect(txtL3Brightness, &QLineEdit::editingFinished, this, &frmNodeDefaults::txtL3Brightness_Validate);
    connect(txtL3Contrast, &QLineEdit::editingFinished, this, &frmNodeDefaults::txtL3Contrast_Validate);
}

bool frmNodeDefaults::ShowNodeSettings(int nodeType, const QString &nodeTypeName, DownloadSettings &settings,
                                       const QString &nodeDefaultsFile, IUserPrompts &prompts, IReportSink *errorLog,
                                       QWidget *parent)
{
    // Any other node type returns false without building the dialog.
    if (nodeType != Model::kLumenIII && nodeType != Model::kLumenIV)
        return false;
    frmNodeDefaults dialog(nodeDefaultsFile, prompts, errorLog, parent);
    dialog.SetNodeType(nodeType, nodeTypeName);
    dialog.m_model.takeOptionsFrom(settings);
    // Radio buttons are refreshed after the options are taken from settings, replacing what the
    // constructor showed.
    for (int page = 0; page < Model::kOptionCount; ++page)
        dialog.showOption(Model::Option(page));
    dialog.exec();
    // Only a saved dialog writes the options back; Cancel, Esc or No at the close box leave
    // settings untouched.
    if (dialog.saved())
        dialog.model().applyOptionsTo(settings);
    return dialog.saved();
}

void frmNodeDefaults::SetNodeType(int code, const QString &nodeTypeName)
{
    // Cleared first, so a code the model refuses leaves an empty tree and the old window title.
    tvMain->clear();
    if (!m_model.setNodeType(code))
        return;
    setWindowTitle(Model::windowTitle(nodeTypeName));
    auto *root = new QTreeWidgetItem(tvMain, QStringList{Model::rootText(nodeTypeName)});
    QTreeWidgetItem *first = nullptr;
    // The model's page list decides which pages the tree offers; the stack still holds every page.
    for (Model::Option page : m_model.pages()) {
        auto *child = new QTreeWidgetItem(root, QStringList{Model::pageTitle(page)});
        child->setData(0, kPageRole, int(page));
        if (!first)
            first = child;
    }
    root->setExpanded(true);
    // Wide enough for the longest page title, which would otherwise end in "...".
    tvMain->resizeColumnToContents(0);
    tvMain->setMinimumWidth(std::max(200, tvMain->columnWidth(0) + 2 * tvMain->frameWidth() + 12));
    // Setting the current item fires currentItemChanged, which shows the first page; with no pages
    // first is null.
    tvMain->setCurrentItem(first);
}

void frmNodeDefaults::setOption(Model::Option group, int value)
{
    // The model holds the value; the buttons are then redrawn from it rather than from value.
    m_model.setOption(group, value);
    showOption(group);
}

void frmNodeDefaults::showOption(Model::Option group)
{
    QButtonGroup *buttons = m_optionGroups[std::size_t(group)];
    const int checked = m_model.checkedOption(group);
    // A negative answer from the model means no button is set, so every button is cleared.
    if (checked >= 0) {
        buttons->button(checked)->setChecked(true);
        return;
    }
    // An exclusive group cannot be emptied one button at a time.
    buttons->setExclusive(false);
    for (QAbstractButton *b : buttons->buttons())
        b->setChecked(false);
    buttons->setExclusive(true);
}

void frmNodeDefaults::showPage(int page)
{
    tabMain->setCurrentIndex(page);
}

// After loading, mode and source go back to 0 and the arrows follow with signals blocked, so their
// lambdas do not commit stale typed text into the freshly loaded values.
void frmNodeDefaults::LoadSettings()
{
    m_model.LoadSettings(m_file, m_errorLog);
    m_model.setBacklightMode(0);
    m_model.setVideoSource(0);
    udL3BacklightMode->blockSignals(true);
    udL3BacklightMode->setValue(0);
    udL3BacklightMode->blockSignals(false);
    udL3VideoSource->blockSignals(true);
    udL3VideoSource->setValue(0);
    udL3VideoSource->blockSignals(false);
    showBacklightMode();
    showVideoSource();
}

void frmNodeDefaults::showBacklightMode()
{
    lblL3BacklightMode->setText(m_model.backlightModeLabel());
    // A value the list does not hold (a file written by hand) is shown as it is.
    cboL3ButtonBacklight->setCurrentIndex(m_model.buttonBacklightIndex());
    cboL3ButtonBacklight->setEditText(m_model.buttonBacklightShown());
    cboL3LCDBacklight->setCurrentIndex(m_model.lcdBacklightIndex());
    cboL3LCDBacklight->setEditText(m_model.lcdBacklightShown());
}

void frmNodeDefaults::showVideoSource()
{
    lblL3VideoSource->setText(m_model.videoSourceLabel());
    txtL3Brightness->setText(m_model.brightnessShown());
    txtL3Contrast->setText(m_model.contrastShown());
    txtL3Contrast->setEnabled(m_model.contrastEnabled());
}

void frmNodeDefaults::txtL3Brightness_Validate()
{
    // The model turns the typed text into the value it keeps and returns that text, which replaces
    // what was typed.
    txtL3Brightness->setText(m_model.brightnessLeft(txtL3Brightness->text()));
}

void frmNodeDefaults::txtL3Contrast_Validate()
{
    // A disabled contrast box is not read.
    if (!m_model.contrastEnabled())
        return;
    txtL3Contrast->setText(m_model.contrastLeft(txtL3Contrast->text()));
}

void frmNodeDefaults::cboL3ButtonBacklight_Validate()
{
    // The model maps the typed text to an index and returns it; the edit text is then set to what
    // the model shows for the stored value.
    cboL3ButtonBacklight->setCurrentIndex(m_model.buttonBacklightLeft(cboL3ButtonBacklight->currentText()));
    cboL3ButtonBacklight->setEditText(m_model.buttonBacklightShown());
}

void frmNodeDefaults::cboL3LCDBacklight_Validate()
{
    cboL3LCDBacklight->setCurrentIndex(m_model.lcdBacklightLeft(cboL3LCDBacklight->currentText()));
    cboL3LCDBacklight->setEditText(m_model.lcdBacklightShown());
}

// isModified is set only by typing and cleared by setText, so text placed by the show methods is
// never validated again, and each edit is taken once.
void frmNodeDefaults::commitEdits()
{
    if (txtL3Brightness->isModified())
        txtL3Brightness_Validate();
    if (txtL3Contrast->isModified())
        txtL3Contrast_Validate();
    if (cboL3ButtonBacklight->lineEdit()->isModified())
        cboL3ButtonBacklight_Validate();
    if (cboL3LCDBacklight->lineEdit()->isModified())
        cboL3LCDBacklight_Validate();
}

bool frmNodeDefaults::SaveSettings()
{
    // Typed text still in a box would otherwise not reach the file.
    commitEdits();
    QString error;
    if (m_model.SaveSettings(m_file, &error))
        return true;
    const QString text = Model::saveFailedText(error);
    // errorLog may be null; only the log gets the file path, the message box shows the error text
    // alone.
    if (m_errorLog)
        m_errorLog->addErrorLog(text + QStringLiteral(" (") + m_file + QLatin1Char(')'));
    m_prompts.messageBox({text, QStringLiteral(ORBIX_PRODUCT_NAME), PromptButtons::Ok, PromptIcon::Exclamation, 1});
    return false;
}

void frmNodeDefaults::cmdSaveChanges_Click()
{
    // A save that failed keeps the dialog open, so nothing the user set is lost.
    if (!SaveSettings())
        return;
    // Marks the save before done() ends exec, so saved() is true for ShowNodeSettings.
    m_saved = true;
    done(QDialog::Accepted);
}

void frmNodeDefaults::cmdCancel_Click()
{
    // Reached also through reject(), so Esc closes without saving.
    m_saved = false;
    done(QDialog::Rejected);
}

void frmNodeDefaults::closeEvent(QCloseEvent *event)
{
    // Asked on every close through the window's close box, even when nothing was changed.
    const PromptAnswer answer = m_prompts.messageBox(
        {Model::saveQuestion(), QStringLiteral(ORBIX_PRODUCT_NAME), PromptButtons::YesNo, PromptIcon::Question, 1});
    if (answer == PromptAnswer::Yes) {
        // Yes with a failed save ignores the event, so the window stays open with the user's
        // values.
        if (!SaveSettings()) {
            event->ignore();
            return;
        }
        m_saved = true;
        done(QDialog::Accepted);
    } else {
        m_saved = false;
        done(QDialog::Rejected);
    }
    event->accept();
}

} // namespace orbix
