// The framework's message box with a choice of buttons, answered with the
// modal result of the button pressed, and its font and colour choosers.
#pragma once

#include <functional>
#include <string>

#include "platform/Forms.h"
#include "platform/Graphics.h"

class QFileDialog;
class QWidget;

namespace platform {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Button set bits.
using TMsgDlgButtons = unsigned;
enum : TMsgDlgButtons {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
};

// Shows Message with the buttons of Buttons in a modal box titled by the
// application's title, over the window it belongs to (BoxOwner); mrCancel
// when the box is closed without a button.
TModalResult MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons);

// MessageDlg whose box leaves every window in reach while it waits for its
// answer: a long operation that pumps messages warns through it and keeps
// its own Stop button usable. CloseInReachMessage closes the open box
// (mrCancel), as a Stop does. Tests answer it through MessageDlgHook.
TModalResult MessageDlgInReach(const std::string& message, TMsgDlgType type,
                               TMsgDlgButtons buttons);
void CloseInReachMessage();

// Replaces the boxes (tests answer here); gets the same arguments.
extern std::function<TModalResult(const std::string& message, TMsgDlgType type,
                                  TMsgDlgButtons buttons)>
    MessageDlgHook;

// The file list of a file dialog in detail: size, type and date as wide as
// their texts, the name taking the room that is left, in a dialog wide
// enough for all four; ExtraWidth is the room the dialog gives to other
// panels beside the list.
void FitDetailColumns(QFileDialog& dialog, int extraWidth = 0);

// What a file dialog does with a pattern typed as its name, where it would
// take the name box's text as the file chosen: a name with * or ? filters
// the list by it (a folder before it, absolute, from the home folder "~" or
// from the folder shown, is entered first), the pattern stays in the box,
// the dialog stays open, and true is returned. False for any other text,
// which the dialog takes as it always does.
bool FilterByTypedPattern(QFileDialog& dialog);

// The font chooser, preset with Font (face, size, styles and colour): true,
// with Font set to the choice, when it is confirmed. Its "fontChooser"
// child is the face, size and style chooser, its "colorButton" opens the
// colour chooser for the font's colour.
bool ExecuteFontDialog(TFont& font, QWidget* parent = nullptr);
// The colour chooser, preset with Color: true, with Color set to the
// choice, when it is confirmed.
bool ExecuteColorDialog(TColor& color, QWidget* parent = nullptr);

}  // namespace platform
