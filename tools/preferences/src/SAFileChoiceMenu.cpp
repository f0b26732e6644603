/*
 * Builds and runs a pop-up menu of settings files found in a list of folders, and keeps the chosen
 * file in one preference. build() scans the folders, marks the item that matches the stored value
 * and puts the open-panel item last. choose() writes a picked file at once, or returns true when
 * that last item was picked, and openPanelDidEnd() then takes the panel's result. These methods
 * share m_items and m_selected, so build() has to run before the others.
 */
#include "Settara/SAFileChoiceMenu.h"

#include "Settara/SAPreferenceKeys.h"
#include "Settara/SAStrings.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferenceKeys.h"

#include <dirent.h>
#include <sys/stat.h>

namespace {

std::string decomposed(const std::string &s) { return VoFileDefaults::decomposedFileSystemRepresentation(s); }

std::string stemOf(const std::string &path) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so a bare name is kept
  // whole.
  std::string name = path.substr(path.find_last_of('/') + 1);
  size_t dot = name.find_last_of('.');
  // Only the last dot counts and a leading dot starts no extension: "a.b.nkset" gives "a.b", while
  // ".nkset" stays as it is.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string menuExtensionOf(const std::string &name) {
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

// True only for paths strictly below folder. The slash test keeps "/a/bc" out of "/a/b"; folder
// must come without a trailing slash.
bool isInside(const std::string &path, const std::string &folder) {
  return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

// The form in which values are compared: parameterised, decomposed.
std::string comparable(const std::string &value) {
  return decomposed(VoFileDefaults::pathByParameterizing(decomposed(value)));
}

}  // namespace

// Folder order matters: the menu sections follow it, and storedValue() builds its fallback path
// from the first folder.
SAFileChoiceMenu::Params SAFileChoiceMenu::keyAssign() {
  return {kVoPrefKeySousaKeyAssign,
          "nkset",
          "標準タイプ.nkset",
          "kSTR_SelectKeySetting",
          {{VoFileDefaults::builtInKeySettings(), ""},
           {VoFileDefaults::standardKeySettings(), ""},
           {VoFileDefaults::userKeySettings(), "kSTR_Personal"},
           {VoFileDefaults::sharedKeySettings(), "kSTR_Shared"},
           {VoFileDefaults::iCloudDriveKeySettings(), "kSTR_ICloudDrive"}},
          "standard.nkset"};
}

SAFileChoiceMenu::Params SAFileChoiceMenu::romajiRule() {
  return {kVoPrefKeyRomajiRule,
          "nrset",
          "標準タイプ.nrset",
          "kSTR_SelectRomajiRule",
          {{VoFileDefaults::builtInRomajiSettings(), ""},
           {VoFileDefaults::standardRomajiSettings(), ""},
           {VoFileDefaults::userRomajiSettings(), "kSTR_Personal"},
           {VoFileDefaults::sharedRomajiSettings(), "kSTR_Shared"},
           {VoFileDefaults::iCloudDriveRomajiSettings(), "kSTR_ICloudDrive"}},
          "standard.nrset"};
}

SAFileChoiceMenu::SAFileChoiceMenu(Params params, const SAPanelController *owner)
    : m_params(std::move(params)), m_owner(owner) {}

std::string SAFileChoiceMenu::localized(const std::string &key) const {
  return m_owner ? m_owner->localizedStringForKey(key) : SALocalizedString(key);
}

// Adds one folder's files as a section of the menu. A folder that is unnamed or cannot be opened
// adds nothing.
void SAFileChoiceMenu::appendFilesInPath(const std::string &folder, const std::string &suffix) {
  if (folder.empty()) return;
  DIR *dir = ::opendir(folder.c_str());
  if (!dir) return;
  const std::string standard = decomposed(SALocalizedString("kSTR_StandardType"));
  size_t insertAt = m_items.size();
  bool first = true;
  const bool builtIn = folder == m_params.folders[0].path;
  while (struct dirent *e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.' || menuExtensionOf(name) != m_params.extension) continue;
    if (builtIn && name == m_params.resourceFile) continue;
    // The separator waits for the first accepted file, so a folder without matching files leaves
    // no stray line. insertAt then moves past it, to the first slot of this section.
    if (first) {
      first = false;
      if (!m_items.empty()) {
        m_items.insert(m_items.begin() + static_cast<long>(insertAt), SAMenuItem{{}, 0, std::nullopt, true});
        ++insertAt;
      }
    }
    SAMenuItem item{stemOf(name) + suffix, 0, VoFileDefaults::pathByParameterizing(folder + "/" + name), false};
    // The standard type goes to the head of its section; the rest keep the order readdir returns,
    // which is not sorted. The title already includes the suffix, so a suffixed title is compared
    // as a whole.
    if (decomposed(item.title) == standard)
      m_items.insert(m_items.begin() + static_cast<long>(insertAt), std::move(item));
    else
      m_items.push_back(std::move(item));
  }
  ::closedir(dir);
}

// A missing preference reads as the default file in the first folder; a value that is not a string
// reads as empty.
std::string SAFileChoiceMenu::storedValue() const {
  VoPreferences &prefs = *VoPreferences::sharedPreferences();
  std::string fallback = VoFileDefaults::pathByParameterizing(m_params.folders[0].path + "/" + m_params.defaultFile);
  ZvPlistValue v = prefs.valueForKey(m_params.key, ZvPlistValue::string(fallback));
  return v.stringValue() ? *v.stringValue() : std::string();
}

void SAFileChoiceMenu::build() {
  m_items.clear();
  m_selected.reset();
  for (const Folder &f : m_params.folders)
    appendFilesInPath(f.path, f.suffixKey.empty() ? std::string() : SALocalizedString(f.suffixKey));
  std::string current = storedValue();
  std::string wanted = comparable(current);
  m_items.push_back({{}, 0, std::nullopt, true});
  for (size_t i = 0; i < m_items.size(); ++i) {
    // The first match wins, so a file reachable through two folders is marked in the earlier
    // section.
    if (m_items[i].representedObject && !current.empty() && comparable(*m_items[i].representedObject) == wanted) {
      m_selected = i;
      break;
    }
  }
  // The stored file lies in none of the listed folders. It gets its own item, tagged -2, but only
  // if it still exists on disk; otherwise nothing is selected.
  if (!m_selected && !current.empty()) {
    std::string path = VoFileDefaults::pathByExpandingParameter(current);
    struct stat st;
    if (!path.empty() && ::stat(path.c_str(), &st) == 0) {
      bool cloud = isInside(path, VoFileDefaults::iCloudDrivePath());
      m_items.push_back({stemOf(path) + SALocalizedString(cloud ? "kSTR_ICloudDrive" : "kSTR_Others"), -2, current, false});
      m_selected = m_items.size() - 1;
    }
  }
  // This item has to stay last, because openPanelDidEnd() finds it by position and inserts in
  // front of it.
  m_items.push_back({localized("kSTR_Other"), -1, std::nullopt, false});
}

bool SAFileChoiceMenu::choose(size_t index) {
  if (index >= m_items.size() || m_items[index].separator) return false;
  // The selection moves even when the open-panel item is picked; openPanelDidEnd() puts it back if
  // the panel is cancelled.
  m_selected = index;
  const SAMenuItem &item = m_items[index];
  VoPreferences &prefs = *VoPreferences::sharedPreferences();
  if (item.representedObject) {
    prefs.setValue(m_params.key, ZvPlistValue::string(VoFileDefaults::pathByParameterizing(
                                     VoFileDefaults::stringByAbbreviatingWithTildeInPath(*item.representedObject))));
    return false;
  }
  if (item.tag != -1) {
    prefs.setValue(m_params.key, ZvPlistValue::string(""));
    return false;
  }
  return true;
}

// Gives the folder of the extra -2 item, or an empty string when the menu has none.
std::string SAFileChoiceMenu::openPanelDirectory() const {
  for (const SAMenuItem &item : m_items) {
    if (item.tag == -2 && item.representedObject) {
      std::string path = VoFileDefaults::pathByExpandingParameter(*item.representedObject);
      return path.substr(0, path.find_last_of('/'));
    }
  }
  return {};
}

std::string SAFileChoiceMenu::openPanelTitle() const { return localized(m_params.openTitleKey); }
std::string SAFileChoiceMenu::openPanelPrompt() const { return localized("kSTR_Select"); }

// Leaves m_selected as it was when no item matches the stored value.
void SAFileChoiceMenu::selectStoredValue() {
  std::string wanted = comparable(storedValue());
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i].separator || !m_items[i].representedObject) continue;
    if (comparable(*m_items[i].representedObject) == wanted) {
      m_selected = i;
      return;
    }
  }
}

void SAFileChoiceMenu::openPanelDidEnd(const std::optional<std::string> &path) {
  if (!path) {
    selectStoredValue();
    // No match was found, so the selection still sits on the open-panel item. It falls back to
    // item 0, which is a separator when no folder had files; in that case nothing stays selected.
    if (m_selected && m_items[*m_selected].tag == -1) m_selected = 0;
    if (m_selected && m_items[*m_selected].separator) m_selected.reset();
    return;
  }
  std::string value = VoFileDefaults::pathByParameterizing(VoFileDefaults::stringByAbbreviatingWithTildeInPath(*path));
  // The menu holds at most one -2 item, so the old one goes before the new path is matched.
  for (size_t i = 1; i < m_items.size(); ++i) {
    if (m_items[i].tag == -2) {
      m_items.erase(m_items.begin() + static_cast<long>(i));
      break;
    }
  }
  m_selected.reset();
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i].representedObject && comparable(*m_items[i].representedObject) == comparable(value)) {
      m_selected = i;
      break;
    }
  }
  if (!m_selected) {
    size_t other = m_items.size() - 1;
    // Inserting at the old last index pushes the open-panel item down by one, so that index now
    // names the new item.
    m_items.insert(m_items.begin() + static_cast<long>(other),
                   SAMenuItem{stemOf(*path) + SALocalizedString("kSTR_Others"), -2, value, false});
    m_selected = other;
  }
  VoPreferences::sharedPreferences()->setValue(m_params.key, ZvPlistValue::string(value));
}

bool SAFileChoiceMenu::shouldEnableURL(const std::string &url) {
  std::string path = url.rfind("file://", 0) == 0 ? url.substr(7) : std::string();
  if (path.empty() || path[0] != '/') return false;
  // Network file systems are not local volumes.
  FILE *mounts = std::fopen("/proc/self/mounts", "r");
  // If the mount table cannot be read, the file is accepted.
  if (!mounts) return true;
  char line[4096];
  std::string bestMount, bestType;
  while (std::fgets(line, sizeof line, mounts)) {
    char dev[1024], mnt[1024], type[256];
    if (std::sscanf(line, "%1023s %1023s %255s", dev, mnt, type) != 3) continue;
    std::string m = mnt;
    // The longest mount point holding the path decides: with "/" on ext4 and "/home" on nfs,
    // "/home/u/f" counts as nfs. On equal length the later line wins, as a later mount covers an
    // earlier one. "/" is tested apart because isInside() cannot match it.
    if ((m == "/" || path == m || isInside(path, m)) && m.size() >= bestMount.size()) {
      bestMount = m;
      bestType = type;
    }
  }
  std::fclose(mounts);
  static const char *const kNetwork[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "9p", "afs", "ncpfs"};
  for (const char *t : kNetwork)
    if (bestType == t) return false;
  return true;
}
