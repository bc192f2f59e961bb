// The small windows built at run time (plain host, progress, one-line input,
// folder chooser, status) and the continue flag their Cancel buttons clear.
// All run on the GUI thread; the windows are modeless and stay on top.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

// CaptionTexts, the windows' texts, come with the language strings.
#include "mosaic/engine/LanguageRead.h"

class QWidget;
class QProgressBar;
class QLineEdit;
class QPushButton;
class QLabel;

namespace mosaic {

// True while a long operation may go on: set when a progress window opens
// (unless the program is ending), cleared by its Cancel button and when the
// program quits, polled by the operations. The status window has a Cancel
// of its own: its work is not the progress window's.
extern bool ContinueFlag;
// An input window is open; further input requests are ignored.
extern bool InputOpen;
extern std::string ChosenFolder;

extern QWidget* PlainWindow;
extern QWidget* ProgressWindow;
extern QWidget* InputWindow;
extern QWidget* FolderWindow;
extern QWidget* StatusWindow;
extern QProgressBar* CurrentProgressBar;
extern QLineEdit* InputEdit;
extern QPushButton* StatusButton;

// What the input and folder windows run when the user confirms. The main
// form it runs on is kept only to show whose callback it is.
void SetDialogCallback(std::function<void()> callback, QWidget* mainForm);

// The window holds the given widgets side by side. They are laid in it
// before it shows, as a skinned frame makes room for itself through the
// margins of a layout it finds when it goes on.
void ShowPlainWindow(const std::string& caption, int clientWidth, int clientHeight,
                     const std::vector<QWidget*>& content = {});

void ShowProgress(const std::string& text, int max);
void SetProgressCaption(const std::string& text);
void SetProgressText(const std::string& text);
// Told each line SetProgressText puts under the bar, once it is there: the
// steps of an operation as its window names them (the tests follow them).
extern std::function<void(const std::string& text)> ProgressTextHook;
void SetProgressMax(int max);
void ProgressCancelClick();
// Hides the progress window (the operations close it when they end).
void CloseProgress();

void ShowInputDialog(const std::string& prompt, const std::string& defaultText);
void SetInputTitle(const std::string& caption);
void InputOkClick();
void InputCancelClick();

// The title is shown as the window title.
void ShowFolderDialog(const std::string& title, const std::string& prompt);
void FolderTreeChange(const std::string& path);
// Sets ChosenFolder to the folder typed into the edit, or else to the one
// selected in the tree, hides the window and runs the callback. A typed
// folder that does not exist is refused with a message; the window stays.
void FolderOkClick();
void FolderCancelClick();
// Asks for a name and creates that folder below the selected one. Name is
// the answer of the prompt (the prompt is asked when it is null).
void NewFolderClick(const std::string* name = nullptr);

// OnConfirm runs when the confirm button is clicked; the button starts
// greyed, and the caller enables StatusButton once there is something to
// confirm. OnCancel runs when the window's Cancel is clicked (or Esc
// pressed): work that waits without reporting back is stopped by it at
// once. Both stay the window's own: another window's callback or Cancel
// never reaches them, nor theirs another's.
void ShowStatusWindow(const std::string& caption, std::function<void()> onConfirm = nullptr,
                      std::function<void()> onCancel = nullptr);
void SetStatusValues(const std::string& a, const std::string& b, const std::string& c,
                     const std::string& d);
void SetStatusText(const std::string& upper, const std::string& lower);
void StatusCancelClick();

// Frees every run-time window (at the end of the program).
void FreeRuntimeWindows();

}  // namespace mosaic
