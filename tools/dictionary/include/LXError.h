// Texts of an engine or validation status for alerts, from the resource "Errors.plist" (a
// dictionary from the decimal status to "title", "message", "defaultButton",
// "alternateButton"), read once per process on first use. Errors are values; the table is
// shared and read-only after loading, so errors may be made on any thread.
#ifndef LX_ERROR_H
#define LX_ERROR_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class LXError {
 public:
  static LXError errorForStatus(int32_t status) { return LXError(status); }
  explicit LXError(int32_t status);

  int32_t status() const { return m_status; }
  std::optional<std::u16string> title() const { return text("title"); }
  std::optional<std::u16string> message() const { return text("message"); }
  std::optional<std::u16string> defaultButton() const { return text("defaultButton"); }
  std::optional<std::u16string> alternateButton() const { return text("alternateButton"); }
  std::u16string description() const { return message().value_or(u""); }

  // Orders by status.
  int compare(const LXError &other) const { return m_status < other.m_status ? -1 : m_status > other.m_status; }
  friend bool operator==(const LXError &a, const LXError &b) { return a.m_status == b.m_status; }

  // How many times the table file was read in this process (tests).
  static int tableLoadCount();

 private:
  void setProperties();
  std::optional<std::u16string> text(const std::string &key) const;
  int32_t m_status;
  std::map<std::string, std::u16string> m_rep;
};

#endif
