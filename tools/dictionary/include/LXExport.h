// The export of a dictionary's user words in the five text-exchange forms (RTF, Unicode
// text, classic text, JIS X 4062 comma text, Kotoeri property list). Each writer builds
// the whole file in memory and writes it in one atomic write, so a failed or empty export
// leaves no partial file. Exports read the records only; the caller keeps them unchanged
// for the call.
#ifndef LX_EXPORT_H
#define LX_EXPORT_H

#include <functional>
#include <string>
#include <vector>

#include "LXRecord.h"
#include "ZvRTF.h"

using LXRecordPredicate = std::function<bool(const LXRecord &)>;

// What the export reports: the number written, the alert it ends with.
struct LXExportResult {
  size_t written = 0;
  size_t passedOver = 0;
  bool fileWritten = false;
  int writeError = 0;  // errno of a failed final write
  std::u16string alertTitle, alertMessage;
};

std::u16string LXExportHeader(int form);
bool LXIsExportableRecord(const LXRecord &record);
// The records the TAB forms (RTF, Unicode text) write: user words and automatically
// registered words, whose 【】 labels read back as such.
bool LXIsTabFormRecord(const LXRecord &record);
bool LXIsPlistTargetRecord(const LXRecord &record);

// The export command: form codes 0 to 4 (LXExportType); no predicate takes every record.
LXExportResult LXExport(const std::vector<LXRecord> &records, const std::string &path,
                        const LXRecordPredicate &predicate, int form);
// The RTF and Kotoeri writers: the number of records written (0: no file written).
size_t LXExportRTF(const std::vector<LXRecord> &records, const std::string &path, const LXRecordPredicate &predicate,
                   int *writeError);
size_t LXExportPlistForKotoeri(const std::vector<LXRecord> &records, const std::string &path,
                               const LXRecordPredicate &predicate, int *writeError);

// A glyph-info string (glyph characters) as rich text with glyph-information runs (base
// string U+FF1F), in the given attributes.
ZvRTFText LXAttributedStringWithGlyphInfoString(const std::u16string &text, const ZvRTFAttributes &attributes);

// The font name the RTF export sets ("HiraKakuProN-W3") when that font, or the font the
// font map puts in its place, is installed; empty otherwise.
std::string LXExportFontName();

#endif
