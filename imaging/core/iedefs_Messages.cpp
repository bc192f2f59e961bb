/*
 * Keeps the texts of the dialogs in one table, a row per language and a column per message number,
 * and picks the row that matches the user's locale. FillLocalizedMessages is the entry point for
 * start-up: it writes the built-in rows and sets SystemMsgLanguage from the environment. After
 * that, GetLocalizedMessage reads a text and falls back to English where a translation is absent,
 * while SetLocalizedMessage lets a program replace single texts. Until the fill has run, lookups
 * find empty strings, English included.
 */
#include "imaging/core/iedefs_Messages.h"

#include "imaging/core/iedefs_Messages_p.h"

#include <cstdlib>

namespace imaging {

// The position in this list is the language number, as the name behind each row shows, so the
// order has to follow TMsgLanguage. A new language needs its row at the matching place. A row too
// few would still compile, leaving the last entry zeroed, whereas a row too many would not
// compile.
const TIELanguageCharInfo IELanguageCharInfo[IEMsgLanguageCount] = {
    {1, "", 0},             // msSystem
    {1, "", 1252},          // msEnglish
    {1, "", 1252},          // msItalian
    {1, "", 1252},          // msGerman
    {1, "", 1252},          // msSpanish
    {1, "", 1252},          // msFrench
    {1, "", 1252},          // msPortuguese
    {161, "", 1253},        // msGreek
    {204, "", 1251},        // msRussian
    {1, "", 1252},          // msDutch
    {1, "", 1252},          // msSwedish
    {1, "", 1250},          // msPolish
    {1, "", 932},           // msJapanese
    {1, "", 1250},          // msCzech
    {1, "", 1252},          // msFinnish
    {178, "Tahoma", 1256},  // msFarsi
    {1, "", 936},           // msChinese
    {1, "", 950},           // msChineseTraditional
    {1, "", 1252},          // msDanish
    {1, "", 1254},          // msTurkish
    {1, "", 949},           // msKorean
    {1, "", 1250},          // msHungarian
    {1, "", 1252},          // msUser
};

// The language that msSystem stands for. GetLocalizedMessage uses it as a row number without
// checking its range, so code that assigns it must keep it below IEMsgLanguageCount. Setting it to
// msSystem itself is allowed and reads as English.
TMsgLanguage SystemMsgLanguage = msEnglish;

namespace {

// Texts are UTF-8 here, so every row reads correctly whatever the locale.
// Made on first use: the library start-up fills the table from another
// file's static initialisation, which may run before this file's.
using TMessageTable = std::string[IEMsgLanguageCount][IEMsgCount];
// All reads and writes of texts go through this one table. Its strings start out empty, and empty
// is what the lookups take to mean "no translation". C++ guards the construction on the first
// call, but not later writes, so filling has to be finished before other threads read.
TMessageTable& Messages() {
  static TMessageTable table;
  return table;
}

// Stops at the first text found, so a filled row is usually answered at once and only a blank one
// is scanned to its end. The caller must pass a valid row number.
bool RowIsEmpty(int row) {
  for (const auto& s : Messages()[row])
    if (!s.empty()) return false;
  return true;
}

// The English texts, which also serve as the fallback for the other languages. A text is tied to
// its message only by its position, the number behind it: message 4 is "Cancel". Inserting one in
// the middle would shift all later messages, here and in every translated row. Equal texts such as
// 11 and 103 have separate numbers, so a translation can word them differently. Every number needs
// an entry, because a missing one would be a null pointer, from which no std::string may be built.
const char* const kEnglish[IEMsgCount] = {
    "Preview",                                                                // 0
    "Original",                                                               // 1
    "Result",                                                                 // 2
    "OK",                                                                     // 3
    "Cancel",                                                                 // 4
    "Lock preview",                                                           // 5
    "Copy Result to Original",                                                // 6
    "Contrast",                                                               // 7
    "Brightness",                                                             // 8
    "Hue",                                                                    // 9
    "Saturation",                                                             // 10
    "Value",                                                                  // 11
    "Base color",                                                             // 12
    "New color",                                                              // 13
    "Luminosity",                                                             // 14
    "Red",                                                                    // 15
    "Green",                                                                  // 16
    "Blue",                                                                   // 17
    "Filter values",                                                          // 18
    "Presets",                                                                // 19
    "Divisor",                                                                // 20
    "Load",                                                                   // 21
    "Save",                                                                   // 22
    "Equalization",                                                           // 23
    "Threshold",                                                              // 24
    "Equalize",                                                               // 25
    "Histogram",                                                              // 26
    "Gray",                                                                   // 27
    "Light",                                                                  // 28
    "Left",                                                                   // 29
    "Top",                                                                    // 30
    "Width",                                                                  // 31
    "Height",                                                                 // 32
    "Color",                                                                  // 33
    "Original image quantity",                                                // 34
    "Lens",                                                                   // 35
    "Refraction",                                                             // 36
    "Parameters Preview",                                                     // 37
    "Quality",                                                                // 38
    "DCT method",                                                             // 39
    "Smoothing factor",                                                       // 40
    "Gray scale",                                                             // 41
    "Optimal Huffman",                                                        // 42
    "Original size",                                                          // 43
    "Compressed size",                                                        // 44
    "Advanced",                                                               // 45
    "Progressive",                                                            // 46
    "Compression",                                                            // 47
    "Image index",                                                            // 48
    "Photometric",                                                            // 49
    "Scanned document info",                                                  // 50
    "Name",                                                                   // 51
    "Description",                                                            // 52
    "Page name",                                                              // 53
    "Page number",                                                            // 54
    "of",                                                                     // 55
    "Horiz. Position (inch)",                                                 // 56
    "Vert. Position (inch)",                                                  // 57
    "Colors",                                                                 // 58
    "Transparent",                                                            // 59
    "Transparent color",                                                      // 60
    "Interlaced",                                                             // 61
    "Background",                                                             // 62
    "Horiz. Position",                                                        // 63
    "Vert. Position",                                                         // 64
    "Delay time",                                                             // 65
    "Filter",                                                                 // 66
    "Wave",                                                                   // 67
    "Amplitude",                                                              // 68
    "Wave length",                                                            // 69
    "Phase",                                                                  // 70
    "Reflective",                                                             // 71
    "User filter",                                                            // 72
    "Morphing filters",                                                       // 73
    "Window size",                                                            // 74
    "Maximum",                                                                // 75
    "Minimum",                                                                // 76
    "Opening",                                                                // 77
    "Closing",                                                                // 78
    "Rotate",                                                                 // 79
    "Flip",                                                                   // 80
    "Horizontal",                                                             // 81
    "Vertical",                                                               // 82
    "Frequency domain image",                                                 // 83
    "Select the region to clean",                                             // 84
    "Clear",                                                                  // 85
    "Reset",                                                                  // 86
    "Animate",                                                                // 87
    "Load filter",                                                            // 88
    "Save filter",                                                            // 89
    "Bump map",                                                               // 90
    "Print",                                                                  // 91
    "Margins",                                                                // 92
    "inches",                                                                 // 93
    "Right",                                                                  // 94
    "Bottom",                                                                 // 95
    "Position",                                                               // 96
    "Size",                                                                   // 97
    "Normal",                                                                 // 98
    "Fit to page",                                                            // 99
    "Stretch to page",                                                        // 100
    "Specified size",                                                         // 101
    "Gamma correction",                                                       // 102
    "Value",                                                                  // 103
    "Print Setup",                                                            // 104
    "Left Margin",                                                            // 105
    "Top Margin",                                                             // 106
    "Right Margin",                                                           // 107
    "Bottom Margin",                                                          // 108
    "Location/size",                                                          // 109
    "Top Left",                                                               // 110
    "Top Center",                                                             // 111
    "Top Right",                                                              // 112
    "Center Left",                                                            // 113
    "Center",                                                                 // 114
    "Center Right",                                                           // 115
    "Bottom Left",                                                            // 116
    "Bottom Center",                                                          // 117
    "Bottom Right",                                                           // 118
    "Close",                                                                  // 119
    "Apply",                                                                  // 120
    "Measure Units",                                                          // 121
    "Units",                                                                  // 122
    "Rate",                                                                   // 123
    "All graphics",                                                           // 124
    "Video for Windows",                                                      // 125
    "File",                                                                   // 126
    "Mem",                                                                    // 127
    "Automatically updates your preview with the changes you have selected",  // 128
    "Print All",                                                              // 129
    "Print Selected",                                                         // 130
    "Common Graphic Files",                                                   // 131
    "All Files",                                                              // 132
    "HSV",                                                                    // 133
    "HSL",                                                                    // 134
    "RGB",                                                                    // 135
    "FFT",                                                                    // 136
    "Sharpen",                                                                // 137
    "Channels",                                                               // 138
    "pixel",                                                                  // 139
    "frames",                                                                 // 140
    "bit",                                                                    // 141
    "byte",                                                                   // 142
    "dpi",                                                                    // 143
    "KB",                                                                     // 144
    "Fit",                                                                    // 145
};

}  // namespace

// Stores a copy of the text, replacing the one before. A language or number out of range is
// ignored without a report. Storing an empty text in a translated row brings back the English one
// for that message when the language is asked for by name. Changes to the built-in rows last until
// their filler runs again, so a program's own texts have to be set after FillLocalizedMessages.
void SetLocalizedMessage(TMsgLanguage lang, int index, const std::string& text) {
  if (lang >= IEMsgLanguageCount || index < 0 || index >= IEMsgCount) return;
  Messages()[lang][index] = text;
}

// There are two kinds of lookup. A language asked for by name falls back to English text by text;
// msSystem falls back only when its whole row is blank. If a German row lacked just message 4,
// msGerman would give "Cancel", but msSystem with German as system language would give an empty
// string.
std::string GetLocalizedMessage(int index, TMsgLanguage lang) {
  // A number out of range gives the same empty string as a blank text, so the caller cannot tell
  // the two apart.
  if (index < 0 || index >= IEMsgCount || lang >= IEMsgLanguageCount) return std::string();
  if (lang == msSystem) {
    // The system row is returned as it stands; only a language this system
    // has no texts for at all reads as English instead of blank dialogs.
    const int row = SystemMsgLanguage == msSystem ? msEnglish : SystemMsgLanguage;
    return RowIsEmpty(row) ? Messages()[msEnglish][index] : Messages()[row][index];
  }
  // For msEnglish the fallback is the same row, so a text blanked there stays blank.
  const std::string& s = Messages()[lang][index];
  return s.empty() ? Messages()[msEnglish][index] : s;
}

// Writes the English row from the constants above and so undoes any replacement made in it. The
// other fillers copy from the same constants and not from this row, so they do not depend on its
// having been filled first.
void FillMessagesEnglish() {
  for (int i = 0; i < IEMsgCount; ++i) SetLocalizedMessage(msEnglish, i, kEnglish[i]);
}

namespace {

// Copies one translated row into the table. An entry marked kAsEnglish is stored as a real copy of
// the English text, since a gap would come out blank through msSystem. Being a copy, it does not
// follow later changes: if message 4 is marked in a row, that row still says "Cancel" after the
// English text has been replaced.
void FillMessagesRow(TMsgLanguage lang, const messages::TMessageRow& row) {
  for (int i = 0; i < IEMsgCount; ++i)
    SetLocalizedMessage(lang, i, row[i] != messages::kAsEnglish ? row[i] : kEnglish[i]);
}

}  // namespace

// clang-format off
void FillMessagesItalian() { FillMessagesRow(msItalian, messages::kItalian); }
// These one-line fillers join a language number to its row of texts. Nothing checks that the two
// belong together; a wrong pair would compile and show one language under the name of another.
// Taking no arguments, they all fit the single list of function pointers in FillLocalizedMessages.
void FillMessagesGerman() { FillMessagesRow(msGerman, messages::kGerman); }
void FillMessagesSpanish() { FillMessagesRow(msSpanish, messages::kSpanish); }
void FillMessagesFrench() { FillMessagesRow(msFrench, messages::kFrench); }
void FillMessagesPortuguese() { FillMessagesRow(msPortuguese, messages::kPortuguese); }
void FillMessagesGreek() { FillMessagesRow(msGreek, messages::kGreek); }
void FillMessagesRussian() { FillMessagesRow(msRussian, messages::kRussian); }
void FillMessagesDutch() { FillMessagesRow(msDutch, messages::kDutch); }
void FillMessagesSwedish() { FillMessagesRow(msSwedish, messages::kSwedish); }
void FillMessagesPolish() { FillMessagesRow(msPolish, messages::kPolish); }
void FillMessagesJapanese() { FillMessagesRow(msJapanese, messages::kJapanese); }
void FillMessagesCzech() { FillMessagesRow(msCzech, messages::kCzech); }
void FillMessagesFinnish() { FillMessagesRow(msFinnish, messages::kFinnish); }
void FillMessagesFarsi() { FillMessagesRow(msFarsi, messages::kFarsi); }
void FillMessagesChinese() { FillMessagesRow(msChinese, messages::kChinese); }
void FillMessagesChineseTraditional() { FillMessagesRow(msChineseTraditional, messages::kChineseTraditional); }
void FillMessagesDanish() { FillMessagesRow(msDanish, messages::kDanish); }
void FillMessagesTurkish() { FillMessagesRow(msTurkish, messages::kTurkish); }
void FillMessagesKorean() { FillMessagesRow(msKorean, messages::kKorean); }
void FillMessagesHungarian() { FillMessagesRow(msHungarian, messages::kHungarian); }
// clang-format on

TMsgLanguage MsgLanguageFromLocale(const std::string& locale) {
  // The language is everything before the first separator: "de_DE.UTF-8" gives "de", "C.UTF-8"
  // gives "C", and a name without separators is taken whole. A hyphen is not a separator, so
  // "pt-BR" stays in one piece and matches no row.
  const std::string lang = locale.substr(0, locale.find_first_of("_.@"));
  // The two characters after the first underscore: "zh_TW.UTF-8" gives "TW". A name that ends in
  // the underscore gives an empty region, as substr accepts a start equal to the length.
  const std::string region = locale.find('_') == std::string::npos
                                 ? std::string()
                                 : locale.substr(locale.find('_') + 1, 2);
  // Chinese is the one language whose row depends on the region, so it is settled before the table
  // below, which knows only language codes. Any other region, such as "zh_HK", and a plain "zh"
  // read as English.
  if (lang == "zh") {
    if (region == "TW") return msChineseTraditional;
    if (region == "CN") return msChinese;
    return msEnglish;
  }
  // Language codes and their rows. The region plays no part here: "pt_BR" and "pt_PT" both lead to
  // msPortuguese. The codes differ from one another, so their order does not matter. A language
  // without an entry here can still be asked for by number, but will not be chosen from the
  // locale.
  static const struct {
    const char* code;
    TMsgLanguage row;
  } kRows[] = {
      {"cs", msCzech},     {"da", msDanish},  {"de", msGerman},     {"el", msGreek},
      {"en", msEnglish},   {"es", msSpanish}, {"fi", msFinnish},    {"fr", msFrench},
      {"hu", msHungarian}, {"it", msItalian}, {"ja", msJapanese},   {"ko", msKorean},
      {"nl", msDutch},     {"pl", msPolish},  {"pt", msPortuguese}, {"ru", msRussian},
      {"sv", msSwedish},   {"tr", msTurkish}, {"fa", msFarsi},
  };
  // The whole code has to match, in lower case: "fil" is not taken for "fi", nor "DE" for "de".
  for (const auto& r : kRows)
    if (lang == r.code) return r.row;
  // Reached by languages without a row and by the locale names "C" and "POSIX".
  return msEnglish;
}

// Fills every built-in row and then chooses the system language. Calling it again resets the texts
// in those rows and reads the environment afresh. The msUser row has no filler: it keeps whatever
// a program stores there, and reads as English where nothing has been stored.
void FillLocalizedMessages() {
  // A new language has to be added to this list as well, or its row stays blank and its dialogs
  // appear in English.
  for (void (*fill)() : {FillMessagesEnglish,
                         FillMessagesItalian,
                         FillMessagesGerman,
                         FillMessagesSpanish,
                         FillMessagesFrench,
                         FillMessagesPortuguese,
                         FillMessagesGreek,
                         FillMessagesRussian,
                         FillMessagesDutch,
                         FillMessagesSwedish,
                         FillMessagesPolish,
                         FillMessagesJapanese,
                         FillMessagesCzech,
                         FillMessagesFinnish,
                         FillMessagesFarsi,
                         FillMessagesChinese,
                         FillMessagesChineseTraditional,
                         FillMessagesDanish,
                         FillMessagesTurkish,
                         FillMessagesKorean,
                         FillMessagesHungarian})
    fill();
  const char* locale = nullptr;
  // The usual POSIX order of precedence. The first variable with a value decides, even if its
  // language has no row: with LC_ALL set to "C" and LANG to "de_DE.UTF-8", the result is English.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = std::getenv(var);
    // A variable that is set but empty counts as not set. With LC_MESSAGES empty and LANG
    // "de_DE.UTF-8", the search goes on to LANG and finds German.
    if (locale && *locale) break;
  }
  // The test is needed again because the loop can also run out, leaving a null pointer or an empty
  // string from LANG, and a null pointer must not be turned into a std::string.
  SystemMsgLanguage = locale && *locale ? MsgLanguageFromLocale(locale) : msEnglish;
}

}  // namespace imaging
