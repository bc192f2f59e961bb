/*
 * Plays a media file frame by frame into a separate display widget and draws the row of buttons
 * that controls it. Open makes the decoder and shows frame 0; while playing, a timer ticks
 * NextFrame, and each new frame passes through ShowFrame, which updates the image and the position
 * together. The playing methods raise until Open has succeeded. A left press and release on one
 * button leads to Click, which may run the button's action. The mode decides which buttons are
 * enabled under AutoEnable, so a change of mode also repaints the row.
 */
#include "platform/MPlayer.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <vector>

#include "platform/MediaFile.h"

namespace platform {

namespace {

// Indexed by TMPBtnType, so the order here must stay that of the enum.
const char* const kButtonNames[MPButtonCount] = {
    "btPlay", "btPause", "btStop", "btNext", "btPrev", "btStep", "btBack", "btRecord", "btEject"};
// Same order again: LoadMediaPlayerGlyph takes a name's place in this table as the button number.
const char* const kGlyphNames[MPButtonCount] = {"MPPLAY", "MPPAUSE", "MPSTOP",   "MPNEXT", "MPPREV",
                                                "MPSTEP", "MPBACK",  "MPRECORD", "MPEJECT"};

// The glyph of a button in Ink on the olive ground.
QImage DrawGlyph(int button, const QColor& ink) {
  QImage g(16, 16, QImage::Format_RGB32);
  // The ground must equal MediaPlayerGlyphKey exactly, since paintEvent compares pixels with it.
  // The painter draws without antialiasing, so no blended edge pixels escape that test.
  g.fill(QColor(0x80, 0x80, 0x00));
  QPainter p(&g);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  const auto right = [&](int x, int w) {  // a triangle pointing right
    p.drawPolygon(QPolygon({QPoint(x, 3), QPoint(x + w, 8), QPoint(x, 13)}));
  };
  const auto left = [&](int x, int w) {
    p.drawPolygon(QPolygon({QPoint(x + w, 3), QPoint(x, 8), QPoint(x + w, 13)}));
  };
  const auto bar = [&](int x) { p.fillRect(QRect(x, 3, 2, 11), ink); };
  switch (button) {
    case btPlay:
      right(5, 6);
      break;
    case btPause:
      p.fillRect(QRect(4, 3, 3, 11), ink);
      p.fillRect(QRect(9, 3, 3, 11), ink);
      break;
    case btStop:
      p.fillRect(QRect(4, 4, 8, 8), ink);
      break;
    case btNext:
      right(2, 5);
      right(7, 5);
      bar(12);
      break;
    case btPrev:
      bar(2);
      left(4, 5);
      left(9, 5);
      break;
    case btStep:
      bar(4);
      right(7, 5);
      break;
    case btBack:
      left(4, 5);
      bar(10);
      break;
    case btRecord:
      p.drawEllipse(QRect(4, 4, 8, 8));
      break;
    case btEject:
      p.drawPolygon(QPolygon({QPoint(3, 9), QPoint(8, 3), QPoint(13, 9)}));
      p.fillRect(QRect(3, 11, 11, 2), ink);
      break;
    default:
      break;
  }
  return g;
}

QColor ColouredInk(int button) {
  switch (button) {
    case btPlay:
      return QColor(0, 150, 0);
    case btRecord:
      return QColor(200, 0, 0);
    default:
      return QColor(0, 0, 170);
  }
}

}  // namespace

const char* MPButtonName(TMPBtnType b) {
  return kButtonNames[b];
}

// Names come in button order: bits 0 and 2 give "[btPlay,btStop]", and an empty set gives "[]".
std::string ButtonSetText(TButtonSet set) {
  std::string text = "[";
  for (int b = 0; b < MPButtonCount; ++b)
    if (set & MPButton(static_cast<TMPBtnType>(b))) {
      if (text.size() > 1) text += ",";
      text += kButtonNames[b];
    }
  return text + "]";
}

QImage LoadMediaPlayerGlyph(const std::string& name) {
  // "DI_MPSTOP" splits into the kind "DI" and the button "MPSTOP", which is entry 2 and so btStop.
  const size_t under = name.find('_');
  if (under == std::string::npos) return {};
  const std::string kind = name.substr(0, under), button = name.substr(under + 1);
  const auto at = std::find(std::begin(kGlyphNames), std::end(kGlyphNames), button);
  if (at == std::end(kGlyphNames)) return {};
  const int b = static_cast<int>(at - std::begin(kGlyphNames));
  if (kind == "EN") return DrawGlyph(b, Qt::black);
  if (kind == "DI") return DrawGlyph(b, QColor(0x80, 0x80, 0x80));
  if (kind == "CL") return DrawGlyph(b, ColouredInk(b));
  return {};
}

TMediaPlayer::TMediaPlayer(QWidget* parent) : QWidget(parent) {
  QObject::connect(&timer_, &QTimer::timeout, this,
                   [this] { RunHandler([this] { NextFrame(); }); });
  resize(sizeHint());
}

TMediaPlayer::~TMediaPlayer() = default;

QSize TMediaPlayer::sizeHint() const {
  return {MPButtonCount * 28, 30};
}

void TMediaPlayer::Open() {
  if (fileName_.empty()) throw EMCIDeviceError("No file to open");
  // The empty name was refused before this point, so that error leaves a file already open
  // untouched. From here on the old file is gone, even if the new one fails.
  Close();
  try {
    file_ = std::make_unique<TMediaFile>(fileName_);
    length_ = file_->FrameCount();
    const int64_t frameTime = file_->AverageFrameTime();  // units of 100 ns
    // 10000 units make a millisecond: 25 frames a second is 400000 units, so 40 ms. An unknown
    // rate also gets 40 ms, and the minimum of 1 keeps the timer from firing at every pass of the
    // event loop.
    timer_.setInterval(frameTime > 0 ? std::max<int>(1, static_cast<int>(frameTime / 10000)) : 40);
    ShowFrame(0);
  } catch (const EMediaError& e) {
    // A file whose first frame cannot be shown is not left half open.
    Close();
    // Close leaves fileName_ alone, so the message can still name the file.
    throw EMCIDeviceError(std::string("Cannot open ") + fileName_ + ": " + e.what());
  }
  SetMode(mpStopped);
}

void TMediaPlayer::Close() {
  timer_.stop();
  file_.reset();
  length_ = position_ = 0;
  // A null frame makes eventFilter step aside, and the display paints itself again.
  frame_ = QImage();
  if (display_) display_->update();
  SetMode(mpNotReady);
}

void TMediaPlayer::RequireOpen() const {
  if (!file_) throw EMCIDeviceError("The media player has nothing open");
}

void TMediaPlayer::SetMode(TMPModes mode) {
  mode_ = mode;
  update();
}

// Needs an open file. A read that raises leaves the previous frame and position in place, because
// both are set only after it.
void TMediaPlayer::ShowFrame(int64_t index) {
  std::vector<uint8_t> pixels;
  file_->ReadFrame(index, pixels);
  const int w = file_->Width(), h = file_->Height();
  // The QImage only borrows the pixel buffer, which dies on return, hence the copy. The row length
  // is passed because rows are packed: a width of 101 takes 303 bytes, where QImage would assume
  // 304.
  frame_ = QImage(pixels.data(), w, h, w * 3, QImage::Format_BGR888).copy();
  position_ = index;
  if (display_) display_->update();
}

void TMediaPlayer::NextFrame() {
  if (!file_ || mode_ != mpPlaying) return;
  if (position_ + 1 < length_) {
    ShowFrame(position_ + 1);
    return;
  }
  // With 10 frames this is reached on the tick after frame 9 was shown. Timer and mode are settled
  // before OnNotify, so a handler may call Play to start over.
  timer_.stop();
  SetMode(mpStopped);
  if (OnNotify) OnNotify(this);
}

void TMediaPlayer::Play() {
  RequireOpen();
  // From the end, the file plays again from its start.
  if (position_ + 1 >= length_) ShowFrame(0);
  timer_.start();
  SetMode(mpPlaying);
}

void TMediaPlayer::Pause() {
  RequireOpen();
  if (mode_ == mpPlaying) {
    timer_.stop();
    SetMode(mpPaused);
  } else if (mode_ == mpPaused) {
    timer_.start();
    SetMode(mpPlaying);
  }
}

// The position is kept, so a later Play goes on from the frame shown, not from the start.
void TMediaPlayer::Stop() {
  RequireOpen();
  timer_.stop();
  SetMode(mpStopped);
}

void TMediaPlayer::SetPosition(int64_t frame) {
  RequireOpen();
  // Of 100 frames, 250 shows frame 99 and -5 shows frame 0. The inner max keeps the upper bound
  // from falling below the lower one when the length is 0. The mode stays, so a playing file plays
  // on from there.
  ShowFrame(std::clamp<int64_t>(frame, 0, std::max<int64_t>(0, length_ - 1)));
}

void TMediaPlayer::Next() {
  SetPosition(length_ - 1);
}

void TMediaPlayer::Previous() {
  SetPosition(0);
}

void TMediaPlayer::Step() {
  RequireOpen();
  // Pause toggles, so without this test a step would set a paused file playing.
  if (mode_ == mpPlaying) Pause();
  if (position_ + 1 < length_) ShowFrame(position_ + 1);
}

void TMediaPlayer::Back() {
  RequireOpen();
  if (mode_ == mpPlaying) Pause();
  if (position_ > 0) ShowFrame(position_ - 1);
}

void TMediaPlayer::StartRecording() {
  RequireOpen();
  throw EMCIDeviceError("The device cannot record");
}

void TMediaPlayer::Eject() {
  RequireOpen();
  throw EMCIDeviceError("The device cannot eject");
}

void TMediaPlayer::SetDisplay(QWidget* display) {
  // display_ is a QPointer and turns null when the widget is destroyed, so a display that is gone
  // is not touched here.
  if (display_) display_->removeEventFilter(this);
  display_ = display;
  if (display_) {
    display_->installEventFilter(this);
    display_->update();
  }
}

bool TMediaPlayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == display_ && event->type() == QEvent::Paint && !frame_.isNull()) {
    QPainter p(display_);
    // A 640 x 480 frame in an 800 x 300 display becomes 400 x 300, placed 200 from the left; the
    // black fill leaves bars at its sides.
    const QSize fit = frame_.size().scaled(display_->size(), Qt::KeepAspectRatio);
    const QRect place(
        QPoint((display_->width() - fit.width()) / 2, (display_->height() - fit.height()) / 2),
        fit);
    p.fillRect(display_->rect(), Qt::black);
    p.drawImage(place, frame_);
    // Consumes the event, so that the display's own painting does not run over the frame.
    return true;
  }
  return false;
}

// ---- buttons ---------------------------------------------------------------------------

void TMediaPlayer::SetVisibleButtons(TButtonSet set) {
  visible_ = set & AllMPButtons;
  update();
}

void TMediaPlayer::SetAutoEnable(bool on) {
  autoEnable_ = on;
  update();
}

TButtonSet TMediaPlayer::EnabledButtons() const {
  // The set given by hand is kept while AutoEnable is on, and counts again once it is off.
  if (!autoEnable_) return enabled_;
  const TButtonSet moves =
      MPButton(btNext) | MPButton(btPrev) | MPButton(btStep) | MPButton(btBack);
  switch (mode_) {
    case mpStopped:
      return MPButton(btPlay) | moves;
    case mpPlaying:
      return MPButton(btPause) | MPButton(btStop) | moves;
    case mpPaused:
      return MPButton(btPlay) | MPButton(btPause) | MPButton(btStop) | moves;
    default:
      return 0;
  }
}

void TMediaPlayer::SetEnabledButtons(TButtonSet set) {
  enabled_ = set & AllMPButtons;
  update();
}

void TMediaPlayer::SetColoredButtons(TButtonSet set) {
  colored_ = set & AllMPButtons;
  update();
}

QString TMediaPlayer::VisibleButtonsText() const {
  return QString::fromStdString(ButtonSetText(visible_));
}

QString TMediaPlayer::EnabledButtonsText() const {
  return QString::fromStdString(ButtonSetText(EnabledButtons()));
}

QString TMediaPlayer::ColoredButtonsText() const {
  return QString::fromStdString(ButtonSetText(colored_));
}

// Must divide the width as paintEvent does, or clicks miss the drawn buttons. Hidden buttons take
// no room: with only btPlay and btStop visible in 252 pixels, each is 126 wide and x = 130 gives
// btStop. Pixels left over by the division belong to no button: at width 255 with nine shown, x =
// 253 gives -1.
int TMediaPlayer::ButtonAt(int x) const {
  std::vector<int> shown;
  for (int b = 0; b < MPButtonCount; ++b)
    if (visible_ & MPButton(static_cast<TMPBtnType>(b))) shown.push_back(b);
  if (shown.empty() || x < 0) return -1;
  const int w = width() / static_cast<int>(shown.size());
  const int i = w > 0 ? x / w : -1;
  return i >= 0 && i < static_cast<int>(shown.size()) ? shown[static_cast<size_t>(i)] : -1;
}

void TMediaPlayer::Click(TMPBtnType button) {
  // A disabled button does nothing, and OnClick does not hear of it either.
  if (!(EnabledButtons() & MPButton(button))) return;
  bool doDefault = true;
  if (OnClick) OnClick(this, button, doDefault);
  if (!doDefault) return;
  switch (button) {
    case btPlay:
      Play();
      break;
    case btPause:
      Pause();
      break;
    case btStop:
      Stop();
      break;
    case btNext:
      Next();
      break;
    case btPrev:
      Previous();
      break;
    case btStep:
      Step();
      break;
    case btBack:
      Back();
      break;
    case btRecord:
      StartRecording();
      break;
    case btEject:
      Eject();
      break;
  }
}

void TMediaPlayer::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = ButtonAt(event->position().toPoint().x());
  update();
}

void TMediaPlayer::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int pressed = pressed_;
  // Cleared before the action runs, so the button comes up even when the action raises.
  pressed_ = -1;
  update();
  // A click is a press and a release on the same button.
  if (pressed >= 0 && ButtonAt(event->position().toPoint().x()) == pressed)
    RunHandler([this, pressed] { Click(static_cast<TMPBtnType>(pressed)); });
}

void TMediaPlayer::paintEvent(QPaintEvent*) {
  std::vector<int> shown;
  for (int b = 0; b < MPButtonCount; ++b)
    if (visible_ & MPButton(static_cast<TMPBtnType>(b))) shown.push_back(b);
  QPainter p(this);
  if (shown.empty()) return;
  const int w = width() / static_cast<int>(shown.size());
  const TButtonSet enabled = EnabledButtons();
  for (size_t i = 0; i < shown.size(); ++i) {
    const int b = shown[i];
    const bool on = enabled & MPButton(static_cast<TMPBtnType>(b));
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = QRect(static_cast<int>(i) * w, 0, w, height());
    // initFrom takes the enabled state from the whole control; each button needs its own.
    option.state &= ~QStyle::State_Enabled;
    if (on) option.state |= QStyle::State_Enabled;
    if (pressed_ == b) option.state |= QStyle::State_Sunken;
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);
    // Disabled goes before coloured, so a coloured button shows its colour only while enabled.
    const char* kind = !on ? "DI" : (colored_ & MPButton(static_cast<TMPBtnType>(b))) ? "CL" : "EN";
    QImage glyph = LoadMediaPlayerGlyph(std::string(kind) + "_" + kGlyphNames[b])
                       .convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < glyph.height(); ++y) {
      // Olive pixels become fully transparent, which needs the alpha channel of the converted
      // format. The mask leaves alpha out of the comparison.
      auto* row = reinterpret_cast<QRgb*>(glyph.scanLine(y));
      for (int x = 0; x < glyph.width(); ++x)
        if ((row[x] & 0xFFFFFF) == MediaPlayerGlyphKey) row[x] = 0;
    }
    // The glyph of a pressed button moves one pixel right and down along with the sunken bevel.
    const int shift = pressed_ == b ? 1 : 0;
    p.drawImage(option.rect.left() + (w - glyph.width()) / 2 + shift,
                (height() - glyph.height()) / 2 + shift, glyph);
  }
}

}  // namespace platform
