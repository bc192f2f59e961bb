// The localized message store of the image library's dialogs: 146 texts in
// each of 23 language rows, read by index.
#pragma once

#include <cstdint>
#include <string>

namespace imaging {

enum TMsgLanguage : uint8_t {
  msSystem,
  msEnglish,
  msItalian,
  msGerman,
  msSpanish,
  msFrench,
  msPortuguese,
  msGreek,
  msRussian,
  msDutch,
  msSwedish,
  msPolish,
  msJapanese,
  msCzech,
  msFinnish,
  msFarsi,
  msChinese,
  msChineseTraditional,
  msDanish,
  msTurkish,
  msKorean,
  msHungarian,
  msUser
};
constexpr int IEMsgLanguageCount = 23;
constexpr int IEMsgCount = 146;

// Per-language character information (kept beside the store; nothing reads it).
struct TIELanguageCharInfo {
  int CharSet;
  const char* FaceName;
  int CodePage;
};
extern const TIELanguageCharInfo IELanguageCharInfo[IEMsgLanguageCount];

// Stores Text (UTF-8) as entry (Lang, Index); out-of-range places are ignored.
void SetLocalizedMessage(TMsgLanguage lang, int index, const std::string& text);
// The text of an entry (UTF-8). A chosen language falls back to English for
// an empty entry. msSystem takes the row of the system language and returns
// its entry unchanged; a row this system has no translation for at all reads
// as English. Out-of-range indices give "".
std::string GetLocalizedMessage(int index, TMsgLanguage lang);
// Fills rows 1 to 21 in language order and reads the system language.
void FillLocalizedMessages();
void FillMessagesEnglish();
void FillMessagesItalian();
void FillMessagesGerman();
void FillMessagesSpanish();
void FillMessagesFrench();
void FillMessagesPortuguese();
void FillMessagesGreek();
void FillMessagesRussian();
void FillMessagesDutch();
void FillMessagesSwedish();
void FillMessagesPolish();
void FillMessagesJapanese();
void FillMessagesCzech();
void FillMessagesFinnish();
void FillMessagesFarsi();
void FillMessagesChinese();
void FillMessagesChineseTraditional();
void FillMessagesDanish();
void FillMessagesTurkish();
void FillMessagesKorean();
void FillMessagesHungarian();

// The row msSystem stands for; read from the locale when the store is filled.
extern TMsgLanguage SystemMsgLanguage;
// The row for a POSIX locale name such as "de_DE.UTF-8" or "zh_TW".
TMsgLanguage MsgLanguageFromLocale(const std::string& locale);

}  // namespace imaging
