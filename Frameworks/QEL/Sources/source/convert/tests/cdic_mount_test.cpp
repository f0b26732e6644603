// The context's dictionary manager: mounting by kind, occupied slots, damaged files.
#include <gtest/gtest.h>

#include <string>

#include "../../base/tests/dict_fixture.h"
#include "qelcdic.h"
#include "qelgaitbl.h"

namespace t_convert_cdic_mount_test {

TEST(CDicMount, KindsSlotsAndDamagedFiles) {
  dicttest::Dir dir;
  const std::string main1 = dir.Path("main1.dic"), main2 = dir.Path("main2.dic"), user = dir.Path("user.dic");
  ASSERT_EQ(dicttest::BuildMainDic(dir, main1, {{u"あい", u"愛"}}), QS_Success);
  ASSERT_EQ(dicttest::BuildMainDic(dir, main2, {{u"かな", u"仮名"}}), QS_Success);
  ASSERT_EQ(dicttest::BuildUserDic(user), QS_Success);
  // A damaged main dictionary: a good header, the rest cut away.
  const std::string cut = dir.Path("cut.dic");
  dicttest::Bytes head = dicttest::ReadFile(main1);
  head.resize(256);
  dicttest::WriteFile(cut, head);

  QDicMgr mgr;
  ASSERT_EQ(mgr.GetStatus(), 0u);
  EXPECT_EQ(mgr.GetDicType(main1.c_str()), 1);
  EXPECT_EQ(mgr.GetDicType(user.c_str()), 2);
  EXPECT_EQ(mgr.GetDicType(dir.Path("missing.dic").c_str()), 0);
  EXPECT_EQ(mgr.MountDic(dir.Path("missing.dic").c_str(), 0), QS_BadDictionary);
  EXPECT_NE(mgr.MountDic(cut.c_str(), 0), QS_Success);
  EXPECT_FALSE(mgr.IsConnectMdic());  // the slot stays free
  EXPECT_EQ(mgr.MountDic(main1.c_str(), 0), QS_Success);
  EXPECT_TRUE(mgr.GetGaiTbl()->HasTable());  // tables come with the main dictionary
  EXPECT_EQ(mgr.MountDic(main2.c_str(), 0), QS_AlreadyMounted);
  EXPECT_EQ(mgr.MountDic(user.c_str(), 0), QS_Success);
  EXPECT_EQ(mgr.CountDic(0), 2);
  EXPECT_EQ(mgr.GetCurrentID() >> 24, 2u);

  // The kind decides: another main's path unmounts the mounted one.
  EXPECT_EQ(mgr.UnmountDic(main2.c_str(), 0), QS_Success);
  EXPECT_FALSE(mgr.IsConnectMdic());
  EXPECT_TRUE(mgr.IsConnectUdic());
  EXPECT_EQ(mgr.MountDic(main2.c_str(), 0), QS_Success);
  EXPECT_EQ(mgr.MountDic(nullptr, 0), QS_BadArgument);
  EXPECT_EQ(mgr.MountDic("", 0), QS_BadArgument);
}

}  // namespace
