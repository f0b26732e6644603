// The notification queue: programs without a notice relay of their own append delivery and
// removal requests to a property-list file ("notificationQueue.plist" in the user data
// folder), which the input method's relay carries out and empties. The file is a dictionary
// whose "requests" array holds the requests in the order they were appended; other keys are
// kept. Every change is a coordinated write of the whole file (temporary file and rename).
//
// Calls may come from any thread; one object holds only the file's path.
#ifndef VOTRA_VO_USER_NOTIFICATION_CENTER_H
#define VOTRA_VO_USER_NOTIFICATION_CENTER_H

#include "ZvPlist.h"

#include <string>

class VoUserNotificationCenter {
 public:
  // queueFile: the queue's path (its folder is made when missing).
  explicit VoUserNotificationCenter(std::string queueFile) : m_file(std::move(queueFile)) {}
  // The queue of the user data folder, or one with an empty path when there is none.
  static VoUserNotificationCenter userQueue();

  const std::string &queueFile() const { return m_file; }

  // notification: a dictionary ("title", "subtitle", "informativeText", "userInfo", …).
  // False when it is no dictionary or the queue cannot be written.
  bool scheduleNotification(const ZvPlistValue &notification, const std::string &identifier,
                            const std::string &source) const;
  bool removeNotificationForIdentifier(const std::string &identifier, const std::string &source) const;

 private:
  bool append(ZvPlistValue request) const;
  std::string m_file;
};

#endif
