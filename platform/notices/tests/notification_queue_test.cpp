/*
 * Tests the notification queue through the file it leaves on disk. The fixture gives each test a
 * fresh temporary folder, with a runtime directory inside it and a queue path. The tests then send
 * requests through a center on that path and read the property list back to compare order, keys
 * and recovery from bad content.
 */
#include "Votra/VoUserNotificationCenter.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

namespace {

class NotificationQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the paths built from root must come after
    // it.
    root = ::testing::TempDir() + "noteqXXXXXX";
    ASSERT_TRUE(mkdtemp(root.data()));
    std::string run = root + "/run";
    mkdir(run.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    // The "data" folder is not created here, so the first accepted request also shows that append
    // makes the missing parent folder.
    file = root + "/data/notificationQueue.plist";
  }
  void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }
  std::string root, file;
};

TEST_F(NotificationQueue, RequestsAreAppendedInOrderAndOtherKeysKept) {
  VoUserNotificationCenter center(file);
  ZvPlistValue note = ZvPlistValue::dictionary();
  note.set("title", ZvPlistValue::string("T"));
  ASSERT_TRUE(center.scheduleNotification(note, "id1", "src"));
  // Another writer's key survives.
  ZvPlistValue queue;
  ASSERT_TRUE(ZvPlistReadFile(file, &queue));
  queue.set("other", ZvPlistValue::string("kept"));
  ASSERT_TRUE(ZvPlistWriteFile(file, queue, ZvPlistFormat::XML));
  ASSERT_TRUE(center.removeNotificationForIdentifier("id0", "src2"));

  ASSERT_TRUE(ZvPlistReadFile(file, &queue));
  EXPECT_EQ(*queue.get("other")->stringValue(), "kept");
  const ZvPlistValue::Array &r = *queue.get("requests")->arrayValue();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(*r[0].get("note_id")->stringValue(), "id1");
  EXPECT_EQ(*r[0].get("note_source")->stringValue(), "src");
  // A request to post carries no "note_remove" key at all, and a request to remove carries no
  // "notification"; these keys tell the two kinds apart.
  EXPECT_EQ(r[0].get("note_remove"), nullptr);
  EXPECT_EQ(*r[0].get("notification")->get("title")->stringValue(), "T");
  EXPECT_NE(r[1].get("note_remove"), nullptr);
  EXPECT_EQ(*r[1].get("note_id")->stringValue(), "id0");
  EXPECT_EQ(*r[1].get("note_source")->stringValue(), "src2");
  EXPECT_EQ(r[1].get("notification"), nullptr);
}

TEST_F(NotificationQueue, ADamagedQueueIsStartedAgainAndANonDictionaryRefused) {
  VoUserNotificationCenter center(file);
  EXPECT_FALSE(center.scheduleNotification(ZvPlistValue::string("x"), "id", "src"));
  // The refused value above returned before append, so the folder does not exist yet and must be
  // made by hand for the damaged file.
  mkdir((root + "/data").c_str(), 0700);
  std::ofstream(file) << "not a property list";
  ASSERT_TRUE(center.removeNotificationForIdentifier("id", "src"));
  ZvPlistValue queue;
  ASSERT_TRUE(ZvPlistReadFile(file, &queue));
  EXPECT_EQ(queue.get("requests")->arrayValue()->size(), 1u);
  EXPECT_FALSE(VoUserNotificationCenter(std::string()).removeNotificationForIdentifier("id", "src"));
}

}  // namespace
