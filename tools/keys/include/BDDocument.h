// Bindora, the key-assignment tool: one key-assignment file as a list of bindings (key,
// modifiers, direction, command), changed, added and deleted, and saved in the file's own
// format. A built-in or standard file is never written: its changes are saved as a copy in
// the personal key-settings folder. A saved file becomes the input method's key assignment
// ("sousa_keyAssign"), which the input method reloads.
//
// Main thread only.
#ifndef BD_DOCUMENT_H
#define BD_DOCUMENT_H

#include "VoKeyAssign.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char *kBDKeySettingExtension = "nkset";

// A text of Bindora's string table (UTF-8); the key itself when it has none.
std::string BDLocalizedString(const std::string &key);

// How the list names a binding's parts.
std::string BDKeyName(uint8_t key);              // "A", "Space", "F6", "←"; else "0x1F"
std::string BDModifierNames(uint8_t modifiers);  // "Ctrl+Alt+Shift+Super", "" for none
std::string BDDirectionName(uint8_t dir);        // 横書き, 縦書き, 両方; else the number
std::string BDCommandName(uint32_t cmd);         // its Japanese name, else "0x1E03"
// The commands that have a name, in code order (the choice when adding a binding).
std::vector<uint32_t> BDNamedCommands();

class BDDocument {
 public:
  // Reads a key-assignment file; false with a message in *error.
  bool readFromFile(const std::string &path, std::string *error);

  const std::string &fileURL() const { return m_fileURL; }
  // The file's name without its extension.
  std::string displayName() const;
  // A built-in or standard file (or none): saving makes a copy.
  bool isTemplate() const;
  // The name a copy is proposed under: "<name>のコピー".
  std::string copyName() const;
  // Where a copy saved under name goes: name.nkset in the personal key-settings folder.
  static std::string copyPath(const std::string &name);
  bool isDocumentEdited() const { return m_edited; }

  const std::vector<IMKeyCmdRec> &records() const { return m_records; }
  // The key and modifiers of a binding; false for a row that does not exist.
  bool setKey(size_t row, uint8_t key, uint8_t modifiers);
  // A whole binding: key, modifiers, direction and command.
  bool set(size_t row, const IMKeyCmdRec &record);
  // Adds a binding at the end; false when the file holds 512 already.
  bool add(const IMKeyCmdRec &record);
  bool remove(size_t row);

  // The table as the file holds it.
  IMKeyCmdTbl table() const;

  // Saves in place, or for a template as name.nkset in the personal key-settings folder
  // (name must then be given: not empty, no "/", not starting with "."), and makes the
  // saved file the input method's key assignment. False with a message when nothing was
  // written.
  bool save(const std::string &name, std::string *error);

  // The file Bindora opens without an argument: the one "sousa_keyAssign" names when it
  // can be read, else the built-in standard file.
  static std::string fileInUse();

 private:
  std::vector<IMKeyCmdRec> m_records;
  uint32_t m_version = kVoKeyCmdTblVersion;
  std::string m_fileURL;
  bool m_edited = false;
};

#endif
