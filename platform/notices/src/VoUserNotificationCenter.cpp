/*
 * Queues requests to post or withdraw a notification by appending them to the "requests" array of
 * a property list file. Both request methods build a dictionary and pass it to append, which
 * reads, changes and rewrites the file inside one coordinated write. A true result says that the
 * request is in the file, not that a notice was shown.
 */
#include "Votra/VoUserNotificationCenter.h"

#include "Votra/VoFileDefaults.h"
#include "ZvFileCoordinator.h"
#include "ZvLog.h"

#include <filesystem>

// Without a user data folder the path stays empty, and append then refuses each request; joining
// the parts anyway would give a file in the root folder.
VoUserNotificationCenter VoUserNotificationCenter::userQueue() {
  std::string folder = VoFileDefaults::userDataPath();
  return VoUserNotificationCenter(folder.empty() ? std::string() : folder + "/notificationQueue.plist");
}

bool VoUserNotificationCenter::scheduleNotification(const ZvPlistValue &notification, const std::string &identifier,
                                                    const std::string &source) const {
  if (!notification.dictionaryValue()) return false;
  ZvPlistValue request = ZvPlistValue::dictionary();
  request.set("note_id", ZvPlistValue::string(identifier));
  request.set("note_source", ZvPlistValue::string(source));
  request.set("notification", notification);
  return append(std::move(request));
}

bool VoUserNotificationCenter::removeNotificationForIdentifier(const std::string &identifier,
                                                               const std::string &source) const {
  ZvPlistValue request = ZvPlistValue::dictionary();
  request.set("note_remove", ZvPlistValue::boolean(true));
  request.set("note_id", ZvPlistValue::string(identifier));
  request.set("note_source", ZvPlistValue::string(source));
  return append(std::move(request));
}

bool VoUserNotificationCenter::append(ZvPlistValue request) const {
  if (m_file.empty()) return false;
  std::error_code ec;
  // The error code keeps this call from throwing; a folder that could not be made shows up as a
  // failed write below.
  std::filesystem::create_directories(std::filesystem::path(m_file).parent_path(), ec);
  bool written = false;
  // The read belongs in the same block as the write: a copy read earlier could drop a request that
  // another coordinated writer added meanwhile.
  bool coordinated = ZvFileCoordinator().coordinateWriting(m_file, [&](const std::string &path) {
    ZvPlistValue queue;
    // A queue that cannot be read is started again: its requests are lost, not the notice.
    if (!ZvPlistReadFile(path, &queue) || !queue.dictionaryValue()) queue = ZvPlistValue::dictionary();
    ZvPlistValue::Array requests;
    // A "requests" value of another type is replaced by a new array, while the other keys of the
    // dictionary stay.
    if (const ZvPlistValue *r = queue.get("requests"); r && r->arrayValue()) requests = *r->arrayValue();
    requests.push_back(std::move(request));
    queue.set("requests", ZvPlistValue::array(std::move(requests)));
    written = ZvPlistWriteFile(path, queue, ZvPlistFormat::XML);
  });
  if (!coordinated || !written) ZvLog(ZvLogWarning, "VoUserNotificationCenter", "could not write %s", m_file.c_str());
  return coordinated && written;
}
