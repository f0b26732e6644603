// What the privileged helpers and their clients share: the system socket of a helper
// service (socket activation), an object server on it that authorizes callers without
// making the others wait, its client, the authorizer asked about each peer, the product's
// system folders, removal of a file tree that never follows a symbolic link, sealed copies
// of the files a caller hands over, and the update list's trust.
//
// System paths honour ZORIVANE2_SYSROOT (<root> below, empty when unset).
#ifndef ZV_HELPER_KIT_H
#define ZV_HELPER_KIT_H

#include "ZvIpc.h"
#include "ZvIpcObject.h"
#include "ZvPlist.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// <root>/run/zorivane2/<service>.socket
std::string ZvHelperSocketPath(const std::string &service);
// The listening socket handed over by the service manager (LISTEN_PID is this process,
// LISTEN_FDS at least 1: descriptor 3), made non-blocking; -1 when there is none. The
// variables are removed so that children do not see them.
int ZvHelperTakeListenFd();
// A listening socket at path (tests and manual runs); -1 on failure.
int ZvHelperListenAt(const std::string &path);

class ZvAuthorizer;

// A caller as a helper server sees it: its credentials, the connection it called on (a
// number this server never gives twice, so a peer that ends cannot be taken for a later
// process with the same id), and whether the call's action was authorized for it.
struct ZvHelperPeer : ZvIpcPeer {
  uint64_t connection = 0;
  bool authorized = false;
};

// What a helper server allows callers before they are authorized.
struct ZvHelperLimits {
  size_t maxConnections = 32;               // open connections, all users together
  size_t maxConnectionsPerUser = 4;         // open connections of one user
  size_t maxUnauthorizedFrame = 256 * 1024; // a message's bytes until a call was authorized
  int idleUnauthorizedMs = 30000;           // an unauthorized connection silent this long is closed
  size_t maxPendingChecks = 4;              // authorization checks running at once
  int checkTimeoutMs = 300000;              // a check unanswered this long is a refusal
  size_t maxQueuedReplyBytes = 2 * (kZvIpcMaxFrame + 8);  // replies a peer has not taken
  int stalledReplyMs = 10000;               // a peer that takes none of its replies this long is dropped
};

// Serves object messages (the frames and bodies of ZvIpcObject) on a listening socket to
// peers of any user; the handler decides with the peer's credentials. One thread, which
// never waits for a peer: replies are sent without blocking, a peer's further calls wait
// while its replies are not taken, and a peer that takes none for stalledReplyMs, or whose
// replies pass maxQueuedReplyBytes, is dropped. Calls of
// a selector that needs an action are answered only after the authorizer has answered for
// the caller; while one caller's check runs (a password prompt, say), the others are
// served. A connection past the limits is closed.
class ZvHelperServer {
 public:
  using Handler = std::function<ZvPlistValue(const std::string &selector, const ZvPlistValue::Array &args,
                                             const ZvHelperPeer &peer)>;
  ZvHelperServer(int listenFd, std::string protocol, Handler handler, ZvHelperLimits limits = {});
  ~ZvHelperServer();
  ZvHelperServer(const ZvHelperServer &) = delete;
  ZvHelperServer &operator=(const ZvHelperServer &) = delete;
  // Calls of selector reach the handler with peer.authorized: whether authorizer grants the
  // caller action (asked anew for each call).
  void requireAuthorization(const std::string &selector, const std::string &action, ZvAuthorizer *authorizer);
  // The same with the action chosen by the call's arguments.
  void requireAuthorization(const std::string &selector,
                            std::function<std::string(const ZvPlistValue::Array &args)> actionOf,
                            ZvAuthorizer *authorizer);
  // Told each connection's end (the peer as the handler saw it, without the call's answer).
  void onClose(std::function<void(const ZvHelperPeer &)> closed);
  // Serves until a message was handled or timeoutMs passed (-1: no limit); false on time-out.
  bool runOnce(int timeoutMs);
  // Serves for timeoutMs.
  void runFor(int timeoutMs);
  size_t connectionCount() const;
  // Calls waiting for their authorization.
  size_t pendingCalls() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m;
};

// Client of a helper's socket path (the helper may run as another user).
class ZvHelperClient {
 public:
  ~ZvHelperClient() { close(); }
  bool connect(const std::string &path, const std::string &protocol, int timeoutMs = kZvIpcObjectTimeoutMs);
  bool isConnected() const { return m_fd >= 0; }
  void close();
  // nullopt: failed or timed out (the connection is then closed); timeoutMs -1: no limit.
  std::optional<ZvPlistValue> call(const std::string &selector, ZvPlistValue::Array args = {},
                                   int timeoutMs = kZvIpcObjectTimeoutMs);

 private:
  int m_fd = -1;
};

// One authorization question under way: decided when result() has an answer; until then
// fd() is a descriptor that polls readable once the answer can be had (-1: decided).
class ZvAuthorizationCheck {
 public:
  virtual ~ZvAuthorizationCheck() = default;
  virtual int fd() const = 0;
  virtual std::optional<bool> result() = 0;
};

// Asks whether a peer may use an action ("jp.pellavorni.Zorivane2.Update", "...Uninstall").
class ZvAuthorizer {
 public:
  virtual ~ZvAuthorizer() = default;
  virtual bool authorize(const ZvIpcPeer &peer, const std::string &action) = 0;
  // Starts the question without waiting for the answer (the default answers at once with
  // authorize()).
  virtual std::unique_ptr<ZvAuthorizationCheck> begin(const ZvIpcPeer &peer, const std::string &action);
  // polkit (pkcheck on the peer's process); when not running as root or with a system root
  // (ZORIVANE2_SYSROOT), ZORIVANE2_AUTHORIZER "allow" or "deny" gives a fixed answer
  // instead, "allow:<action>,<action>…" grants only those (tests, unprivileged runs).
  static std::unique_ptr<ZvAuthorizer> make();
};

inline constexpr const char *kZvUpdateAction = "jp.pellavorni.Zorivane2.Update";
inline constexpr const char *kZvUninstallAction = "jp.pellavorni.Zorivane2.Uninstall";
// Installing an older version over a newer one: an action of its own, which the system asks
// the user for each time (never kept from an earlier update's authorization).
inline constexpr const char *kZvDowngradeAction = "jp.pellavorni.Zorivane2.Downgrade";
inline constexpr const char *kZvProductPrefix = "jp.pellavorni.Zorivane2";

// The product's system folders under <root>: the install prefixes' share, lib and libexec
// folders named zorivane2, /opt/zorivane2, /etc/zorivane2 and /var/lib/zorivane2.
std::vector<std::string> ZvProductSystemFolders();
// An absolute path without empty, "." or ".." components (a trailing '/' is dropped);
// empty when it is not one.
std::string ZvCleanAbsolutePath(const std::string &path);
// Whether a clean path lies strictly inside folder.
bool ZvPathIsInside(const std::string &path, const std::string &folder);
// Whether path lies inside (or is) one of the product's system folders.
bool ZvPathInProductFolders(const std::string &path);
// Whether no component of path's parent folders is a symbolic link (the last one may be).
bool ZvParentsHaveNoLinks(const std::string &path);
// Removes the item at path, a folder with everything below it, never following a
// symbolic link (a link is removed itself). True when nothing is left at path.
bool ZvRemoveTreeNoFollow(const std::string &path);

// The policy file of a polkit action: <root>/usr/share/polkit-1/actions/<name>.policy;
// empty for a name that is not one of the product's.
std::string ZvPolkitActionPath(const std::string &name);
// Whether an identifier names one of the product's packages, rights or entries.
bool ZvIsProductIdentifier(const std::string &identifier);

// Receipts of installed packages: <root>/var/lib/zorivane2/receipts/<identifier>.plist.
std::string ZvReceiptsFolder();
std::string ZvReceiptPath(const std::string &identifier);  // empty for a bad identifier

// XDG autostart entries: the session folder ($XDG_CONFIG_HOME/autostart) and the global
// one (<root>/etc/xdg/autostart). An entry's program is the first word of its "Exec".
std::string ZvSessionAutostartFolder();
std::string ZvGlobalAutostartFolder();
struct ZvAutostartEntry {
  std::string file;     // the .desktop file
  std::string program;  // resolved program path (empty when it has none)
  long order = 0;       // "X-Zorivane2-Order"; entries without one come after, by name
  bool hasOrder = false;
};
std::vector<ZvAutostartEntry> ZvAutostartEntries(const std::string &folder);
// Writes <folder>/<name>.desktop for program, placed before every other entry.
bool ZvAutostartInsertFirst(const std::string &folder, const std::string &name, const std::string &program);

// Runs argv (no shell) and waits; the exit status, or -1 when it could not run.
int ZvRunProgram(const std::vector<std::string> &argv, std::string *output = nullptr);

// SHA-256 of a descriptor's content (read with pread from 0) or a file; lowercase hex,
// empty on a read error.
std::string ZvSha256Fd(int fd);
std::string ZvSha256File(const std::string &path);

// A sealed in-memory copy of a regular file a caller named (opened without following a
// link): the bytes read once, then fixed, so that what is checked is what is installed
// whatever the file becomes later. A close-on-exec descriptor, or -1 (logged) when the
// path is no regular file or cannot be read.
int ZvSealedCopyOfFile(const std::string &path);
// The same from an open descriptor of a regular file (read from its start); what
// ZvIsSealed says of a descriptor that is such a copy already.
int ZvSealedCopy(int fd);
bool ZvIsSealed(int fd);

// Compares dotted version numbers part by part as numbers ("1.10" after "1.9", "2.0" and
// "2" equal): -1, 0 or 1.
int ZvCompareVersions(const std::string &a, const std::string &b);

// The update list's trust: the product keyring (<root>/usr/share/zorivane2/update/
// keyring.gpg, or the same under /usr/local when only that exists) and a detached
// signature of the list's bytes checked with gpgv; the entry of an identifier in a
// verified list.
std::string ZvUpdateKeyringPath();
bool ZvVerifyDetachedSignature(const std::vector<uint8_t> &list, const std::vector<uint8_t> &signature,
                               const std::string &keyringPath = ZvUpdateKeyringPath());
// The list's expiry: "zup_expires", a date. A signed list is trusted only until then, so an
// old list cannot be replayed to install what it once offered.
inline constexpr const char *kZvUpdateListExpiresKey = "zup_expires";
// The furthest ahead a list may expire, in seconds (a year and a day): a list that would
// stay trusted for longer is refused.
inline constexpr double kZvUpdateListLongestLife = 366.0 * 86400;
// The entry dictionary of identifier in a verified list that has not expired, or false
// when the signature does not hold, the list has no expiry, has expired or expires more
// than a year ahead (logged), or has no such entry.
bool ZvVerifiedUpdateEntry(const std::vector<uint8_t> &list, const std::vector<uint8_t> &signature,
                           const std::string &identifier, ZvPlistValue *entry);
// The expected SHA-256 of a file an entry installs: "fileHashes"[name], or "sha256" (the
// download) when name is the download's own name; empty when the entry names none.
std::string ZvEntryExpectedHash(const ZvPlistValue &entry, const std::string &name);

#endif
