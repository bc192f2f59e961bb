/*
 * Loads skin archives, keeps the parsed definition beside the raw bytes, and passes on and off
 * requests to one shared manager. Files, store items and form streams all go through
 * ParseSkinStream, and the first two then call ApplySkin. While loading_ is set, changes are only
 * recorded; Loaded then creates the manager if needed, registers this object and acts on what was
 * recorded.
 */
#include "skinning/SkinData.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>

#include "platform/SysUtils.h"
#include "skinning/SkinIni.h"
#include "skinning/SkinRead.h"
#include "skinning/SkinStore.h"

namespace skinning {

using platform::TMemoryStream;

// ---- the manager link ---------------------------------------------------------

namespace {
struct ManagerSlot {
  std::unique_ptr<TSkinManagerLink> manager;
  std::function<std::unique_ptr<TSkinManagerLink>()> factory;
};
ManagerSlot& Slot() {
  // A local static is built on first use, so the slot is ready even for code that runs during
  // static initialization.
  static ManagerSlot slot;
  return slot;
}
}  // namespace

TSkinManagerLink* SkinManager() {
  // Null before the first Loaded with a factory and after DestroySkinManager, so callers must test
  // it.
  return Slot().manager.get();
}

void SetSkinManagerFactory(std::function<std::unique_ptr<TSkinManagerLink>()> factory) {
  Slot().factory = std::move(factory);
}

void DestroySkinManager() {
  // The factory stays, so a later Loaded can build a new manager.
  Slot().manager.reset();
}

// ---- the component --------------------------------------------------------------

static void DrawMenuGlyphs(TBitmap& b) {
  b.SetPixelFormat(platform::pf24bit);
  // Four cells of 16 by 16 in a row: restore from x = 0, maximize from 16, minimize from 32 and
  // close from 48.
  b.SetSize(64, 16);
  platform::TCanvas& c = b.Canvas();
  c.Brush().SetColor(platform::clWhite);
  c.FillRect({0, 0, 64, 16});
  c.Brush().SetColor(platform::clBlack);
  // Restore: two overlapping window outlines.
  c.FrameRect({5, 2, 14, 9});
  c.FillRect({5, 2, 14, 4});
  c.FillRect({2, 6, 11, 14});
  c.Brush().SetColor(platform::clWhite);
  c.FillRect({3, 9, 10, 13});
  c.Brush().SetColor(platform::clBlack);
  // Maximize: one outline with a thick top edge.
  c.FrameRect({18, 2, 30, 14});
  c.FillRect({18, 2, 30, 5});
  // Minimize: a short bar near the bottom.
  c.FillRect({36, 11, 43, 13});
  // Close: a diagonal cross.
  for (int i = 0; i < 9; ++i) {
    // The two strokes start at x = 51 and 59, meet at 55 when i is 4, and have changed sides by i
    // = 8.
    c.FillRect({51 + i, 3 + i, 53 + i, 4 + i});
    c.FillRect({59 - i, 3 + i, 61 - i, 4 + i});
  }
}

TSkinData::TSkinData() : skin_(std::make_shared<TSkinDefinition>()) {
  FillDefaultSkin3rd(skin3rd_);
  appIcon_.SetPixelFormat(platform::pf24bit);
  DrawMenuGlyphs(menuGlyphs_);
}

TSkinData::~TSkinData() {
  if (TSkinManagerLink* m = SkinManager()) m->RemoveSkinData(this);
}

void TSkinData::Request(int action) {
  if (TSkinManagerLink* m = SkinManager()) {
    m->Request(action, SkinRequestDelayMs);
  } else {
    // Only the latest action is kept until Loaded delivers it; 0 means none.
    pendingRequest_ = action;
  }
}

bool TSkinData::ParseSkinStream(TMemoryStream& archive) {
  TSkinReader reader;
  // On failure the previous skin and its bytes stay in place.
  if (!reader.ReadArchive(archive)) return false;
  TMemoryStream member;
  std::string found;
  reader.FindMember(".ini", member, found);
  TQuickIni ini;
  member.SetPosition(0);
  ini.LoadFromStream(&member);
  std::shared_ptr<TSkinDefinition> definition = ReadSkin(reader, ini);
  // The definition is replaced only once ReadSkin has returned, so an exception there leaves the
  // old one in use.
  skin_ = std::move(definition);
  // When skinStream_ itself is parsed the copy must be skipped, as Clear would empty the source.
  if (&archive != &skinStream_) {
    skinStream_.Clear();
    if (archive.Size() > 0) skinStream_.WriteBuffer(archive.Memory(), archive.Size());
  }
  skinEmpty_ = false;
  // Every load comes here, also one while the form is read or one that is
  // not applied: the windows served read the new definition now.
  if (TSkinManagerLink* m = SkinManager()) m->SkinChanged(this);
  return true;
}

void TSkinData::SetSkinFile(const std::string& fileName) {
  skinFile_ = fileName;
  // The name is kept even if the file is missing; the current skin then stays.
  if (fileName.empty() || !platform::FileExists(fileName)) return;
  TMemoryStream archive;
  archive.LoadFromFile(fileName);
  if (ParseSkinStream(archive)) ApplySkin();
}

void TSkinData::LoadSkinFromStore(TSkinStore& store, int index) {
  if (index >= store.Store().Count()) return;
  TSkinCollectionItem& item = store.Store().Items(index);  // a negative index raises
  TMemoryStream archive;
  item.Data().SetPosition(0);
  item.CopyDataTo(archive);
  if (ParseSkinStream(archive)) ApplySkin();
}

void TSkinData::ReadSkinStream(platform::TStream& stream) {
  uint8_t c[4];
  stream.ReadBuffer(c, 4);
  // The length is stored low byte first: 10 27 00 00 in hex is 10000. The top byte is widened to
  // unsigned, because shifting a value of 0x80 or more by 24 does not fit an int.
  const int32_t n =
      static_cast<int32_t>(c[0] | (c[1] << 8) | (c[2] << 16) | (static_cast<uint32_t>(c[3]) << 24));
  if (n <= 0) return;
  // Checked before the buffer is sized, so a damaged length cannot cause a huge allocation.
  if (n > stream.Size() - stream.Position())
    throw platform::EReadError("The stored skin is damaged: its length runs past its end");
  TMemoryStream archive;
  archive.SetSize(n);
  stream.ReadBuffer(archive.Memory(), n);
  ParseSkinStream(archive);
}

void TSkinData::WriteSkinStream(platform::TStream& stream) {
  // The archive is written as it was loaded, behind the length ReadSkinStream expects; without a
  // skin only a zero length is written.
  const int32_t n = static_cast<int32_t>(skinStream_.Size());
  const uint8_t c[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                        static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  stream.WriteBuffer(c, 4);
  if (n > 0) stream.WriteBuffer(skinStream_.Memory(), n);
}

void TSkinData::ApplySkin() {
  if (loading_) return;
  if (!SkinManager()) Loaded();
  TSkinManagerLink* m = SkinManager();
  // Still null when no factory has been set.
  if (!m) return;
  m->SetCurrentSkinData(this);
  if (m->State() == 1) m->Request(srReskin, SkinRequestDelayMs);
}

void TSkinData::Loaded() {
  loading_ = false;
  ManagerSlot& slot = Slot();
  if (!slot.manager && slot.factory) slot.manager = slot.factory();
  TSkinManagerLink* m = slot.manager.get();
  if (m) {
    // Registration comes before the pending request, so the manager knows this object when the
    // request arrives.
    m->AddSkinData(this);
    if (pendingRequest_ != 0) {
      m->Request(pendingRequest_, SkinRequestDelayMs);
      pendingRequest_ = 0;
    }
  }
  if (formType_ != TSkinFormType::sfMainform) {
    if (m) {
      m->SetOn(true);
      m->SetState(m->State() + 1);
      if (owner_ && active_) m->SkinWindow(owner_);
    }
  } else {
    if (m) m->InstallHook();
    if (active_) {
      if (skinEmpty_) {
        // Active without a skin has nothing to show, so the flag is taken back.
        active_ = false;
      } else {
        Request(srSkinOn);
      }
    }
    if (skinControls_ & Bit(xcMainMenu)) {
      skinControls_ &= ~Bit(xcMenuItem);
    } else {
      skinControls_ &= ~Bit(xcSystemMenu);
    }
    CaptureAppIcon();
  }
}

void TSkinData::SetActive(bool value) {
  if (value == active_) return;
  active_ = value;
  // While loading only the flag changes; Loaded acts on it.
  if (loading_) return;
  TSkinManagerLink* m = SkinManager();
  switch (formType_) {
    case TSkinFormType::sfMainform:
      if (value) {
        if (skinEmpty_) return;
        if (m) m->SetCurrentSkinData(this);
        Request(srSkinOn);
        if (m) m->SetState(1);
      } else {
        if (m) m->SetCurrentSkinData(this);
        Request(srSkinOff);
      }
      break;
    case TSkinFormType::sfOnlyThisForm:
      if (m) m->SetCurrentSkinData(this);
      if (value && skinEmpty_) return;
      Request(value ? srSkinOn : srSkinOff);
      break;
    case TSkinFormType::sfDialog:
    case TSkinFormType::sfDLL:
      break;
  }
}

// A handler decides alone. Without one, doSkin is only ever cleared, so the caller must set its
// starting value.
void TSkinData::DoFormSkin(uintptr_t, const std::string& className, bool& doSkin) {
  if (OnFormSkin) {
    OnFormSkin(this, className, doSkin);
    return;
  }
  if (className == "SysMonthCal32") {
    doSkin = false;
  } else if ((skinControls_ & Bit(xcFastReport)) && className.rfind("Tfr", 0) == 0) {
    doSkin = false;
  }
}

void TSkinData::CaptureAppIcon() {
  // Window icons need a QApplication; without one appIcon_ stays as it was.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  const QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) return;
  constexpr int size = 16;
  QImage image(size, size, QImage::Format_ARGB32);
  // The magenta ground is the same colour as the transparent colour set below, so areas the icon
  // leaves uncovered become transparent.
  image.fill(QColor(255, 0, 255));
  {
    // The inner block ends the painter before the image is handed on.
    QPainter p(&image);
    icon.paint(&p, QRect(0, 0, size, size));
  }
  appIcon_.AssignImage(image);
  appIcon_.SetTransparentColor(0xFF00FF);
  appIcon_.SetTransparent(true);
}

}  // namespace skinning
