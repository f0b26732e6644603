// Fuzz target: the predicate archive reader; what it reads is evaluated against an object.
#include "ZvPredicate.h"
#include "fuzz_seeds.h"

namespace {
// Gives a value for each key path, with a mixed list under "keys", so ANY and ALL have elements of
// two types to work on.
class Obj : public ZvPredicateObject {
 public:
  ZvPValue valueForKeyPath(const std::string &k) const override {
    if (k == "keys") return ZvPValue::fromArray({ZvPValue::fromString(u"かき"), ZvPValue::fromNumber(3)});
    return ZvPValue::fromString(u"かき");
  }
};
class Table : public ZvPredicateFunctions {
 public:
  Function fn = [](const std::vector<ZvPValue> &args) { return ZvPValue::fromArray(args); };
  // Knows the one function named in the third seed, so that seed keeps its function when it is
  // read back.
  const Function *find(const std::string &c, const std::string &m) const override {
    return c == "LXFilterDate" && m == "within:unit:" ? &fn : nullptr;
  }
};
}  // namespace

zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Seeds seeds;
  int i = 0;
  // Each text must parse and contain no block, since the parse result is dereferenced unchecked
  // and archived as a seed.
  for (const char *f : {"yomi CONTAINS[cd] \"か\" AND type IN {1, 2}",
                        "ANY keys BEGINSWITH[c] 'か' OR NOT t BETWEEN $TODAY",
                        "t BETWEEN FUNCTION(CLASS(LXFilterDate), 'within:unit:', 3, \"days\")", "FALSEPREDICATE"})
    seeds.push_back({"seed" + std::to_string(i++), ZvPredicateArchive(*ZvPredicateParse(f))});
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The same table serves reading and evaluating, so functions accepted by the reader can also be
  // called.
  static const Table table;
  std::vector<uint8_t> bytes(data, data + size);
  if (auto p = ZvPredicateUnarchive(bytes, &table)) {
    (void)p->evaluate(Obj(), &table);
    (void)p->format();
  }
  return 0;
}
