/*
 * Starts the main form against a private settings store and checks what start-up leaves behind:
 * counters, folders, captions, tabs, gauges, layers, the busy guard and the status texts. Form
 * tests share one fixture, which redirects the configuration and data folders to a temporary
 * directory and collects message boxes in a list. The usual order is to write settings, construct
 * the form, call DoCreate, then inspect; settings written after DoCreate would come too late for
 * that start. The date and memory text test needs no form and runs without the fixture.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTabWidget>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_Layers.h"
#include "bitmap32/BM32_RangeBars.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Layer.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/MainProgram_Gauges.h"
#include "mosaic/engine/LanguageRead.h"
#include "platform/AtomicFile.h"
#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "platform/tests/PumpUntil.h"
#include "platform/tests/ScopedEnv.h"
#include "platform/tests/TempDir.h"

namespace mosaic {
namespace {

// Gives each test its own store and an application object whose message boxes are captured. The
// members at the bottom are built before the constructor body runs, so the environment already
// points into the temporary directory when the widget application is ensured.
class StartupTest : public ::testing::Test {
 protected:
  StartupTest() {
    platform::EnsureWidgetApplication();
    platform::Application.ShowMessageHook = [this](const std::string& m) {
      messages_.push_back(m);
    };
  }
  ~StartupTest() override {
    // The hook captures this fixture, while the application object outlives it; left in place, a
    // later message would be pushed into a destroyed vector.
    platform::Application.ShowMessageHook = nullptr;
    // A start refused ends the program; the next test starts another.
    platform::Application.ResetTerminated();
  }

  // Creates the settings key, whose presence is what makes a start count as installed. A failed
  // ASSERT returns from this helper only, not from the calling test. The starts value is the count
  // before the coming start, so a test that passes 24 sees 25.
  void Install(int starts, int skin, const std::string& language) {
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(SettingsKey, true));
    reg.WriteString("Language", language);
    reg.WriteInteger("Skin", skin);
    reg.WriteInteger("Starts", starts);
    reg.WriteInteger("Feedback", 0);
  }
  template <class T>
  static T* Find(TForm1& form, const char* name) {
    // Looks a widget up by type and object name, anywhere below the main window. A miss is
    // recorded as a failure with the name but still returned as null, so the test itself goes on.
    T* found = form.MainWindow()->findChild<T*>(name);
    if (!found) found = form.MainWindow()->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Needs a QLabel of that name to exist, since the result is dereferenced directly.
  std::string Panel(TForm1& form, const char* name) {
    return form.MainWindow()->findChild<QLabel*>(name)->text().toStdString();
  }

  // Must stay declared ahead of the two environment members: their initialisers call its Path(),
  // and members are built in declaration order and destroyed in reverse, so the variables are
  // restored before the directory object goes.
  platform::testing::TempDir home_;
  platform::testing::ScopedEnv config_{"XDG_CONFIG_HOME", (home_.Path() + "/config").c_str()};
  platform::testing::ScopedEnv data_{"XDG_DATA_HOME", (home_.Path() + "/data").c_str()};
  std::vector<std::string> messages_;
};

TEST_F(StartupTest, WithoutTheSettingsKeyTheProgramEndsWithTheMessage) {
  TForm1 form;
  form.DoCreate();
  EXPECT_FALSE(form.InstallationOk);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0],
            "Fatal error: the application is not properly installed.\r\n"
            "Quiltor Pro will now exit. Please reinstall the software.");
  EXPECT_TRUE(platform::Application.Terminated());
  EXPECT_EQ(form.MosaicCanvas, nullptr);  // no later step ran
  // A refused start must not create the settings file either, or the mere attempt would leave
  // traces of an installation.
  EXPECT_FALSE(
      platform::FileExists(platform::TRegistry::StoreFileName(platform::HKEY_CURRENT_USER)));
}

TEST_F(StartupTest, WithTheKeyTheMainWindowGetsReady) {
  Install(24, SkinOff, "Deutsch");
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  EXPECT_TRUE(messages_.empty());

  EXPECT_EQ(form.StartCount, 25);
  // Reads the store afresh to show that the raised count was written back, not just kept in the
  // form.
  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(SettingsKey, false));
  EXPECT_EQ(reg.ReadInteger("Starts"), 25);
  EXPECT_EQ(reg.ReadInteger("Skin"), SkinOff);  // only "Starts" is written

  EXPECT_EQ(form.DataRoot, home_.Path() + "/data/Varnex/Quiltor Pro 8/");
  EXPECT_EQ(form.MasksFolder, form.DataRoot + "Masks/");
  EXPECT_EQ(form.LanguagesFolder, platform::ExeFolder() + "Languages/");
  EXPECT_EQ(form.CaptionPrefix, "Quiltor Pro ");

  EXPECT_TRUE(Find<QAction>(form, "SkinItem4")->isChecked());
  EXPECT_EQ(form.SkinIndex, SkinOff);

  EXPECT_EQ(Find<QTabWidget>(form, "PageControl1")->currentIndex(), 0);
  EXPECT_EQ(Find<QTabWidget>(form, "PageControl2")->currentIndex(), 0);
  EXPECT_FALSE(
      Find<QTabWidget>(form, "PageControl2")
          ->isTabVisible(
              Find<QTabWidget>(form, "PageControl2")->indexOf(Find<QWidget>(form, "TabSheet18"))));
  // The painting surface, a page of the picture area, waits for the paintbrush.
  auto* pictures = Find<QTabWidget>(form, "PageControl1");
  // An index of -1 for a page that is not in the tab widget would also report as not visible, so
  // membership is asserted first to keep the next check meaningful.
  ASSERT_GE(pictures->indexOf(Find<QWidget>(form, "TabSheet5")), 0);
  EXPECT_FALSE(pictures->isTabVisible(pictures->indexOf(Find<QWidget>(form, "TabSheet5"))));

  // The chosen language reached the captions and the status panel.
  EXPECT_EQ(Find<QTabWidget>(form, "PageControl1")->tabText(0).toStdString(), "Mosaik");
  EXPECT_EQ(Find<QComboBox>(form, "MethodBox")->count(), 4);
  EXPECT_EQ(Panel(form, "StatusPanel"), " Bereit");
  EXPECT_NE(Panel(form, "RAMPanel").find(" MB"), std::string::npos);

  ASSERT_NE(form.MosaicCanvas, nullptr);
  EXPECT_TRUE(form.MosaicCanvas->IsEmpty());
  EXPECT_EQ(form.MaskShapes.size(), 256u);
  EXPECT_EQ(form.OverlayShapes.size(), 256u);
  EXPECT_EQ(form.ShadowShapes.size(), 256u);
}

TEST_F(StartupTest, MissingOrOddSettingsTakeDefaults) {
  {
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(SettingsKey, true));
    // Text where a number is expected: the form must fall back to SkinOff. "Starts" is left out
    // altogether, so counting begins at zero and this start makes it 1.
    reg.WriteString("Skin", "seven");
    reg.WriteInteger("Feedback", 1);
  }
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  EXPECT_EQ(form.StartCount, 1);
  EXPECT_TRUE(form.FeedbackGiven);
  EXPECT_EQ(form.SkinIndex, SkinOff);
  // An empty language name falls back to English.
  EXPECT_EQ(Find<QTabWidget>(form, "PageControl1")->tabText(0).toStdString(), "Mosaic result");
}

// A settings file damaged on disk (a crash of another program, a bad disk):
// the readable values are taken, the rest fall back to defaults, and a file
// without the key reads as no installation and is left as it was.
TEST_F(StartupTest, DamagedSettingsFileAtStartUp) {
  Install(6, SkinOff, "Deutsch");
  const std::string store = platform::TRegistry::StoreFileName(platform::HKEY_CURRENT_USER);
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(store, text));
  const size_t skin = text.find("Skin=");
  ASSERT_NE(skin, std::string::npos);
  // Binary junk in place of the skin's line, and the file cut short in its last line.
  const char junk[] = "\x01\xff\0=\x80[";
  // The replaced span ends just before the newline, so the following line stays whole. The
  // explicit length keeps the zero byte in the middle of the junk and drops only the literal's
  // terminator.
  text.replace(skin, text.find('\n', skin) - skin, std::string(junk, sizeof junk - 1));
  text += "Language=Fran";
  // Takes two characters off the unfinished line, so the file ends in "Language=Fr" with no
  // newline.
  text.resize(text.size() - 2);
  platform::WriteFileAtomic(store, text);
  {
    TForm1 form;
    form.DoCreate();
    ASSERT_TRUE(form.InstallationOk);
    EXPECT_TRUE(messages_.empty());
    // The count of 6 survived the damage and was raised by one.
    EXPECT_EQ(form.StartCount, 7);
    EXPECT_EQ(form.SkinIndex, SkinOff);
  }
  const char bytes[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe[[[=]]]\n=\n";
  const std::string garbage(bytes, sizeof bytes - 1);
  platform::WriteFileAtomic(store, garbage);
  TForm1 form;
  form.DoCreate();
  EXPECT_FALSE(form.InstallationOk);
  // The first start in this test left the list empty, so the single message belongs to the second.
  EXPECT_EQ(messages_.size(), 1u);
  std::string after;
  ASSERT_TRUE(platform::ReadWholeFile(store, after));
  EXPECT_EQ(after, garbage);
}

// On the 25th start the main window is activated before its picture is
// read and while it is read: the invitation is asked once the picture has
// loaded, not inside the load, whose events its box would hold up.
TEST_F(StartupTest, TheInvitationWaitsForTheStartUpPicture) {
  Install(24, SkinOff, "English");
  QImage picture(300, 200, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const std::string source = home_.Path() + "/source.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(source)));
  {
    platform::TRegistry reg;
    // The start-up picture is taken from this list, so the entry must exist before DoCreate.
    ASSERT_TRUE(reg.OpenKey("Software\\Varnex\\QuiltorPro8\\Files", true));
    reg.WriteString("File_1", source);
  }
  TForm1 form;
  form.DoCreate();
  ASSERT_EQ(form.StartCount, 25);
  std::vector<bool> loadedWhenAsked;
  form.Dialogs.Confirm = [&](QWidget*, const std::string&) {
    // Notes, at the moment of asking, whether the load is over and the 300-pixel-wide picture is
    // in place. Returning false declines the invitation.
    loadedWhenAsked.push_back(!form.SourceBusy && form.LoadedSource32->Width() == 300);
    return false;
  };
  form.FormActivate(&form);
  // Activates the form again at each step of the load, the moments at which an invitation could
  // come too early.
  form.OnSourceStep = [&](TForm1::TSourceStep) { form.FormActivate(&form); };
  EXPECT_TRUE(loadedWhenAsked.empty());
  form.show();
  ASSERT_TRUE(platform::testing::PumpUntil([&] { return !loadedWhenAsked.empty(); }));
  // One more round of events gives a second, unwanted invitation the chance to appear; the
  // comparison then demands exactly one entry, and a true one.
  QApplication::processEvents();
  EXPECT_EQ(loadedWhenAsked, std::vector<bool>{true});
}

TEST(StatusPanels, DateAndMemoryTexts) {
  // The month is named in the program's language.
  const struct {
    const char* Language;
    int Month;
    const char* Text;
  } dates[] = {{"English", 12, " 5 December 2026   07:03"},
               {"English", 3, " 5 March 2026   07:03"},
               {"Deutsch", 12, " 5 Dezember 2026   07:03"},
               {"Deutsch", 3, " 5 März 2026   07:03"},
               {"Deutsch", 5, " 5 Mai 2026   07:03"}};
  // The language files are read from the source tree, so this test does not depend on copies
  // beside the executable.
  const std::string folder = std::string(QP_SOURCE_DIR) + "/mosaic/app/Languages/";
  for (const auto& d : dates) {
    ReadLanguageStrings(LanguageFileName(folder, d.Language));
    EXPECT_EQ(DatePanelText(2026, d.Month, 5, 7, 3), d.Text) << d.Language;
  }
  // The table is global and still holds German after the loop; clearing it keeps that from leaking
  // into later tests.
  LanguageStrings = {};
  EXPECT_EQ(DatePanelWidth(" 5 December 2026   07:03"), 138);  // 24 x 5.75
  // The width follows the character count: 20 x 5.75 = 115.
  EXPECT_EQ(DatePanelWidth(" 25 May 2026   17:30"), 115);
  EXPECT_EQ(RAMPanelText(2048, 37), " 2048 / 37 MB");
}

TEST_F(StartupTest, StatusPanelIsGreenWhileBusy) {
  Install(0, SkinOff, "English");
  TForm1 form;
  form.DoCreate();
  form.SetStatus(" Building", true);
  QLabel* panel = form.MainWindow()->findChild<QLabel*>("StatusPanel");
  // SetStatus puts a space of its own before the text, so the one passed in here makes two.
  EXPECT_EQ(panel->text().toStdString(), "  Building");
  EXPECT_EQ(panel->palette().color(QPalette::WindowText), QColor(0x00, 0x80, 0x00));
  form.SetStatus(Lang(186), false);
  EXPECT_EQ(panel->text().toStdString(), " Ready");
  EXPECT_EQ(panel->palette().color(QPalette::WindowText), QColor(Qt::black));
  // The timer runs five times as often during a build, every 200 ms instead of every 1000, and
  // must return to the slower pace afterwards.
  form.SetBuildTimer(true);
  EXPECT_EQ(form.Timer1->Interval(), 200u);
  form.SetBuildTimer(false);
  EXPECT_EQ(form.Timer1->Interval(), 1000u);
}

}  // namespace
}  // namespace mosaic

namespace mosaic {
namespace {

TEST_F(StartupTest, GaugeBarsAndLayersAreSetUp) {
  Install(3, SkinOff, "English");
  TForm1 form;
  form.DoCreate();
  for (const TGaugeRange& g : GaugeRanges()) {
    auto* bar = form.MainWindow()->findChild<bm32::TGaugeBar*>(g.Name);
    ASSERT_NE(bar, nullptr) << g.Name;
    EXPECT_EQ(bar->Min(), g.Min) << g.Name;
    EXPECT_EQ(bar->Max(), g.Max) << g.Name;
    EXPECT_EQ(bar->Position(), g.Position) << g.Name;
    // These two checks concern the table itself: a start position outside its own range would be
    // an error in the data, whatever the control made of it.
    EXPECT_LE(g.Min, g.Position);
    EXPECT_LE(g.Position, g.Max);
  }
  auto* source = form.MainWindow()->findChild<bm32::TImage32*>("ImgSource32");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->Layers()->Count(), 2);
  ASSERT_NE(form.SourceOverlayB, nullptr);
  EXPECT_FALSE(form.SourceOverlayB->Visible());
  EXPECT_EQ(form.SourceOverlayA->Bitmap()->DrawMode(), bm32::dmBlend);
  auto* post = form.MainWindow()->findChild<bm32::TImage32*>("PostImgView");
  EXPECT_EQ(post->Layers()->Count(), 3);
  // The layer's bitmap has to match the width of the view it lies on.
  EXPECT_EQ(form.PostMosaicLayer->Bitmap()->Width(), post->width());
  EXPECT_EQ(form.LibraryOverlay->Bitmap()->DrawMode(), bm32::dmBlend);
}

}  // namespace
}  // namespace mosaic

namespace mosaic {
namespace {

TEST_F(StartupTest, BusyGuardDisablesInputsAndRestoresThemOnAnyEnd) {
  Install(0, SkinOff, "English");
  TForm1 form;
  form.DoCreate();
  auto* options = Find<QTabWidget>(form, "PageControl2");
  auto* file = form.MainWindow()->findChild<QMenu*>("File1");
  auto* radio4 = Find<QWidget>(form, "Radio4");
  radio4->setEnabled(false);  // stays as it was
  bool busy = false;
  try {
    // The guard holds the caller's flag by reference: it is raised on construction and lowered on
    // destruction, as the checks before and after the block show.
    TBusyGuard guard(form, busy);
    EXPECT_TRUE(busy);
    EXPECT_FALSE(options->isEnabled());
    EXPECT_FALSE(file->menuAction()->isEnabled());
    // Start waits for any long operation but a build.
    EXPECT_FALSE(Find<QWidget>(form, "StartBtn")->isEnabled());
    // Leaving by exception destroys the guard before the handler is entered, so the inputs are
    // restored without any code in the catch block.
    throw platform::Exception("failed in the middle");
  } catch (const platform::Exception&) {
  }
  EXPECT_FALSE(busy);
  EXPECT_TRUE(options->isEnabled());
  EXPECT_TRUE(file->menuAction()->isEnabled());
  EXPECT_TRUE(Find<QWidget>(form, "StartBtn")->isEnabled());
  // The guard brings back earlier states rather than enabling everything: this button was disabled
  // beforehand and has to remain so.
  EXPECT_FALSE(radio4->isEnabled());
  {
    // A build's own guard leaves Start in reach: its handler refuses a
    // second build.
    TBusyGuard guard(form, form.StartBusy);
    // The flag passed in is what sets this guard apart from the first one; with StartBusy the
    // options are still locked, but Start is not.
    EXPECT_FALSE(options->isEnabled());
    EXPECT_TRUE(Find<QWidget>(form, "StartBtn")->isEnabled());
  }
}

}  // namespace
}  // namespace mosaic

namespace mosaic {
namespace {

TEST_F(StartupTest, CropViewHasItsThreeLayers) {
  Install(0, SkinOff, "English");
  TForm1 form;
  form.DoCreate();
  ASSERT_NE(form.ImgEnCrop, nullptr);
  // Asserted, not merely expected, because the lines below dereference layers 0 to 2.
  ASSERT_EQ(form.ImgEnCrop->GetLayerCount(), 3);
  EXPECT_EQ(form.ImgEnCrop->GetLayer(1)->BlendOperation, 28);
  EXPECT_EQ(form.ImgEnCrop->GetLayer(2)->Transparency, 0);
  EXPECT_EQ(form.ImgEnCrop->GetLayer(0)->Transparency, 255);
}

}  // namespace
}  // namespace mosaic
