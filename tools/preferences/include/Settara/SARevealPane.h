// "--reveal-pane <identifier or label>": a running Settara takes the request over its
// same-user socket "jp.pellavorni.Zorivane2.Settara"; otherwise the new instance reveals
// the pane itself once its panels are loaded. Main thread only.
#ifndef SETTARA_SA_REVEAL_PANE_H
#define SETTARA_SA_REVEAL_PANE_H

#include <functional>
#include <optional>
#include <string>

inline constexpr const char *kSASettaraPortName = "jp.pellavorni.Zorivane2.Settara";

// The pane named on the command line (nullopt without the option; an option without a
// value is ignored).
std::optional<std::string> SARevealPaneArgument(int argc, char **argv);

// Hands the name to a running instance; false when none listens.
bool SASendRevealPane(const std::string &name, int timeoutMs = 2000);

// Listens for requests on the main run loop and passes each name to handler.
class SARevealServer {
 public:
  explicit SARevealServer(std::function<void(const std::string &)> handler);
  ~SARevealServer();
  SARevealServer(const SARevealServer &) = delete;
  SARevealServer &operator=(const SARevealServer &) = delete;
  bool listening() const { return m_fd >= 0; }

 private:
  void accept();
  std::function<void(const std::string &)> m_handler;
  int m_fd = -1;
  uint64_t m_source = 0;
};

#endif
