// Fuzz target: a date/time format entry as read from the preferences. The entry is parsed,
// written, parsed again (the written form must be stable), and its fields are walked.
#include "Settara/SADateTimeFormat.h"
#include "fuzz_seeds.h"

#include <cstdlib>
#include <string>

void ZvFuzzSetUp() {}

zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Seeds seeds;
  int n = 0;
  for (const auto *list : {&SADateTimeFormat::defaultDateFormats(), &SADateTimeFormat::defaultTimeFormats()})
    for (const auto &e : *list) seeds.push_back({"builtin-" + std::to_string(n++), zvfuzz::Text(e)});
  seeds.push_back({"options", zvfuzz::Text("en_US@calendar=japanese;Disabled=no,\"AM\"=\"a\\\"m\",PM='p,m';hh'時'mm''")});
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string entry(reinterpret_cast<const char *>(data), size);
  SADateTimeFormat f = SADateTimeFormat::withDescription(entry);
  const std::string written = f.description();
  if (f.locale()) {
    SADateTimeFormat again = SADateTimeFormat::withDescription(written);
    if (again.description() != written) std::abort();
  }
  f.formatProperties();
  for (size_t i = 0; i < entry.size(); ++i) SADateTimeFormat::dateFormatSymbol(entry, i);
  return 0;
}
