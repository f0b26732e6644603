// What the grid and the large view share for pasteboards and drags.
#ifndef GW_CHARACTER_PASTEBOARD_H
#define GW_CHARACTER_PASTEBOARD_H

#include "GWCharacter.h"
#include "GWCharacterCell.h"
#include "ZvPasteboard.h"

#include <optional>
#include <string>
#include <vector>

// The character of the private type, read with the checked archive; nothing when it is
// missing or damaged.
std::optional<GWCharacter> GWCharacterFromPasteboard(ZvPasteboard &pasteboard);
// Writes plain text, RTF at 12 points or PDF at 100 points of the pasteboard's character
// (else of the fallback); nothing without the private type or for other types.
void GWProvideCharacterData(ZvPasteboard &pasteboard, const std::string &type,
                            const std::optional<GWCharacter> &fallback);
// A drag's item: the private type written, RTF on demand.
ZvPasteboardItem GWCharacterPasteboardItem(const GWCharacter &c, ZvPasteboard::Provider provider);
// The character drawn by the cell, not highlighted, into a PNG of the size.
std::vector<uint8_t> GWDragImagePNG(GWCharacterCell &cell, const GWCharacter &c, ZvSize size);

#endif
