// The engine-wide registry, the expert lists and the engine-wide objects.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QELDicMgr.h"
#include "dm_testutil.h"
#include "qelbunya.h"
#include "qelgrm.h"
#include "qelhist.h"
#include "qelsharemgr.h"

namespace t_manage_sharemgr_test {

using namespace dmtest;

// A temporary folder with helpers that name files in it or create expert dictionaries there. The
// folder and its contents go with the object.
class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qelshare.XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) m_path = buf.data();
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  std::string Path(const std::string &name) const { return m_path + "/" + name; }
  // A new, empty expert dictionary.
  std::string Expert(const std::string &name) const {
    const std::string p = Path(name);
    // Creation returns an open dictionary. Closing it at once leaves just the file, so a later
    // mount has to open it by path.
    QDMCloseDictionary(QDMCreateDictionary(p.c_str(), QDT_Expert));
    return p;
  }

 private:
  std::string m_path;
};

// A registry object that tells when it is deleted.
struct Probe : QCObject {
  // The counter belongs to the caller and must outlive the probe, since the destructor writes to
  // it.
  explicit Probe(int *deleted) : m_pDeleted(deleted) {}
  ~Probe() override { ++*m_pDeleted; }
  int *m_pDeleted;
};

TEST(ShareMgr, ReferencesAndKinds) {
  // Declared before the registry so that it is destroyed after it; the registry may delete probes
  // in its own destructor.
  int deleted = 0;
  QShareMgr reg;
  auto *a = new Probe(&deleted);
  EXPECT_EQ(QS_BadArgument, reg.AddObject(nullptr, 1));
  // Kind 5 is refused. Neither refused call takes a reference, as the count of 2 after the two
  // successful adds shows.
  EXPECT_EQ(QS_BadArgument, reg.AddObject(a, 5));
  EXPECT_EQ(QS_Success, reg.AddObject(a, 1));
  EXPECT_EQ(QS_Success, reg.AddObject(a, 2));  // the first kind stays
  EXPECT_EQ(1, reg.GetType(a));
  EXPECT_EQ(2, reg.GetCount(a));
  // Objects are numbered from 1, so with one object held both 0 and 2 give null.
  EXPECT_EQ(a, reg.GetObject(1));
  EXPECT_EQ(nullptr, reg.GetObject(0));
  EXPECT_EQ(nullptr, reg.GetObject(2));
  // The cast picks the lookup by number instead of the one by pointer; an unused number has type
  // 0.
  EXPECT_EQ(0, reg.GetType(uint16_t(2)));
  // Each successful add needs its own delete: the count goes from 2 to 1 here and the probe
  // survives, then the second call destroys it.
  EXPECT_EQ(QS_Success, reg.DelObject(a));
  EXPECT_EQ(0, deleted);
  EXPECT_EQ(QS_Success, reg.DelObject(a));
  EXPECT_EQ(1, deleted);
  // The probe is gone by now, so the registry must compare the pointer as an address and not
  // follow it.
  EXPECT_EQ(QS_NoData, reg.DelObject(a));
  EXPECT_EQ(QS_BadArgument, reg.DelObject(nullptr));
  // Destruction deletes what is still held, whatever its count.
  {
    QShareMgr other;
    auto *b = new Probe(&deleted);
    other.AddObject(b, 3);
    other.AddObject(b, 3);
  }
  // One from the first probe and one from b: two references still mean a single deletion.
  EXPECT_EQ(2, deleted);
}

TEST(ShareMgr, EngineWideObjects) {
  ASSERT_EQ(QS_Success, QDMInit());
  EXPECT_NE(nullptr, g_ShareMgr);
  EXPECT_NE(nullptr, g_Rireki);
  EXPECT_NE(nullptr, g_GramDic);
  EXPECT_NE(nullptr, g_BnyMdic);
  EXPECT_NE(nullptr, g_BnyUdic);
  // Kept to show that a second QDMInit leaves the same registry in place. The single QDMFinish
  // below still clears everything, so the init calls are not counted.
  QShareMgr *registry = g_ShareMgr;
  EXPECT_EQ(QS_Success, QDMInit());  // nothing made twice
  EXPECT_EQ(registry, g_ShareMgr);
  // Starting at -1 shows that the call really writes both values.
  int16_t used = -1, capacity = -1;
  EXPECT_EQ(QS_Success, QDMCountRireki(&used, &capacity));
  EXPECT_EQ(0, used);
  EXPECT_EQ(500, capacity);
  // A pair whose reading and notation start with the same bracket goes with the pair
  // without it.
  ASSERT_EQ(0, g_Rireki->SaveRireki(W(u"「かき"), 3, W(u"「柿"), 2, 1));
  ASSERT_EQ(0, g_Rireki->SaveRireki(W(u"かき"), 2, W(u"柿"), 1, 1));
  ASSERT_EQ(0, g_Rireki->SaveRireki(W(u"あめ"), 2, W(u"雨"), 1, 1));
  // Removes two of the three saved pairs, the bracketed one and かき/柿, which leaves あめ/雨 and a
  // count of 1.
  EXPECT_EQ(QS_Success, QDMDeleteRireki(W(u"「かき"), W(u"「柿")));
  // The capacity pointer may be null when just the used count is wanted.
  EXPECT_EQ(QS_Success, QDMCountRireki(&used, nullptr));
  EXPECT_EQ(1, used);
  EXPECT_EQ(QS_Failed, QDMDeleteRireki(nullptr, W(u"雨")));
  EXPECT_EQ(QS_Success, QDMClearRireki());
  EXPECT_EQ(QS_Success, QDMFinish());
  EXPECT_EQ(nullptr, g_ShareMgr);
  EXPECT_EQ(nullptr, g_Rireki);
  EXPECT_EQ(nullptr, g_GramDic);
  EXPECT_EQ(nullptr, g_BnyMdic);
  EXPECT_EQ(nullptr, g_BnyUdic);
  // The call fails without a history but still writes both outputs: used drops from 1 to 0 and
  // capacity from 500 to 0.
  EXPECT_EQ(QS_Failed, QDMCountRireki(&used, &capacity));
  EXPECT_EQ(0, used);
  EXPECT_EQ(0, capacity);
  EXPECT_EQ(QS_Failed, QDMLoadGramDictionary("/none"));
  EXPECT_EQ(QS_Failed, QDMReadBunyaFile("/none"));
}

// Mounting works through g_ShareMgr, so the engine is up before each test body. A list local to
// the body is destroyed before TearDown ends the engine, and m_dir removes the files after that.
class ExptList : public ::testing::Test {
 protected:
  void SetUp() override { QDMInit(); }
  void TearDown() override { QDMFinish(); }
  Folder m_dir;
};

TEST_F(ExptList, SlotsAndLists) {
  const std::string a = m_dir.Expert("a.dic"), b = m_dir.Expert("b.dic");
  QExptDicList list;
  EXPECT_EQ(QS_Success, list.MountDic(a.c_str(), 3));
  EXPECT_EQ(QS_AlreadyMounted, list.MountDic(a.c_str(), 3));
  // Place 3 holds one dictionary: the same file again is reported as already mounted, while
  // another file finds no room.
  EXPECT_EQ(QS_NoRoom, list.MountDic(b.c_str(), 3));
  EXPECT_EQ(QS_Failed, list.MountDic(a.c_str(), 10));
  EXPECT_EQ(QS_Failed, list.MountDic(nullptr, 0));
  EXPECT_EQ(1, list.GetDicNum(3));
  // One object per file: the slot and the list share it.
  EXPECT_EQ(QS_Success, list.MountDic(a.c_str(), 0));
  // IsConnect turns a path into the registry number, 0 when the file is not registered, and
  // GetObject turns that number into the object.
  QCObject *object = g_ShareMgr->GetObject(g_ShareMgr->IsConnect(a.c_str()));
  EXPECT_EQ(2, g_ShareMgr->GetCount(object));
  EXPECT_EQ(QShareMgr::kExpert, g_ShareMgr->GetType(object));
  // Byte 1 of property 14 is the number by which the list and the registry identify this expert.
  uint8_t id[4] = {};
  dynamic_cast<QDictionary *>(object)->GetProperty(14, id, 4);
  EXPECT_EQ(id[1], list.GetDicID(3));
  EXPECT_EQ(id[1], list.GetDicID(a.c_str()));
  EXPECT_EQ(dynamic_cast<QMainDic *>(object), g_ShareMgr->GetObjectExptDic(id[1]));
  // b.dic exists on disk, but its mount was refused above, so there is nothing to unmount.
  EXPECT_EQ(QS_NoDictionary, list.UnmountDic(b.c_str(), 3));
  // Gives back the reference of place 3 alone. The one taken through place 0 keeps the object
  // alive for the next check.
  EXPECT_EQ(QS_Success, list.UnmountDic(a.c_str(), 3));
  EXPECT_EQ(1, g_ShareMgr->GetCount(object));
  EXPECT_EQ(QS_NotFound, list.FindCheck(1, W(u"かき"), 12));  // no such place
  list.UnmountAll();
  EXPECT_EQ(0, g_ShareMgr->IsConnect(a.c_str()));  // the last reference went with it
}

// Place 255 takes e0 to e13, 14 files in all; e14 is refused and the count stays at 14.
TEST_F(ExptList, FifteenthExpertHasNoRoom) {
  QExptDicList list;
  for (int i = 0; i < 14; ++i)
    ASSERT_EQ(QS_Success, list.MountDic(m_dir.Expert("e" + std::to_string(i) + ".dic").c_str(), 255));
  EXPECT_EQ(QS_NoRoom, list.MountDic(m_dir.Expert("e14.dic").c_str(), 255));
  EXPECT_EQ(14, list.GetDicNum(255));
  // Path names the file already made by Expert without creating it again. The count falls to 13,
  // and a second unmount of the same file finds nothing.
  EXPECT_EQ(QS_Success, list.UnmountDic(m_dir.Path("e0.dic").c_str(), 255));
  EXPECT_EQ(13, list.GetDicNum(255));
  EXPECT_EQ(QS_NoDictionary, list.UnmountDic(m_dir.Path("e0.dic").c_str(), 255));
}

TEST_F(ExptList, AFileThatFailsIsNotKept) {
  QExptDicList list;
  const std::string none = m_dir.Path("none.dic");
  // The file was not created. A failed mount must leave neither a list entry nor a registry entry
  // behind.
  EXPECT_NE(QS_Success, list.MountDic(none.c_str(), 0));
  EXPECT_EQ(0, list.GetDicNum(0));
  EXPECT_EQ(0, g_ShareMgr->IsConnect(none.c_str()));
  // A registered object of another class is not taken for an expert.
  const std::string user = m_dir.Path("u.dic");
  // Stays open until both mounts have been tried, so each one meets the path while its user
  // dictionary object is registered.
  QDictionary *dic = QDMCreateDictionary(user.c_str(), QDT_User);
  ASSERT_NE(nullptr, dic);
  EXPECT_EQ(QS_BadDictionary, list.MountDic(user.c_str(), 0));
  QNlpExptDicList nlp;
  EXPECT_EQ(QS_BadDictionary, nlp.MountDic(user.c_str()));
  QDMCloseDictionary(dic);
  // A file that cannot be opened has type 0; the user file still gives its type after its
  // dictionary is closed.
  EXPECT_EQ(0u, QGetDicType(none.c_str()));
  EXPECT_EQ(QDT_User, QGetDicType(user.c_str()));
}

}  // namespace
