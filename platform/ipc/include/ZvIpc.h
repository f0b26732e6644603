// Local message passing between the user's processes: the private runtime folder, one
// Unix-domain socket per port or connection name in it, length-prefixed frames, and the
// peer check (only processes of the same user are served).
//
// Frame: u32 body length, u32 message id (both big-endian), then the body. A frame with
// an empty body answers "no reply". Bodies are at most kZvIpcMaxFrame bytes.
//
// Functions set errno on failure and log through ZvLog; none raises. Thread-safe (no
// shared state but the runtime folder's path, computed per call).
#ifndef ZV_IPC_H
#define ZV_IPC_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sockaddr_un;

inline constexpr size_t kZvIpcMaxFrame = 1 << 20;

// Milliseconds left until deadline, at least 0.
int ZvIpcRemainingMs(std::chrono::steady_clock::time_point deadline);

// The runtime folder: "$XDG_RUNTIME_DIR/Zorivane2" (a relative XDG_RUNTIME_DIR is refused,
// with a log line); without that variable "/run/user/<uid>/Zorivane2" when the login
// manager made /run/user/<uid> for this user, else a folder "/tmp/Zorivane2-<uid>-XXXXXX"
// of a random name, made by the first process that needs it and recorded for the others in
// "<home>/.local/state/Zorivane2/runtime-folder" (home: ZORIVANE2_HOME, else HOME). Created
// 0700 when missing and checked after creation; refused (empty answer, with a log line
// naming the folder and its owner) when it is not a folder of its own (a link), belongs to
// another user or is open to group or others.
std::string ZvRuntimeDir();
// The same rule with the environment's folder (null: unset), the folder holding the
// per-user runtime folders ("/run/user"), the temporary folder ("/tmp") and the home given.
std::string ZvRuntimeDirFrom(const char *xdgRuntimeDir, const std::string &runUserBase, const std::string &tmpBase,
                             const std::string &home);

// The socket path of a port or connection name inside the runtime folder; empty when the
// name is empty, ".", "..", holds a '/' or a NUL, or the path does not fit a socket address.
std::string ZvIpcSocketPath(const std::string &name);

// The Unix-domain address of a socket path; false when the path is empty, holds a NUL or
// does not fit.
bool ZvIpcSocketAddress(const std::string &path, sockaddr_un *addr);

// Whether the peer of a connected Unix socket runs as this process's user (SO_PEERCRED).
bool ZvIpcPeerIsSameUser(int fd);
// The process id of the peer of a connected Unix socket (SO_PEERCRED), or -1.
int ZvIpcPeerPid(int fd);
// A descriptor that polls readable once the process has ended (pidfd_open), or -1.
int ZvIpcOpenProcessFd(int pid);

// A listening socket for name, owned for as long as it is open: answers -1 with errno
// EADDRINUSE while another process holds the name (a socket left by a process that ended
// is replaced). The descriptor is non-blocking and close-on-exec. Close it with
// ZvIpcCloseListener so that the name is released.
int ZvIpcListen(const std::string &name);
void ZvIpcCloseListener(int fd, const std::string &name);

// A listening socket at a path of the caller's choosing (a helper's socket outside the
// runtime folder), with no lock: whatever stands at path is replaced. Non-blocking and
// close-on-exec; -1 with errno.
int ZvIpcListenAtPath(const std::string &path, int backlog = 64);

// Accepts one connection (non-blocking, close-on-exec); -1 when none is waiting or the peer
// is another user (then closed at once, errno EPERM).
int ZvIpcAccept(int listenFd);

// Connects to name within timeoutMs; -1 with errno (ENOENT or ECONNREFUSED when nobody
// listens, ETIMEDOUT). The descriptor is blocking and close-on-exec.
int ZvIpcConnect(const std::string &name, int timeoutMs);
// The same for a socket path of the caller's choosing.
int ZvIpcConnectPath(const std::string &path, int timeoutMs);

// Sends one frame within timeoutMs (the descriptor may be blocking or not).
bool ZvIpcSendFrame(int fd, uint32_t msgId, const void *body, size_t length, int timeoutMs);
// Receives one whole frame within timeoutMs. false on end of file (errno 0), time-out
// (ETIMEDOUT), error, or a length above maxLength (EMSGSIZE).
bool ZvIpcReceiveFrame(int fd, uint32_t *msgId, std::vector<uint8_t> *body, int timeoutMs,
                       size_t maxLength = kZvIpcMaxFrame);

// The send queue of one connection of a server that must never wait for a peer. Replies
// are queued and sent without blocking: flush() sends what the socket takes now; while
// bytes are left the server polls the descriptor for POLLOUT (its event loop's source)
// and flushes again. The bytes queued are bounded (maxQueued), so a peer that reads
// nothing cannot make the queue grow without end; the server closes such a peer, when a
// frame would pass the bound or when flush() has sent nothing for a time limit of its own
// (progress: queued() went down). A drained queue gives a large buffer back.
class ZvIpcFrameWriter {
 public:
  enum Result { kSent, kPending, kError };
  explicit ZvIpcFrameWriter(size_t maxQueued = 2 * (kZvIpcMaxFrame + 8)) : _max(maxQueued) {}
  // Adds one frame; false (nothing added, errno EMSGSIZE or ENOBUFS) when the body is
  // above kZvIpcMaxFrame or the queue would pass its bound.
  bool queue(uint32_t msgId, const void *body, size_t length);
  // Sends without blocking: kSent when nothing is left, kPending when the socket is full
  // (poll for POLLOUT), kError when the peer is gone (what is queued stays: clear() it).
  Result flush(int fd);
  size_t queued() const { return _buffer.size() - _start; }
  // Drops what is queued (a peer that is gone or closed) and its buffer.
  void clear();

 private:
  size_t _max;
  std::vector<uint8_t> _buffer;
  size_t _start = 0;  // first byte not yet sent
};

// Incremental reader for a non-blocking descriptor: feed() reads what is there and
// answers each complete frame through next(). Frames are taken from a read position, not
// moved out of the buffer one by one: what is left is moved to the front at most once per
// feed and only when it is at most half the buffer, so reading costs time linear in the
// bytes read. feed() stops reading once a whole frame is waiting, so the buffer holds at
// most one frame of the maximum length and one read's chunk; once everything read is taken
// a large buffer is given back. A server bounds how long and how many bytes its peers'
// incomplete frames may hold (buffered() after next() has taken the whole ones).
class ZvIpcFrameReader {
 public:
  enum Result { kFrame, kNeedMore, kClosed, kError };
  explicit ZvIpcFrameReader(size_t maxLength = kZvIpcMaxFrame) : _max(maxLength) {}
  // Reads from fd until it would block or a whole frame is waiting; kClosed on end of file,
  // kError on a read error or an oversized frame, else kNeedMore (call next() to take the
  // frames read).
  Result feed(int fd);
  // Takes one complete frame out of what was read.
  bool next(uint32_t *msgId, std::vector<uint8_t> *body);
  // Feeds bytes directly (tests, fuzzing); false on an oversized frame.
  bool append(const uint8_t *bytes, size_t length);
  // The largest body accepted from now on (at most kZvIpcMaxFrame).
  void setMaxLength(size_t maxLength);
  // Bytes read and not yet taken.
  size_t buffered() const { return _buffer.size() - _start; }
  // Bytes moved to the front of the buffer so far (to show that reading stays linear).
  uint64_t movedBytes() const { return _moved; }

 private:
  bool wholeFrameWaiting() const;
  void checkLength();

  size_t _max;
  std::vector<uint8_t> _buffer;
  size_t _start = 0;  // first byte not yet taken
  uint64_t _moved = 0;
  bool _bad = false;
};

#endif
