// Drawing of the import sheet.
#include "LXImportSheetView.h"

#include <algorithm>

#include "LXImportSupport.h"

namespace {
// Paints the import sheet from the state of an importer: title, table of results, status line with
// a progress mark, and buttons. draw reads the sheet state and a copy of the results and changes
// neither, so it can be called for every refresh. Shapes go down from back to front, with
// backgrounds before the text on them, and Text shortens a string that is too wide for its column.
void Text(ZvCanvas &canvas, const std::u16string &s, const ZvFont &font, const ZvColor &color, double x, double y,
          double width) {
  if (s.empty()) return;
  std::u16string t = s;
  // Cut to the column with an ellipsis.
  while (t.size() > 1 && ZvTextLayout(t, font, false).lineSize().width > width) t.pop_back();
  // The loop measured the text without the ellipsis, so one more character makes room for it: if
  // four letters of "abcdef" fit, "abc…" is drawn. A single remaining character is kept.
  if (t.size() < s.size()) {
    if (t.size() > 1) t.pop_back();
    t += u"…";
  }
  ZvTextLayout layout(t, font, false);
  layout.setColor(color);
  canvas.drawLayout(layout, ZvPoint{x, y});
}

void Button(ZvCanvas &canvas, const std::u16string &title, const ZvRect &r, bool enabled, bool isDefault) {
  // The blue fill needs both flags, so a disabled default button looks like any other disabled
  // one.
  const ZvColor fill = isDefault && enabled ? ZvColor{0.25, 0.52, 0.95, 1} : ZvColor::white(0.97);
  canvas.fillRoundedRect(r, 5, fill);
  canvas.strokeRoundedRect(r, 5, 1, ZvColor::white(0.65));
  const ZvFont font = ZvFont::systemFont(12);
  ZvTextLayout layout(title, font, false);
  const ZvColor ink = !enabled ? ZvColor::white(0.6) : (isDefault ? ZvColor::white(1) : ZvColor::black());
  layout.setColor(ink);
  const ZvSize s = layout.lineSize();
  // Half of the space left over goes on each side: a title 40 wide in a button 90 wide starts 25
  // from its left edge.
  canvas.drawLayout(layout, ZvPoint{r.x() + (r.size.width - s.width) / 2, r.origin.y + (r.size.height - s.height) / 2});
}
}  // namespace

void LXImportSheetView::draw(ZvCanvas &canvas, const LXImporter &importer) {
  const LXImporter::Sheet &sheet = importer.sheet();
  // The results are copied under the importer's lock, so a run that is still adding records cannot
  // move them while they are drawn.
  const std::vector<LXRecord> rows = importer.results();
  const ZvFont font = ZvFont::systemFont(12), header = ZvFont::boldSystemFont(11);
  canvas.fillRect(ZvRect(0, 0, kWidth, kHeight), ZvColor::white(0.93));
  Text(canvas, LXAppString("kSTR_ImportSheetTitle"), ZvFont::boldSystemFont(13), ZvColor::black(), 20, 12, 300);

  // The table.
  const ZvRect table(20, 40, kWidth - 40, 220);
  canvas.fillRect(table, ZvColor::white(1));
  canvas.fillRect(ZvRect(table.x(), table.origin.y, table.size.width, 20), ZvColor::white(0.88));
  const double columns[] = {table.x() + 6, table.x() + 106, table.x() + 226, table.x() + 316};
  // The first three widths are the distance to the next column less a gap of 6: from 6 to 106 is
  // 100, which leaves 94 for text.
  const double widths[] = {94, 114, 84, table.size.width - 302};
  const char *titles[] = {"kSTR_ColumnYomi", "kSTR_ColumnHyoki", "kSTR_ColumnHinshi", "kSTR_ColumnResult"};
  for (int c = 0; c < 4; ++c) {
    Text(canvas, LXAppString(titles[c]), header, ZvColor::white(0.25), columns[c], table.origin.y + 3, widths[c]);
    if (c) canvas.strokeLine(ZvPoint{columns[c] - 5, table.origin.y}, ZvPoint{columns[c] - 5, table.origin.y + 20}, 1,
                             ZvColor::white(0.75));
  }
  const double rowHeight = 20;
  const size_t visible = 10;
  // The row count changes only when the sheet is refreshed, while the results grow with every
  // record. Taking the smaller number keeps to the rows already announced and inside the copy.
  const size_t shown = std::min(rows.size(), sheet.rowCount);
  size_t first = 0;
  // Puts the scrolled row at the bottom of the ten visible ones: row 14 gives first = 5, so rows 5
  // to 14 are drawn. The comparison is signed because the scrolled row is -1 for an empty list.
  if (sheet.scrolledRow >= static_cast<long>(visible)) first = static_cast<size_t>(sheet.scrolledRow) - visible + 1;
  for (size_t i = first; i < shown && i < first + visible; ++i) {
    const LXRecord &r = rows[i];
    const double y = table.origin.y + 20 + static_cast<double>(i - first) * rowHeight;
    // The stripes follow the position on screen, not the record, so they stay in place while the
    // list scrolls.
    if ((i - first) % 2) canvas.fillRect(ZvRect(table.x(), y, table.size.width, rowHeight), ZvColor{0.95, 0.96, 0.99, 1});
    const ZvColor ink = r.status() == 0 ? ZvColor::black() : ZvColor{0.75, 0.1, 0.1, 1};
    Text(canvas, r.yomi(), font, ink, columns[0], y + 2, widths[0]);
    Text(canvas, r.hyoki(), font, ink, columns[1], y + 2, widths[1]);
    Text(canvas, r.hinshi(), font, ink, columns[2], y + 2, widths[2]);
    const std::u16string result = r.status() == 0 ? LXAppString("kSTR_Registered")
                                                  : r.error()->message().value_or(u"");
    Text(canvas, result, font, ink, columns[3], y + 2, widths[3]);
  }
  canvas.strokeRoundedRect(table, 0, 1, ZvColor::white(0.6));

  // Status line and progress.
  Text(canvas, sheet.status, font, ZvColor::black(), 20, 272, kWidth - 80);
  if (sheet.progressAnimating) canvas.fillRoundedRect(ZvRect(kWidth - 44, 272, 16, 16), 8, ZvColor::white(0.55));

  // Buttons: Stop, Save Errors (when shown), Close.
  const double by = kHeight - 48;
  Button(canvas, LXAppString("kBTN_Stop"), ZvRect(20, by, 90, 28), sheet.stopEnabled, false);
  // When hidden, the button leaves its space empty and the others keep their positions.
  if (!sheet.saveErrorsHidden)
    Button(canvas, LXAppString("kBTN_SaveErrors"), ZvRect(kWidth - 250, by, 120, 28), sheet.saveErrorsEnabled, false);
  Button(canvas, LXAppString("kBTN_Close"), ZvRect(kWidth - 110, by, 90, 28), sheet.closeEnabled, true);
}
