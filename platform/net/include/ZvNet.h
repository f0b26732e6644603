// URL downloads to a file (libcurl) and a reachability probe.
//
// Only https addresses are fetched, and http ones whose host is the loopback interface
// (127.0.0.0/8, ::1, "localhost"); a redirect must lead to an address of the same kinds.
// A download runs on a thread of its own and reports to its delegate on the main run loop
// (ZvRunLoop::main()), in order: begin, response, the destination file once created, data,
// then finish or failure. Redirects are followed by the download itself after asking its
// redirect rule (called on the download's thread).
//
// Threads: a ZvURLDownload is started, cancelled and destroyed on the main thread; after
// cancel() or destruction no callback reaches the delegate.
#ifndef ZV_NET_H
#define ZV_NET_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

inline constexpr const char *kZvURLErrorDomain = "NSURLErrorDomain";
enum : long {
  kZvURLErrorUnknown = -1,
  kZvURLErrorCancelled = -999,
  kZvURLErrorBadURL = -1000,
  kZvURLErrorTimedOut = -1001,
  kZvURLErrorUnsupportedURL = -1002,
  kZvURLErrorCannotFindHost = -1003,
  kZvURLErrorCannotConnectToHost = -1004,
  kZvURLErrorNetworkConnectionLost = -1005,
  kZvURLErrorHTTPTooManyRedirects = -1007,
  kZvURLErrorRedirectRefused = -1010,
  kZvURLErrorSecureConnectionFailed = -1200,
  kZvURLErrorCannotCreateFile = -3000,
  kZvURLErrorCannotWriteToFile = -3003,
};

struct ZvURLError {
  std::string domain;
  long code = 0;
  std::string description;
};

// The parts of an address the downloads need.
struct ZvURLParts {
  std::string scheme;  // lower case
  std::string host;    // without brackets
  int port = 0;        // the scheme's default when the address names none
  std::string path;    // from the first "/" after the host, without query and fragment
};
bool ZvURLParse(const std::string &url, ZvURLParts *out);
bool ZvURLIsLoopbackHost(const std::string &host);
// https, or http to the loopback interface.
bool ZvURLAllowed(const std::string &url);
// The last path component of the address, usable as a file name ("download" when none).
std::string ZvURLSuggestedFilename(const std::string &url);

struct ZvURLResponse {
  std::string url;               // the address finally answered
  long statusCode = 0;           // HTTP status (0 for other schemes)
  int64_t expectedLength = -1;   // -1 when unknown
  std::string suggestedFilename;
};

class ZvURLDownload;

class ZvURLDownloadDelegate {
 public:
  virtual ~ZvURLDownloadDelegate() = default;
  virtual void downloadDidBegin(ZvURLDownload *) {}
  virtual void downloadDidReceiveResponse(ZvURLDownload *, const ZvURLResponse &) {}
  virtual void downloadDidCreateDestination(ZvURLDownload *, const std::string & /*path*/) {}
  virtual void downloadDidReceiveData(ZvURLDownload *, uint64_t /*length*/) {}
  virtual void downloadDidFinish(ZvURLDownload *) {}
  virtual void downloadDidFail(ZvURLDownload *, const ZvURLError &) {}
};

class ZvURLDownload {
 public:
  // Answers whether a redirect answered with status to the address may be followed.
  using RedirectRule = std::function<bool(long status, const std::string &to)>;

  ZvURLDownload(std::string url, int timeoutSeconds, ZvURLDownloadDelegate *delegate);
  ~ZvURLDownload();
  ZvURLDownload(const ZvURLDownload &) = delete;
  ZvURLDownload &operator=(const ZvURLDownload &) = delete;

  // Where the file goes: the suggested name in folder; with overwrite off an existing file
  // is kept and the new one gets "name-1", "name-2", ... Set before start().
  void setDestinationFolder(std::string folder, bool overwrite);
  void setDeletesFileUponFailure(bool deletes);
  void setRedirectRule(RedirectRule rule);
  // False (and nothing starts) for an address that is not allowed or without a folder.
  bool start();
  // Stops the transfer; the delegate hears nothing more.
  void cancel();

  const std::string &url() const { return m_url; }

 private:
  struct State;
  std::string m_url;
  int m_timeout;
  ZvURLDownloadDelegate *m_delegate;
  std::string m_folder;
  bool m_overwrite = false;
  bool m_deleteOnFailure = false;
  RedirectRule m_rule;
  std::shared_ptr<State> m_state;
};

// Reachability as a connect probe: whether a TCP connection to host:port opens within
// timeoutMs.
bool ZvNetHostReachable(const std::string &host, int port, int timeoutMs);

#endif
