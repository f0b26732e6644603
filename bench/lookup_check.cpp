// zv-lookup-check: the dictionary lookup window on the system's dictd dictionaries (a data
// check beside the benchmarks, not a test): looks a word up as the candidate window does,
// prints the dictionaries offered and the page shown, and writes the window's picture.
//
//   zv-lookup-check <word> [<picture.png>]      (QT_QPA_PLATFORM=offscreen is not needed)
#include "VoCandCell.h"
#include "VoCandList.h"
#include "VoDictWindow.h"
#include "ZvRunLoop.h"
#include "ZvUnicode.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::u16string Utf16(const std::string &s) { return ZvUTF16(s); }

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zv-lookup-check <word> [<picture.png>]\n");
    return 2;
  }
  const std::u16string word = Utf16(argv[1]);
  // A candidate list of the one word, found in the dictionaries' check.
  std::vector<uint16_t> text(word.begin(), word.end());
  text.push_back(0);
  QELRPCCandInf inf{};
  inf.len = static_cast<uint8_t>(word.size());
  auto list = std::make_shared<VoCandList>();
  list->setType(kVoCandListEngine, 0, 1, text.data(), &inf, 1, nullptr);
  list->setSelIndex(1);
  std::vector<uint16_t> raw = {0};
  list->setDcsInfoKey(text.data(), raw.data(), 1);
  list->setDcsInfoStatus(kVoDCSFound, 1);

  VoDictWindowController c;
  if (!c.searchForCandList(list.get(), 1) ||
      !ZvRunLoop::main().runUntil([&] { return c.isVisible() && c.dictPopUp()->numberOfItems() > 0; },
                                  std::chrono::seconds(30))) {
    std::fprintf(stderr, "zv-lookup-check: no dictionary has %s\n", argv[1]);
    return 1;
  }
  for (const VoMenuModelItem &item : c.dictPopUp()->menu().items) {
    std::printf("dictionary: %s\n", VoUTF8(item.title).c_str());
  }
  std::printf("page:\n%s\n", VoUTF8(c.dictView()->text()).c_str());
  if (argc > 2) {
    auto picture = c.window()->snapshot();
    if (!picture || !picture->writePNG(argv[2])) {
      std::fprintf(stderr, "zv-lookup-check: cannot write %s\n", argv[2]);
      return 1;
    }
  }
  return 0;
}
