#include "skinning/SkinUpDown.h"

#include <gtest/gtest.h>

#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <functional>

#include "skinning/SkinData.h"
#include "skinning/SkinForm_Draw.h"
#include "skinning/tests/ManagedSkin.h"

using namespace skinning;
using skintest::ManagedSkin;

namespace {

QRgb Rgb(const QImage& image, QPoint p) {
  return image.pixel(p) & 0xFFFFFF;
}

class Spin : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;
  QRect Arrow(QStyle::SubControl sub) const {
    QStyleOptionSpinBox o;
    initStyleOption(&o);
    return style()->subControlRect(QStyle::CC_SpinBox, &o, sub, this);
  }
};

}  // namespace

TEST(SkinUpDown, SpinBoxArrowsComeFromTheSkinsUpDownPicture) {
  const struct {
    const char* state;
    std::function<void(Spin&)> set;
    int up, down;
  } cases[] = {
      {"normal", [](Spin&) {}, 1, 5},
      {"at the lowest value", [](Spin& s) { s.setValue(0); }, 1, 7},
      {"at the highest value", [](Spin& s) { s.setValue(10); }, 3, 5},
      {"disabled", [](Spin& s) { s.setEnabled(false); }, 3, 7},
  };
  for (int index = 0; index < 4; ++index) {
    ManagedSkin skin(index);
    platform::TForm form;
    form.SetCaption("Spin");
    form.setGeometry(100, 80, 300, 200);
    form.show();
    skin.On();
    const TDataSkinBorder& pic = *skin.data->Skin().UpDownVert;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(index) + " " + c.state);
      Spin spin(&form);
      spin.setRange(0, 10);
      spin.setValue(5);
      spin.setGeometry(10, 10, 120, 40);
      spin.show();
      c.set(spin);
      ASSERT_NE(dynamic_cast<TSkinUpDown*>(TSkinControl::PainterOf(&spin)), nullptr);
      const QImage shown = spin.grab().toImage();
      for (const auto& [sub, frame] :
           {std::pair{QStyle::SC_SpinBoxUp, c.up}, std::pair{QStyle::SC_SpinBoxDown, c.down}}) {
        const QRect r = spin.Arrow(sub);
        ASSERT_FALSE(r.isEmpty());
        const QImage want =
            BuildNineGrid({0, 0, r.width(), r.height()}, pic.Bitmap, {}, frame, 8, false, false)
                ->ToImage();
        for (QPoint p : {QPoint(0, 0), QPoint(r.width() - 1, r.height() - 1), QPoint(1, 1),
                         QPoint(r.width() / 2, r.height() / 2)})
          EXPECT_EQ(Rgb(shown, r.topLeft() + p), Rgb(want, p))
              << "frame " << frame << " at " << p.x() << "," << p.y();
      }
    }
    skin.Off();
  }
}
