// Helpers the dictionary tool's classes share: text conversions, the tool's string tables,
// the resource folder and whole-file writes.
#ifndef LX_SUPPORT_H
#define LX_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

// The dictionary resources ("Errors.plist", string tables): $ZORIVANE2_DATA_DIR or the
// standard data folder, then "dictionary".
std::string LXResourceFolder();

// A string table of the resources ("Localizable", "SJLP"): the text of a key, or the key
// itself when the table or the key is missing. Tables are read once per process.
std::u16string LXLocalizedString(const std::string &key, const std::string &table = "Localizable");
std::u16string LXLocalizedStringOrNone(const std::string &key, const std::string &table, bool *found);

std::u16string LXUTF16(const std::string &utf8);
std::string LXUTF8(const std::u16string &utf16);

// A localised format with %@ (or %s, %lu, %u, %d) filled in order by the given texts;
// "%%" is a percent sign.
std::u16string LXFormat(const std::u16string &format, const std::vector<std::u16string> &arguments);

// printf-style formatting of one unsigned count into a localised format.
std::u16string LXFormatCount(const std::u16string &format, unsigned long count);

// Writes a file whole: temporary file in the same folder (mkstemp), fsync, rename, fsync of
// the folder; mode 0600 for a new file. False with errno kept on any failure; the old file
// stays as it was.
bool LXWriteFileAtomically(const std::string &path, const void *bytes, size_t length);


#endif
