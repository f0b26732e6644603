// The drawing of the import sheet: the result table (reading, notation, part of speech,
// result), the status line, the progress indicator and the Stop, Save Errors and Close
// buttons, from the importer's state. Main thread only.
#ifndef LX_IMPORT_SHEET_VIEW_H
#define LX_IMPORT_SHEET_VIEW_H

#include "LXImporter.h"
#include "ZvCanvas.h"

class LXImportSheetView {
 public:
  static constexpr int kWidth = 560, kHeight = 360;
  // Draws the sheet of the importer into the canvas (kWidth × kHeight).
  static void draw(ZvCanvas &canvas, const LXImporter &importer);
};

#endif
