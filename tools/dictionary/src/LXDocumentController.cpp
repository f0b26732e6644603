// The application object of the dictionary tool.
#include "LXDocumentController.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "LXEngine.h"
#include "LXError.h"
#include "LXExport.h"
#include "LXFilter.h"
#include "LXImportSupport.h"
#include "LXRecord.h"
#include "LXSupport.h"
#include "QELDicMgr.h"
#include "Votra/VoFileDefaults.h"
#include "ZvFileCoordinator.h"
#include "ZvLog.h"

namespace {
const char *kTag = "LXDocumentController";

// Gives the part of the account's GECOS field before the first comma, so "Full Name,Room 4"
// becomes "Full Name". Without a comma, find returns npos and substr keeps the whole field. An
// empty field falls back to the login name, and a failed lookup gives an empty string.
std::u16string FullUserName() {
  struct passwd pw {};
  struct passwd *found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found) {
    std::string gecos = found->pw_gecos ? found->pw_gecos : "";
    gecos = gecos.substr(0, gecos.find(','));
    if (!gecos.empty()) return LXUTF16(gecos);
    if (found->pw_name) return LXUTF16(found->pw_name);
  }
  return u"";
}

// Makes "/a/b//" and "/a/b" compare equal. The size test keeps the root "/" from becoming an empty
// string.
std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Folder chooser

LXAppAlert LXDocumentOpenAlert(const std::string &path, const std::optional<LXDocumentError> &error) {
  // Title and message are chosen independently: an error with only a failure reason keeps the
  // generic title. The recovery suggestion wins over the failure reason, and the text with the
  // path is used when both are empty or there is no error.
  LXAppAlert alert{LXAppString("kSTR_Error"), {}};
  if (error && !error->localizedDescription.empty()) alert.title = error->localizedDescription;
  if (error && !error->recoverySuggestion.empty()) alert.message = error->recoverySuggestion;
  else if (error && !error->failureReason.empty()) alert.message = error->failureReason;
  else alert.message = LXAppFormat("kSTR_CannotOpenFormat", {LXUTF16(path)});
  return alert;
}

// An empty result means that there is no folder for the tag, either because the tag is outside 0
// to 2 or because the folder has no path here. Callers test for it before they compare or create
// anything.
std::string LXFolderChooser::folderForTag(int tag) {
  switch (tag) {
    case 0: return VoFileDefaults::userDictionaries();
    case 1: return VoFileDefaults::sharedDictionaries();
    case 2: return VoFileDefaults::iCloudDriveDictionaries();
    default: return {};
  }
}

// Gives the tag whose folder equals the directory, or -1. The comparison is on text after trailing
// slashes are cut, so a symbolic link to one of the folders does not match. If two folders had the
// same path, the lower tag would win.
int LXFolderChooser::classify(const std::optional<std::string> &directory) {
  if (!directory || directory->empty()) return -1;
  const std::string d = Trimmed(*directory);
  for (int tag = 0; tag <= 2; ++tag) {
    const std::string f = folderForTag(tag);
    if (!f.empty() && Trimmed(f) == d) return tag;
  }
  return -1;
}

void LXFolderChooser::setup() {
  m_cloudVisible = !VoFileDefaults::iCloudDriveDictionaries().empty();
  // A selection of tag 2 cannot stay when visibleTags() no longer offers it, so it falls back to
  // 0.
  if (!m_cloudVisible && m_tag == 2) m_tag = 0;
}

std::vector<int> LXFolderChooser::visibleTags() const {
  std::vector<int> tags{0, 1};
  if (m_cloudVisible) tags.push_back(2);
  return tags;
}

void LXFolderChooser::changeTargetFolder(int tag, const std::optional<std::string> &currentDirectory) {
  m_tag = tag;
  updateForCurrentDirectory(currentDirectory);
}

// Compares the directory shown with the chosen tag. With m_tag 1 and the directory classified as
// 1, moving is disabled and the "here" text of index 1 appears. With m_tag 0 and an unknown
// directory (-1), moving is enabled and the "move" text of index 0 appears.
void LXFolderChooser::updateForCurrentDirectory(const std::optional<std::string> &directory) {
  const int here = classify(directory);
  static const char *kHere[] = {"kSTR_HereIsUserDictionaries", "kSTR_HereIsSharedDictionaries",
                                "kSTR_HereIsICloudDriveDictionaries"};
  static const char *kMove[] = {"kSTR_MoveToUserDictionaries", "kSTR_MoveToSharedDictionaries",
                                "kSTR_MoveToICloudDriveDictionaries"};
  // This must come before the tables are indexed with m_tag, since changeTargetFolder stores any
  // number it is given.
  if (m_tag < 0 || m_tag > 2) {
    m_moveEnabled = false;
    m_message.clear();
    return;
  }
  m_moveEnabled = here != m_tag;
  const char *key = here == m_tag ? kHere[m_tag] : kMove[m_tag];
  m_message = m_tag == 0 ? LXAppFormat(key, {FullUserName()}) : LXAppString(key);
}

// Gives nothing for a tag outside 0 to 2 or for a folder without a path. A folder that does not
// exist yet is created together with its parents before its path is handed back.
std::optional<std::string> LXFolderChooser::moveToFolder() {
  if (m_tag < 0 || m_tag > 2) return std::nullopt;
  const std::string folder = folderForTag(m_tag);
  if (folder.empty()) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) ZvLog(ZvLogError, kTag, "failed to create folder : %s", folder.c_str());
  }
  ZvLog(ZvLogInfo, kTag, "move to %s", folder.c_str());
  return folder;
}

// ---------------------------------------------------------------------------------------

LXDocumentController &LXDocumentController::shared() {
  // The object is never deleted, so no destructor of it runs at exit; what must be released before
  // then belongs in applicationWillTerminate.
  static LXDocumentController *controller = new LXDocumentController();
  return *controller;
}

void LXDocumentController::applicationWillFinishLaunching() { LXEngineStartup(); }

void LXDocumentController::applicationWillTerminate() { m_expertSetup.reset(); }

LXDocumentController::NewDocumentPanel LXDocumentController::newDocumentPanel() const {
  NewDocumentPanel p;
  p.title = LXAppString("kSTR_CreateUserDictionary");
  p.nameFieldLabel = LXAppString("kSTR_NewDictionary");
  p.prompt = LXAppString("kSTR_Create");
  p.proposedName = LXAppString("kSTR_UserDictionary");
  p.allowedTypes = {"nudic"};
  p.directory = VoFileDefaults::userDictionaries();
  return p;
}

// Gives 0 once the file exists, -1 when the dictionary is already open or the old file cannot be
// removed, and otherwise the engine's status. The alert may be null; when given, it is emptied
// first, so a value left in it belongs to this call.
int32_t LXDocumentController::createNewUserDictionary(const std::string &path, bool hideExtension,
                                                      std::optional<LXAppAlert> *alert) {
  (void)hideExtension;  // extensions are always shown on this system
  if (alert) alert->reset();
  if (m_hooks.isDocumentOpen && m_hooks.isDocumentOpen(path)) {
    if (alert) *alert = LXAppAlert{LXAppString("kSTR_Error"), LXAppFormat("kSTR_IsAlreadyOpened", {LXUTF16(path)})};
    if (m_hooks.bringDocumentToFront) m_hooks.bringDocumentToFront(path);
    return -1;
  }
  // Private to the user, except in the shared folder, where the engine servers of other
  // users learn into the dictionary in place.
  const std::string folder = path.substr(0, path.find_last_of('/'));
  const std::string shared = VoFileDefaults::sharedDictionaries();
  const mode_t mode = !shared.empty() && Trimmed(folder) == Trimmed(shared) ? 0666 : 0600;
  int32_t status = 0;
  // Kept apart from status because an errno value and an engine status are different number ranges
  // and get their texts from different sources.
  int removeError = 0;
  auto create = [&](const std::string &target) {
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link, even a dangling one, is removed instead
    // of being followed. errno is stored at once because later calls may change it.
    if (::lstat(target.c_str(), &st) == 0 && ::unlink(target.c_str()) != 0) {
      removeError = errno;
      return;
    }
    QDictionary *dic = QDMCreateDictionary(target.c_str(), 2);
    if (!dic) {
      status = static_cast<int32_t>(QDMGetStatus());
      // A null dictionary with status 0 would look like success further down, so 31 is reported in
      // its place.
      if (status == 0) status = 31;
      return;
    }
    // The dictionary is closed before its mode is set. chmod applies the mode in full, whereas a
    // mode given at creation would be cut by the umask.
    QDMCloseDictionary(dic);
    ::chmod(target.c_str(), mode);
  };
  ZvFileCoordinator coordinator;
  bool ran = false;
  coordinator.coordinateWriting(path, [&](const std::string &target) {
    ran = true;
    create(target);
  });
  if (!ran) create(path);
  if (removeError) {
    if (alert) *alert = LXAppAlert{LXAppString("kSTR_Error"), LXUTF16(std::strerror(removeError))};
    return -1;
  }
  if (status != 0) {
    LXError error(status);
    if (alert) *alert = LXAppAlert{error.title().value_or(u""), error.message().value_or(u"")};
    return status;
  }
  if (m_hooks.openDocument) {
    // The file exists by now, so a failure to open it fills the alert but does not change the
    // result of 0.
    if (auto failure = m_hooks.openDocument(path))
      if (alert) *alert = LXAppAlert{LXAppString("kSTR_Error"), *failure};
  }
  return 0;
}

// Turns archived records into RTF (description type 0) or UTF-8 text (type 1), followed by a count
// line. Plain text cannot carry glyph characters, so of five records with one such character, four
// are exported and one is counted as skipped. A record without a description is in neither count.
// Gives nothing when the archive cannot be read.
std::optional<std::string> LXDocumentController::textOfRecords(const std::vector<uint8_t> &archive, bool rich) {
  std::optional<std::vector<LXRecord>> records = LXRecord::unarchiveRecords(archive);
  if (!records) return std::nullopt;
  ZvRTFText text;
  ZvRTFAttributes plain;
  unsigned long exported = 0, skipped = 0;
  for (const LXRecord &r : *records) {
    if (!rich && r.hasGlyphCharacter()) {
      ++skipped;
      continue;
    }
    std::optional<std::u16string> d = r.descriptionForType(rich ? 0 : 1);
    if (!d) continue;
    text.append(LXAttributedStringWithGlyphInfoString(*d, plain));
    ++exported;
  }
  text.append(LXFormatCount(LXAppString("// %lu words were exported."), exported) + u"\n", plain);
  if (skipped)
    text.append(LXFormatCount(LXAppString("// %lu words that contains glyph character were not exported."), skipped) +
                    u"\n",
                plain);
  if (rich) return ZvRTFWrite(text);
  return LXUTF8(text.string());
}

// Fills in a promised type on demand. LXDocument::writeRowsToPasteboard declares RTF and plain
// text but stores only the record archive, and the text is derived from that archive here. Other
// types, a missing archive and an unreadable one leave the pasteboard as it is.
void LXDocumentController::pasteboardProvideDataForType(ZvPasteboard &pasteboard, const std::string &type) {
  const bool rich = type == kZvPasteboardTypeRTF;
  if (!rich && type != kZvPasteboardTypeString) return;
  std::optional<ZvPasteboard::Bytes> data = pasteboard.dataForType(kLXRecordPasteboardType);
  if (!data) return;
  std::optional<std::string> text = textOfRecords(*data, rich);
  if (text) pasteboard.setString(*text, type);
}

bool LXDocumentController::newFilter() {
  std::optional<uint16_t> kind;
  if (m_hooks.currentDocumentKind) kind = m_hooks.currentDocumentKind();
  // Without the hook, or when it reports no kind, the filter is made for kind 2, the kind
  // LXDocument handles as a user dictionary.
  return LXNewFilter(kind.value_or(2));
}

// The setup is made on first use and kept, so paths entered earlier are still there the next time
// it is shown.
LXExpertSetup &LXDocumentController::expertSetup() {
  if (!m_expertSetup) m_expertSetup = std::make_unique<LXExpertSetup>();
  m_expertSetup->show();
  return *m_expertSetup;
}
