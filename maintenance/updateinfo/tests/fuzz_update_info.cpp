// Fuzz target of the update information: the bytes are a property list read as update
// information; every entry made from it is checked, sized, compared and tested for
// applicability.
#include "ZupEntry.h"
#include "ZupUpdateChecker.h"
#include "fuzz_seeds.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

#include <string>

namespace {

zvfuzz::Bytes Info(ZvPlistValue::Array entries, ZvPlistFormat format) {
  ZvPlistValue d = ZvPlistValue::dictionary();
  d.set("zup_identifier", ZvPlistValue::string("zorivane_software_update"));
  d.set("zup_format", ZvPlistValue::integer(1));
  d.set("zup_entries", ZvPlistValue::array(std::move(entries)));
  std::vector<uint8_t> out;
  ZvPlistSerialize(d, format, &out);
  return out;
}

// The size lies above the 32-bit range (4294967295), and the paths name nothing that exists, so
// the seeds reach the rules for missing targets.
ZvPlistValue Entry(const char *id, const char *version, bool copyFiles) {
  ZvPlistValue d = ZvPlistValue::dictionary();
  d.set("identifier", ZvPlistValue::string(id));
  d.set("name", ZvPlistValue::string(id));
  d.set("displayVersion", ZvPlistValue::string(version));
  d.set("version", ZvPlistValue::string(version));
  d.set("downloadURL", ZvPlistValue::string("https://example.org/a.zip"));
  d.set("date", ZvPlistValue::string("2024/02/29"));
  d.set("size", ZvPlistValue::integer(5000000000));
  d.set("minimumSystemVersion", ZvPlistValue::string("1.0"));
  if (copyFiles) {
    d.set("updaterType", ZvPlistValue::integer(1));
    d.set("installPath", ZvPlistValue::string("/nonexistent"));
    d.set("filenames", ZvPlistValue::array({ZvPlistValue::string("a.dic"), ZvPlistValue::string("b.dic")}));
  } else {
    d.set("packagePath", ZvPlistValue::string("a.pkg"));
    d.set("targetPath", ZvPlistValue::string("/nonexistent/a.app"));
    d.set("minimumVersion", ZvPlistValue::string("20130101"));
  }
  return d;
}

}  // namespace

namespace {
// A writable array because mkdtemp replaces the X's in place, and global so that the exit handler,
// which captures nothing, can still read it.
char g_home[] = "/tmp/zvfuzzupd-XXXXXX";
}

void ZvFuzzSetUp() {
  // Without a folder the environment stays as it was and no removal is registered.
  if (!mkdtemp(g_home)) return;
  setenv("ZORIVANE2_HOME", g_home, 1);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_home, ec);
  });
}

zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Seeds seeds;
  // Both entries share an identifier, so isNewer() below compares 1.9 with 1.10, where numeric and
  // text order differ.
  seeds.push_back({"package-xml", Info({Entry("a", "1.10", false), Entry("a", "1.9", false)}, ZvPlistFormat::XML)});
  seeds.push_back({"copy-binary", Info({Entry("b", "20240101", true)}, ZvPlistFormat::Binary)});
  return seeds;
}

// Bytes that don't parse or yield no entries end the run early. An invalid entry or an empty size
// text traps, which the fuzzer reports as a crash; the other calls only have to return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ZvPlistValue info;
  if (!ZvPlistParse(data, size, &info)) return 0;
  auto entries = ZupEntry::entriesFromUpdateDictionary(info);
  if (!entries) return 0;
  for (const ZupEntry::Ptr &e : *entries) {
    if (!e->isValid()) __builtin_trap();
    std::string text = e->displayDownloadSizeString();
    if (text.empty()) __builtin_trap();
    // The first entry is compared with itself, the later ones with the first.
    e->isNewer(entries->front().get());
    e->date();
    e->filenames();
    e->installPath();
    e->validateCurrentSystem();
    // Calls the rules directly instead of through checkEntry(), so the system check filters
    // nothing out and every type other than 1 runs the package rule.
    if (e->updaterType() == 1) ZupUpdateChecker::checkCopyFilesEntry(*e);
    else ZupUpdateChecker::checkPackageEntry(*e);
  }
  return 0;
}
