#include "imaging/core/iedefs_Messages.h"

#include <gtest/gtest.h>

namespace imaging {
namespace {

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = SystemMsgLanguage; }
  void TearDown() override {
    SystemMsgLanguage = saved_;
    for (int i = 0; i < IEMsgCount; ++i) {
      SetLocalizedMessage(msUser, i, "");
      SetLocalizedMessage(msPolish, i, "");
      SetLocalizedMessage(msGerman, i, "");
    }
    FillMessagesEnglish();
  }
  TMsgLanguage saved_;
};

TEST_F(MessagesTest, EnglishRowHoldsEveryEntry) {
  EXPECT_EQ(GetLocalizedMessage(0, msEnglish), "Preview");
  EXPECT_EQ(GetLocalizedMessage(128, msEnglish),
            "Automatically updates your preview with the changes you have selected");
  EXPECT_EQ(GetLocalizedMessage(145, msEnglish), "Fit");
  for (int i = 0; i < IEMsgCount; ++i) EXPECT_FALSE(GetLocalizedMessage(i, msEnglish).empty()) << i;
  EXPECT_EQ(GetLocalizedMessage(146, msEnglish), "");
  EXPECT_EQ(GetLocalizedMessage(-1, msEnglish), "");
}

TEST_F(MessagesTest, ChosenLanguageFallsBackToEnglish) {
  EXPECT_EQ(GetLocalizedMessage(0, msUser), "Preview");
  SetLocalizedMessage(msUser, 0, "Vista");
  EXPECT_EQ(GetLocalizedMessage(0, msUser), "Vista");
  SetLocalizedMessage(msPolish, 0, "Podgląd");
  EXPECT_EQ(GetLocalizedMessage(123, msPolish), "Rate");
}

TEST_F(MessagesTest, EntriesElevenAndHundredThreeAreIndependent) {
  SetLocalizedMessage(msEnglish, 11, "Wert");
  EXPECT_EQ(GetLocalizedMessage(11, msEnglish), "Wert");
  EXPECT_EQ(GetLocalizedMessage(103, msEnglish), "Value");
}

TEST_F(MessagesTest, SystemLanguageReturnsItsOwnRowUnchanged) {
  SetLocalizedMessage(msPolish, 0, "Podgląd");
  SystemMsgLanguage = msPolish;
  EXPECT_EQ(GetLocalizedMessage(0, msSystem), "Podgląd");
  EXPECT_EQ(GetLocalizedMessage(123, msSystem), "") << "no fallback for the system row";
  SystemMsgLanguage = msGerman;  // no German texts at all here
  EXPECT_EQ(GetLocalizedMessage(4, msSystem), "Cancel");
}

TEST_F(MessagesTest, LocaleNamesChooseTheRow) {
  const struct {
    const char* locale;
    TMsgLanguage row;
  } cases[] = {
      {"de_DE.UTF-8", msGerman},  {"zh_TW.UTF-8", msChineseTraditional},
      {"zh_CN", msChinese},       {"zh_SG", msEnglish},
      {"he_IL.UTF-8", msEnglish}, {"C", msEnglish},
      {"pl_PL", msPolish},        {"fa_IR", msFarsi},
      {"pt_BR@x", msPortuguese},
  };
  for (const auto& c : cases) EXPECT_EQ(MsgLanguageFromLocale(c.locale), c.row) << c.locale;
}

}  // namespace
}  // namespace imaging
