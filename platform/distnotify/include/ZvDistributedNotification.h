// Distributed notifications: a datagram fan-out to every subscribed process of the same
// user. Each process that observes binds one datagram socket in "<runtime folder>/notify"
// (0700); a post sends the notification (a binary property list: "name" and "userInfo") to
// every socket there, its own included, and removes sockets whose process has ended.
// Datagrams from other users are dropped (the sender's credentials are checked).
// Observers are called on the main run loop. Main thread only.
#ifndef ZV_DISTRIBUTED_NOTIFICATION_H
#define ZV_DISTRIBUTED_NOTIFICATION_H

#include "ZvPlist.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class ZvDistributedNotificationCenter {
 public:
  using Id = uint64_t;
  using Handler = std::function<void(const std::string &name, const ZvPlistValue &userInfo)>;

  static ZvDistributedNotificationCenter &defaultCenter();

  // 0 when the process cannot subscribe (no runtime folder, no socket).
  Id addObserver(const std::string &name, Handler handler);
  void removeObserver(Id id);
  // userInfo: a dictionary or null. Answers whether every live subscriber was reached.
  bool post(const std::string &name, const ZvPlistValue &userInfo = ZvPlistValue());

  // The folder of the subscribers' sockets.
  static std::string folder();

 private:
  ZvDistributedNotificationCenter() = default;
  bool subscribe();
  void receive();
  int m_fd = -1;
  uint64_t m_source = 0;
  std::string m_path;
  std::map<Id, std::pair<std::string, Handler>> m_observers;
  Id m_next = 1;
};

#endif
