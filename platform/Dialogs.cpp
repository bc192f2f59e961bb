/*
 * Asks the user through Qt dialogs and turns the answers into the framework's own values. A
 * message goes to MessageDlgHook when one is set; otherwise FillBox builds the box and ResultOf
 * turns the button pressed into a modal result, both by ButtonTable. MessageDlgInReach also leaves
 * its box in inReachBox, where CloseInReachMessage finds it. The font and colour choosers share
 * PickColor and write to the caller's value only after OK. The two functions for file dialogs work
 * on child widgets of Qt's own dialog.
 */
#include "platform/Dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace platform {

std::function<TModalResult(const std::string&, TMsgDlgType, TMsgDlgButtons)> MessageDlgHook;

namespace {

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning:
      return QMessageBox::Warning;
    case TMsgDlgType::mtError:
      return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
      return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
      return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
      break;
  }
  return QMessageBox::NoIcon;
}

// In the framework's order: the result of each button is its modal result.
const struct {
  TMsgDlgButtons bit;
  QMessageBox::StandardButton qt;
  TModalResult result;
} ButtonTable[] = {{mbYes, QMessageBox::Yes, mrYes},
                   {mbNo, QMessageBox::No, mrNo},
                   {mbOK, QMessageBox::Ok, mrOk},
                   {mbCancel, QMessageBox::Cancel, mrCancel},
                   {mbAbort, QMessageBox::Abort, mrAbort},
                   {mbRetry, QMessageBox::Retry, mrRetry},
                   {mbIgnore, QMessageBox::Ignore, mrIgnore}};

// Box: titled by the application's title, with the icon of Type, Message
// and the buttons of Buttons (OK when none).
void FillBox(QMessageBox& box, const std::string& message, TMsgDlgType type,
             TMsgDlgButtons buttons) {
  box.setIcon(IconOf(type));
  box.setWindowTitle(QString::fromStdString(Application.Title()));
  box.setText(QString::fromStdString(message));
  for (const auto& b : ButtonTable)
    if (buttons & b.bit) box.addButton(b.qt);
  if (buttons == 0) box.addButton(QMessageBox::Ok);
}

// A value with no row becomes mrCancel, such as the NoButton that is left when a box closes
// without a click.
TModalResult ResultOf(int pressed) {
  for (const auto& b : ButtonTable)
    if (pressed == b.qt) return b.result;
  return mrCancel;
}

// The box MessageDlgInReach has open, if any.
QPointer<QMessageBox> inReachBox;

}  // namespace

TModalResult MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons) {
  if (MessageDlgHook) return MessageDlgHook(message, type, buttons);
  QMessageBox box(BoxOwner());
  FillBox(box, message, type, buttons);
  return ResultOf(box.exec());
}

TModalResult MessageDlgInReach(const std::string& message, TMsgDlgType type,
                               TMsgDlgButtons buttons) {
  if (MessageDlgHook) return MessageDlgHook(message, type, buttons);
  QMessageBox box(BoxOwner());
  FillBox(box, message, type, buttons);
  // Shown without blocking any window, and waited for in a loop of its own.
  box.setWindowModality(Qt::NonModal);
  // show() returns at once, so this loop holds the function until the box finishes. Other windows
  // get their events meanwhile, and their handlers may call this function again.
  QEventLoop wait;
  int pressed = QMessageBox::NoButton;
  QObject::connect(&box, &QMessageBox::buttonClicked, &box,
                   [&](QAbstractButton* button) { pressed = box.standardButton(button); });
  QObject::connect(&box, &QDialog::finished, &wait, &QEventLoop::quit);
  // Calls can nest: when a handler opens box B while A waits, inReachBox goes from A to B, back to
  // A and then to null. CloseInReachMessage thus closes the innermost box.
  const QPointer<QMessageBox> outer = inReachBox;
  inReachBox = &box;
  box.show();
  wait.exec();
  inReachBox = outer;
  return ResultOf(pressed);
}

void CloseInReachMessage() {
  // reject() emits finished, which ends the wait with no button recorded.
  if (inReachBox) inReachBox->reject();
}

bool FilterByTypedPattern(QFileDialog& dialog) {
  // Found by the object name Qt gives the name box of its own dialog; without that child the text
  // is left to the dialog.
  auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!edit) return false;
  const QString typed = edit->text().trimmed();
  // Several names in quotes are files chosen, never a pattern.
  if (typed.startsWith(QLatin1Char('"'))) return false;
  const qsizetype slash = typed.lastIndexOf(QLatin1Char('/'));
  const QString pattern = typed.mid(slash + 1);
  if (!pattern.contains(QLatin1Char('*')) && !pattern.contains(QLatin1Char('?'))) return false;
  auto* model = dialog.findChild<QFileSystemModel*>();
  if (!model) throw Exception("The file dialog has no list of files to filter");
  if (slash >= 0) {
    QString folder = typed.left(slash + 1);
    if (folder == QLatin1String("~/") || folder.startsWith(QLatin1String("~/")))
      folder = QDir::homePath() + folder.mid(1);
    // A relative folder starts from the one the dialog shows, not from the program's working
    // directory.
    if (QDir::isRelativePath(folder)) folder = dialog.directory().filePath(folder);
    // A folder that is not there: the dialog says so as for any name.
    if (!QFileInfo(folder).isDir()) return false;
    dialog.setDirectory(QDir::cleanPath(folder));
  }
  model->setNameFilters({pattern});
  // The folder is dropped from the box: with "src/" left there, a second Enter would look for src
  // inside src.
  edit->setText(pattern);
  return true;
}

void FitDetailColumns(QFileDialog& dialog, int extraWidth) {
  dialog.setViewMode(QFileDialog::Detail);
  auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!list) throw Exception("The file dialog has no list of files to lay out");
  QHeaderView* header = list->header();
  // Otherwise the last column would take spare width meant for the name in section 0.
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int column = 1; column < header->count(); ++column)
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  // Only ever enlarges the dialog: with extraWidth 200, a width of 900 becomes 960 while 1000
  // stays.
  dialog.resize(std::max(dialog.width(), 760 + extraWidth), std::max(dialog.height(), 440));
}

namespace {

// Returns start on cancel, so a caller may assign the result either way. confirmed is written in
// both cases and must not be null.
QColor PickColor(const QColor& start, QWidget* parent, bool* confirmed) {
  QColorDialog dialog(start, parent);
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  *confirmed = dialog.exec() == QDialog::Accepted;
  return *confirmed ? dialog.selectedColor() : start;
}

void ShowSwatch(QPushButton* button, const QColor& c) {
  button->setStyleSheet(
      QStringLiteral("QPushButton { border: 1px solid gray; background: %1; }").arg(c.name()));
}

}  // namespace

bool ExecuteFontDialog(TFont& font, QWidget* parent) {
  QDialog dialog(parent ? parent : BoxOwner());
  dialog.setWindowTitle(QStringLiteral("Font"));
  auto* layout = new QVBoxLayout(&dialog);
  // The chooser shows inside this window, without buttons of its own.
  auto* chooser = new QFontDialog(&dialog);
  chooser->setObjectName(QStringLiteral("fontChooser"));
  // A QFontDialog is a window by default; Qt::Widget makes it an ordinary child that the layout
  // can place.
  chooser->setWindowFlags(Qt::Widget);
  chooser->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
  QFont start(QString::fromStdString(font.Name()));
  // Qt takes only point sizes above 0, so a zero or negative Size() is preset as 1.
  start.setPointSize(std::max(font.Size(), 1));
  start.setBold(font.Style() & fsBold);
  start.setItalic(font.Style() & fsItalic);
  start.setUnderline(font.Style() & fsUnderline);
  start.setStrikeOut(font.Style() & fsStrikeOut);
  chooser->setCurrentFont(start);
  layout->addWidget(chooser);
  // Holds the pick until OK, so that Cancel drops a new colour along with the font.
  QColor color = ToQColor(font.Color());
  auto* colorButton = new QPushButton(QStringLiteral("Colour..."), &dialog);
  colorButton->setObjectName(QStringLiteral("colorButton"));
  ShowSwatch(colorButton, color);
  QObject::connect(colorButton, &QPushButton::clicked, &dialog, [&] {
    bool picked = false;
    color = PickColor(color, &dialog, &picked);
    ShowSwatch(colorButton, color);
  });
  layout->addWidget(colorButton);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QFont chosen = chooser->currentFont();
  font.SetName(chosen.family().toStdString());
  // pointSize() is -1 for a font sized in pixels; the old size is then kept.
  if (chosen.pointSize() > 0) font.SetSize(chosen.pointSize());
  font.SetStyle(static_cast<uint8_t>(
      (chosen.bold() ? fsBold : 0) | (chosen.italic() ? fsItalic : 0) |
      (chosen.underline() ? fsUnderline : 0) | (chosen.strikeOut() ? fsStrikeOut : 0)));
  // Red goes in the lowest byte: red 255, green 128 and blue 0 give 255 + 32768 = 33023
  // (0x0080FF). This is written even when the colour button was not used.
  font.SetColor(static_cast<TColor>(color.red() | (color.green() << 8) | (color.blue() << 16)));
  return true;
}

bool ExecuteColorDialog(TColor& color, QWidget* parent) {
  bool confirmed = false;
  const QColor c = PickColor(ToQColor(color), parent ? parent : BoxOwner(), &confirmed);
  if (confirmed) color = static_cast<TColor>(c.red() | (c.green() << 8) | (c.blue() << 16));
  return confirmed;
}

}  // namespace platform
