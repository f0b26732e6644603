// The program closes its palette when logind says the machine goes to sleep: a stand-in
// logind on a private bus that the program takes for the system bus.
#include "AppDelegate.h"
#include "fake_logind.h"
#include "support/hwapp_support.h"

#include <thread>

namespace hwapp_sleep_test {

using namespace std::chrono_literals;

std::optional<ZvPlistValue> waitForVisible(ZvIpcObjectClient &client, bool visible) {
  std::optional<ZvPlistValue> answer;
  for (int i = 0; i < 500; ++i) {
    answer = client.call("isVisible", {});
    if (answer == ZvPlistValue::boolean(visible)) break;
    std::this_thread::sleep_for(10ms);
  }
  return answer;
}

TEST(ProgramSleep, ThePaletteClosesWhenTheMachineGoesToSleep) {
  FakeLogind logind;
  ASSERT_TRUE(logind.service);
  const char *old = getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::string saved = old ? old : "";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", logind.address.c_str(), 1);
  hwapp::Process app({ZV_HWAPP});
  if (old) setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
  else unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  ASSERT_GT(app.pid(), 0);

  ZvIpcObjectClient client;
  bool connected = false;
  for (int i = 0; i < 500 && !connected; ++i) {
    connected = client.connect(kVoHandWritingPalettePortName, kVoHandWritingPaletteProtocol, 500);
    if (!connected) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(connected);
  EXPECT_TRUE(client.send("showForPoint:", {ZvPlistValue::array({ZvPlistValue::real(0), ZvPlistValue::real(0)})}));
  ASSERT_EQ(waitForVisible(client, true), ZvPlistValue::boolean(true));

  // Waking changes nothing; going to sleep closes the palette.
  logind.prepareForSleep(false);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(client.call("isVisible", {}), ZvPlistValue::boolean(true));
  logind.prepareForSleep(true);
  EXPECT_EQ(waitForVisible(client, false), ZvPlistValue::boolean(false));
}

}  // namespace hwapp_sleep_test
