// What the main window's menu commands need besides the form: the maker's
// addresses and the questions the commands ask the user.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace imaging {
class TSaveImagingDialog;
}

namespace mosaic {

// The maker's web site, its help pages, its update page and its mailbox.
constexpr const char* MakerSite = "http://www.varnex.example";
constexpr const char* HelpPage = "http://www.varnex.example/Webhelp/QuiltorPro/index.htm";
constexpr const char* UpdatePage = "http://www.varnex.example/Updates/QuiltorProUpdate.htm";
constexpr const char* FeedbackAddress = "feedback@varnex.example";
constexpr const char* WebUpdateCaption = " Quiltor Pro web-update ";

// The one-based entry of a save filter whose first pattern is "*." + Ext
// (lower case, without the dot); 1 when none is.
int SaveFilterIndexOf(const std::string& filter, const std::string& ext);

// The dialogs of the commands. Each starts as the real dialog; tests put
// their own answers in.
struct TCommandDialogs {
  // An information box with OK and Cancel; true for OK.
  std::function<bool(QWidget* parent, const std::string& text)> Confirm;
  // A save dialog over Filters ("description|*.ext" entries) proposing a
  // name; the chosen path, or empty when cancelled.
  std::function<std::string(QWidget* parent, const std::string& proposed,
                            const std::vector<std::string>& filters)>
      SaveFileName;
  // Runs the picture save dialog the program has prepared (its filter,
  // preselected type, proposed name and attached picture); true when the
  // user confirmed a name, which the dialog then holds.
  std::function<bool(QWidget* parent, imaging::TSaveImagingDialog& dialog)> SavePicture;
  // The open-picture dialog, starting in Folder; the chosen path or empty.
  std::function<std::string(QWidget* parent, const std::string& folder)> OpenPictureName;
  // The colour dialog starting at Color ($BBGGRR); false when cancelled.
  std::function<bool(QWidget* parent, int& color)> ChooseColor;

  TCommandDialogs();
};

// "mailto:" + address + "?subject=" + subject + "&body=" + body, the texts
// percent-encoded so that a "&" or "#" in them stays text.
std::string MailLink(const std::string& address, const std::string& subject,
                     const std::string& body);

// The feedback invitation of start N: every "25" of the first text becomes N.
std::string FeedbackInvitation(const std::string& first, const std::string& second,
                               const std::string& third, int startCount);

}  // namespace mosaic
