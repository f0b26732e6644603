// VoFontBytes: font-table bytes seen through the tree's one bounds-checked view.
//
// Every offset, count and length read from a table is used only through this type; all
// font-table fields are big-endian. fit() tells how many records of a count really lie in
// the view, so that a loop over a count taken from the table never runs past the bytes
// present.
#pragma once

#include "ZvBytes.h"

using VoFontBytes = ZvBytes;
