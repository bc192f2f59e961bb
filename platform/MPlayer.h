// The framework's media player control: a row of buttons (play, pause, stop,
// next, previous, step, back, record, eject) that drives the playback of a
// media file. The file is played frame by frame through the system's media
// decoders (TMediaFile) into a display control, in time with the file's
// frame rate. A file can be played and stepped, not recorded or ejected:
// with AutoEnable those buttons stay disabled, and asking for them raises.
#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Classes.h"
#include "platform/SysUtils.h"

namespace platform {

class TMediaFile;

// What the device cannot do, or asked of a player with nothing open.
class EMCIDeviceError : public Exception {
  using Exception::Exception;
};

enum TMPBtnType { btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord, btEject };
constexpr int MPButtonCount = 9;
// A set of buttons: bit n is button n.
using TButtonSet = uint16_t;
constexpr TButtonSet MPButton(TMPBtnType b) {
  return static_cast<TButtonSet>(1u << b);
}
constexpr TButtonSet AllMPButtons = 0x1FF;
// The framework's names of the buttons ("btPlay" ...).
const char* MPButtonName(TMPBtnType b);
// A set as the framework writes it: "[btPlay,btStop]".
std::string ButtonSetText(TButtonSet set);

enum TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };

// The player's button glyphs, as the program's resources hold them: Name is
// a kind ("EN" enabled, "DI" disabled, "CL" coloured), "_" and a button
// ("MPPLAY", "MPPAUSE", "MPSTOP", "MPNEXT", "MPPREV", "MPSTEP", "MPBACK",
// "MPRECORD", "MPEJECT"). 16 x 16 on olive ($008080), the transparent
// colour; a null image for any other name.
QImage LoadMediaPlayerGlyph(const std::string& name);
// The glyphs' transparent olive as a pixel value (red, green, blue).
constexpr uint32_t MediaPlayerGlyphKey = 0x808000;

class TMediaPlayer : public QWidget, public TObject {
  Q_OBJECT
  // The sets as text, for code that reads the control's properties by name.
  Q_PROPERTY(QString VisibleButtons READ VisibleButtonsText)
  Q_PROPERTY(QString EnabledButtons READ EnabledButtonsText)
  Q_PROPERTY(QString ColoredButtons READ ColoredButtonsText)

 public:
  explicit TMediaPlayer(QWidget* parent = nullptr);
  ~TMediaPlayer() override;

  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& name) { fileName_ = name; }
  // Opens FileName; raises EMCIDeviceError when it cannot be played.
  void Open();
  void Close();
  TMPModes Mode() const { return mode_; }

  void Play();
  // Pauses a playing file; a paused one plays on.
  void Pause();
  void Stop();
  // To the last frame, and to the first.
  void Next();
  void Previous();
  // One frame on, one back.
  void Step();
  void Back();
  // A file cannot record or be ejected: both raise EMCIDeviceError.
  void StartRecording();
  void Eject();

  // In frames: the frame shown, and how many there are.
  int64_t Position() const { return position_; }
  void SetPosition(int64_t frame);
  int64_t Length() const { return length_; }
  bool CanPlay() const { return file_ != nullptr; }
  bool CanStep() const { return file_ != nullptr; }
  bool CanRecord() const { return false; }
  bool CanEject() const { return false; }

  // The control the frames are shown in (scaled to fit), or none.
  QWidget* Display() const { return display_; }
  void SetDisplay(QWidget* display);
  // The frame shown last.
  const QImage& Frame() const { return frame_; }

  TButtonSet VisibleButtons() const { return visible_; }
  void SetVisibleButtons(TButtonSet set);
  // With AutoEnable the buttons follow the mode and what the device can do.
  bool AutoEnable() const { return autoEnable_; }
  void SetAutoEnable(bool on);
  TButtonSet EnabledButtons() const;
  void SetEnabledButtons(TButtonSet set);
  TButtonSet ColoredButtons() const { return colored_; }
  void SetColoredButtons(TButtonSet set);
  QString VisibleButtonsText() const;
  QString EnabledButtonsText() const;
  QString ColoredButtonsText() const;

  // The visible button at X (laid side by side from the left), or -1.
  int ButtonAt(int x) const;
  // What a click on a button does: OnClick first (which may keep the
  // action from happening), then the action.
  void Click(TMPBtnType button);

  // Before a button's action; DoDefault false skips it.
  std::function<void(TObject* sender, TMPBtnType button, bool& doDefault)> OnClick;
  // After the playing reached the end.
  TNotifyEvent OnNotify;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  QSize sizeHint() const override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RequireOpen() const;
  void ShowFrame(int64_t index);
  void NextFrame();
  void SetMode(TMPModes mode);

  std::string fileName_;
  std::unique_ptr<TMediaFile> file_;
  TMPModes mode_ = mpNotReady;
  int64_t position_ = 0, length_ = 0;
  QImage frame_;
  QTimer timer_;
  QPointer<QWidget> display_;
  TButtonSet visible_ = AllMPButtons, enabled_ = AllMPButtons, colored_ = AllMPButtons;
  bool autoEnable_ = true;
  int pressed_ = -1;
};

}  // namespace platform
