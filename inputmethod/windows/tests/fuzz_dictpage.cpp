// Fuzz target of the dictionary lookup window's readers: byte 0 picks the reader. 0: a
// result page (link markers stripped, then the page turned into text); 1: a dictd
// dictionary, the index before the first NUL byte and the entries after it, looked up by
// the dictionary services and read as entries.
#include "VoCandCell.h"
#include "VoDictWindow.h"
#include "fuzz_seeds.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {
std::string &folder() {
  static std::string f;
  return f;
}
}  // namespace

void ZvFuzzSetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zv-fuzz-dictpage-XXXXXX").string();
  if (mkdtemp(pattern.data())) {
    folder() = pattern;
    std::atexit([] { std::filesystem::remove_all(folder()); });
  }
  VoDictionaryServices::setSearchFolders({folder()});
  VoDictdSetRecordFolders({folder()});
}

zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Seeds seeds;
  seeds.push_back({"page", zvfuzz::Tagged(0, zvfuzz::Text("<p>語 <a href=\"x\">亜細亜</a> &amp; <a>open<br>&#x41;<script>x</script>"))});
  std::string index = "00-database-info\tA\tQ\n亜\tQ\tM\nかな\tc\tE\n";
  std::string dict = "Japanese test dictionary<b>漢字</b>仮名";
  zvfuzz::Bytes dictd(index.begin(), index.end());
  dictd.push_back(0);
  dictd.insert(dictd.end(), dict.begin(), dict.end());
  seeds.push_back({"dictd", zvfuzz::Tagged(1, dictd)});
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
  if (data[0] == 0) {
    VoDictWindowController::stripTag(rest, "a");
    std::u16string text = VoDictPageView::textOfHTML(rest);
    (void)text;
    return 0;
  }
  if (folder().empty()) return 0;
  size_t nul = rest.find('\0');
  std::string index = rest.substr(0, nul), dict = nul == std::string::npos ? std::string() : rest.substr(nul + 1);
  {
    std::ofstream(folder() + "/fuzz-ja.index", std::ios::binary | std::ios::trunc) << index;
    std::ofstream(folder() + "/fuzz-ja.dict", std::ios::binary | std::ios::trunc) << dict;
  }
  for (const VoDictionary &d : VoDictionaryServices::copyAvailableDictionaries()) {
    for (const char *key : {"亜", "かな", "00-database-info"}) {
      std::vector<std::string> entries = VoDictdRecords(key, "", d);
      for (const std::string &e : entries) (void)VoDictPageView::textOfHTML(e);
    }
  }
  return 0;
}
