#pragma once

#include <QString>

#include <cstdint>

namespace orbix {

class CommsError;

// The captions of the window that the advice of an explanation names, so that it always names
// what the user sees. The main window passes the captions of its own menus and labels; orbix-cli
// passes the main window's captions as constants (MainWindow()).
struct ExplanationCaptions {
    QString portSection;          // where the transceiver's port is chosen
    QString settingsMenu;         // the Settings menu
    QString downloadSettingsItem; // its download settings entry
    QString infoMenu;             // the Info menu
    QString logItem;              // its log file entry
    QString baudRate;             // the settings dialog's baud-rate frame
    QString bufferSize;           // the settings dialog's buffer frame
    QString safeEnd;              // the label at the safe end of the buffer slider

    // The captions as the main window and its settings dialog show them.
    static ExplanationCaptions MainWindow();
};

// A caption as the user reads it: without the mnemonic marks ("&&" stays one "&"), without a
// shortcut after a tab, and without surrounding blanks.
QString CaptionText(const QString &caption);

// What an explanation needs to know besides the error.
struct ExplanationContext {
    ExplanationCaptions captions = ExplanationCaptions::MainWindow();
    QString supportAddress;
    // The node type the download went to (the direct-USB texts name it).
    QString nodeTypeName;
    // The settings the download ran at: a failure at baud-rate code 1 with buffer setting 0
    // points to the log instead of suggesting safer settings.
    int baudCode = -1;
    int bufferSize = 7;
};

// The explanation of a failure the download's steps recorded as an error code; empty for the
// codes whose routine already told the user everything (0, 5 to 10, 14 and unknown codes).
// Paragraphs are separated by an empty line ("\n\n").
QString ExplainNetworkStatusError(std::int32_t errorCode, const ExplanationContext &context);

// The explanation of an error raised by the frame transfer or the message layer; empty for
// error number 0.
QString ExplainTransferError(std::uint32_t number, const QString &description, const QString &extra,
                             const ExplanationContext &context);
QString ExplainTransferError(const CommsError &error, const ExplanationContext &context);

} // namespace orbix
