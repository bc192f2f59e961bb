#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QtTest/QTest>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_RangeBars.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/views/imagingdialogs.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Layer.h"
#include "mosaic/app/AboutBox.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/app/tests/FileDialogColumns.h"
#include "mosaic/engine/LanguageRead.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/SysUtils.h"
#include "platform/Threads.h"
#include "platform/tests/FileSizeLimit.h"
#include "platform/tests/PumpUntil.h"
#include "platform/tests/ScopedEnv.h"
#include "platform/tests/TempDir.h"
#include "skinning/SkinData.h"
#include "webupdate/WebUpdate.h"
#include "webupdate/tests/TestHttpServer.h"

namespace mosaic {
namespace {

// A main window on an installed settings key in a temporary home, with the
// shell and the dialogs answered by the test.
class CommandsTest : public ::testing::Test {
 protected:
  CommandsTest() {
    platform::EnsureWidgetApplication();
    platform::Application.ShowMessageHook = [this](const std::string& m) { messages.push_back(m); };
    platform::ShellExecuteHook = [this](const std::string& target, const std::string& params) {
      shell.push_back(target + (params.empty() ? "" : " " + params));
      return 42;
    };
  }
  ~CommandsTest() override {
    platform::Application.ShowMessageHook = nullptr;
    platform::ShellExecuteHook = nullptr;
    FreeRuntimeWindows();
  }

  void Install(int starts, bool feedback = false) {
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(SettingsKey, true));
    reg.WriteString("Language", "English");
    reg.WriteInteger("Starts", starts - 1);
    reg.WriteInteger("Feedback", feedback ? 1 : 0);
    reg.CloseKey();
  }
  std::unique_ptr<TForm1> Form(int starts = 1) {
    Install(starts);
    auto form = std::make_unique<TForm1>();
    form->DoCreate();
    EXPECT_TRUE(form->InstallationOk);
    // Every question is cancelled unless a test answers otherwise.
    form->Dialogs.Confirm = [this](QWidget*, const std::string& text) {
      asked.push_back(text);
      return false;
    };
    return form;
  }
  static int StoredInteger(const char* name) {
    platform::TRegistry reg;
    EXPECT_TRUE(reg.OpenKey(SettingsKey, false));
    return reg.ValueExists(name) ? reg.ReadInteger(name) : -1;
  }
  template <class T>
  static T* Find(TForm1& form, const char* name) {
    T* found = form.MainWindow()->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Whether a line of the status window shows Text: whole, or, where the
  // machine's font makes it wider than the window, cut short with the
  // whole as the line's tooltip.
  static bool Shows(const std::string& text) {
    if (!StatusWindow) return false;
    for (QLabel* l : StatusWindow->findChildren<QLabel*>())
      if (l->text().toStdString() == text ||
          (l->toolTip().toStdString() == text && l->text().endsWith(QChar(0x2026))))
        return true;
    return false;
  }

  platform::testing::TempDir home_;
  platform::testing::ScopedEnv config_{"XDG_CONFIG_HOME", (home_.Path() + "/config").c_str()};
  platform::testing::ScopedEnv data_{"XDG_DATA_HOME", (home_.Path() + "/data").c_str()};
  platform::testing::ScopedEnv noProxy_{"no_proxy", "*"};
  std::vector<std::string> messages, shell, asked;
};

TEST_F(CommandsTest, SkinsAreStoredAndSwitchedOffAndOn) {
  auto form = Form();
  Find<QAction>(*form, "SkinItem4")->trigger();
  EXPECT_EQ(StoredInteger("Skin"), 4);
  EXPECT_FALSE(form->SkinData1->Active());
  Find<QAction>(*form, "SkinItem2")->trigger();
  EXPECT_EQ(StoredInteger("Skin"), 2);
  EXPECT_TRUE(form->SkinData1->Active());
  EXPECT_TRUE(Find<QAction>(*form, "SkinItem2")->isChecked());
  EXPECT_FALSE(Find<QAction>(*form, "SkinItem4")->isChecked());
  form->SelectSkin(SkinOff);
  EXPECT_FALSE(form->SkinData1->Active());
}

TEST_F(CommandsTest, WhatTheProgramDrawsItselfFollowsTheSkin) {
  auto form = Form();
  auto* viewer = Find<bm32::TImgView32>(*form, "Viewer32");
  EXPECT_EQ(viewer->Color(), platform::clWindow);
  form->SelectSkin(1);  // dark
  const skinning::TSkinDefinition& skin = form->SkinData1->Skin();
  const platform::TColor face = skin.Colors[skinning::csButtonFace];
  EXPECT_EQ(viewer->Color(), face);
  EXPECT_EQ(Find<bm32::TImgView32>(*form, "Painter32")->Color(), face);
  EXPECT_EQ(form->ImgEnCrop->Background(), face);
  EXPECT_EQ(form->PlotLook.Ground, bm32::ColorToColor32(face));
  form->PlotLibraryColors();
  const bm32::TBitmap32* plot = Find<bm32::TImage32>(*form, "ImgLib32")->Bitmap();
  ASSERT_GT(plot->Width(), 4);
  EXPECT_EQ(plot->GetPixelUnchecked(3, 3), bm32::ColorToColor32(face));

  // The status texts take the panel's colours: its own when idle, a green
  // that stands out from a dark ground when busy; the insert-mode panel is
  // greyed towards the ground while the paintbrush is off.
  QWidget* bottom = Find<QWidget>(*form, "BottomPanel");
  QPalette dark = bottom->palette();
  dark.setColor(QPalette::Window, QColor(48, 50, 54));
  dark.setColor(QPalette::WindowText, QColor(222, 224, 228));
  bottom->setPalette(dark);
  QLabel* status = Find<QLabel>(*form, "StatusPanel");
  form->SetStatus("Working", true);
  EXPECT_GT(status->palette().color(QPalette::WindowText).lightness(), 128);
  form->SetStatus("Ready", false);
  EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor(222, 224, 228));
  form->PaintbrushActive = false;
  form->ColorInsPanel();
  const QColor ins = Find<QLabel>(*form, "InsPanel")->palette().color(QPalette::WindowText);
  EXPECT_LT(ins.lightness(), QColor(222, 224, 228).lightness());
  EXPECT_GT(ins.lightness(), QColor(48, 50, 54).lightness());
  form->PaintbrushActive = true;
  form->ColorInsPanel();
  EXPECT_EQ(Find<QLabel>(*form, "InsPanel")->palette().color(QPalette::WindowText),
            QColor(222, 224, 228));

  form->SelectSkin(SkinOff);
  EXPECT_EQ(viewer->Color(), platform::clWindow);
  EXPECT_EQ(form->ImgEnCrop->Background(), platform::clBtnFace);
  EXPECT_EQ(form->PlotLook.Ground, TPlotLook{}.Ground);
}

// A status longer than its field (the hint for choosing a substitute)
// takes no room from the other fields, which keep theirs and show their
// texts whole; its own field shows it whole over more lines, the bar
// growing to hold them, and the bar goes back to one line after it. At
// 1600 pixels the plain hint fits one line; twice over it does not.
TEST_F(CommandsTest, ALongStatusIsShownWholeAndLeavesTheOtherFieldsTheirRoom) {
  auto form = Form();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 60000));
  const char* others[] = {"LibPanel", "SizePanel", "PosPanel", "InsPanel", "RAMPanel", "DatePanel"};
  Find<QLabel>(*form, "SizePanel")->setText("Memory needed: 13 MB");
  Find<QLabel>(*form, "PosPanel")->setText("Cell RC = (12,7)");
  QLabel* status = Find<QLabel>(*form, "StatusPanel");
  QWidget* bar = Find<QWidget>(*form, "BottomPanel");
  const struct {
    int width;
    std::string hint;
  } cases[] = {{1024, Lang(399)},
               {1280, Lang(399)},
               {1600, Lang(399)},
               {1280, Lang(399) + " " + Lang(399)},
               {1600, Lang(399) + " " + Lang(399) + " " + Lang(399)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + ": " + c.hint);
    form->resize(c.width, 800);
    form->SetStatus("Ready", false);
    QApplication::processEvents();
    const int oneLine = bar->height();
    std::vector<int> widths;
    for (const char* name : others) widths.push_back(Find<QLabel>(*form, name)->width());
    const int statusWidth = status->width();
    form->SetStatus(c.hint, false);
    const QFontMetrics metrics = status->fontMetrics();
    // The text whole in the field's room, the lines it needs as the font
    // measures them, once the bar has been laid out again.
    const auto whole = [&] {
      const QRect room = status->contentsRect();
      const QRect needed =
          metrics.boundingRect(room, status->alignment() | Qt::TextWordWrap, status->text());
      return needed.width() <= room.width() && needed.height() <= room.height();
    };
    EXPECT_TRUE(platform::testing::PumpUntil(whole));
    for (size_t i = 0; i < std::size(others); ++i) {
      QLabel* panel = Find<QLabel>(*form, others[i]);
      EXPECT_EQ(panel->width(), widths[i]) << others[i];
      EXPECT_GE(panel->contentsRect().width(),
                panel->fontMetrics().horizontalAdvance(panel->text()))
          << others[i];
    }
    EXPECT_EQ(status->width(), statusWidth);
    EXPECT_EQ(status->text().toStdString(), " " + c.hint);
    const bool oneLineFits =
        metrics.horizontalAdvance(status->text()) <= status->contentsRect().width();
    EXPECT_EQ(oneLineFits, bar->height() == oneLine);
    status->grab();
    EXPECT_TRUE(status->toolTip().isEmpty()) << status->toolTip().toStdString();
    form->SetStatus("Ready", false);
    EXPECT_TRUE(platform::testing::PumpUntil([&] { return bar->height() == oneLine; }));
    status->grab();
    EXPECT_TRUE(status->toolTip().isEmpty());
  }
}

TEST_F(CommandsTest, EmptyPictureBoxesShowTheSkinsGround) {
  // The source preview and the colour plots before a source or a library
  // is loaded: the skin's ground, the window colour without a skin.
  auto form = Form();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 60000));
  const auto grounds = [&](const QColor& want) {
    for (const char* name : {"ImgSource32", "ImgLib32", "ImgSrc32"}) {
      SCOPED_TRACE(name);
      auto* box = Find<bm32::TImage32>(*form, name);
      ASSERT_TRUE(box->Bitmap()->IsEmpty());
      const QImage shown = box->grab().toImage();
      ASSERT_FALSE(shown.isNull());
      for (QPoint p : {QPoint(1, 1), QPoint(shown.width() / 2, shown.height() / 2),
                       QPoint(shown.width() - 2, shown.height() - 2)})
        EXPECT_EQ(shown.pixelColor(p), want) << p.x() << "," << p.y();
    }
  };
  Find<QAction>(*form, "SkinItem1")->trigger();  // Dark
  const skinning::TSkinDefinition& skin = form->SkinData1->Skin();
  grounds(platform::ToQColor(skin.Colors[skinning::csButtonFace]));
  Find<QAction>(*form, "SkinItem4")->trigger();  // none
  grounds(platform::ToQColor(platform::clWindow));
}

TEST_F(CommandsTest, EmptyPostProcessPreviewShowsTheSkinsGround) {
  // The post-process page, brought up by its View item and its tab, before
  // any build: its preview shows the ground all over, as the other empty
  // boxes do, whatever the skin.
  auto form = Form();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 60000));
  QAction* item = Find<QAction>(*form, "Postprocess1");
  if (!item->isChecked()) item->trigger();
  QTabWidget* pages = Find<QTabWidget>(*form, "PageControl2");
  QWidget* page = Find<QWidget>(*form, "TabSheet18");
  ASSERT_TRUE(pages->isTabVisible(pages->indexOf(page)));
  pages->setCurrentWidget(page);
  auto* preview = Find<bm32::TImage32>(*form, "PostImgView");
  QTRY_VERIFY_WITH_TIMEOUT(preview->isVisible(), 60000);
  const auto ground = [&](const QColor& want) {
    const QImage shown = preview->grab().toImage();
    ASSERT_FALSE(shown.isNull());
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) {
        const QPoint p(1 + (shown.width() - 3) * i / 4, 1 + (shown.height() - 3) * j / 4);
        EXPECT_EQ(shown.pixelColor(p), want) << p.x() << "," << p.y();
      }
  };
  for (const char* skinItem : {"SkinItem1", "SkinItem0"}) {  // Dark, then a light one
    SCOPED_TRACE(skinItem);
    Find<QAction>(*form, skinItem)->trigger();
    ground(platform::ToQColor(form->SkinData1->Skin().Colors[skinning::csButtonFace]));
  }
  Find<QAction>(*form, "SkinItem4")->trigger();  // none
  ground(platform::ToQColor(platform::clWindow));
}

TEST_F(CommandsTest, ViewItemsToggleAndStoreThePages) {
  auto form = Form();
  QAction* patterns = Find<QAction>(*form, "Patterns1");
  const bool before = patterns->isChecked();
  patterns->trigger();
  EXPECT_EQ(patterns->isChecked(), !before);
  QTabWidget* pages = Find<QTabWidget>(*form, "PageControl2");
  EXPECT_EQ(pages->isTabVisible(pages->indexOf(Find<QWidget>(*form, "TabSheet2"))), !before);
  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(SettingsKey, false));
  EXPECT_EQ(reg.ReadString("WinView").substr(0, 1), before ? "0" : "1");
}

TEST_F(CommandsTest, InsKeyTogglesInsertMode) {
  auto form = Form();
  QLabel* panel = Find<QLabel>(*form, "InsPanel");
  ASSERT_TRUE(form->InsertMode);
  form->EscapePressed(45);
  EXPECT_FALSE(form->InsertMode);
  EXPECT_EQ(panel->text(), "Ovr");
  form->EscapePressed(27);  // no other key does anything
  EXPECT_EQ(panel->text(), "Ovr");
  form->EscapePressed(45);
  EXPECT_EQ(panel->text(), "Ins");
}

TEST_F(CommandsTest, PageChangeHidesTheLocator) {
  auto form = Form();
  form->SourceOverlayB->SetVisible(true);
  QTabWidget* pages = Find<QTabWidget>(*form, "PageControl1");
  pages->setCurrentIndex(pages->currentIndex() == 0 ? 1 : 0);
  EXPECT_FALSE(form->SourceOverlayB->Visible());
}

TEST_F(CommandsTest, FeedbackInvitationCountsTheStartsAndComesUntilAccepted) {
  EXPECT_EQ(FeedbackInvitation("25 starts, 25 times", "b", "c", 50),
            "50 starts, 50 times\r\nb\r\nc");
  auto form = Form(50);
  EXPECT_EQ(form->StartCount, 50);
  // Cancel at the second question: nothing is stored, and it comes again.
  form->Dialogs.Confirm = [this](QWidget*, const std::string& text) {
    asked.push_back(text);
    return asked.size() == 1;
  };
  form->FormActivate(form.get());
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_NE(asked[0].find("started Quiltor Pro 50 times"), std::string::npos) << asked[0];
  EXPECT_FALSE(form->FeedbackGiven);
  EXPECT_EQ(StoredInteger("Feedback"), 0);
  EXPECT_TRUE(shell.empty());
  // The activation the dismissal gives back asks nothing; one after another
  // window of the program had the focus asks again.
  form->FormActivate(form.get());
  EXPECT_EQ(asked.size(), 2u);
  QWidget other;
  other.show();
  other.activateWindow();
  QApplication::processEvents();
  ASSERT_EQ(QGuiApplication::focusWindow(), other.windowHandle());

  form->Dialogs.Confirm = [this](QWidget*, const std::string& text) {
    asked.push_back(text);
    return true;
  };
  form->FormActivate(form.get());
  ASSERT_EQ(asked.size(), 4u);
  ASSERT_EQ(shell.size(), 1u);
  const QUrl mail(QString::fromStdString(shell[0]));
  EXPECT_EQ(mail.scheme(), "mailto");
  EXPECT_NE(mail.toString().toStdString().find("subject=Quiltor Pro feedback"), std::string::npos)
      << shell[0];
  EXPECT_TRUE(form->FeedbackGiven);
  EXPECT_EQ(StoredInteger("Feedback"), 1);
  form->FormActivate(form.get());
  EXPECT_EQ(asked.size(), 4u);  // never again
}

TEST_F(CommandsTest, NoInvitationOnOtherStarts) {
  auto form = Form(24);
  form->Dialogs.Confirm = [this](QWidget*, const std::string& text) {
    asked.push_back(text);
    return true;
  };
  form->FormActivate(form.get());
  EXPECT_TRUE(asked.empty());
}

TEST_F(CommandsTest, HelpSiteAndMail) {
  auto form = Form();
  bool ok = false;
  form->Dialogs.Confirm = [&](QWidget*, const std::string& text) {
    asked.push_back(text);
    return ok;
  };
  Find<QAction>(*form, "Help1")->trigger();
  Find<QAction>(*form, "Visitwebsite1")->trigger();
  Find<QAction>(*form, "Sendemail1")->trigger();  // cancelled
  ASSERT_EQ(shell.size(), 2u);
  EXPECT_TRUE(shell[0].ends_with("/Webhelp/QuiltorPro/index.htm"));
  EXPECT_EQ(shell[1], MakerSite);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], Lang(226) + "\r\n" + Lang(225));
  ok = true;
  form->SendAnEmail();
  ASSERT_EQ(shell.size(), 3u);
  EXPECT_EQ(shell[2],
            "mailto:" + std::string(FeedbackAddress) + "?subject=Quiltor%20Pro&body=Hello%2C");
  // Texts with the link's own characters stay texts.
  EXPECT_EQ(MailLink("a@b", "x&y", "#1 ?"), "mailto:a@b?subject=x%26y&body=%231%20%3F");

  // With nothing to open an address the user is told which one to open.
  platform::ShellExecuteHook = [](const std::string&, const std::string&) { return 0; };
  std::vector<std::string> boxes;
  platform::MessageDlgHook = [&](const std::string& text, platform::TMsgDlgType,
                                 platform::TMsgDlgButtons) {
    boxes.push_back(text);
    return platform::mrOk;
  };
  Find<QAction>(*form, "Help1")->trigger();
  form->SendAnEmail();
  platform::MessageDlgHook = nullptr;
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], Lang(382) + ":\n\n" + HelpPage);
  // A mail link is given as the e-mail address one types, not escaped.
  EXPECT_EQ(boxes[1], Lang(382) + ":\n\n" + std::string(FeedbackAddress));

  // Through the desktop's opener, which finds no mail program set up.
  platform::ShellExecuteHook = nullptr;
  platform::testing::TempDir bin;
  const std::string opener = bin.File("xdg-open");
  std::ofstream(opener) << "#!/bin/sh\nexit 3\n";
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  platform::testing::ScopedEnv path("PATH", bin.Path().c_str());
  platform::MessageDlgHook = [&](const std::string& text, platform::TMsgDlgType,
                                 platform::TMsgDlgButtons) {
    boxes.push_back(text);
    return platform::mrOk;
  };
  Find<QAction>(*form, "Sendemail1")->trigger();
  platform::MessageDlgHook = nullptr;
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2], Lang(382) + ":\n\n" + std::string(FeedbackAddress));
}

// The menu's shortcuts reach the main window again once the "New tile
// library" window is closed, by its Exit or its close box, whatever widget
// had the keys there: the window that had them is gone, and nothing on the
// desktop may give them back.
TEST_F(CommandsTest, MenuShortcutsWorkAfterTheLibraryWindowCloses) {
  auto form = Form();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 60000));
  int saveDialogs = 0;
  form->Dialogs.SavePicture = [&](QWidget*, imaging::TSaveImagingDialog&) {
    ++saveDialogs;
    return false;
  };
  Find<bm32::TImgView32>(*form, "Viewer32")->Bitmap()->SetSize(8, 8);
  form->ResultShown = form->MosaicBuilt = true;
  form->EnableResultCommands();
  const struct {
    const char* Action;
    QKeyCombination Keys;
  } shortcuts[] = {{"Savemosaic1", Qt::CTRL | Qt::Key_S},
                   {"Printmosaic1", Qt::CTRL | Qt::Key_P},
                   {"Help1", QKeyCombination(Qt::Key_F2)},
                   {"Aboutus1", QKeyCombination(Qt::Key_F1)}};
  std::map<std::string, int> triggered;
  for (const auto& s : shortcuts) {
    QAction* action = Find<QAction>(*form, s.Action);
    ASSERT_EQ(action->shortcut(), QKeySequence(s.Keys)) << s.Action;
    QObject::connect(action, &QAction::triggered,
                     [&triggered, name = s.Action] { ++triggered[name]; });
  }
  for (bool byExit : {true, false}) {
    SCOPED_TRACE(byExit ? "closed by Exit" : "closed by its close box");
    Find<QAction>(*form, "Create1")->trigger();
    ASSERT_NE(PlainWindow, nullptr);
    PlainWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(PlainWindow, 60000));
    PlainWindow->findChild<QWidget*>("DirectoryListBox1")->setFocus();
    if (byExit)
      PlainWindow->findChild<QPushButton*>("LibCancelBtn")->click();
    else
      PlainWindow->close();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 60000));
    for (const auto& s : shortcuts) {
      SCOPED_TRACE(s.Action);
      const int before = triggered[s.Action];
      // The keys go where the desktop sends them: the window with the focus.
      QWindow* keys = QGuiApplication::focusWindow();
      ASSERT_NE(keys, nullptr);
      QTest::keyClick(keys, s.Keys.key(), s.Keys.keyboardModifiers());
      EXPECT_EQ(triggered[s.Action], before + 1);
    }
  }
  EXPECT_EQ(saveDialogs, 2);
}

TEST_F(CommandsTest, BackgroundAndGridColours) {
  auto form = Form();
  int offered = 0x0000FF;
  form->Dialogs.ChooseColor = [&](QWidget*, int& color) {
    color = offered;
    return offered >= 0;
  };
  QCheckBox* background = Find<QCheckBox>(*form, "BackgroundBox");
  background->setChecked(true);
  Find<QPushButton>(*form, "BackColorBtn")->click();
  EXPECT_EQ(form->BackColor, 0x0000FF);
  EXPECT_EQ(Find<QFrame>(*form, "BackShape")->palette().color(QPalette::Window),
            QColor(0xFF, 0, 0));
  offered = 0x00FF00;
  Find<QPushButton>(*form, "GridColorBtn")->click();
  EXPECT_EQ(form->GridColor, 0x00FF00);
  EXPECT_EQ(form->BackColor, 0x0000FF);
  offered = -1;  // cancelled: nothing changes
  Find<QPushButton>(*form, "GridColorBtn")->click();
  EXPECT_EQ(form->GridColor, 0x00FF00);

  background->setChecked(false);
  EXPECT_EQ(form->BackColor, 0xFFFFFF);
  background->setChecked(true);
  EXPECT_EQ(form->BackColor, 0xFFFFFF);

  // Restoring a snapshot applies the dialog's colour without asking.
  form->Dialogs.ChooseColor = [](QWidget*, int&) -> bool {
    ADD_FAILURE() << "asked while restoring";
    return false;
  };
  form->DialogColor = 0x123456;
  form->RestoringSnapshot = true;
  form->CreateColorGlyph(Find<QPushButton>(*form, "BackColorBtn"));
  EXPECT_EQ(form->BackColor, 0x123456);
}

TEST_F(CommandsTest, TextureBarsSetLabelsAndLayerTransparency) {
  auto form = Form();
  form->SourceBitmap->SetSize(40, 30);
  form->TextureBitmap->SetSize(8, 8);
  Find<bm32::TGaugeBar>(*form, "TransBar3")->SetPosition(40);
  Find<bm32::TGaugeBar>(*form, "SizeBar3")->SetPosition(15);
  EXPECT_EQ(Find<QLabel>(*form, "TxtSizeLbl")->text().toStdString(), Lang(94) + ": 1.5");
  EXPECT_EQ(Find<QLabel>(*form, "TxtTransLbl")->text().toStdString(), Lang(80) + ": 40");
  EXPECT_EQ(form->ImgEnCrop->GetLayer(2)->Transparency, 153);  // 255 - 40 x 2.55
  EXPECT_EQ(form->ImgEnCrop->CurrentLayerIndex(), 1);
  // The size bar tiles the texture over the whole source.
  EXPECT_EQ(form->ImgEnCrop->GetLayer(2)->Bitmap->Width(), 40);
  EXPECT_EQ(form->ImgEnCrop->GetLayer(2)->Bitmap->Height(), 30);
}

TEST_F(CommandsTest, SourceMaskAndTextureAreLoaded) {
  auto form = Form();
  QImage image(12, 8, QImage::Format_RGB32);
  image.fill(QColor(30, 60, 90));
  const std::string mask = home_.File("mask.png");
  ASSERT_TRUE(image.save(QString::fromStdString(mask)));
  std::string chosen = mask;
  form->Dialogs.OpenPictureName = [&](QWidget*, const std::string&) { return chosen; };
  Find<QPushButton>(*form, "Button1")->click();
  EXPECT_EQ(form->SourceMask32->Width(), 12);
  EXPECT_EQ(form->SourceMask32->GetPixelUnchecked(5, 5), bm32::MakeColor32(30, 60, 90));
  chosen.clear();  // cancelled
  form->LoadSourceMask();
  EXPECT_EQ(form->SourceMask32->Width(), 12);
  chosen = home_.File("missing.png");
  EXPECT_ANY_THROW(form->LoadSourceMask());
  EXPECT_EQ(form->SourceMask32->Width(), 12);

  std::filesystem::create_directories(form->TexturesFolder);
  std::filesystem::create_directories(form->LibrariesFolder);
  ASSERT_TRUE(image.save(QString::fromStdString(form->TexturesFolder + "Linen.jpg")));
  form->BuildStartupLists();
  form->TxtComboChange();
  EXPECT_EQ(form->TextureName, "Linen.jpg");
  EXPECT_EQ(form->TextureBitmap->Width(), 12);
}

// The picture dialogs start among the user's pictures, then where the last
// picture came from (in a later run: the source in force), never in the
// folder the program was started from or the one another dialog saw last.
TEST_F(CommandsTest, PictureDialogsStartAmongTheUsersPicturesThenWhereTheLastOneWas) {
  platform::testing::ScopedEnv home("HOME", home_.Path().c_str());
  std::filesystem::create_directories(home_.File("Pictures"));
  std::filesystem::create_directories(home_.File("trip"));
  QImage image(16, 12, QImage::Format_RGB32);
  image.fill(QColor(20, 120, 40));
  const std::string picture = home_.File("trip/beach.png");
  ASSERT_TRUE(image.save(QString::fromStdString(picture)));
  std::vector<std::string> folders;
  std::string chosen;
  auto answer = [&](TForm1& form) {
    form.Dialogs.OpenPictureName = [&](QWidget*, const std::string& folder) {
      folders.push_back(folder);
      return chosen;
    };
  };
  auto form = Form();
  answer(*form);
  Find<QAction>(*form, "New1")->trigger();  // cancelled
  chosen = picture;
  Find<QAction>(*form, "New1")->trigger();
  ASSERT_EQ(form->RecentSources.Entry(1), picture);
  chosen.clear();
  Find<QPushButton>(*form, "Button1")->click();  // the source mask's Open
  EXPECT_EQ(folders, (std::vector<std::string>{home_.File("Pictures"), home_.File("Pictures"),
                                               home_.File("trip/")}));

  // Save mosaic: at first among the pictures.
  std::string proposed;
  form->Dialogs.SavePicture = [&](QWidget*, imaging::TSaveImagingDialog& dialog) {
    proposed = dialog.FileName();
    return false;
  };
  bm32::TBitmap32* result = Find<bm32::TImgView32>(*form, "Viewer32")->Bitmap();
  result->SetSize(8, 8);
  form->ResultShown = true;
  form->EnableResultCommands();
  Find<QAction>(*form, "Savemosaic1")->trigger();
  EXPECT_EQ(proposed, home_.File("Pictures/mosaic.tif"));

  // The next run starts where its source lies.
  form.reset();
  folders.clear();
  form = Form();
  answer(*form);
  Find<QAction>(*form, "New1")->trigger();
  EXPECT_EQ(folders, std::vector<std::string>{home_.File("trip/")});
}

// File > New asks in the picture dialog, whose list shows each picture's
// size, type and date whole beside the preview.
TEST_F(CommandsTest, ThePictureDialogShowsSizeTypeAndDateWhole) {
  platform::testing::ScopedEnv home("HOME", home_.Path().c_str());
  QImage image(16, 12, QImage::Format_RGB32);
  image.fill(QColor(20, 120, 40));
  std::filesystem::create_directories(home_.File("Pictures"));
  for (const char* name : {"Autumn leaves in the park at dusk.jpg", "B.png"})
    ASSERT_TRUE(image.save(QString::fromStdString(home_.File(std::string("Pictures/") + name))));
  auto form = Form();
  std::vector<std::string> cut{"no dialog"};
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    cut = testing::CutDetailColumns(*dialog, 2);
    dialog->close();
  });
  Find<QAction>(*form, "New1")->trigger();
  EXPECT_TRUE(cut.empty()) << cut.front();
}

TEST_F(CommandsTest, ResultIsSavedInTheChosenFormat) {
  auto form = Form();
  bm32::TBitmap32* result = Find<bm32::TImgView32>(*form, "Viewer32")->Bitmap();
  // An odd width, whose rows need padding in most formats, and a colour of
  // its own in every pixel: 231 colours, which a palette of 256 holds, in
  // steps smooth enough for the lossy codecs.
  constexpr int W = 21, H = 11;
  auto colour = [](int x, int y) { return bm32::MakeColor32(12 * x, 23 * y, 250 - 5 * x - 9 * y); };
  result->SetSize(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) result->SetPixelUnchecked(x, y, colour(x, y));
  // As a finished build leaves it.
  form->ResultShown = true;
  form->EnableResultCommands();
  bm32::TBitmap32* paint = Find<bm32::TImgView32>(*form, "Painter32")->Bitmap();
  paint->SetSize(7, 5);
  paint->Clear(bm32::MakeColor32(0, 0, 255));
  std::string name, proposed, filter;
  int offeredIndex = 0;
  form->Dialogs.SavePicture = [&](QWidget*, imaging::TSaveImagingDialog& dialog) {
    proposed = dialog.FileName();
    filter = dialog.Filter;
    offeredIndex = dialog.FilterIndex();
    dialog.SetFileName(name);
    return !name.empty();
  };
  name = home_.File("mosaic.tif");
  Find<QAction>(*form, "Savemosaic1")->trigger();
  EXPECT_EQ(filter, imaging::TOpenImagingDialog::BuildFilter(true));
  EXPECT_EQ(imaging::TOpenImagingDialog::FilterPatterns(filter, offeredIndex).rfind("*.tif;", 0),
            0u);
  EXPECT_EQ(platform::ExtractFileName(proposed), "mosaic.tif");

  // What a format keeps of the picture. The lossless ones keep every
  // channel; JPEG at its default quality, which also halves the colour
  // resolution, comes within 21 and 4.1 on average, HD Photo within 7 and
  // 1.3; WBMP keeps one bit: white where the picture is lighter than mid-grey.
  struct Lossy {
    int most;
    double mean;
  };
  const std::map<std::string, Lossy> lossy = {{".jpg", {24, 5}}, {".wdp", {8, 2}}};
  auto compare = [&](const std::string& ext, const char* reader, auto pixelAt) {
    SCOPED_TRACE(reader);
    const auto kept = lossy.find(ext);
    int most = 0, sum = 0, wrong = 0;
    std::string first;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bm32::TColor32 want = colour(x, y), got = pixelAt(x, y) & 0xFFFFFF;
        bool right = true;
        if (ext == ".wbmp") {
          const double luma =
              0.299 * bm32::RedOf(want) + 0.587 * bm32::GreenOf(want) + 0.114 * bm32::BlueOf(want);
          right = std::abs(luma - 128) <= 2 || got == (luma > 128 ? 0xFFFFFFu : 0u);
        } else {
          for (int shift : {0, 8, 16}) {
            const int d = std::abs(int((want >> shift) & 255) - int((got >> shift) & 255));
            most = std::max(most, d);
            sum += d;
            right = right && (d == 0 || kept != lossy.end());
          }
        }
        if (!right && wrong++ == 0) {
          std::ostringstream at;
          at << "(" << x << ", " << y << ") is " << std::hex << got << " for " << (want & 0xFFFFFF);
          first = at.str();
        }
      }
    EXPECT_EQ(wrong, 0) << "pixels, the first " << first;
    if (kept != lossy.end()) {
      EXPECT_LE(most, kept->second.most);
      EXPECT_LE(sum / (3.0 * W * H), kept->second.mean);
    }
  };
  // Every format a writer writes is offered, TIFF first chosen, and each
  // writes the picture, read back by the imaging library and, where it reads
  // the format, by the toolkit.
  for (int i = 1;; ++i) {
    const std::string patterns = imaging::TOpenImagingDialog::FilterPatterns(filter, i);
    if (patterns.empty()) break;
    const std::string ext = imaging::TOpenImagingDialog::PatternDefaultExt(patterns);
    SCOPED_TRACE(ext);
    name = home_.File("every" + ext);
    form->SaveResult(Find<QAction>(*form, "Savemosaic1"));
    ASSERT_GT(std::filesystem::file_size(name), 0u);
    const imaging::TIEFileFormatInfo* info = imaging::FindFileFormatByExtension(ext);
    ASSERT_TRUE(info && info->Writer);
    if (!info->Reader) continue;
    imaging::TImagingIO back;
    back.LoadFromFile(name);
    ASSERT_FALSE(back.Aborting);
    if (ext == ".ico") continue;  // icons are written at the icon sizes
    imaging::TIEBitmap* read = back.TargetBitmap();
    ASSERT_EQ(read->Width(), W);
    ASSERT_EQ(read->Height(), H);
    compare(ext, "imaging library", [&](int x, int y) {
      const imaging::TRGB c = read->GetPixelRGB(x, y);
      return bm32::MakeColor32(c.r, c.g, c.b);
    });
    const QImage toolkit(QString::fromStdString(name));
    if (toolkit.isNull()) continue;
    ASSERT_EQ(toolkit.size(), QSize(W, H));
    compare(ext, "toolkit", [&](int x, int y) { return bm32::TColor32(toolkit.pixel(x, y)); });
  }
  name = home_.File("brush.png");
  Find<QAction>(*form, "Savepaintbrush1")->trigger();
  EXPECT_EQ(QImage(QString::fromStdString(name)).size(), QSize(7, 5));
  // A format nobody writes is an error, not a silent success.
  name = home_.File("mosaic.wmf");
  EXPECT_THROW(form->SaveResult(Find<QAction>(*form, "Savemosaic1")), platform::EWriteError);
  // A cancelled dialog writes nothing and changes nothing.
  auto listing = [&] {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home_.Path()))
      if (e.is_regular_file()) files.emplace_back(e.path().string(), e.file_size());
    std::sort(files.begin(), files.end());
    return files;
  };
  const auto before = listing();
  const QImage saved(QString::fromStdString(home_.File("every.png")));
  ASSERT_FALSE(saved.isNull());
  result->Clear(bm32::MakeColor32(0, 0, 0));
  name.clear();
  EXPECT_NO_THROW(form->SaveResult(Find<QAction>(*form, "Savemosaic1")));
  EXPECT_EQ(listing(), before);
  EXPECT_EQ(QImage(QString::fromStdString(home_.File("every.png"))), saved);
}

// A save that cannot make its file, whatever the format, names the file the
// user chose and why, never the temporary name it writes first, and leaves
// nothing behind.
TEST_F(CommandsTest, ASaveThatCannotBeWrittenNamesTheChosenFile) {
  auto form = Form();
  bm32::TBitmap32* result = Find<bm32::TImgView32>(*form, "Viewer32")->Bitmap();
  result->SetSize(20, 10);
  result->Clear(bm32::MakeColor32(200, 100, 50));
  form->ResultShown = true;
  form->EnableResultCommands();
  bm32::TBitmap32* paint = Find<bm32::TImgView32>(*form, "Painter32")->Bitmap();
  paint->SetSize(7, 5);
  paint->Clear(bm32::MakeColor32(0, 0, 255));
  std::string name;
  form->Dialogs.SavePicture = [&](QWidget*, imaging::TSaveImagingDialog& dialog) {
    dialog.SetFileName(name);
    return true;
  };
  std::ofstream(home_.File("plain")) << "x";
  std::filesystem::create_directories(home_.File("locked"));
  std::filesystem::create_directories(home_.File("taken.png"));
  ::chmod(home_.File("locked").c_str(), 0555);
  struct Case {
    const char* why;
    std::string path;
    int error;
  };
  std::vector<Case> cases = {{"missing folder", home_.File("gone/m"), ENOENT},
                             {"folder is a file", home_.File("plain/m"), ENOTDIR}};
  // The superuser writes into read-only folders.
  if (::geteuid() != 0) cases.push_back({"read-only folder", home_.File("locked/m"), EACCES});
  for (const Case& c : cases) {
    for (const char* ext : {".png", ".jpg", ".tif"}) {
      for (const char* item : {"Savemosaic1", "Savepaintbrush1"}) {
        SCOPED_TRACE(::testing::Message() << c.why << " " << ext << " " << item);
        name = c.path + ext;
        messages.clear();
        Find<QAction>(*form, item)->trigger();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0],
                  "Cannot create file \"" + name + "\". " + std::strerror(c.error) + ".");
      }
    }
  }
  // A folder where the file should be: the finished picture cannot take
  // that name.
  name = home_.File("taken.png");
  messages.clear();
  Find<QAction>(*form, "Savemosaic1")->trigger();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Cannot create file \"" + name + "\". " + std::strerror(EISDIR) + ".");
  ::chmod(home_.File("locked").c_str(), 0755);
  for (const auto& e : std::filesystem::recursive_directory_iterator(home_.Path()))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

// A save whose file is made but cannot take the whole picture (here the
// process may write no file past 4 KB, as a full disk stops it) names the
// file the user chose and the system's reason, as a file that cannot be
// made does, whatever the format's writer does on a short write; nothing is
// left behind, and a picture saved under that name before stays whole.
TEST_F(CommandsTest, ASaveThatFailsPartWaySaysWhy) {
  auto form = Form();
  bm32::TBitmap32* result = Find<bm32::TImgView32>(*form, "Viewer32")->Bitmap();
  // Noise: no format packs it into 4 KB.
  result->SetSize(160, 120);
  uint32_t seed = 1;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      seed = seed * 1664525u + 1013904223u;
      result->SetPixelUnchecked(x, y, seed | 0xFF000000u);
    }
  form->ResultShown = true;
  form->EnableResultCommands();
  const std::string before = "a picture saved before";
  // The limit holds for the save alone, from the moment the name is chosen:
  // a write past it fails with EFBIG instead of ending the process.
  std::string name;
  std::optional<platform::testing::TFileSizeLimit> limit;
  form->Dialogs.SavePicture = [&](QWidget*, imaging::TSaveImagingDialog& dialog) {
    dialog.SetFileName(name);
    limit.emplace(4096);
    return true;
  };
  for (const char* ext : {".png", ".jpg", ".tif", ".bmp", ".tga", ".ppm"}) {
    SCOPED_TRACE(ext);
    name = home_.File(std::string("full") + ext);
    std::ofstream(name) << before;
    messages.clear();
    Find<QAction>(*form, "Savemosaic1")->trigger();
    ASSERT_TRUE(limit.has_value());
    limit.reset();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Cannot write file \"" + name + "\". " + std::strerror(EFBIG) + ".");
    std::ifstream kept(name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), before);
  }
  for (const auto& e : std::filesystem::recursive_directory_iterator(home_.Path()))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(CommandsTest, AboutBoxTogglesAndShowsTheVersion) {
  const struct {
    const char* version;
    const char* text;
  } cases[] = {{"8.1.0.83", "8.1 build 83"},
               {"10.2.0.7", "1.2 build 7"},
               {"8.1.0.12345", "8.1 build 123"},
               {"8", "8. build "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(VersionText(c.version), c.text);
  }
  auto form = Form();
  TForm3 about;
  about.DoCreate();
  EXPECT_GE(about.height(), 64);
  EXPECT_GE(about.width(), 324);
  EXPECT_EQ(about.Caption(), Lang(159));
  Find<QAction>(*form, "Aboutus1")->trigger();
  EXPECT_TRUE(about.isVisible());
  EXPECT_EQ(about.Label1->text(), "Quiltor Pro v8.1 build 83");
  EXPECT_EQ(ProgramVersion, "8.1.0.83");
  // Every text fits in the font the machine has, the button in view.
  for (QWidget* w : {static_cast<QWidget*>(about.Label1), static_cast<QWidget*>(about.Label2),
                     static_cast<QWidget*>(about.CloseButton)}) {
    EXPECT_GE(w->width(), w->sizeHint().width());
    EXPECT_GE(w->height(), w->sizeHint().height());
    EXPECT_TRUE(about.rect().contains(QRect(w->mapTo(&about, QPoint(0, 0)), w->size())));
  }
  form->ShowAboutUs();
  EXPECT_FALSE(about.isVisible());
  // The picture, the button and Esc each close it.
  form->ShowAboutUs();
  QTest::mouseClick(about.Image1, Qt::LeftButton);
  EXPECT_FALSE(about.isVisible());
  form->ShowAboutUs();
  QTest::mouseClick(about.CloseButton, Qt::LeftButton);
  EXPECT_FALSE(about.isVisible());
  form->ShowAboutUs();
  QTest::keyClick(&about, Qt::Key_Escape);
  EXPECT_FALSE(about.isVisible());
  about.ExtractVersionFrom("");
  EXPECT_EQ(about.Label1->text(), "Quiltor Pro v");
}

// The update through the status window, against a server of the test.
class CommandsUpdateTest : public CommandsTest {
 protected:
  std::unique_ptr<TForm1> UpdateForm() {
    auto form = Form();
    form->WebUpdate->ProductInfo.SetURL(server.Url("/Updates/QuiltorProUpdate.htm"));
    form->WebUpdate->HTTPPort = static_cast<uint32_t>(server.Port());
    return form;
  }
  void Offer(const std::string& version) {
    server.SetOk("/Updates/QuiltorProUpdate.htm",
                 webupdate::testing::InfoPage({{"wuProduct", "Quiltor Pro"},
                                               {"wuVersion", version},
                                               {"wuClientSideName", "qp-setup.bin"},
                                               {"wuDownload", "/files/qp-setup.bin"}}));
  }
  webupdate::testing::TestHttpServer server;
};

TEST_F(CommandsUpdateTest, NewerVersionIsShownAndDownloadedWhereTheUserSaid) {
  auto form = UpdateForm();
  Offer("8.2.0.1");
  const std::string installer(3000, 'Q');
  server.SetOk("/files/qp-setup.bin", installer);
  Find<QAction>(*form, "Webupdate1")->trigger();
  ASSERT_NE(StatusWindow, nullptr);
  EXPECT_EQ(StatusWindow->windowTitle().toStdString(), WebUpdateCaption);
  EXPECT_TRUE(Shows("Quiltor Pro"));
  EXPECT_TRUE(Shows("qp-setup.bin"));
  EXPECT_TRUE(Shows("8.1.0.83"));
  EXPECT_TRUE(Shows("8.2.0.1"));
  EXPECT_TRUE(Shows(Lang(371)));
  EXPECT_TRUE(Shows(Lang(364)));
  EXPECT_TRUE(StatusButton->isEnabled());

  std::string proposed;
  const std::string target = home_.File("saved-setup.bin");
  form->Dialogs.SaveFileName = [&](QWidget*, const std::string& name,
                                   const std::vector<std::string>&) {
    proposed = name;
    return target;
  };
  StatusButton->click();
  EXPECT_EQ(proposed, platform::UserPicturesFolder() + "/qp-setup.bin");
  std::ifstream in(target, std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, installer);
  EXPECT_TRUE(Shows(Lang(372)));
  EXPECT_EQ(CurrentProgressBar->value(), 0);
  ASSERT_EQ(shell.size(), 1u);  // the installer is started
  EXPECT_EQ(shell[0], target);

  // The next download starts where this one went.
  form->ShowWebUpdate();
  StatusButton->click();
  EXPECT_EQ(proposed, platform::ExtractFilePath(target) + "qp-setup.bin");
}

TEST_F(CommandsUpdateTest, DeclinedOfferDoesNotBlockLaterChecks) {
  auto form = UpdateForm();
  Offer("9");
  form->Dialogs.SaveFileName = [](QWidget*, const std::string&, const std::vector<std::string>&) {
    return std::string();  // the user lets the offer pass
  };
  form->ShowWebUpdate();
  StatusButton->click();
  const size_t requests = server.Requests().size();
  form->ShowWebUpdate();
  EXPECT_EQ(server.Requests().size(), requests + 1);
  EXPECT_TRUE(Shows(Lang(371)));
  EXPECT_TRUE(StatusButton->isEnabled());
  EXPECT_EQ(form->WebUpdate->HTTPPort, static_cast<uint32_t>(server.Port()));
}

TEST_F(CommandsUpdateTest, CheckOutcomesInTheStatusWindow) {
  const struct {
    const char* name;
    std::string page;
    int upperKey, lowerKey;  // 0: empty line
  } cases[] = {
      {"same version",
       webupdate::testing::InfoPage({{"wuProduct", "Quiltor Pro"}, {"wuVersion", "8.1.0.83"}}), 369,
       370},
      {"malformed page", "<HTML>no tags</HTML>", 375, 0},
      {"no page", "", 375, 0},
  };
  auto form = UpdateForm();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.page.empty())
      server.Set("/Updates/QuiltorProUpdate.htm", "HTTP/1.0 404 Not Found\r\n\r\n");
    else
      server.SetOk("/Updates/QuiltorProUpdate.htm", c.page);
    form->ShowWebUpdate();
    EXPECT_TRUE(Shows(Lang(c.upperKey)));
    if (c.lowerKey) {
      EXPECT_TRUE(Shows(Lang(c.lowerKey)));
    }
    EXPECT_FALSE(StatusButton->isEnabled());
  }
}

TEST_F(CommandsUpdateTest, FailedDownloadIsNotReportedComplete) {
  auto form = UpdateForm();
  Offer("9");
  server.Set("/files/qp-setup.bin", "HTTP/1.0 200 OK\r\nContent-Length: 500\r\n\r\nshort");
  form->ShowWebUpdate();
  form->Dialogs.SaveFileName = [&](QWidget*, const std::string&, const std::vector<std::string>&) {
    return home_.File("setup.bin");
  };
  StatusButton->click();
  EXPECT_TRUE(Shows(Lang(376)));
  EXPECT_FALSE(Shows(Lang(372)));
  EXPECT_TRUE(shell.empty());
}

// The bar counts in int: an installer of 5 GB moves it in coarser steps.
TEST_F(CommandsUpdateTest, ProgressOfAnInstallerPastTwoGigabytes) {
  auto form = UpdateForm();
  Offer("9");
  server.Set("/files/qp-setup.bin",
             "HTTP/1.0 200 OK\r\nContent-Length: 5000000000\r\n\r\nonly the start");
  form->ShowWebUpdate();
  form->Dialogs.SaveFileName = [&](QWidget*, const std::string&, const std::vector<std::string>&) {
    return home_.File("setup.bin");
  };
  StatusButton->click();
  EXPECT_TRUE(Shows(Lang(376)));
  ASSERT_NE(CurrentProgressBar, nullptr);
  EXPECT_EQ(CurrentProgressBar->maximum(), 5'000'000'000 >> 2);
  form->Download(5'000'000'000, 2'500'000'000);
  EXPECT_EQ(CurrentProgressBar->value() * 2, CurrentProgressBar->maximum());
  form->Download(3000, 1000);
  EXPECT_EQ(CurrentProgressBar->maximum(), 3000);
  EXPECT_EQ(CurrentProgressBar->value(), 1000);
}

// A server that accepts the check and never answers. The status window's
// Cancel, clicked as the request arrives (an event the waiting check runs),
// ends the check at once: the clock of its waits stands, so nothing else
// could. Left alone, the check gives up when nothing has come for the
// wait's limit, and the window says why.
TEST_F(CommandsUpdateTest, AServerThatNeverAnswersIsCancelledOrGivenUp) {
  auto form = UpdateForm();
  server.SetSilent("/Updates/QuiltorProUpdate.htm");
  platform::TPostTarget post;
  server.SetOnRequest([&](const std::string&) {
    post.Post([] {
      for (QPushButton* b : StatusWindow->findChildren<QPushButton*>())
        if (b->text().toStdString() == CaptionTexts[366 - 350])
          QTest::mouseClick(b, Qt::LeftButton);
    });
  });
  form->WebUpdate->Clock = [] { return std::chrono::steady_clock::time_point{}; };
  form->ShowWebUpdate();
  EXPECT_FALSE(StatusWindow->isVisible());
  EXPECT_EQ(form->WebUpdate->ErrorMessage, "");
  EXPECT_FALSE(form->WebUpdate->Busy());
  EXPECT_TRUE(platform::testing::PumpUntil([&] { return server.HangUps() == 1; }));

  // The clock moves a second a look once the request has come.
  server.SetOnRequest(nullptr);
  const size_t requests = server.Requests().size();
  auto now = std::chrono::steady_clock::time_point{};
  form->WebUpdate->Clock = [&] {
    if (server.Requests().size() > requests) now += std::chrono::seconds(1);
    return now;
  };
  form->ShowWebUpdate();
  EXPECT_TRUE(StatusWindow->isVisible());
  EXPECT_TRUE(Shows(Lang(375)));
  EXPECT_TRUE(Shows("127.0.0.1:" + std::to_string(server.Port()) + " sent nothing for 20 seconds"));
  EXPECT_FALSE(StatusButton->isEnabled());
}

}  // namespace
}  // namespace mosaic
