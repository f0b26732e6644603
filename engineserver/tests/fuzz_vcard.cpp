// Arbitrary vCard files in the address-book folder: the card reader, the owner card, the
// persons and their property pairs. Byte 0 picks the search key; the rest is the file.
#include "QELAddressBook.h"
#include "QELAddressMe.h"

#include "ZvLog.h"
#include "fuzz_seeds.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// mkdtemp overwrites the X's in place, so this must stay a writable array; the book, the card
// writer and the exit handler all read the finished path from it.
char gFolder[] = "/tmp/zvfuzz-vcard-XXXXXX";
unsigned gInput = 0;

// One book serves every input: the first call makes the folder, then the book, and returns only
// once its status has reached 2, so no search starts earlier.
qel2server::QELAddressBook &book() {
  static qel2server::QELAddressBook *b = [] {
    ZvLogSetSink([](int, const char *, const char *) {});
    if (mkdtemp(gFolder) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(gFolder, ec);
    });
    auto *ab = new qel2server::QELAddressBook(
        [] { return std::make_shared<qel2server::QELABAddressBook>(std::string(gFolder)); });
    while (ab->status() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ab;
  }();
  return *b;
}

const char16_t *const kKeys[] = {u"やま", u"tan", u"山田", u"自分", u"やまa", u"ヵ"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  qel2server::QELAddressBook &ab = book();
  // The zero-size return above keeps size - 1 from wrapping; a one-byte input gives an empty card.
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  qel2server::QELParseOwnerCard(text);
  // A new file name each time, so that the book always sees the change.
  std::string previous = std::string(gFolder) + "/in" + std::to_string(gInput) + ".vcf";
  // The folder keeps one card at a time. The first input finds no in0.vcf, which remove accepts,
  // and writes in1.vcf; the second removes in1.vcf and writes in2.vcf.
  std::filesystem::remove(previous);
  // The temporary stream closes at the end of this statement, so the whole card is on disk before
  // the search. Binary mode keeps its line ends as given.
  std::ofstream(std::string(gFolder) + "/in" + std::to_string(++gInput) + ".vcf", std::ios::binary) << text;
  // The modulo keeps any byte in range: with six keys, 7 picks u"tan".
  std::u16string key = kKeys[data[0] % std::size(kKeys)];
  ZvPlistValue::Array found = ab.search(&key);
  for (const ZvPlistValue &entry : found) {
    const ZvPlistValue *uid = entry.get(qel2server::kABUIDProperty);
    if (uid != nullptr) ab.propertiesForUniqueId(uid->stringValue());
  }
  for (const qel2server::QELABPerson *p : ab.searchPersonsForKey(&key))
    for (const char *property : {"Phone", "Address", "ABPersonFlags", "First"}) ab.dataArrayForProperty(*p, property);
  return 0;
}

zvfuzz::Seeds ZvFuzzSeeds() {
  const std::string card =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nN:山田;花子;;;\r\nX-PHONETIC-LAST-NAME:やまだ\r\n"
      "ORG:山田商事;営業部\r\nTEL;type=CELL:090\r\nitem1.EMAIL;type=INTERNET:tan@example.jp\r\n"
      "item1.X-ABLabel:_$!<Home>!$_\r\nURL:http://x\r\nADR;type=HOME:;;T;C;S;100;JP\r\n"
      "X-ZORIVANE2-ME:1\r\nEND:VCARD\r\n";
  // Bare LF line ends and a folded name: the line starting with a space continues the one before,
  // giving Smith.
  const std::string folded = "BEGIN:VCARD\nUID:b\nN:Smi\n th;John\nEMAIL;TYPE=\"WORK,pref\":tanaka@x\nEND:VCARD\n";
  return {{"card", zvfuzz::Tagged(0, zvfuzz::Text(card))},
          {"owner", zvfuzz::Tagged(3, zvfuzz::Text(card))},
          {"folded", zvfuzz::Tagged(1, zvfuzz::Text(folded))}};
}
