// Tools > Web update beside the rest of the program: the update window's
// button against servers that answer slowly, never, or with a page that
// names no file; the check and a build kept apart; and the main window's
// close box during a check or a build.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/app/tests/FormBuildFixture.h"
#include "mosaic/engine/LanguageRead.h"
#include "platform/Forms.h"
#include "platform/Shell.h"
#include "platform/Threads.h"
#include "platform/tests/PumpUntil.h"
#include "platform/tests/ScopedEnv.h"
#include "webupdate/WebUpdate.h"
#include "webupdate/tests/TestHttpServer.h"

namespace mosaic {
namespace {

constexpr const char* PagePath = "/Updates/QuiltorProUpdate.htm";

class WebUpdateFormTest : public FormBuildTest {
 protected:
  WebUpdateFormTest() {
    platform::ShellExecuteHook = [this](const std::string& target, const std::string&) {
      shell.push_back(target);
      return 42;
    };
    // The maker's root page: what an update without a file would fetch.
    server.SetOk("/", "<HTML>the maker's home page</HTML>");
    server.SetOk("/files/qp-setup.bin", "the installer");
  }
  ~WebUpdateFormTest() override {
    platform::ShellExecuteHook = nullptr;
    server.SetOnRequest(nullptr);
    ProgressTextHook = nullptr;
    FreeRuntimeWindows();
  }

  // The form on the fixture's library and source, its update pointed at the
  // test's server, and Save As answered (and counted) by the test.
  void Prepare(TForm1& form) {
    FormBuildTest::Prepare(form);
    form.WebUpdate->ProductInfo.SetURL(server.Url(PagePath));
    form.WebUpdate->HTTPPort = static_cast<uint32_t>(server.Port());
    form.Dialogs.SaveFileName = [this](QWidget*, const std::string&,
                                       const std::vector<std::string>&) {
      ++saveAsked;
      return home_.File("qp-setup.bin");
    };
  }
  static std::string OfferPage(bool withFile) {
    std::vector<std::pair<std::string, std::string>> tags = {{"wuProduct", "Quiltor Pro"},
                                                             {"wuVersion", "8.2.0.1"},
                                                             {"wuClientSideName", "qp-setup.bin"}};
    if (withFile) tags.emplace_back("wuDownload", "/files/qp-setup.bin");
    return webupdate::testing::InfoPage(tags);
  }
  static std::string Answer(const std::string& page) {
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page;
  }
  static bool Shows(const std::string& text) {
    if (!StatusWindow) return false;
    for (QLabel* l : StatusWindow->findChildren<QLabel*>())
      if (l->text().toStdString() == text) return true;
    return false;
  }
  static QPushButton* StatusCancel() {
    for (QPushButton* b : StatusWindow->findChildren<QPushButton*>())
      if (b->text().toStdString() == CaptionTexts[366 - 350]) return b;
    return nullptr;
  }
  // Requests of the server for Path.
  int RequestsFor(const std::string& path) const {
    int n = 0;
    for (const std::string& head : server.Requests())
      if (head.rfind("GET " + path + " ", 0) == 0) ++n;
    return n;
  }

  // What the main window and the update window offer at one moment.
  struct TOffered {
    bool Update = false, Start = false, Tools = false;
  };
  TOffered Offered(TForm1& form) {
    return {StatusButton && StatusButton->isEnabled(),
            Find<QPushButton>(form, "StartBtn")->isEnabled(),
            Find<QMenu>(form, "Tools1")->menuAction()->isEnabled()};
  }

  // The program's own loop, as it runs once started: Start posted into it,
  // the form made the main window, whose close box ends it.
  void RunProgramLoop(TForm1& form, std::function<void()> start) {
    // The source the fixture opened stays: the start-up load of the last
    // picture, which the window's showing posts, would otherwise run beside
    // the test's work, and take another picture when an earlier case's quit
    // marked that one as not to be started with.
    form.StartupSourcePending = false;
    form.show();
    platform::Application.SetMainForm(&form);
    struct TAfter {
      ~TAfter() {
        platform::Application.SetMainForm(nullptr);
        platform::Application.ResetTerminated();
      }
    } after;
    QTimer::singleShot(0, std::move(start));
    QApplication::exec();
    EXPECT_TRUE(platform::Application.Terminated());
  }

  platform::testing::ScopedEnv noProxy_{"no_proxy", "*"};
  webupdate::testing::TestHttpServer server;
  platform::TPostTarget post;
  std::vector<std::string> shell;
  int saveAsked = 0;
};

// While the page is awaited from a server that answers slowly, or never,
// the update window's Update is greyed and a click on it does nothing (no
// Save As, no download); so is Start in the main window, which waits with
// its menus until the check ends. A page that offers the update then makes
// Update the one way to it.
TEST_F(WebUpdateFormTest, UpdateIsOfferedOnlyOnceTheCheckFindsAFile) {
  TForm1 form;
  Prepare(form);
  const std::string answer = Answer(OfferPage(true));
  // The head and a few bytes of the page at once, the rest held.
  server.SetTrickle("/slow.htm", answer, 60);
  server.SetSilent("/silent.htm");
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "a server that answers slowly" : "a server that never answers");
    form.WebUpdate->ProductInfo.SetURL(server.Url(answers ? "/slow.htm" : "/silent.htm"));
    std::optional<TOffered> duringCheck;
    server.SetOnRequest([&](const std::string&) {
      post.Post([&] {
        duringCheck = Offered(form);
        QTest::mouseClick(StatusButton, Qt::LeftButton);
        QTest::mouseClick(Find<QPushButton>(form, "StartBtn"), Qt::LeftButton);
        if (answers)
          server.Release(answer.size());
        else
          QTest::mouseClick(StatusCancel(), Qt::LeftButton);
      });
    });
    Find<QAction>(form, "Webupdate1")->trigger();
    server.SetOnRequest(nullptr);
    ASSERT_TRUE(duringCheck.has_value());
    EXPECT_FALSE(duringCheck->Update);
    EXPECT_FALSE(duringCheck->Start);
    EXPECT_FALSE(duringCheck->Tools);
    EXPECT_EQ(saveAsked, 0);
    EXPECT_FALSE(form.ResultShown);  // Start built nothing inside the check
    EXPECT_EQ(RequestsFor("/files/qp-setup.bin"), 0);
    EXPECT_EQ(RequestsFor("/"), 0);
    EXPECT_TRUE(shell.empty());
    const TOffered after = Offered(form);
    EXPECT_EQ(after.Update, answers);
    EXPECT_TRUE(after.Start);
    EXPECT_TRUE(after.Tools);
    EXPECT_EQ(Shows(Lang(371)), answers);
  }
  EXPECT_TRUE(platform::testing::PumpUntil([&] { return server.HangUps() == 1; }));
  // The offer of a check that found one is what Update downloads.
  form.WebUpdate->ProductInfo.SetURL(server.Url(PagePath));
  server.SetOk(PagePath, OfferPage(true));
  Find<QAction>(form, "Webupdate1")->trigger();
  ASSERT_TRUE(StatusButton->isEnabled());
  QTest::mouseClick(StatusButton, Qt::LeftButton);
  EXPECT_EQ(saveAsked, 1);
  EXPECT_EQ(RequestsFor("/files/qp-setup.bin"), 1);
  EXPECT_EQ(shell, std::vector<std::string>{home_.File("qp-setup.bin")});
  EXPECT_TRUE(Shows(Lang(372)));
  // Taken: Update is greyed until another check offers it again.
  EXPECT_FALSE(StatusButton->isEnabled());
}

// Every step of the update says what it does, in the update window and in
// the main window's status bar, while the server holds each answer: the
// check, the page fetched again once Update is pressed (Update greyed, not
// offering itself meanwhile), the download, its end. Every setting of the
// main window is greyed meanwhile, the Amount and Cell size bars with their
// captions too.
TEST_F(WebUpdateFormTest, EveryStepSaysWhatItDoes) {
  TForm1 form;
  Prepare(form);
  const std::string page = Answer(OfferPage(true));
  const std::string installer = Answer("the installer");
  server.SetTrickle(PagePath, page, 0);
  server.SetTrickle("/files/qp-setup.bin", installer, 0);
  auto* status = Find<QLabel>(form, "StatusPanel");
  struct TStep {
    std::string Said, Status;
    bool Offered = false, Greyed = true;
  };
  std::vector<TStep> steps;
  server.SetOnRequest([&](const std::string& path) {
    post.Post([&, path] {
      TStep step;
      for (const std::string& text :
           {Lang(368) + "...", Lang(398) + "...", Lang(373) + ": qp-setup.bin", Lang(364)})
        if (Shows(text)) step.Said += (step.Said.empty() ? "" : " | ") + text;
      step.Status = status->text().toStdString();
      step.Offered = StatusButton->isEnabled();
      for (const char* name : {"Label4", "AmountLbl", "AmountBar", "CellsizeLbl", "CellsizeBar",
                               "QBar", "Radio1", "StartBtn"})
        step.Greyed = step.Greyed && !Find<QWidget>(form, name)->isEnabled();
      steps.push_back(step);
      server.Release(path == PagePath ? page.size() : installer.size());
    });
  });
  Find<QAction>(form, "Webupdate1")->trigger();
  EXPECT_EQ(status->text().toStdString(), " " + Lang(186));
  ASSERT_TRUE(StatusButton->isEnabled());
  QTest::mouseClick(StatusButton, Qt::LeftButton);
  server.SetOnRequest(nullptr);
  ASSERT_EQ(steps.size(), 3u);
  const std::string said[] = {Lang(368) + "...", Lang(398) + "...", Lang(373) + ": qp-setup.bin"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(said[i]);
    EXPECT_EQ(steps[i].Said, said[i]);
    EXPECT_EQ(steps[i].Status, " " + said[i]);
    EXPECT_FALSE(steps[i].Offered);
    EXPECT_TRUE(steps[i].Greyed);
  }
  EXPECT_TRUE(Shows(Lang(372)));
  EXPECT_EQ(status->text().toStdString(), " " + Lang(186));
  EXPECT_EQ(shell, std::vector<std::string>{home_.File("qp-setup.bin")});
  for (const char* name : {"Label4", "AmountLbl", "AmountBar", "StartBtn"})
    EXPECT_TRUE(Find<QWidget>(form, name)->isEnabled()) << name;
}

// A page that offers a newer version but names no file to download: the
// window says so and Update stays greyed; nothing is downloaded, the
// maker's root page least of all, even when the handler is reached.
TEST_F(WebUpdateFormTest, APageWithoutAFileNeverDownloads) {
  TForm1 form;
  Prepare(form);
  server.SetOk(PagePath, OfferPage(false));
  Find<QAction>(form, "Webupdate1")->trigger();
  EXPECT_TRUE(Shows(Lang(371)));
  EXPECT_TRUE(Shows(Lang(397)));
  EXPECT_FALSE(StatusButton->isEnabled());
  QTest::mouseClick(StatusButton, Qt::LeftButton);
  form.StartDownload();
  EXPECT_EQ(saveAsked, 0);
  EXPECT_EQ(RequestsFor(PagePath), 1);
  EXPECT_EQ(RequestsFor("/"), 0);
  EXPECT_TRUE(shell.empty());
}

// The update window stays open with its offer while the user builds a
// mosaic. During the build its Update is greyed, and Tools > Web update too;
// they come back when the build has ended. Its Cancel during a build closes
// the window without touching the build, which ends with its mosaic shown.
TEST_F(WebUpdateFormTest, TheUpdateWindowLeavesABuildAlone) {
  TForm1 form;
  Prepare(form);
  server.SetOk(PagePath, OfferPage(true));
  Find<QAction>(form, "Webupdate1")->trigger();
  ASSERT_TRUE(StatusButton->isEnabled());
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "Cancel clicked during the build" : "Update clicked during the build");
    std::optional<TOffered> duringBuild;
    std::optional<bool> updateItem;
    bool finished = false;
    ProgressTextHook = [&](const std::string& line) {
      if (line == Lang(ShowingMosaicKey) + "...") finished = true;
      if (duringBuild) return;
      duringBuild = Offered(form);
      updateItem = Find<QAction>(form, "Webupdate1")->isEnabled();
      QTest::mouseClick(cancel ? StatusCancel() : StatusButton, Qt::LeftButton);
    };
    QTest::mouseClick(Find<QPushButton>(form, "StartBtn"), Qt::LeftButton);
    ProgressTextHook = nullptr;
    ASSERT_TRUE(duringBuild.has_value());
    EXPECT_FALSE(duringBuild->Update);
    EXPECT_FALSE(*updateItem);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(form.ResultShown);
    EXPECT_TRUE(form.MosaicBuilt);
    EXPECT_EQ(saveAsked, 0);
    EXPECT_EQ(RequestsFor("/files/qp-setup.bin"), 0);
    EXPECT_TRUE(Find<QAction>(form, "Webupdate1")->isEnabled());
    EXPECT_EQ(StatusWindow->isVisible(), !cancel);
    if (!cancel) {
      EXPECT_TRUE(StatusButton->isEnabled());
    }
  }
}

// The main window's close box while the check waits for a server that
// never answers: the check ends at once, cancelled, and the program's loop
// with it. The clock of the check's waits stands until the close and then
// moves a second a look, so a check that went on would end by its own limit
// instead, saying so.
TEST_F(WebUpdateFormTest, ClosingTheMainWindowEndsAWaitingCheck) {
  TForm1 form;
  Prepare(form);
  server.SetSilent(PagePath);
  bool closed = false;
  form.WebUpdate->Clock = [&, now = std::chrono::steady_clock::time_point{}]() mutable {
    if (closed) now += std::chrono::seconds(1);
    return now;
  };
  server.SetOnRequest([&](const std::string&) {
    post.Post([&] {
      closed = true;
      form.close();
    });
  });
  RunProgramLoop(form, [&] { Find<QAction>(form, "Webupdate1")->trigger(); });
  EXPECT_TRUE(closed);
  EXPECT_FALSE(form.WebUpdateRunning);
  EXPECT_EQ(form.WebUpdate->ErrorMessage, "");
  EXPECT_TRUE(platform::testing::PumpUntil([&] { return server.HangUps() == 1; }));
}

// The close box during a build, at each of its steps in turn (the source's
// passes, the matching, the placement, the showing): the build ends at its
// next look at its Cancel, as a cancelled one, showing nothing, and the
// program's loop with it.
TEST_F(WebUpdateFormTest, ClosingTheMainWindowEndsABuild) {
  std::vector<std::string> steps;
  {
    TForm1 form;
    Prepare(form);
    ProgressTextHook = [&](const std::string& line) { steps.push_back(line); };
    QTest::mouseClick(Find<QPushButton>(form, "StartBtn"), Qt::LeftButton);
    ProgressTextHook = nullptr;
    ASSERT_TRUE(form.ResultShown);
  }
  ASSERT_GE(steps.size(), 3u);
  for (size_t at = 0; at < steps.size(); ++at) {
    SCOPED_TRACE("closed at step " + std::to_string(at) + ": " + steps[at]);
    TForm1 form;
    Prepare(form);
    size_t seen = 0;
    ProgressTextHook = [&](const std::string&) {
      if (seen++ == at) QTimer::singleShot(0, [&] { form.close(); });
    };
    // The build runs inside the click; one that ended before the step
    // would leave the loop waiting for a close that never comes.
    RunProgramLoop(form, [&] {
      QTest::mouseClick(Find<QPushButton>(form, "StartBtn"), Qt::LeftButton);
      if (seen <= at) form.close();
    });
    ProgressTextHook = nullptr;
    EXPECT_GT(seen, at);
    EXPECT_FALSE(form.StartBusy);
    EXPECT_FALSE(form.ResultShown);
    EXPECT_FALSE(form.MosaicBuilt);
  }
}

}  // namespace
}  // namespace mosaic
