/*
 * Turns a text into the property list that remote-input clients send, cutting it into runs with a
 * constant font and glyph information.
 */
#include "VoRemoteInput.h"

#include "ZvCFUtil.h"

#include <algorithm>

ZvPlistValue VoRemoteInputTextPlist(const VoAttributedString &text, bool attributed) {
  ZvPlistValue string = ZvPlistValue::string(ZvPlistUTF8(text.string()));
  if (!attributed) return string;
  ZvPlistValue::Array runs;
  for (size_t i = 0; i < text.length();) {
    size_t fs = 0, fl = 0, gs = 0, gl = 0;
    CTFontRef font = text.fontAtIndex(i, &fs, &fl);
    const VoGlyphInfo *glyph = text.glyphInfoAtIndex(i, &gs, &gl);
    // The run ends where the first of the two attributes changes: with font range 0 to 5 and glyph
    // range 0 to 3, the runs are 0 to 3 and then from 3.
    size_t end = std::min(fs + fl, gs + gl);
    // Ranges that don't reach past i would loop for ever, so the run takes at least one unit.
    if (end <= i) end = i + 1;
    ZvPlistValue run = ZvPlistValue::dictionary();
    run.set("location", ZvPlistValue::integer(static_cast<int64_t>(i)));
    run.set("length", ZvPlistValue::integer(static_cast<int64_t>(end - i)));
    if (font) {
      ZvCFRef<CFStringRef> name(CTFontCopyPostScriptName(font));
      run.set("font", ZvPlistValue::string(name ? ZvCFStringGetUTF8(name.get()) : std::string()));
      run.set("size", ZvPlistValue::real(CTFontGetSize(font)));
    }
    if (glyph) {
      run.set("cid", ZvPlistValue::integer(glyph->cid));
      run.set("collection", ZvPlistValue::integer(glyph->collection));
    }
    runs.push_back(std::move(run));
    i = end;
  }
  ZvPlistValue d = ZvPlistValue::dictionary();
  d.set("string", std::move(string));
  d.set("runs", ZvPlistValue::array(std::move(runs)));
  return d;
}
