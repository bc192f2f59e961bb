// Drawing with Qt's raster painter without waiting for Qt's global pool.
#pragma once

#include <functional>

class QPainter;
class QRect;

namespace platform {

// Runs Work, which paints with Qt's raster painter on pictures (never on a
// widget: Qt paints on those only from the window's thread), where that
// painter fills every span itself. Off the threads of Qt's global pool, the
// painter hands each fill of 96 spans or more to that pool in pieces and
// waits for them, however few pixels the spans hold: a thin antialiased
// outline fifty rows tall is such a fill; its smooth scaling and its
// conversions of large pictures do the same. Each hand-off waits for the
// pool's threads to get a processor, and for a free thread of the pool,
// which a busy program may not have for seconds, or ever when the pool's
// tasks wait for the thread that draws. So Work runs on a thread of that
// pool, started at once however full the pool and not counted against the
// program's own work there, while the caller waits: the painter then hands
// nothing off. The thread waits a fifth of a second for the next Work
// before it leaves, so a program that waits for all the pool's work to end
// may wait that long after a drawing (the application's end does not). Work
// runs on the caller's thread when that is the pool's already, or when
// there is no application yet (fonts would make one on the thread they are
// first used on). What Work throws is thrown again here.
void RunAsOneFill(const std::function<void()>& work);

// Runs Draw, which paints on a window within Area, once a band of Area's
// rows, clipped to it, on the calling thread: a window is painted on from
// the window's thread alone, where the painter hands fills to the pool as
// above. A band is 32 rows of the window's device, cut along the device's
// rows at any device pixel ratio and transform, so even a clip that leaves
// two pieces of every row (a video's hole) makes fewer spans than a
// hand-off takes, and what Draw paints comes out as drawn whole, pixel for
// pixel, also where a seam crosses it.
void InWindowBands(QPainter& painter, const QRect& area, const std::function<void()>& draw);

}  // namespace platform
