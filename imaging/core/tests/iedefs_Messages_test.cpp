/*
 * Tests the table of interface texts: what the language rows hold, when an empty entry is replaced
 * by the English one, and which row a locale name selects. The rows and SystemMsgLanguage are
 * global state, so the fixture saves the language before a test and puts both back after it. Reads
 * by way of msSystem show an entry as stored, which lets the row checks catch an empty entry that
 * a read by language would hide behind English.
 */
#include "imaging/core/iedefs_Messages.h"

#include <gtest/gtest.h>

namespace imaging {
namespace {

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = SystemMsgLanguage; }
  void TearDown() override {
    // The user row is emptied entry by entry before the refill; a text such as "Vista", set by one
    // test, must not be readable in the next.
    for (int i = 0; i < IEMsgCount; ++i) SetLocalizedMessage(msUser, i, "");
    FillLocalizedMessages();
    SystemMsgLanguage = saved_;
  }
  // The stored entry itself: the system row is read without falling back.
  static std::string Stored(TMsgLanguage lang, int index) {
    // The assignment stays in force after the return, so a test that calls this runs on with
    // another system language until TearDown restores it.
    SystemMsgLanguage = lang;
    return GetLocalizedMessage(index, msSystem);
  }
  TMsgLanguage saved_;
};

TEST_F(MessagesTest, EnglishRowHoldsEveryEntry) {
  EXPECT_EQ(GetLocalizedMessage(0, msEnglish), "Preview");
  EXPECT_EQ(GetLocalizedMessage(128, msEnglish),
            "Automatically updates your preview with the changes you have selected");
  EXPECT_EQ(GetLocalizedMessage(145, msEnglish), "Fit");
  for (int i = 0; i < IEMsgCount; ++i) EXPECT_FALSE(GetLocalizedMessage(i, msEnglish).empty()) << i;
  // Entries run from 0 to 145, so 146 and -1 are the nearest indexes outside; both give an empty
  // text rather than an error.
  EXPECT_EQ(GetLocalizedMessage(146, msEnglish), "");
  EXPECT_EQ(GetLocalizedMessage(-1, msEnglish), "");
}

TEST_F(MessagesTest, EveryLanguageHoldsEveryEntry) {
  FillLocalizedMessages();
  for (int lang = msEnglish; lang <= msHungarian; ++lang) {
    SCOPED_TRACE(lang);
    int asEnglish = 0;
    for (int i = 0; i < IEMsgCount; ++i) {
      // Held as a string of its own, because the second Stored call below switches the system
      // language to English.
      const std::string text = Stored(static_cast<TMsgLanguage>(lang), i);
      EXPECT_FALSE(text.empty()) << i;
      asEnglish += text == Stored(msEnglish, i);
    }
    // A translated row keeps only names and abbreviations in English.
    if (lang != msEnglish) {
      // A row left wholly in English would count 146 here.
      EXPECT_LT(asEnglish, 40);
    }
  }
}

TEST_F(MessagesTest, RowsCarryTheirLanguageInMessageOrder) {
  // The first and last entries of each row (a row shifted by one entry, or
  // filled into another language's place, fails here), and fixed texts.
  const struct {
    TMsgLanguage lang;
    int index;
    const char* text;
  } cases[] = {
      {msItalian, 0, "Anteprima"},
      {msItalian, 4, "Annulla"},
      {msItalian, 119, "Chiudi"},
      {msItalian, 145, "Adatta"},
      {msGerman, 0, "Vorschau"},
      {msGerman, 4, "Abbrechen"},
      {msGerman, 145, "Fit"},
      {msSpanish, 0, "Vista Previa"},
      {msSpanish, 3, "Aceptar"},
      {msSpanish, 4, "Cancelar"},
      {msSpanish, 145, "Ajustar"},
      {msFrench, 3, "Ok"},
      {msFrench, 145, "Ajuster"},
      {msPortuguese, 145, "Ajustar"},
      {msGreek, 145, "Προσαρμογή"},
      {msRussian, 145, "Вписать"},
      {msDutch, 145, "Passend"},
      {msSwedish, 145, "Anpassa"},
      {msPolish, 0, "Podgląd"},
      {msPolish, 123, "Współczynnik"},
      {msPolish, 145, "Dopasuj"},
      {msJapanese, 145, "合わせる"},
      {msCzech, 145, "Přizpůsobit"},
      {msFinnish, 145, "Sovita"},
      {msFarsi, 0, "پیش‌نمایش"},
      {msFarsi, 145, "هم‌اندازه"},
      {msChinese, 0, "预览"},
      {msChinese, 145, "适合"},
      {msChineseTraditional, 0, "預覽"},
      {msChineseTraditional, 145, "符合"},
      {msDanish, 145, "Tilpas"},
      {msTurkish, 3, "Tamam"},
      {msTurkish, 145, "Sigdir"},
      {msKorean, 145, "맞춤"},
      {msHungarian, 0, "Előnézet"},
      {msHungarian, 145, "Illesztés"},
      // Entries we keep in English on purpose.
      {msGreek, 90, "Bump map"},
      {msFarsi, 77, "Opening"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lang << " " << c.index);
    EXPECT_EQ(Stored(c.lang, c.index), c.text);
  }
}

TEST_F(MessagesTest, ChosenLanguageFallsBackToEnglish) {
  EXPECT_EQ(GetLocalizedMessage(0, msUser), "Preview");
  SetLocalizedMessage(msUser, 0, "Vista");
  EXPECT_EQ(GetLocalizedMessage(0, msUser), "Vista");
  // Polish entry 123 starts as "Współczynnik"; once emptied, a read by language gives the English
  // "Rate".
  SetLocalizedMessage(msPolish, 123, "");
  EXPECT_EQ(GetLocalizedMessage(123, msPolish), "Rate");
}

TEST_F(MessagesTest, EntriesElevenAndHundredThreeAreIndependent) {
  SetLocalizedMessage(msEnglish, 11, "Wert");
  EXPECT_EQ(GetLocalizedMessage(11, msEnglish), "Wert");
  EXPECT_EQ(GetLocalizedMessage(103, msEnglish), "Value");
}

TEST_F(MessagesTest, SystemLanguageReturnsItsOwnRowUnchanged) {
  SetLocalizedMessage(msPolish, 123, "");
  SystemMsgLanguage = msPolish;
  EXPECT_EQ(GetLocalizedMessage(0, msSystem), "Podgląd");
  EXPECT_EQ(GetLocalizedMessage(123, msSystem), "") << "no fallback for the system row";
  // The system row gives way to English only as a whole: the single empty Polish entry came back
  // empty, while a German row with no text left yields "Cancel" for entry 4.
  for (int i = 0; i < IEMsgCount; ++i) SetLocalizedMessage(msGerman, i, "");
  SystemMsgLanguage = msGerman;  // no German texts at all now
  EXPECT_EQ(GetLocalizedMessage(4, msSystem), "Cancel");
}

TEST_F(MessagesTest, LocaleNamesChooseTheRow) {
  // Encoding and modifier suffixes do not matter: "pt_BR@x" still gives Portuguese. For Chinese
  // the region decides, TW for the traditional row and CN for the other, while zh_SG ends in
  // English, as "C" does.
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
