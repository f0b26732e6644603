// The notification relay.
#include "VoUserNotificationServer.h"

#include "VoLaunch.h"
#include "Votra/VoFileDefaults.h"
#include "ZvLog.h"

#include <dirent.h>

#include <exception>

namespace {

constexpr const char *kTag = "VoUserNotification";
// Created on the first sharedInstance() call and owned here. The destructor also clears it, so the
// pointer does not outlive the object however it is deleted.
VoUserNotificationServer *g_server = nullptr;
// Not owned: nothing here deletes it, so whoever sets it must keep it alive until it is replaced.
// Null selects the built-in workspace.
VoWorkspace *g_workspace = nullptr;
std::string g_sharedSupport;

// Missing dictionary, missing key and absent string all come back as null, so callers test one
// pointer. The result points into the dictionary, so it must not be used after that entry is
// changed or the dictionary is gone.
const std::string *text(const ZvPlistValue *dict, const char *key) {
  const ZvPlistValue *v = dict ? dict->get(key) : nullptr;
  return v ? v->stringValue() : nullptr;
}

const ZvPlistValue *info(const VoUserNotification &n, const char *key) { return n.userInfo.get(key); }

// A null source matches a note of whatever source, but a given source needs the note to carry the
// same one: id "a" with source "x" does not match a note that has id "a" and no source.
bool sameIdentity(const VoUserNotification &n, const std::string &id, const std::string *source) {
  const std::string *nid = text(&n.userInfo, "note_id");
  if (!nid || *nid != id) return false;
  if (!source) return true;
  const std::string *nsource = text(&n.userInfo, "note_source");
  return nsource && *nsource == *source;
}

// A file URL or path as a path ("" when it is another kind of URL).
std::string pathOfURL(const std::string &url) {
  if (url.rfind("file://", 0) != 0) return url.empty() || url[0] != '/' ? std::string() : url;
  std::string rest = url.substr(7);
  // Cuts nine of the ten matched characters, so the slash that starts the path stays:
  // "localhost/tmp/a" becomes "/tmp/a".
  if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    // Decodes only a percent sign followed by two hex digits, so "%20" gives a space while "%2" at
    // the end or "%zz" is copied as it stands. Checking the digits first keeps std::stoi from
    // throwing.
    if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      out += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += rest[i];
    }
  }
  return out.empty() || out[0] != '/' ? std::string() : out;
}

std::string describe(const VoUserNotification &n) {
  std::vector<uint8_t> xml;
  ZvPlistSerialize(n.userInfo.isNull() ? ZvPlistValue::dictionary() : n.userInfo, ZvPlistFormat::XML, &xml);
  return n.informativeText.value_or("") + " " + std::string(xml.begin(), xml.end());
}

}  // namespace

// ---- workspace

bool VoWorkspace::launchApplication(const std::string &path, const std::vector<std::string> &arguments) {
  // The program's own path goes first, as argv[0] by convention; the caller's arguments follow.
  std::vector<std::string> args{path};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return VoLaunch::launch(path, args) > 0;
}

bool VoWorkspace::launchBundleIdentifier(const std::string &id, const std::vector<std::string> &arguments) {
  return VoLaunch::launchBundleIdentifier(id, arguments) > 0;
}

bool VoWorkspace::activateOrLaunch(const std::string &id) {
  // A running program has no window manager request here: being there counts as activated.
  if (VoLaunch::isRunning(id)) return true;
  return launchBundleIdentifier(id, {});
}

bool VoWorkspace::openItem(const std::string &path) { return VoLaunch::openItem(path); }

// ---- relay

VoUserNotificationServer *VoUserNotificationServer::sharedInstance() {
  // Creation is not locked, so the first call must not race with another. The delegate is set
  // before the queue is read, so it is already in place for notifications delivered from that
  // first read.
  if (!g_server) {
    g_server = new VoUserNotificationServer();
    if (VoNotifier *n = VoNotifier::defaultNotifier()) n->setDelegate(g_server);
    g_server->loadSchedules();
    g_server->m_presenting = ZvFileCoordinator::addFilePresenter(g_server);
  }
  return g_server;
}

void VoUserNotificationServer::destroySharedInstance() {
  delete g_server;
  g_server = nullptr;
}

void VoUserNotificationServer::setWorkspace(VoWorkspace *workspace) { g_workspace = workspace; }
void VoUserNotificationServer::setSharedSupportFolder(std::string folder) { g_sharedSupport = std::move(folder); }

VoUserNotificationServer::VoUserNotificationServer() = default;

VoUserNotificationServer::~VoUserNotificationServer() {
  // Undoes what sharedInstance() registered. The notifier's delegate is cleared only if it is
  // still this object, so a delegate set later by someone else is kept.
  if (m_presenting) ZvFileCoordinator::removeFilePresenter(this);
  if (VoNotifier *n = VoNotifier::defaultNotifier(); n && n->delegate() == this) n->setDelegate(nullptr);
  if (g_server == this) g_server = nullptr;
}

VoWorkspace &VoUserNotificationServer::workspace() const {
  // Built on first use and shared by later calls; it serves whenever no other workspace is set.
  static VoWorkspace standard;
  return g_workspace ? *g_workspace : standard;
}

bool VoUserNotificationServer::isAvailable() const { return notifier() != nullptr; }

std::string VoUserNotificationServer::presentedItemURL() const {
  // The path is built once and kept, so a later change of the user data path does not reach this
  // object.
  if (m_queueURL.empty()) m_queueURL = VoFileDefaults::userDataPath() + "/" + kVoNotificationQueueFile;
  return m_queueURL;
}

// Works through the queue file inside one coordinated write: each request is carried out in file
// order, then the file is written back without them. Reading and emptying under the same
// coordination keeps a cooperating writer from adding a request in between that would be lost.
void VoUserNotificationServer::loadSchedules() {
  ZvFileCoordinator coordinator(this);
  bool ok = coordinator.coordinateWriting(presentedItemURL(), [this](const std::string &path) {
    ZvPlistValue queue;
    // An unreadable file, or one that is not a dictionary, is left as it is and is not reported;
    // the same goes for an empty request list below. This also avoids rewriting the file when
    // there is nothing to do.
    if (!ZvPlistReadFile(path, &queue) || !queue.dictionaryValue()) return;
    const ZvPlistValue *requests = queue.get("requests");
    if (!requests || !requests->arrayValue() || requests->arrayValue()->empty()) return;
    ZvLog(ZvLogInfo, kTag, "VoUserNotification : receive user notification requests");
    for (const ZvPlistValue &request : *requests->arrayValue()) {
      // The key's presence alone makes this a removal; its value is not looked at.
      if (request.get("note_remove")) {
        removeUserNotificationsForIdentifier(text(&request, "note_id"), text(&request, "note_source"));
        ZvLog(ZvLogInfo, kTag, "remove notification.");
      } else {
        deliverNotificationInformation(&request);
      }
    }
    // Only the requests are dropped, so other keys in the file survive. They are dropped whether
    // or not each one led to a notification, so a malformed request is not tried again on the next
    // change.
    ZvPlistValue rest = queue;
    rest.remove("requests");
    if (!ZvPlistWriteFile(path, rest, ZvPlistFormat::XML))
      ZvLog(ZvLogError, kTag, "VoUserNotification error : %s", "cannot write the queue");
  });
  if (!ok) ZvLog(ZvLogError, kTag, "VoUserNotification error : %s", "coordination failed");
}

// Turns one queued request into a notification. The visible fields come from its "notification"
// dictionary, the identity from the request itself; the result goes to deliverUserNotification(),
// which handles duplicates.
void VoUserNotificationServer::deliverNotificationInformation(const ZvPlistValue *request) {
  if (!request || request->isNull()) {
    ZvLog(ZvLogWarning, kTag, "[VoUserNotificationServer deliverNotificationInformation:] : no information.");
    return;
  }
  if (!notifier()) {
    ZvLog(ZvLogWarning, kTag, "NSUserNotification is not supported.");
    return;
  }
  const ZvPlistValue *notice = request->get("notification");
  if (!notice || !notice->dictionaryValue()) {
    ZvLog(ZvLogWarning, kTag, "notification is not");
    return;
  }
  // An exception from one request ends here, so loadSchedules() goes on to the next one and still
  // empties the queue.
  try {
    VoUserNotification n;
    if (const std::string *s = text(notice, "title")) n.title = *s;
    if (const std::string *s = text(notice, "subtitle")) n.subtitle = *s;
    if (const std::string *s = text(notice, "informativeText")) n.informativeText = *s;
    double flag = 0;
    const ZvPlistValue *action = notice->get("hasActionButton");
    // A missing or non-numeric value means no action button; a number other than zero means there
    // is one.
    n.hasActionButton = action && action->numberValue(&flag) && flag != 0;
    if (const std::string *s = text(notice, "actionButtonTitle")) n.actionButtonTitle = *s;
    if (const std::string *s = text(notice, "otherButtonTitle")) n.otherButtonTitle = *s;
    if (const std::string *s = text(notice, "soundName")) n.soundName = *s;
    // Accepted only as a real plist date; a date written as a string is ignored and deliveryDate
    // stays unset.
    if (const ZvPlistValue *d = notice->get("deliveryDate"); d && d->type() == ZvPlistValue::Type::Date)
      n.deliveryDate = d->dateValue();
    // The identity is stored in userInfo because that is where sameIdentity() later looks for it
    // on delivered and scheduled notifications. The notice's own userInfo is merged last, so its
    // entries are set after note_source and note_id.
    n.userInfo = ZvPlistValue::dictionary();
    if (const std::string *s = text(request, "note_source")) n.userInfo.set("note_source", ZvPlistValue::string(*s));
    if (const std::string *s = text(request, "note_id")) n.userInfo.set("note_id", ZvPlistValue::string(*s));
    if (const ZvPlistValue *extra = notice->get("userInfo"); extra && extra->dictionaryValue())
      for (const auto &[key, value] : *extra->dictionaryValue()) n.userInfo.set(key, value);
    ZvLog(ZvLogInfo, kTag, "[VoUserNotificationServer deliverNotificationInformation:] : %s", describe(n).c_str());
    deliverUserNotification(std::move(n));
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, kTag, "-[VoUserNotificationServer deliverNotificationInformation:] : %s", e.what());
  }
}

// Makes sure one id and source pair has at most one current notification. Without both values
// there is nothing to compare, and the notification is delivered straight away.
void VoUserNotificationServer::deliverUserNotification(VoUserNotification n) {
  VoNotifier *center = notifier();
  if (!center) return;
  try {
    const std::string *source = text(&n.userInfo, "note_source");
    const std::string *id = text(&n.userInfo, "note_id");
    const ZvPlistValue *version = info(n, "note_vers");
    ZvLog(ZvLogInfo, kTag, "note_source = %s, note_id = %s", source ? source->c_str() : "(null)",
          id ? id->c_str() : "(null)");
    if (id && source) {
      bool skip = false;
      std::vector<uint64_t> old;
      for (const VoUserNotification &d : center->deliveredNotifications()) {
        if (d.userInfo.isNull() || !sameIdentity(d, *id, source)) continue;
        // Only two present and equal versions count as the same. With version 2 arriving, a
        // delivered 2 is kept and the new one skipped, while a delivered 1 is replaced. If either
        // has no version, the old one is replaced.
        if (version && info(d, "note_vers") && *info(d, "note_vers") == *version) {
          ZvLog(ZvLogInfo, kTag, "same notification is already exists.");
          skip = true;
        } else {
          ZvLog(ZvLogInfo, kTag, "old delivered notificaiton is found");
          // Identifiers are gathered first and removed after the loop, so the delivered list is
          // not changed while it is being walked.
          old.push_back(d.identifier);
        }
      }
      for (uint64_t o : old) center->removeDeliveredNotification(o);
      // Scheduled ones are removed whatever their version, even when the new one is about to be
      // skipped: the copy already delivered stands for it.
      for (const VoUserNotification &s : center->scheduledNotifications()) {
        if (s.userInfo.isNull() || !sameIdentity(s, *id, source)) continue;
        ZvLog(ZvLogInfo, kTag, "old scheduled notificaiton is found");
        center->removeScheduledNotification(s.identifier);
      }
      if (skip) {
        ZvLog(ZvLogInfo, kTag, "don't deliver notification : %s", describe(n).c_str());
        return;
      }
    }
    ZvLog(ZvLogInfo, kTag, "deliver notification : %s", describe(n).c_str());
    center->deliverNotification(std::move(n));
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, kTag, "exception for notification : %s", e.what());
  }
}

void VoUserNotificationServer::removeUserNotificationsForIdentifier(const std::string *identifier,
                                                                    const std::string *source) {
  ZvLog(ZvLogInfo, kTag, "remove notification for id = %s, source = %s", identifier ? identifier->c_str() : "(null)",
        source ? source->c_str() : "(null)");
  VoNotifier *center = notifier();
  // Without an identifier nothing is removed, not even by source alone. With a null source, notes
  // of that id from every source go.
  if (!center || !identifier) return;
  for (const VoUserNotification &d : center->deliveredNotifications())
    if (!d.userInfo.isNull() && sameIdentity(d, *identifier, source)) center->removeDeliveredNotification(d.identifier);
  for (const VoUserNotification &s : center->scheduledNotifications())
    if (!s.userInfo.isNull() && sameIdentity(s, *identifier, source)) center->removeScheduledNotification(s.identifier);
}

bool VoUserNotificationServer::shouldPresentNotification(const VoUserNotification &n) {
  const ZvPlistValue *silent = info(n, "isSilent");
  double v = 0;
  // Held back only by a numeric isSilent other than zero; a missing key or a value that is not a
  // number lets it show.
  return !(silent && silent->numberValue(&v) && v != 0);
}

// Looks through the folder's direct entries for a bundle with this identifier and returns its
// executable, or "" if the folder is unset, cannot be opened or holds no match. Entries come in
// directory order, so the first match wins.
std::string VoUserNotificationServer::findSharedSupportApplication(const std::string &bundleIdentifier) const {
  if (g_sharedSupport.empty()) return {};
  DIR *dir = ::opendir(g_sharedSupport.c_str());
  if (!dir) return {};
  std::string found;
  while (dirent *e = ::readdir(dir)) {
    // Skips "." and ".." as well as hidden entries.
    if (e->d_name[0] == '.') continue;
    std::string executable;
    if (VoLaunch::bundleIdentifierOfFolder(g_sharedSupport + "/" + e->d_name, &executable) == bundleIdentifier) {
      found = executable;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Reacts to a click in a fixed order: an application named for this kind of click comes first and
// receives the item as its argument; only without one is the item itself opened. Other activation
// types name no application but can still open the item.
void VoUserNotificationServer::didActivateNotification(const VoUserNotification &n, int activationType) {
  const std::string *app = nullptr;
  if (activationType == kVoActivationContentsClicked) app = text(&n.userInfo, "applicationBundleIdentifierByContentsClicked");
  else if (activationType == kVoActivationActionButtonClicked)
    app = text(&n.userInfo, "applicationBundleIdentifierByActionButtonClicked");
  std::string item;
  // A present itemPath wins even when it is empty; itemRef is then not tried. A reference that is
  // no local path becomes "" and counts as no item.
  if (const std::string *p = text(&n.userInfo, "itemPath")) item = *p;
  else if (const std::string *r = text(&n.userInfo, "itemRef")) item = pathOfURL(*r);
  std::vector<std::string> items;
  if (!item.empty()) items.push_back(item);

  VoWorkspace &ws = workspace();
  if (app && !app->empty()) {
    bool ok;
    std::string found = findSharedSupportApplication(*app);
    if (!found.empty()) {
      ok = ws.launchApplication(found, items);
      // If the copy found in the shared support folder fails to start, the identifier is tried
      // through the launch table. Activation is used only without items, since a running program
      // would get no arguments that way.
      if (!ok) ok = items.empty() ? ws.activateOrLaunch(*app) : ws.launchBundleIdentifier(*app, items);
    } else {
      ok = items.empty() ? ws.activateOrLaunch(*app) : ws.launchBundleIdentifier(*app, items);
    }
    if (!ok) {
      ZvLog(ZvLogError, kTag, "could not launch application with bundle identifier: %s", app->c_str());
    } else if (*app == kVoSettaraBundleIdentifier) {
      // The pane travels as one argument of its own, never inside a command text.
      if (const std::string *pane = text(&n.userInfo, "panel"))
        ws.launchBundleIdentifier(kVoSettaraBundleIdentifier, {"--reveal-pane", *pane});
    }
  } else if (!item.empty()) {
    if (!ws.openItem(item)) ZvLog(ZvLogError, kTag, "could not open file: %s", item.c_str());
  }
  // The key's presence is enough, whatever its value, and the notification goes even if the launch
  // or opening above failed.
  if (n.userInfo.get("removeWithClick"))
    if (VoNotifier *center = notifier()) center->removeDeliveredNotification(n.identifier);
}

void VoUserNotificationServer::presentedItemDidChange() {
  // While another writer holds the file, change notices are ignored; the reacquirer below reads
  // the queue once the writer is done.
  if (!m_relinquished) loadSchedules();
}

void VoUserNotificationServer::relinquishPresentedItemToWriter(const Reacquirer &reacquirer) {
  // Set before the writer gets its turn, so a change notice during the write does not start a read
  // of a half-written file.
  m_relinquished = true;
  reacquirer([this] {
    m_relinquished = false;
    loadSchedules();
  });
}

void VoUserNotificationServer::presentedItemDidMoveToURL(const std::string &) {
  // Registers afresh under the unchanged queue path, so the server goes on watching the place
  // where requests are written rather than the moved file.
  if (m_presenting) ZvFileCoordinator::removeFilePresenter(this);
  m_presenting = ZvFileCoordinator::addFilePresenter(this);
}

void VoUserNotificationServer::accommodatePresentedItemDeletion(const std::function<void(int error)> &handler) {
  if (m_presenting) ZvFileCoordinator::removeFilePresenter(this);
  // Answers 0 for no error, so the deletion may go on. Presenting stops around it and starts again
  // afterwards, ready for a new queue file at the same path.
  handler(0);
  m_presenting = ZvFileCoordinator::addFilePresenter(this);
}
