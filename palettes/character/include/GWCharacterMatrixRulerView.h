// GWCharacterMatrixRulerView: labels the rows (vertical ruler) or columns (horizontal
// ruler) of a character grid, asking the grid's delegate for each label. Labels are drawn
// in Courier 11 points, centred above columns and right-aligned beside rows; group rows get
// none. A ruler whose client view is not a grid draws nothing. Main thread only.
#ifndef GW_CHARACTER_MATRIX_RULER_VIEW_H
#define GW_CHARACTER_MATRIX_RULER_VIEW_H

#include "GWCharacterMatrixView.h"
#include "ZvRulerView.h"

#include <string>
#include <vector>

class GWCharacterMatrixRulerView : public ZvRulerView {
 public:
  GWCharacterMatrixRulerView(ZvRulerScrollView *scrollView, ZvRulerOrientation orientation);
  bool isFlipped() const override { return true; }
  double requiredThickness() const override { return ruleThickness(); }
  void drawHashMarksAndLabelsInRect(ZvCanvas &canvas, const ZvRect &dirty) override;

  struct LabelAttributes {
    std::string fontName = "Courier";
    double fontSize = 11.0;
    bool centred = false;  // right-aligned otherwise
    ZvColor color = ZvColor::black();
  };
  LabelAttributes attributesForLabel() const;
  GWCharacterMatrixView *matrixView() const;

  // The labels of the last drawing, with the boxes they were drawn in (ruler coordinates).
  struct DrawnLabel {
    std::string text;
    ZvRect box;
  };
  const std::vector<DrawnLabel> &drawnLabels() const { return m_drawn; }
  // The labels the rectangle needs, without drawing (canvas null) or with it.
  void drawHorizontalLabelsInRect(ZvCanvas *canvas, const ZvRect &dirty);
  void drawVerticalLabelsInRect(ZvCanvas *canvas, const ZvRect &dirty);

 private:
  void drawLabel(ZvCanvas *canvas, const std::string &text, ZvRect box);
  std::vector<DrawnLabel> m_drawn;
};

#endif
