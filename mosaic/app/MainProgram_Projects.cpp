// The main window's side of the settings snapshot and of project files: the
// controls read into a snapshot, a snapshot put back into them, and the
// Projects menu.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_RangeBars.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LanguageRead.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "ui_MainForm.h"

namespace mosaic {

namespace {

// The check boxes as the snapshot stores them, in the order they are restored.
struct TBoxSlot {
  QCheckBox* Ui::MainForm::*Box;
  int Slot;
};
constexpr TBoxSlot BoxSlots[] = {
    {&Ui::MainForm::RandBox, ssRandBox},
    {&Ui::MainForm::ShadBox, ssShadBox},
    {&Ui::MainForm::OverBox, ssOverBox},
    {&Ui::MainForm::BlendBox, ssBlendBox},
    {&Ui::MainForm::ColBox, ssColBox},
    {&Ui::MainForm::MaskBox, ssMaskBox},
    {&Ui::MainForm::GridBox, ssGridBox},
    {&Ui::MainForm::MosaCkBox, ssMosaCkBox},
    {&Ui::MainForm::RandSeqBox, ssRandSeqBox},
    {&Ui::MainForm::RotMaskBox, ssRotMaskBox},
    {&Ui::MainForm::ResMaskBox, ssResMaskBox},
    {&Ui::MainForm::AutoBox, ssAutoBox},
    {&Ui::MainForm::SingleBox, ssSingleBox},
    {&Ui::MainForm::LumBox, ssLumBox},
    {&Ui::MainForm::BackgroundBox, ssBackgroundBox},
    {&Ui::MainForm::HighQBox, ssHighQBox},
    {&Ui::MainForm::AltBox, ssAltBox},
    {&Ui::MainForm::BlurBox, ssBlurBox},
};

struct TBarSlot {
  bm32::TGaugeBar* Ui::MainForm::*Bar;
  int Slot;
};
// The bars restored before the check boxes, in their order.
constexpr TBarSlot FirstBars[] = {
    {&Ui::MainForm::CellsizeBar, ssCellsizeBar},
    {&Ui::MainForm::AmountBar, ssAmountBar},
    {&Ui::MainForm::QBar, ssQBar},
    {&Ui::MainForm::DistBar, ssDistBar},
    {&Ui::MainForm::RandomBar, ssRandomBar},
    {&Ui::MainForm::AmountRBar, ssAmountRBar},
};
constexpr TBarSlot MiddleBars[] = {
    {&Ui::MainForm::ShapeBar, ssShapeBar}, {&Ui::MainForm::ShadeDepthBar, ssShadeDepthBar},
    {&Ui::MainForm::ColzBar, ssColzBar},   {&Ui::MainForm::ShadeSizeBar, ssShadeSizeBar},
    {&Ui::MainForm::BlendBar, ssBlendBar}, {&Ui::MainForm::MosBar, ssMosBar},
};
// The bars restored after the check boxes, in their order.
constexpr TBarSlot LastBars[] = {
    {&Ui::MainForm::AngBar1, ssAngBar1},
    {&Ui::MainForm::AngBar2, ssAngBar2},
    {&Ui::MainForm::AngBar3, ssAngBar3},
    {&Ui::MainForm::MaskSizeBar, ssMaskSizeBar},
    {&Ui::MainForm::TransBar3, ssTransBar3},
    {&Ui::MainForm::SizeBar3, ssSizeBar3},
    {&Ui::MainForm::CircAmountBar, ssCircAmountBar},
    {&Ui::MainForm::CircDensityBar, ssCircDensityBar},
    {&Ui::MainForm::CircBalanceBar, ssCircBalanceBar},
    {&Ui::MainForm::CircAngleBar, ssCircAngleBar},
};

// An item index the combo box does not hold leaves it as it is.
void RestoreItemIndex(QComboBox* combo, int index) {
  if (index >= 0 && index < combo->count()) combo->setCurrentIndex(index);
}

}  // namespace

// -- snapshot

TSettingsSnapshot TForm1::CaptureSettings() const {
  const Ui::MainForm& ui = *ui_;
  TSettingsSnapshot s;
  for (const TBarSlot& b : FirstBars) s[b.Slot] = (ui.*(b.Bar))->Position();
  for (const TBarSlot& b : MiddleBars) s[b.Slot] = (ui.*(b.Bar))->Position();
  for (const TBarSlot& b : LastBars) s[b.Slot] = (ui.*(b.Bar))->Position();
  for (const TBoxSlot& b : BoxSlots) s[b.Slot] = (ui.*(b.Box))->isChecked() ? 1 : 0;
  s[ssCellHeight] = Grid.CellHeight;
  s[ssVarietyFactor] = Options.VarietyFactor;
  s[ssShiftPosition] = ui.ShiftBar->Position();
  s[ssShiftMaximum] = ui.ShiftBar->Max();
  s[ssColumns] = Grid.Columns;
  s[ssRows] = Grid.Rows;
  s[ssMethodBox] = ui.MethodBox->currentIndex();
  s[ssRadio1] = ui.Radio1->isChecked() ? 1 : 0;
  s[ssRadio2] = ui.Radio2->isChecked() ? 1 : 0;
  s[ssRadio3] = ui.Radio3->isChecked() ? 1 : 0;
  s[ssTxtCombo] = ui.TxtCombo->currentIndex();
  s[ssBackColor] = ColorToCode(BackColor);
  s[ssGridColor] = ColorToCode(GridColor);
  return s;
}

void TForm1::SaveSettingsSnapshot() {
  SettingsSnapshot = CaptureSettings();
}

void TForm1::ApplySnapshotColors(const TSettingsSnapshot& s) {
  // The colour buttons take the dialog's colour without asking while the
  // restoring flag is set. A slot that holds no colour code (a snapshot
  // never taken) leaves its colour.
  const std::pair<int, QPushButton*> buttons[] = {{ssBackColor, ui_->BackColorBtn},
                                                  {ssGridColor, ui_->GridColorBtn}};
  for (auto [slot, button] : buttons) {
    if (!IsColorCode(s[slot])) continue;
    DialogColor = CodeToColor(s[slot]);
    CreateColorGlyph(button);
  }
}

void TForm1::RestoreSettingsSnapshot(const TSettingsSnapshot& s) {
  TFlagGuard restoring(RestoringSnapshot);
  Ui::MainForm& ui = *ui_;
  // Each bar clamps to its range and fires its own handler.
  for (const TBarSlot& b : FirstBars) (ui.*(b.Bar))->SetPosition(s[b.Slot]);
  // The shape bar sets the shift bar's range, and the shift bar's handler
  // resets that range from the shape in force: the shape goes first, then
  // the maximum, so a shift that only the saved shape allows survives.
  for (const TBarSlot& b : MiddleBars) (ui.*(b.Bar))->SetPosition(s[b.Slot]);
  ui.ShiftBar->SetMax(s[ssShiftMaximum]);
  ui.ShiftBar->SetPosition(s[ssShiftPosition]);
  RestoreItemIndex(ui.MethodBox, s[ssMethodBox]);
  for (const TBoxSlot& b : BoxSlots) (ui.*(b.Box))->setChecked(s[b.Slot] == 1);
  QRadioButton* kinds[] = {ui.Radio1, ui.Radio2, ui.Radio3, ui.Radio4};
  kinds[SnapshotKind(s) - 1]->setChecked(true);
  for (const TBarSlot& b : LastBars) (ui.*(b.Bar))->SetPosition(s[b.Slot]);
  RestoreItemIndex(ui.TxtCombo, s[ssTxtCombo]);
  ApplySnapshotColors(s);

  QualityChange(nullptr);
  QualityBarChange();
  ReadShadeGauges();
  MaskSizeBarChange(nullptr);
  AngBarChange();
  TxtBarChange(nullptr);
  ShapeBarChange(nullptr);
  // Cell colours need a picture; before the first source there is none.
  if (!WorkSource32->IsEmpty()) UpdateSourceData();
  ReadShadeGauges();
  GaugeBarChange(nullptr);
  MosaSizeChange();
}

// -- projects

bool TForm1::OpenProjectFile(const std::string& fileName) {
  TSettingsSnapshot project;
  try {
    // Keys the file lacks leave their controls as they are.
    project = ReadProjectFile(fileName, CaptureSettings());
  } catch (const platform::Exception& e) {
    platform::Application.ShowException(e);
    return false;
  }
  RestoreSettingsSnapshot(project);
  return true;
}

void TForm1::SaveProjectAs(const std::string& chosen) {
  const std::string fileName = ProjectFileName(chosen);
  WriteProjectFile(fileName, CaptureSettings());

  // The menu opens projects from the projects folder only; a project saved
  // elsewhere is not listed, since its item would open another file or none.
  // The folder is read again after every save, so the menu holds every
  // project there, the new one checked.
  const std::filesystem::path path(fileName);
  std::error_code ec;
  const bool listed = std::filesystem::equivalent(path.parent_path(), ProjectsFolder, ec);
  BuildProjectMenu(listed ? path.filename().string() : ProjectList.Entry(CurrentProject));
}

void TForm1::LoadOrSaveProject(int mode) {
  switch (mode) {
    case 0: {
      const std::string chosen =
          Dialogs.SaveFileName(window_, ProjectsFolder, {"Quiltor Pro project|*.qzt"});
      if (!chosen.empty()) SaveProjectAs(chosen);
      return;
    }
    case 1: {
      const std::string name = ProjectList.Entry(CurrentProject);
      if (!name.empty() && std::filesystem::is_regular_file(ProjectsFolder + name))
        OpenProjectFile(ProjectsFolder + name);
      return;
    }
    case 2: {
      const std::string fileName = DefaultProjectFile(ProjectsFolder);
      if (fileName.empty()) {
        // Nothing to go back to: the user hears so rather than seeing no change.
        platform::MessageDlg(Lang(387) + ":\n" + ProjectsFolder + DefaultProjectName,
                             platform::TMsgDlgType::mtWarning, platform::mbOK);
        return;
      }
      OpenProjectFile(fileName);
      return;
    }
    default:
      return;
  }
}

void TForm1::ProjectOpenOrSave(int item) {
  if (item == ProjectSaveItem) {
    LoadOrSaveProject(0);
  } else if (item == ProjectDefaultItem) {
    LoadOrSaveProject(2);
  } else if (item >= 1 && item <= ProjectList.Count()) {
    CurrentProject = ProjectList.Current = item;
    const QList<QAction*> items = ui_->OpenProject1->actions();
    if (item <= items.size()) items[item - 1]->setChecked(true);
    LoadOrSaveProject(1);
  }
}

void TForm1::ConnectProjectHandlers() {
  QObject::connect(ui_->Saveproject1, &QAction::triggered, window_,
                   [this] { ProjectOpenOrSave(ProjectSaveItem); });
  QObject::connect(ui_->Resettodefault1, &QAction::triggered, window_,
                   [this] { ProjectOpenOrSave(ProjectDefaultItem); });
}

}  // namespace mosaic
