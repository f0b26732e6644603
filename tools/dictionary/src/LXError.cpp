// Error texts of statuses.
#include "LXError.h"

#include <atomic>
#include <mutex>

#include "LXSupport.h"
#include "ZvPlist.h"

namespace {
std::atomic<int> gLoads{0};

const ZvPlistValue &errorTable() {
  // The table is read on first use and once only. An unreadable or malformed file leaves an empty
  // value, so every status then gets the fallback text.
  static const ZvPlistValue table = [] {
    ZvPlistValue v;
    ++gLoads;
    if (!ZvPlistReadFile(LXResourceFolder() + "/Errors.plist", &v) || !v.dictionaryValue()) v = ZvPlistValue();
    return v;
  }();
  return table;
}
}  // namespace

int LXError::tableLoadCount() { return gLoads.load(); }

LXError::LXError(int32_t status) : m_status(status) { setProperties(); }

void LXError::setProperties() {
  const ZvPlistValue *entry = errorTable().get(std::to_string(m_status));
  if (entry && entry->dictionaryValue()) {
    // Values that are not strings are left out, and text() gives nothing for their keys.
    for (const auto &[key, value] : *entry->dictionaryValue())
      if (value.stringValue()) m_rep[key] = LXUTF16(*value.stringValue());
    return;
  }
  m_rep["title"] = u"Unexpected error is occured";
  // A status without an entry, say 31, gives the message "status = 31".
  m_rep["message"] = LXUTF16("status = " + std::to_string(m_status));
}

std::optional<std::u16string> LXError::text(const std::string &key) const {
  auto it = m_rep.find(key);
  if (it == m_rep.end()) return std::nullopt;
  return it->second;
}
