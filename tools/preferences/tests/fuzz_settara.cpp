// Fuzz target: the property lists Settara reads from outside: an auto-roman settings file
// merged into a list (byte 0 even: appending, odd: replacing; 2 and 3 also check the words)
// and a "PanelInfo" list loaded and queried (byte 0 from 4).
#include "Settara/SAAutoRoman.h"
#include "Settara/SAPanel.h"
#include "ZvLog.h"
#include "fuzz_seeds.h"

namespace {

// Drops its arguments unread. ZvFuzzSetUp installs it as the log sink, so input that the code
// under test complains about prints nothing through ZvLog.
void quiet(int, const char *, const char *) {}

// Builds one auto-roman entry with all three keys present and correctly typed; the seeds and the
// list that the fuzz target merges into both use it.
ZvPlistValue row(const char *word, int behavior, bool enabled) {
  ZvPlistValue r = ZvPlistValue::dictionary();
  r.set("string", ZvPlistValue::string(word));
  r.set("behavior", ZvPlistValue::integer(behavior));
  r.set("enabled", ZvPlistValue::boolean(enabled));
  return r;
}

zvfuzz::Bytes xml(const ZvPlistValue &v) {
  std::vector<uint8_t> out;
  ZvPlistSerialize(v, ZvPlistFormat::XML, &out);
  return out;
}

}  // namespace

void ZvFuzzSetUp() { ZvLogSetSink(&quiet); }

zvfuzz::Seeds ZvFuzzSeeds() {
  ZvPlistValue settings = ZvPlistValue::dictionary();
  // The bare string is not a dictionary and "http" comes twice with different behaviors, so the
  // seed already takes a merge through a malformed element and a duplicate word.
  settings.set("autoRoman_settings", ZvPlistValue::array({row("http", 0, true), row("www", 2, false),
                                                          ZvPlistValue::string("junk"), row("http", 1, true)}));
  ZvPlistValue entry = ZvPlistValue::dictionary();
  for (const char *k : {"Identifier", "Class", "Label", "NibFile"}) entry.set(k, ZvPlistValue::string(k));
  ZvPlistValue group = ZvPlistValue::dictionary();
  group.set("Label", ZvPlistValue::string("Group"));
  group.set("isGroup", ZvPlistValue::boolean(true));
  ZvPlistValue info = ZvPlistValue::dictionary();
  // The integer is a malformed element next to a group and a full panel entry.
  info.set("Panels", ZvPlistValue::array({group, entry, ZvPlistValue::integer(3)}));
  // The tag becomes byte 0, which the target reads as its selector: 0 appends without checking
  // words, 3 replaces and checks them, 4 takes the panel path.
  return {
      {"autoroman-append", zvfuzz::Tagged(0, xml(settings))},
      {"autoroman-replace", zvfuzz::Tagged(3, xml(settings))},
      {"panelinfo", zvfuzz::Tagged(4, xml(info))},
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Byte 0 is read below as the selector, so empty input has to stop here.
  if (size < 1) return 0;
  ZvPlistValue value;
  if (!ZvPlistParse(data + 1, size - 1, &value)) return 0;
  if (data[0] < 4) {
    // The list is rebuilt for each input so that no run depends on an earlier one. "http" collides
    // with the seed's rows, "ftp" does not.
    ZvPlistValue::Array rows = {row("http", 0, true), row("ftp", 1, false)};
    SAAutoRomanTable::mergeImported(value, data[0] % 2 == 0, &rows, nullptr);
    // Selector 2 appends and 3 replaces; both then validate every string word left in the merged
    // list, which includes the two starting rows.
    if (data[0] >= 2)
      for (const ZvPlistValue &r : rows)
        if (const ZvPlistValue *w = r.get("string"); w && w->stringValue()) SAAutoRomanTable::validateString(*w->stringValue());
    return 0;
  }
  SAWindowController window(value, [](const std::string &) {});
  window.loadPanels();
  for (size_t i = 0; i < window.numberOfRows(); ++i) {
    window.isGroupRow(i);
    window.selectionDidChange(i);
  }
  // These calls run even when the list gave no rows. The panel seed stores each key's own name as
  // its value, so "Label" is a label that occurs there.
  window.revealPane("Label");
  window.constrainSourceListDivider(100, 50, 1);
  return 0;
}
