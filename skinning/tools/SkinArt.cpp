/*
 * Paints complete skins: for a chosen colour scheme it draws a set of bitmaps from plain
 * rectangles, ellipses and triangles, then writes skin.ini, which names them and gives their
 * margins and frame counts. The schemes sit in one constant table; WriteSkin finds an entry by
 * name and hands it to an Art object. Art::Write sends each bitmap through Strip, which lays out
 * equal frames and calls a lambda to paint each one, often with Box or Arrow. Art::Ini repeats the
 * file names and some frame counts as text, so a strip changed in Write may need the same change
 * in Ini.
 */
#include "skinning/tools/SkinArt.h"

#include <fstream>
#include <functional>
#include <sstream>

#include "platform/Graphics.h"

namespace skinning::art {

using platform::RGB;
using platform::TBitmap;
using platform::TCanvas;
using platform::TColor;
using platform::TRect;

namespace {

// Magenta marks pixels that belong to no part of the picture. Its red and blue bytes are equal, so
// the value reads the same in either byte order.
constexpr TColor Key = 0xFF00FF;

// One colour scheme. The same colours go into the bitmaps and into skin.ini, except captionText,
// hilightText and menuText, which appear only in skin.ini because no bitmap contains text.
struct Look {
  std::string name;
  TColor face, light, shadow, dark, text, window, caption, captionInactive, captionText, hilight,
      hilightText, menu, menuText;
  bool bevel;   // raised and sunk edges, else flat one-pixel frames
  bool shaped;  // rounded caption corners
};

// Entries are filled by position: the name, thirteen colours in the order of the fields, then
// bevel and shaped. A new field must go into the same place in every row, since two swapped
// colours would still compile.
const Look kLooks[] = {
    {"Flat", RGB(238, 238, 236), RGB(255, 255, 255), RGB(190, 190, 186), RGB(120, 120, 116),
     RGB(20, 20, 20), RGB(255, 255, 255), RGB(52, 101, 164), RGB(150, 160, 176), RGB(255, 255, 255),
     RGB(52, 101, 164), RGB(255, 255, 255), RGB(250, 250, 248), RGB(20, 20, 20), false, false},
    {"Dark", RGB(48, 50, 54), RGB(88, 92, 98), RGB(30, 31, 34), RGB(12, 12, 14), RGB(222, 224, 228),
     RGB(36, 38, 41), RGB(70, 76, 88), RGB(44, 46, 50), RGB(235, 235, 240), RGB(94, 129, 172),
     RGB(255, 255, 255), RGB(40, 42, 46), RGB(222, 224, 228), true, false},
    {"Light", RGB(246, 246, 250), RGB(255, 255, 255), RGB(200, 204, 214), RGB(140, 146, 160),
     RGB(30, 34, 44), RGB(255, 255, 255), RGB(170, 200, 236), RGB(220, 226, 236), RGB(20, 30, 60),
     RGB(120, 170, 230), RGB(10, 20, 40), RGB(255, 255, 255), RGB(30, 34, 44), true, false},
    {"Shaped", RGB(236, 230, 214), RGB(252, 248, 238), RGB(196, 186, 160), RGB(120, 108, 80),
     RGB(40, 34, 20), RGB(255, 253, 246), RGB(86, 130, 76), RGB(170, 180, 160), RGB(255, 255, 240),
     RGB(106, 150, 86), RGB(255, 255, 255), RGB(248, 244, 232), RGB(40, 34, 20), true, true},
};

// Blends each channel on its own, taking percentA of a and the rest of b, and rounds down. Mixing
// 238 with 52 at 80 gives (238 * 80 + 52 * 20) / 100 = 200. Keep percentA within 0 to 100: beyond
// that a channel can leave the byte range and wrap in the cast.
TColor Mix(TColor a, TColor b, int percentA) {
  auto ch = [&](int s) {
    return (((a >> s) & 0xFF) * percentA + ((b >> s) & 0xFF) * (100 - percentA)) / 100;
  };
  return RGB(static_cast<uint8_t>(ch(0)), static_cast<uint8_t>(ch(8)),
             static_cast<uint8_t>(ch(16)));
}

// Holds one scheme and one target folder. The drawing helpers share the canvas brush and leave it
// in the last colour used, so a lambda that calls FillRect or FrameRect itself must set the brush
// again after Fill, Frame or Box.
class Art {
 public:
  Art(const Look& look, std::string folder) : l_(look), folder_(std::move(folder)) {}

  void Fill(TCanvas& c, const TRect& r, TColor color) {
    c.Brush().SetColor(color);
    c.FillRect(r);
  }
  void Frame(TCanvas& c, const TRect& r, TColor color) {
    c.Brush().SetColor(color);
    c.FrameRect(r);
  }
  // A box in one of the usual states: 0 normal, 1 hot, 2 pressed,
  // 3 disabled, 4 focused or default.
  void Box(TCanvas& c, const TRect& r, int state, TColor base) {
    // Hot, pressed and disabled shift the base colour by a fifth or more; normal and focused keep
    // it. In the Flat scheme a hot box on the face colour 238, 238, 236 becomes 200, 210, 221.
    const TColor fill = state == 1   ? Mix(base, l_.hilight, 80)
                        : state == 2 ? Mix(base, l_.dark, 80)
                        : state == 3 ? Mix(base, l_.light, 60)
                                     : base;
    Fill(c, r, fill);
    // Without a bevel, hot and focused share the highlight frame, and pressed differs from normal
    // only by its darker fill.
    if (!l_.bevel) {
      Frame(c, r, state == 4 || state == 1 ? l_.hilight : l_.shadow);
      return;
    }
    const bool sunk = state == 2;
    // Swapping light and dark turns the raised edge into a sunken one. The bottom and right edges
    // come last, so they own the top right and bottom left corners.
    Fill(c, {r.Left, r.Top, r.Right, r.Top + 1}, sunk ? l_.dark : l_.light);
    Fill(c, {r.Left, r.Top, r.Left + 1, r.Bottom}, sunk ? l_.dark : l_.light);
    Fill(c, {r.Left, r.Bottom - 1, r.Right, r.Bottom}, sunk ? l_.light : l_.dark);
    Fill(c, {r.Right - 1, r.Top, r.Right, r.Bottom}, sunk ? l_.light : l_.dark);
    // The focus ring lies just inside the bevel, so the edges of a focused box take two pixels on
    // each side.
    if (state == 4) Frame(c, {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1}, l_.hilight);
  }
  // A small filled triangle pointing up (0), down (1), left (2) or right (3).
  void Arrow(TCanvas& c, const TRect& r, int dir, TColor color) {
    // The triangle spans nine pixels along its base and five in depth around the centre. In the 9
    // pixel wide frames of arrow.bmp the down arrow therefore fills the whole width: for the frame
    // from 9 to 18 the centre is 13 and the base runs from 9 to 17. A larger arrow would spill
    // into the next frame.
    const int cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
    std::vector<platform::TPoint> p;
    switch (dir) {
      case 0:
        p = {{cx - 4, cy + 2}, {cx + 4, cy + 2}, {cx, cy - 2}};
        break;
      case 1:
        p = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}};
        break;
      case 2:
        p = {{cx + 2, cy - 4}, {cx + 2, cy + 4}, {cx - 2, cy}};
        break;
      default:
        p = {{cx - 2, cy - 4}, {cx - 2, cy + 4}, {cx + 2, cy}};
        break;
    }
    // Pen and brush get the same colour so that outline and inside form one solid shape.
    c.Pen().SetColor(color);
    c.Brush().SetColor(color);
    c.Polygon(p);
  }

  // A strip of Count frames of W x H, each drawn by Draw(canvas, rect, n).
  void Strip(const std::string& file, int count, int w, int h, bool vertical,
             const std::function<void(TCanvas&, const TRect&, int)>& draw) {
    // Frames touch without gaps, because the right and bottom of a rectangle are exclusive: with w
    // = 24, frame 1 covers x from 24 up to but not including 48. Nothing clips draw to its
    // rectangle, so each lambda has to stay inside r. It runs before Strip returns, which is why
    // the lambdas may capture locals by reference.
    TBitmap b;
    b.SetPixelFormat(platform::pf24bit);
    b.SetSize(vertical ? w : w * count, vertical ? h * count : h);
    TCanvas& c = b.Canvas();
    // Whatever a frame leaves unpainted stays magenta, such as the corners around a round radio
    // button.
    Fill(c, {0, 0, b.Width(), b.Height()}, Key);
    for (int n = 0; n < count; ++n) {
      TRect r = vertical ? TRect{0, n * h, w, (n + 1) * h} : TRect{n * w, 0, (n + 1) * w, h};
      draw(c, r, n);
    }
    b.SaveToFile(folder_ + "/" + file);
  }

  void Write();
  std::string Ini() const;

 private:
  // Refers to an entry of kLooks, which lives as long as the program, so the scheme is not copied.
  const Look& l_;
  std::string folder_;
};

// Draws the bitmaps one by one and writes skin.ini last. The strips do not depend on each other,
// so their order is free, but the frame order inside a strip is part of the skin's format.
void Art::Write() {
  // Window frame: caption (two frames one above the other), sides, bottom.
  Strip("top.bmp", 2, 96, 26, true, [&](TCanvas& c, const TRect& r, int n) {
    const TColor top = n == 0 ? l_.caption : l_.captionInactive;
    // The caption fades downwards by two percent a row, from the pure colour in row 0 to half
    // light in row 25. A strip taller than 51 rows would push the percentage below zero.
    for (int y = r.Top; y < r.Bottom; ++y)
      Fill(c, {r.Left, y, r.Right, y + 1}, Mix(top, l_.light, 100 - (y - r.Top) * 2));
    Fill(c, {r.Left, r.Bottom - 1, r.Right, r.Bottom}, l_.dark);
    if (l_.shaped) {  // rounded corners: the magenta is cut out of the window
      for (int i = 0; i < 6; ++i) {
        // The steps shrink faster near the end to look round: the first five rows lose 6, 5, 4, 2
        // and 1 pixels at each side.
        const int cut = 6 - i - (i > 2 ? 1 : 0) - (i > 4 ? 1 : 0);
        Fill(c, {r.Left, r.Top + i, r.Left + cut, r.Top + i + 1}, Key);
        Fill(c, {r.Right - cut, r.Top + i, r.Right, r.Top + i + 1}, Key);
      }
    }
  });
  for (const char* side : {"left.bmp", "right.bmp"})
    Strip(side, 2, 4, 32, false, [&](TCanvas& c, const TRect& r, int n) {
      // Only the two outer columns keep the caption colour; the two between them take the face
      // colour.
      Fill(c, r, n == 0 ? l_.caption : l_.captionInactive);
      Fill(c, {r.Left + 1, r.Top, r.Right - 1, r.Bottom}, l_.face);
    });
  Strip("bottom.bmp", 2, 32, 4, true, [&](TCanvas& c, const TRect& r, int n) {
    Fill(c, r, n == 0 ? l_.caption : l_.captionInactive);
    Fill(c, {r.Left, r.Top, r.Right, r.Bottom - 1}, l_.face);
  });
  // The menu bar: active above inactive.
  Strip("menubar.bmp", 2, 16, 20, true, [&](TCanvas& c, const TRect& r, int n) {
    Fill(c, r, n == 0 ? l_.face : Mix(l_.face, l_.shadow, 80));
    Fill(c, {r.Left, r.Bottom - 1, r.Right, r.Bottom}, l_.shadow);
  });
  // Caption buttons: normal, pressed, hot, inactive.
  auto captionButton = [&](const std::string& file, int glyph) {
    Strip(file, 4, 18, 16, false, [&, glyph](TCanvas& c, const TRect& r, int n) {
      // The file order (normal, pressed, hot, inactive) differs from Box's state codes, so frames
      // 1 and 2 swap and inactive is drawn as disabled.
      const int state = n == 1 ? 2 : n == 2 ? 1 : n == 3 ? 3 : 0;
      // The box is inset by one pixel, which leaves a magenta rim around it. The hot close button
      // starts from red instead of the face colour.
      Box(c, {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1}, state,
          glyph == 0 && n == 2 ? RGB(200, 60, 50) : l_.face);
      // Must follow Box, which leaves the brush in an edge or frame colour.
      c.Brush().SetColor(n == 3 ? l_.shadow : l_.text);
      const int x = r.Left + 5, y = r.Top + 4;
      if (glyph == 0) {
        // Two diagonals, each two pixels thick, cross in row 3. The cross is 8 wide, and with 5
        // pixels at either side it fills the 18 pixel frame.
        for (int i = 0; i < 7; ++i) {
          c.FillRect({x + i, y + i, x + i + 2, y + i + 1});
          c.FillRect({x + 6 - i, y + i, x + 8 - i, y + i + 1});
        }
      } else if (glyph == 1) {
        c.FrameRect({x, y, x + 8, y + 7});
        c.FillRect({x, y, x + 8, y + 2});
      } else {
        c.FillRect({x, y + 5, x + 7, y + 7});
      }
    });
  };
  captionButton("close.bmp", 0);
  captionButton("max.bmp", 1);
  captionButton("min.bmp", 2);
  // A maximized document window's minimize, restore and close buttons, four
  // frames each: normal, pressed, then hot twice (the hot one shown is the
  // fourth).
  Strip("mdi.bmp", 12, 16, 14, false, [&](TCanvas& c, const TRect& r, int n) {
    // n % 4 is the state and n / 4 the button. Frame 5, for example, is the restore button (5 / 4
    // = 1) pressed (5 % 4 = 1).
    const int state = n % 4 == 1 ? 2 : n % 4 >= 2 ? 1 : 0;
    Box(c, r, state, l_.face);
    c.Brush().SetColor(l_.text);
    const int x = r.Left + 4, y = r.Top + 3;
    switch (n / 4) {
      case 0:
        c.FillRect({x, y + 6, x + 7, y + 8});
        break;
      case 1:
        c.FrameRect({x + 2, y, x + 9, y + 5});
        c.FillRect({x + 2, y, x + 9, y + 2});
        // The front window hides the back one.
        Fill(c, {x, y + 3, x + 7, y + 8},
             state == 2   ? Mix(l_.face, l_.dark, 80)
             : state == 1 ? Mix(l_.face, l_.hilight, 80)
                          : l_.face);
        // The Fill above changed the brush, so the glyph colour has to be set again.
        c.Brush().SetColor(l_.text);
        c.FrameRect({x, y + 3, x + 7, y + 8});
        c.FillRect({x, y + 3, x + 7, y + 5});
        break;
      default:
        for (int i = 0; i < 7; ++i) {
          c.FillRect({x + i, y + i, x + i + 2, y + i + 1});
          c.FillRect({x + 6 - i, y + i, x + 8 - i, y + i + 1});
        }
        break;
    }
  });

  // Controls.
  Strip("button.bmp", 5, 24, 22, false,
        [&](TCanvas& c, const TRect& r, int n) { Box(c, r, n, l_.face); });
  auto checks = [&](const std::string& file, bool radio) {
    Strip(file, 8, 13, 13, false, [&, radio](TCanvas& c, const TRect& r, int n) {
      // Frames 0 to 3 are unchecked and 4 to 7 repeat the same backgrounds with the mark on top.
      const TColor back = n % 4 == 3   ? l_.face
                          : n % 4 == 1 ? Mix(l_.window, l_.hilight, 80)
                                       : l_.window;
      c.Pen().SetColor(l_.shadow);
      c.Brush().SetColor(back);
      if (radio) {
        c.Ellipse(r.Left, r.Top, r.Right, r.Bottom);
      } else {
        Fill(c, r, back);
        Frame(c, r, l_.dark);
      }
      if (n >= 4) {
        c.Pen().SetColor(l_.text);
        c.Brush().SetColor(l_.text);
        if (radio) {
          c.Ellipse(r.Left + 4, r.Top + 4, r.Right - 4, r.Bottom - 4);
        } else {
          // The tick has two strokes, each two pixels high per column: three columns going down
          // from x = 3 to 5, then four going up from x = 6 to 9.
          for (int i = 0; i < 3; ++i)
            c.FillRect({r.Left + 3 + i, r.Top + 6 + i, r.Left + 4 + i, r.Top + 8 + i});
          for (int i = 0; i < 4; ++i)
            c.FillRect({r.Left + 6 + i, r.Top + 7 - i, r.Left + 7 + i, r.Top + 9 - i});
        }
      }
    });
  };
  checks("check.bmp", false);
  checks("radio.bmp", true);
  // Frame 2 starts from the window colour, which is also the pane's fill, though Box still darkens
  // it as pressed.
  Strip("tab.bmp", 5, 20, 20, false,
        [&](TCanvas& c, const TRect& r, int n) { Box(c, r, n, n == 2 ? l_.window : l_.face); });
  Strip("pane.bmp", 1, 12, 12, false, [&](TCanvas& c, const TRect& r, int) {
    Fill(c, r, l_.window);
    Frame(c, r, l_.shadow);
  });
  for (const char* file : {"updownh.bmp", "updownv.bmp"}) {
    // The letter after "updown", at index 6, tells the two files apart.
    const bool horz = file[6] == 'h';
    // Per arrow: normal, pressed, disabled, hot.
    Strip(file, 8, 16, 16, false, [&, horz](TCanvas& c, const TRect& r, int n) {
      // Translates the file's frame order into Box's state codes. The first four frames hold the
      // left or up arrow, the last four the right or down one.
      static constexpr int box[] = {0, 2, 3, 1};
      Box(c, r, box[n % 4], l_.face);
      Arrow(c, r, horz ? (n < 4 ? 2 : 3) : (n < 4 ? 0 : 1), n % 4 == 2 ? l_.shadow : l_.text);
    });
  }
  Strip("edit.bmp", 4, 20, 20, false, [&](TCanvas& c, const TRect& r, int n) {
    Fill(c, r, n == 3 ? l_.face : l_.window);
    Frame(c, r, n == 1 || n == 2 ? l_.hilight : l_.shadow);
  });
  Strip("combo.bmp", 4, 17, 21, false, [&](TCanvas& c, const TRect& r, int n) {
    // Frames 1 and 2 are pressed and hot, the reverse of Box's codes; 0 and 3 agree with them.
    Box(c, r, n == 2 ? 1 : n == 1 ? 2 : n, l_.face);
  });
  // The drop-down arrow by state (normal, pressed, disabled, hot), then a
  // size grip: three diagonal rows of dots.
  Strip("arrow.bmp", 5, 9, 9, false, [&](TCanvas& c, const TRect& r, int n) {
    if (n < 4) {
      Arrow(c, r, 1, n == 2 ? l_.shadow : l_.text);
      return;
    }
    // Diagonal d holds d + 1 dots, six in all, counted from the bottom right corner. In the 9
    // pixel frame the longest one has dots at (7, 1), (4, 4) and (1, 7), so the grip just fits.
    for (int d = 0; d < 3; ++d)
      for (int i = 0; i <= d; ++i) {
        const int x = r.Right - 2 - 3 * i, y = r.Bottom - 2 - 3 * (d - i);
        // Each dot is a 2 x 2 shadow square whose lower right pixel is then painted light, so the
        // shadow has to come first.
        Fill(c, {x - 1, y - 1, x + 1, y + 1}, l_.shadow);
        Fill(c, {x, y, x + 1, y + 1}, l_.light);
      }
  });
  Strip("groupedge.bmp", 2, 12, 12, false, [&](TCanvas& c, const TRect& r, int n) {
    Fill(c, r, Key);
    Frame(c, {r.Left, r.Top, r.Right, r.Bottom}, n == 0 ? l_.shadow : l_.light);
  });
  Strip("groupbox.bmp", 1, 16, 20, false, [&](TCanvas& c, const TRect& r, int) {
    Fill(c, r, l_.face);
    // The border starts six rows down and leaves plain face colour above it.
    Frame(c, {r.Left, r.Top + 6, r.Right, r.Bottom}, l_.shadow);
  });
  // Status panels: lowered, raised, no bevel.
  Strip("status.bmp", 3, 12, 20, false, [&](TCanvas& c, const TRect& r, int n) {
    Fill(c, r, l_.face);
    if (n == 2) return;
    const TColor topLeft = n == 0 ? l_.shadow : l_.light,
                 bottomRight = n == 0 ? l_.light : l_.shadow;
    Fill(c, {r.Left, r.Top, r.Right, r.Top + 1}, topLeft);
    Fill(c, {r.Left, r.Top, r.Left + 1, r.Bottom}, topLeft);
    Fill(c, {r.Left, r.Bottom - 1, r.Right, r.Bottom}, bottomRight);
    Fill(c, {r.Right - 1, r.Top, r.Right, r.Bottom}, bottomRight);
  });
  Strip("toolbtn.bmp", 5, 22, 22, false, [&](TCanvas& c, const TRect& r, int n) {
    // Normal and disabled tool buttons have no box at all and stay magenta; the ToolBars section
    // sets Trans to 1 to go with this.
    if (n == 0 || n == 3) {
      Fill(c, r, Key);
    } else {
      Box(c, r, n, l_.face);
    }
  });
  Strip("progress.bmp", 2, 16, 16, false, [&](TCanvas& c, const TRect& r, int n) {
    Fill(c, r, n == 0 ? l_.window : l_.face);
    Frame(c, r, l_.shadow);
  });
  Strip("chunk.bmp", 1, 8, 12, false, [&](TCanvas& c, const TRect& r, int) {
    Fill(c, r, l_.hilight);
    Fill(c, {r.Right - 1, r.Top, r.Right, r.Bottom}, Mix(l_.hilight, l_.window, 60));
  });
  Strip("header.bmp", 5, 20, 20, false,
        [&](TCanvas& c, const TRect& r, int n) { Box(c, r, n, l_.face); });
  // Menu items: normal, separator (its line near the bottom, where a
  // separator's rows are taken from), -, selected, -.
  Strip("menuitem.bmp", 5, 20, 20, false, [&](TCanvas& c, const TRect& r, int n) {
    Fill(c, r, n == 3 ? l_.hilight : l_.menu);
    if (n == 1) {
      Fill(c, {r.Left + 2, r.Bottom - 5, r.Right - 2, r.Bottom - 4}, l_.shadow);
      Fill(c, {r.Left + 2, r.Bottom - 4, r.Right - 2, r.Bottom - 3}, l_.light);
    }
  });
  Strip("menubg.bmp", 1, 20, 20, false, [&](TCanvas& c, const TRect& r, int) {
    Fill(c, r, l_.menu);
    Frame(c, r, l_.shadow);
  });
  // Scroll bar parts: arrows left, right, up, down, each normal, pressed,
  // disabled and hot, then the grips and the track pieces.
  Strip("scroll.bmp", 23, 17, 17, false, [&](TCanvas& c, const TRect& r, int n) {
    // Frames 0 to 15 are four arrows of four states each. Frame 9 gives direction[2] = 0, up, and
    // box[1] = 2, pressed. Frames 16 to 18 are darker than the face, and 19 to 22 are plain face
    // colour.
    if (n < 16) {
      static constexpr int box[] = {0, 2, 3, 1}, direction[] = {2, 3, 0, 1};
      Box(c, r, box[n % 4], l_.face);
      Arrow(c, r, direction[n / 4], n % 4 == 2 ? l_.shadow : l_.text);
    } else {
      Fill(c, r, n < 19 ? Mix(l_.face, l_.shadow, 60) : l_.face);
    }
  });
  for (const char* file : {"hscroll.bmp", "vscroll.bmp"})
    Strip(file, 4, 17, 17, false, [&](TCanvas& c, const TRect& r, int n) {
      // The 70 percent mix is also written as the Scrollbar colour in Ini, so change both
      // together.
      Fill(c, r, n == 2 ? Mix(l_.face, l_.dark, 60) : Mix(l_.face, l_.shadow, 70));
    });
  for (const char* file : {"hthumb.bmp", "vthumb.bmp"})
    Strip(file, 3, 17, 17, false, [&](TCanvas& c, const TRect& r, int n) {
      Box(c, r, n == 1 ? 1 : n == 2 ? 2 : 0, l_.face);
    });
  Strip("thumbh.bmp", 5, 11, 19, false,
        [&](TCanvas& c, const TRect& r, int n) { Box(c, r, n, l_.face); });
  Strip("thumbv.bmp", 5, 19, 11, false,
        [&](TCanvas& c, const TRect& r, int n) { Box(c, r, n, l_.face); });
  // Track bar channels: a sunken groove with its ends kept.
  for (const bool vertical : {false, true})
    Strip(vertical ? "trackv.bmp" : "track.bmp", 1, vertical ? 5 : 24, vertical ? 24 : 5, false,
          [&](TCanvas& c, const TRect& r, int) {
            Fill(c, r, Mix(l_.face, l_.dark, 60));
            Frame(c, r, l_.shadow);
          });

  // Binary mode keeps the CR LF pairs from Ini as they are; in text mode Windows would add a
  // second CR. The stream does not create the folder, which must exist beforehand.
  std::ofstream ini(folder_ + "/skin.ini", std::ios::binary);
  ini << Ini();
}

// Writes red, green and blue in decimal, with red in the lowest byte: RGB(52, 101, 164) becomes
// "52, 101, 164".
std::string Rgb(TColor c) {
  std::ostringstream s;
  s << (c & 0xFF) << ", " << ((c >> 8) & 0xFF) << ", " << ((c >> 16) & 0xFF);
  return s.str();
}

// Builds the whole text in memory. A key belongs to the section opened last, so the order of the
// calls decides where each line lands.
std::string Art::Ini() const {
  std::ostringstream s;
  auto line = [&](const std::string& k, const std::string& v) { s << k << "=" << v << "\r\n"; };
  auto section = [&](const std::string& name) { s << "\r\n[" << name << "]\r\n"; };
  // Writes a whole section with one margin for all four sides. A frame of 0 leaves the Frame key
  // out. Lines written after the call still fall into the same section.
  auto object = [&](const std::string& name, const std::string& image, int margin, int trans,
                    int frame = 0) {
    section(name);
    line("Image", image);
    for (const char* k : {"LeftWidth", "RightWidth", "TopHeight", "BottomHeight"})
      line(k, std::to_string(margin));
    line("Trans", std::to_string(trans));
    line("Tile", "0");
    if (frame > 0) line("Frame", std::to_string(frame));
  };
  s << "; Quiltor Pro 8 skin \"" << l_.name << "\", drawn by skinart\r\n";
  section("Personality");
  line("Top", "top.bmp");
  line("TopTopHeight", "8");
  line("TopBotHeight", "8");
  line("TopFrame", "2");
  line("TopStretch", "1");
  // Only a shaped scheme paints magenta into the caption, so only there is transparency switched
  // on.
  line("TopTrans", l_.shaped ? "1" : "0");
  for (const char* side : {"Left", "Right"}) {
    // Comparing with a std::string compares the text; two char pointers would compare addresses.
    line(side, std::string(side == std::string("Left") ? "left" : "right") + ".bmp");
    line(std::string(side) + "TopHeight", "4");
    line(std::string(side) + "BotHeight", "4");
    line(std::string(side) + "Frame", "2");
    line(std::string(side) + "Stretch", "1");
    line(std::string(side) + "Trans", "0");
  }
  line("Bottom", "bottom.bmp");
  line("BottomTopHeight", "4");
  line("BottomBotHeight", "4");
  line("BottomFrame", "2");
  line("BottomStretch", "1");
  line("BottomTrans", "0");
  line("menuBar", "menubar.bmp");
  line("TileMenu", "0");
  line("TileLeftMenu", "2");
  line("TileRightMenu", "2");
  line("TextShift", "28");
  // The caption stops short of the buttons at the right.
  line("TextRightClip", "70");
  line("TextShiftVert", "0");
  line("TextAlignment", "0");
  // Each colour is split into three keys ending in R, G and B. The inactive text is faded towards
  // its caption: in the Flat scheme 255, 255, 255 over 150, 160, 176 gives 213, 217, 223.
  // TitleTextNoActive below uses the same mix.
  for (auto [prefix, c] :
       {std::pair{"ActiveText", l_.captionText},
        std::pair{"InActiveText", Mix(l_.captionText, l_.captionInactive, 60)}}) {
    line(std::string(prefix) + "R", std::to_string(c & 0xFF));
    line(std::string(prefix) + "G", std::to_string((c >> 8) & 0xFF));
    line(std::string(prefix) + "B", std::to_string((c >> 16) & 0xFF));
  }
  section("Fonts");
  line("FontHeight", "14");
  section("Colours");
  line("WindowText", Rgb(l_.text));
  line("ButtonFace", Rgb(l_.face));
  line("ButtonText", Rgb(l_.text));
  line("ButtonHilight", Rgb(l_.light));
  line("Buttonlight", Rgb(l_.light));
  // Disabled captions are drawn in the shadow colour: on a dark look the
  // bevels' shadow would hide them, so the colour lies between face and text.
  const auto level = [](TColor c) { return (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF); };
  // Brightness is compared by the plain sum of the channels. Only the Dark scheme has text
  // brighter than its face (674 against 152), so it gets 126, 128, 132 while the others keep their
  // shadow colour.
  line("ButtonShadow",
       Rgb(level(l_.text) > level(l_.face) ? Mix(l_.face, l_.text, 55) : l_.shadow));
  line("ButtonDkShadow", Rgb(l_.dark));
  line("Hilight", Rgb(l_.hilight));
  line("HilightText", Rgb(l_.hilightText));
  line("Menubar", Rgb(l_.face));
  line("MenuBarText", Rgb(l_.text));
  line("Menu", Rgb(l_.menu));
  line("MenuText", Rgb(l_.menuText));
  line("Scrollbar", Rgb(Mix(l_.face, l_.shadow, 70)));
  line("TitleTextActive", Rgb(l_.captionText));
  line("TitleTextNoActive", Rgb(Mix(l_.captionText, l_.captionInactive, 60)));
  section("Colour1");
  line("color", Rgb(l_.window));
  // The x values step by 20, a little more than the 18 pixel width of a button frame, and stay
  // below the TextRightClip of 70. A further button would need that limit raised.
  const struct {
    const char* section;
    const char* image;
    int action, align, x, vis, vis1;
  } buttons[] = {{"ButtonClose", "close.bmp", 0, 1, 24, 0, 0},
                 {"ButtonMax", "max.bmp", 1, 1, 44, 6, 6},
                 {"ButtonMin", "min.bmp", 2, 1, 64, 8, 8}};
  for (const auto& b : buttons) {
    section(b.section);
    line("Action", std::to_string(b.action));
    line("Align", std::to_string(b.align));
    line("Xcoord", std::to_string(b.x));
    line("Ycoord", "5");
    line("Visibility", std::to_string(b.vis));
    line("Visibility1", std::to_string(b.vis1));
    line("ButtonImage", b.image);
    // Matches the four frames that captionButton draws.
    line("frame", "4");
  }
  section("MDICONTROLS");
  line("Image", "mdi.bmp");
  section("Buttons");
  line("Bitmap", "button.bmp");
  for (const char* k : {"LeftWidth", "RightWidth", "TopHeight", "BottomHeight"}) line(k, "3");
  line("Trans", "0");
  line("Tile", "0");
  line("CheckButton", "check.bmp");
  line("RadioButton", "radio.bmp");
  // Both counts match the eight frames drawn by checks.
  line("CheckButtonFrame", "8");
  line("RadioButtonFrame", "8");
  line("NormalColour2", Rgb(l_.text));
  line("MouseOverColour2", Rgb(l_.text));
  line("PressedColour2", Rgb(l_.text));
  section("Tabs");
  line("Image", "tab.bmp");
  for (const char* k : {"LeftWidth", "RightWidth", "TopHeight", "BottomHeight"}) line(k, "3");
  line("Trans", "0");
  line("Style", "1");  // the pane border is "Tab.Pane"
  object("Tab.Pane", "pane.bmp", 2, 0);
  object("UpDown.Horz", "updownh.bmp", 2, 0);
  object("UpDown.Vert", "updownv.bmp", 2, 0);
  object("SunkEdge", "edit.bmp", 2, 0);
  object("ComboButton", "combo.bmp", 2, 0);
  object("ExtraImages", "arrow.bmp", 0, 1);
  object("GroupBoxEdge", "groupedge.bmp", 3, 1);
  object("GroupBox", "groupbox.bmp", 3, 0);
  object("StatusBarEdges", "status.bmp", 2, 0);
  // Belongs to StatusBarEdges, the section just opened by object.
  line("NormalColour2", Rgb(l_.text));
  object("ToolBars", "toolbtn.bmp", 3, 1);
  section("Progress");
  line("Bitmap", "progress.bmp");
  for (const char* k : {"LeftWidth", "RightWidth", "TopHeight", "BottomHeight"}) line(k, "2");
  line("Style", "0");
  object("Progress.Chunk", "chunk.bmp", 1, 0, 1);
  object("Headerbar", "header.bmp", 3, 0, 5);
  object("MenuItem", "menuitem.bmp", 2, 0);
  object("MenuBackground", "menubg.bmp", 2, 0);
  object("Scrollbar", "scroll.bmp", 3, 0);
  object("HorzScroll", "hscroll.bmp", 2, 0);
  object("VertScroll", "vscroll.bmp", 2, 0);
  object("HorzScrollThumb", "hthumb.bmp", 3, 0);
  // Has to follow its object call directly, or the count would land in another section; the same
  // goes for VertScrollThumb.
  line("FrameCount", "3");
  object("VertScrollThumb", "vthumb.bmp", 3, 0);
  line("FrameCount", "3");
  // Six thumb sections share two bitmaps: thumbh.bmp also serves up and down, thumbv.bmp also left
  // and right.
  object("Trackbar.ThumbHorz", "thumbh.bmp", 0, 0);
  object("Trackbar.ThumbVert", "thumbv.bmp", 0, 0);
  object("Trackbar.ThumbUp", "thumbh.bmp", 0, 0);
  object("Trackbar.ThumbDown", "thumbh.bmp", 0, 0);
  object("Trackbar.ThumbLeft", "thumbv.bmp", 0, 0);
  object("Trackbar.ThumbRight", "thumbv.bmp", 0, 0);
  object("Track", "track.bmp", 2, 0);
  object("TRACKVERT", "trackv.bmp", 2, 0);
  return s.str();
}

}  // namespace

// Returns the names in table order; WriteSkin accepts each of them.
std::vector<std::string> SkinNames() {
  std::vector<std::string> names;
  for (const Look& l : kLooks) names.push_back(l.name);
  return names;
}

// The name must match exactly, including case. An unknown name returns false before anything is
// drawn or written; true means that the name was found.
bool WriteSkin(const std::string& name, const std::string& folder) {
  for (const Look& l : kLooks)
    if (l.name == name) {
      Art(l, folder).Write();
      return true;
    }
  return false;
}

}  // namespace skinning::art
