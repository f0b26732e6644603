// The grid's copy commands, context menu and drag source. The character itself goes on the
// pasteboard at once as its archive; plain text, RTF and PDF are made when asked for.
#include "GWCharacterMatrixView.h"
#include "GWCharacterPasteboard.h"

#include "GWFontManager.h"

#include <cairo.h>

#include <vector>

// Gives nullopt when the private type is absent, has no data or cannot be read as an archive, so
// callers need a single check.
std::optional<GWCharacter> GWCharacterFromPasteboard(ZvPasteboard &pasteboard) {
  if (!pasteboard.hasDataForType(kGWCharacterPasteboardType)) return std::nullopt;
  auto data = pasteboard.dataForType(kGWCharacterPasteboardType);
  if (!data) return std::nullopt;
  return GWCharacter::characterWithArchivedData(data->data(), data->size());
}

void GWProvideCharacterData(ZvPasteboard &pasteboard, const std::string &type, const std::optional<GWCharacter> &fallback) {
  if (!pasteboard.hasDataForType(kGWCharacterPasteboardType)) return;
  // Data of the private type may come from any program: read with the checked archive.
  std::optional<GWCharacter> c = GWCharacterFromPasteboard(pasteboard);
  // The archive on the pasteboard comes before the fallback, which for a view is its present
  // character. If A is copied and B selected afterwards, a later request for text still gives A.
  if (!c) c = fallback;
  if (!c) return;
  // Fills in just the one type asked for; a type other than these three leaves the pasteboard as
  // it is.
  if (type == kZvPasteboardTypeString) {
    pasteboard.setString(GWUtf8(c->string()), type);
  } else if (type == kZvPasteboardTypeRTF) {
    pasteboard.setString(c->RTFDataWithFontSize(12.0), type);
  } else if (type == kZvPasteboardTypePDF) {
    pasteboard.setData(c->PDFDataWithFontSize(100.0), type);
  }
}

ZvPasteboardItem GWCharacterPasteboardItem(const GWCharacter &c, ZvPasteboard::Provider provider) {
  ZvPasteboardItem item;
  // The archive is stored at once, while RTF is merely promised and made by the provider on
  // request. Plain text is not among the types of a dragged character.
  item.types = {kGWCharacterPasteboardType, kZvPasteboardTypeRTF};
  item.data[kGWCharacterPasteboardType] = c.archivedData();
  item.provider = std::move(provider);
  return item;
}

// Borrows the caller's cell: the highlight is put back afterwards, but the value is left empty. A
// caller that still needs the cell's character must set it again or pass another cell.
std::vector<uint8_t> GWDragImagePNG(GWCharacterCell &cell, const GWCharacter &c, ZvSize size) {
  // Rounded up so that no part is cut off, and at least one pixel each way: a width of 30.2 gives
  // 31, and 0 gives 1.
  int w = std::max(1, static_cast<int>(std::ceil(size.width))), h = std::max(1, static_cast<int>(std::ceil(size.height)));
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t *cr = cairo_create(surface);
  std::any saved;
  bool highlighted = cell.isHighlighted();
  cell.setObjectValue(c);
  // The dragged image shows the plain character, even when the cell is highlighted in the grid.
  cell.setHighlighted(false);
  cell.drawInteriorWithFrame(cr, ZvRect(0, 0, size.width, size.height));
  cell.setObjectValue(std::any());
  cell.setHighlighted(highlighted);
  cairo_destroy(cr);
  std::vector<uint8_t> png;
  // Cairo hands over the PNG in pieces, so each call appends to the vector.
  cairo_surface_write_to_png_stream(
      surface,
      [](void *closure, const unsigned char *data, unsigned int length) {
        auto *out = static_cast<std::vector<uint8_t> *>(closure);
        out->insert(out->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  return png;
}

// ---- the grid

void GWCharacterMatrixView::writeCharacterToPasteboard(const std::string &publicType) {
  auto c = selectedCharacter();
  // With nothing selected the pasteboard is not touched and keeps what it had.
  if (!c) return;
  ZvPasteboard &pb = ZvPasteboard::general();
  // The provider reaches the grid only while it lives.
  std::weak_ptr<ZvView> weak = weak_from_this();
  GWCharacterMatrixView *self = this;
  // The request may come long after the copy. The plain pointer is used only if the weak one still
  // finds the view; otherwise the archive on the pasteboard is the sole source. The same holds for
  // a view that no shared_ptr owns, as its weak pointer is empty from the start.
  pb.declareTypes({kGWCharacterPasteboardType, publicType}, [weak, self](ZvPasteboard &p, const std::string &type) {
    if (weak.lock()) self->pasteboardProvideDataForType(p, type);
    else GWProvideCharacterData(p, type, std::nullopt);
  });
  pb.setData(c->archivedData(), kGWCharacterPasteboardType);
}

void GWCharacterMatrixView::copy() { writeCharacterToPasteboard(kZvPasteboardTypeString); }
void GWCharacterMatrixView::copyAsRTF() { writeCharacterToPasteboard(kZvPasteboardTypeRTF); }
void GWCharacterMatrixView::copyAsPDF() { writeCharacterToPasteboard(kZvPasteboardTypePDF); }

// Passes the selection at the time of the request, which counts only if the archive cannot be
// read.
void GWCharacterMatrixView::pasteboardProvideDataForType(ZvPasteboard &pasteboard, const std::string &type) {
  GWProvideCharacterData(pasteboard, type, selectedCharacter());
}

std::shared_ptr<ZvMenu> GWCharacterMatrixView::menuForEvent(const ZvEvent &e) {
  ZvPoint p = convertFromWindow(e.locationInWindow);
  int64_t row = rowAtPoint(p), column = columnAtPoint(p);
  auto c = characterAt(row, column);
  if (!c) return nullptr;
  // The menu commands copy the selected character, so the clicked cell is selected before the menu
  // is built. A click on a place without a character returns null earlier and leaves the selection
  // alone.
  selectRow(row, column, true);
  m_trackingRow = row;
  m_trackingColumn = column;
  auto menu = std::make_shared<ZvMenu>();
  auto title = [this](const char *key) { return m_localize ? m_localize(key) : std::string(key); };
  auto add = [&](const char *key, void (GWCharacterMatrixView::*command)()) {
    ZvMenuItem item;
    item.title = title(key);
    item.action = [this, command](const ZvMenuItem &) { (this->*command)(); };
    menu->items.push_back(std::move(item));
  };
  // Plain text loses the font, so this item depends on the character; the two items below are
  // added for each one.
  if (c->isArbitrarilyFont()) add("copy", &GWCharacterMatrixView::copy);
  add("copy with font", &GWCharacterMatrixView::copyAsRTF);
  add("copy as PDF", &GWCharacterMatrixView::copyAsPDF);
  // The delegate comes last and so finds the standard items already in the menu.
  if (m_delegate && m_delegate->respondsToMenuForCharacter())
    m_delegate->characterMatrixViewMenu(*this, *menu, *c, m_selectedRow, m_selectedColumn);
  return menu;
}

// Drags the character under the event, whatever is selected. Returns false without starting a
// session when there is no character or no cell to draw the image.
bool GWCharacterMatrixView::startDragging(const ZvEvent &e) {
  ZvPoint p = convertFromWindow(e.locationInWindow);
  int64_t row = rowAtPoint(p), column = columnAtPoint(p);
  auto c = characterAt(row, column);
  if (!c || !m_characterCell) return false;
  std::weak_ptr<ZvView> weak = weak_from_this();
  GWCharacterMatrixView *self = this;
  ZvDraggingItem item;
  item.item = GWCharacterPasteboardItem(*c, [weak, self](ZvPasteboard &pb, const std::string &type) {
    if (weak.lock()) self->pasteboardProvideDataForType(pb, type);
    else GWProvideCharacterData(pb, type, std::nullopt);
  });
  item.draggingFrame = rectForRow(row, column);
  // The drawing leaves the grid's shared cell empty, which does no harm because drawRow loads it
  // anew for each character.
  item.imagePNG = GWDragImagePNG(*m_characterCell, *c, m_cellSize);
  auto session = ZvDragManager::shared().beginDraggingSession({item}, e.locationInWindow, this, draggingSourceOperationMask());
  session->animatesToStartingPositionsOnCancelOrFail = true;
  return true;
}
