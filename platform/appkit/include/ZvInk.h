// Pen strokes on a view: following the mouse while a stroke is drawn, and drawing strokes
// as ink. The handwriting canvas and the character palette's handwriting panel share them.
// Main thread only.
#ifndef ZV_INK_H
#define ZV_INK_H

#include "ZvAppKit.h"
#include "ZvCanvas.h"

#include <cstddef>
#include <functional>

// A pen stroke on view from the press at start (in the view's coordinates) until the left
// button is released: each point dragged to and the point of release go to addPoint, and
// the segment from the point before, widened by the pen, is marked for display. Waits for
// the events on the application's queue; a failure while waiting ends the stroke (logged).
void ZvTrackInkStroke(ZvView &view, ZvPoint start, double penWidth, const std::function<void(ZvPoint)> &addPoint);

// Ink: count points (pointAt(i)) joined by lines of the width, one segment after another,
// with a round dot of the width at each point when roundDots.
void ZvStrokeInk(ZvCanvas &canvas, size_t count, const std::function<ZvPoint(size_t)> &pointAt, double width,
                 const ZvColor &color, bool roundDots);

#endif
