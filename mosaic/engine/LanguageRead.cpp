/*
 * Reads the texts of a language file into one table indexed by key, from which the interface takes
 * its words. ReadLanguageStrings opens the chosen file and, where one is given, a fallback file,
 * then walks the keys in order, asks LanguageSection where each belongs and fills LanguageStrings.
 * The run-time windows' texts are copied out of that table at the end, so they follow each
 * reading. Lang looks a text up afterwards, and MainCaptionKeys pairs keys with the main window's
 * controls. The tables are plain globals without locking, so a reading must not overlap a lookup
 * in another thread.
 */
#include "mosaic/engine/LanguageRead.h"

#include <memory>

#include "platform/IniFiles.h"
#include "platform/SysUtils.h"

namespace mosaic {

std::array<std::string, LanguageKeyCount + 1> LanguageStrings;
// ReadLanguageStrings does not touch this name, so reading another file leaves it as it was.
std::string LanguageName;
std::array<std::string, 25> CaptionTexts;

// The reference points into the table itself: after another ReadLanguageStrings it shows the new
// text. Code that needs the old words must copy them. The static empty string lets a key out of
// range return a reference that stays valid too.
const std::string& Lang(int key) {
  static const std::string empty;
  return key >= 1 && key <= LanguageKeyCount ? LanguageStrings[key] : empty;
}

// The ranges decide where a key is looked up, so a text standing under the right number in the
// wrong section is not found. Keys 301 to 349 fall between "messages" and "temporary" and get no
// section, which ReadLanguageStrings takes as a sign to leave them empty.
const char* LanguageSection(int key) {
  if (key >= 1 && key <= 179) return "interface";
  if (key >= 180 && key <= 217) return "dynamic";
  if (key >= 218 && key <= 300) return "messages";
  if (key >= 350 && key <= 400) return "temporary";
  return "";
}

// The parts are simply joined: "lang/" and "English" give "lang/English.lan", while "lang" without
// the slash would give "langEnglish.lan".
std::string LanguageFileName(const std::string& folder, const std::string& language) {
  return folder + language + ".lan";
}

namespace {

// Gives null for an empty name, a missing file or one whose reading raises, so the caller has a
// single test for all three and can go on with the other file.
std::unique_ptr<platform::TMemIniFile> OpenLanguage(const std::string& file) {
  if (file.empty() || !platform::FileExists(file)) return nullptr;
  try {
    return std::make_unique<platform::TMemIniFile>(file);
  } catch (const platform::Exception&) {
    return nullptr;  // an unreadable file counts as a missing one
  }
}

}  // namespace

void ReadLanguageStrings(const std::string& file, const std::string& fallback) {
  auto chosen = OpenLanguage(file);
  // A fallback equal to the chosen file is not opened a second time, since it could supply nothing
  // the first lacks.
  auto spare = fallback.empty() || fallback == file ? nullptr : OpenLanguage(fallback);
  for (int key = 1; key <= LanguageKeyCount; ++key) {
    const char* section = LanguageSection(key);
    std::string& entry = LanguageStrings[key];
    // Cleared before any lookup, so a key found in neither file does not keep the text of the
    // language read before.
    entry.clear();
    if (!*section) continue;
    std::string ident = std::to_string(key);
    // Asks whether the key exists, not whether its text is empty: a key present with an empty text
    // stays empty and is not replaced by the fallback's words.
    if (chosen && chosen->ValueExists(section, ident))
      entry = chosen->ReadString(section, ident, "");
    else if (spare)
      entry = spare->ReadString(section, ident, "");
  }
  // Runs after the loop because it copies finished entries, fallback texts included. The 25
  // entries take keys 350 to 374, which lie inside the "temporary" range.
  for (int i = 0; i < static_cast<int>(CaptionTexts.size()); ++i)
    CaptionTexts[i] = LanguageStrings[350 + i];
}

// The last four came later: the random grid's check box says what its group
// says, the paper label and the pattern preview's box have keys of their
// own, and the update's menu item says what the update's window is called.
const std::vector<TCaptionKey>& MainCaptionKeys() {
  // A key may serve several controls (21 for "MaskBox" and "MaskBoxPnt"), and a control may stand
  // under several keys. The order matters for the latter: "Label48" has keys 77, 78 and 79, so
  // setting the captions one after another leaves it with the text of 79.
  static const std::vector<TCaptionKey> keys = {
      {1, "AddLibBtn"},       {2, "BackColorBtn"},
      {3, "GridColorBtn"},    {4, "LibCancelBtn"},
      {7, "Skin1"},           {10, "ApplyPostBtn"},
      {11, "Button5"},        {12, "ResetPreBtn"},
      {13, "StartBtn"},       {14, "AlsoBox"},
      {15, "AutoBox"},        {16, "BackgroundBox"},
      {17, "BlurBox"},        {18, "GridBox"},
      {19, "LibResizeBox"},   {20, "LumBox"},
      {21, "MaskBox"},        {21, "MaskBoxPnt"},
      {22, "OverBox"},        {22, "OverBoxPnt"},
      {23, "SingleBox"},      {24, "SubBox"},
      {27, "AmountLbl"},      {28, "AmountRLbl"},
      {29, "AngLbl1"},        {30, "AngLbl2"},
      {31, "AngLbl3"},        {32, "AvailBmpLbl"},
      {33, "CellsizeLbl"},    {34, "ColorCorrLbl"},
      {35, "DistLbl"},        {36, "Label1"},
      {37, "Label2"},         {38, "Label3"},
      {39, "Label4"},         {40, "Label5"},
      {41, "Label6"},         {42, "Label7"},
      {43, "Label8"},         {44, "Label9"},
      {45, "Label10"},        {46, "Label11"},
      {47, "Label12"},        {48, "Label13"},
      {49, "Label14"},        {50, "Label15"},
      {51, "Label16"},        {52, "Label17"},
      {53, "Label18"},        {54, "Label19"},
      {56, "Label21"},        {57, "Label22"},
      {58, "Label23"},        {59, "Label24"},
      {60, "Label25"},        {61, "Label28"},
      {62, "Label29"},        {63, "Label31"},
      {64, "Label32"},        {65, "Label33"},
      {66, "Label35"},        {67, "Label36"},
      {68, "Label37"},        {69, "Label38"},
      {69, "ColBoxPnt"},      {70, "Label39"},
      {70, "BlendBoxPnt"},    {71, "Label40"},
      {72, "Label42"},        {73, "Label44"},
      {74, "Label44"},        {75, "Label46"},
      {76, "Label46"},        {77, "Label48"},
      {78, "Label48"},        {79, "Label48"},
      {80, "Label49"},        {81, "Label50"},
      {81, "ShadBoxPnt"},     {82, "Label51"},
      {83, "Label55"},        {84, "Label56"},
      {85, "Label66"},        {86, "Label67"},
      {87, "Label70"},        {88, "Label81"},
      {89, "Label84"},        {90, "LibResizeLbl"},
      {91, "MosSizeLbl"},     {92, "QLbl"},
      {93, "RandomLbl"},      {94, "TxtSizeLbl"},
      {95, "TxtTransLbl"},    {107, "Aboutus1"},
      {108, "Changeall1"},    {109, "Changeselected1"},
      {110, "Colors1"},       {111, "Create1"},
      {112, "Exit1"},         {113, "File1"},
      {114, "Help1"},         {115, "Library1"},
      {116, "Button1"},       {116, "Load2"},
      {117, "Masks1"},        {118, "New1"},
      {119, "Open1"},         {120, "OpenProject1"},
      {121, "Patterns1"},     {122, "Postprocess1"},
      {123, "Printmosaic1"},  {124, "Projects1"},
      {126, "Savemosaic1"},   {127, "Saveproject1"},
      {128, "Sendemail1"},    {129, "Specials1"},
      {130, "Tools1"},        {131, "View1"},
      {132, "Visitwebsite1"}, {133, "Radio1"},
      {134, "Radio2"},        {135, "Radio3"},
      {136, "Radio4"},        {139, "ZoomBtn0"},
      {140, "TabSheet1"},     {141, "TabSheet3"},
      {142, "TabSheet4"},     {143, "Language1"},
      {144, "TabSheet12"},    {146, "TabSheet15"},
      {147, "TabSheet2"},     {148, "TabSheet17"},
      {149, "TabSheet18"},    {150, "TabSheet19"},
      {151, "AnaDirBtn"},     {164, "ThresholdLbl"},
      {165, "HighQBox"},      {192, "RandSeqBox"},
      {193, "AltBox"},        {194, "Resettodefault1"},
      {195, "RotateBoxPnt"},  {196, "ResizeBoxPnt"},
      {197, "PaintBox"},      {198, "Button2"},
      {199, "Label20"},       {200, "Label27"},
      {201, "Label34"},       {48, "RandBox"},
      {167, "PaperLbl"},      {55, "TransShow"},
      {367, "Webupdate1"},
  };
  return keys;
}

}  // namespace mosaic
