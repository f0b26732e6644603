/*
 * Reads vCard files and extracts the names of the card marked as the owner's. The folder's files
 * are cut into card texts, each text is unfolded and split into content lines, and those lines
 * fill a card that is handed back if the marker was seen. No state is kept between calls. A
 * missing folder or an unmarked card gives an empty result, not an error.
 */
#include "QELAddressMe.h"

#include "Votra/VoFileDefaults.h"
#include "ZvPlist.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <vector>

namespace qel2server {

std::string QELVCardUpper(std::string s) {
  // The cast matters: toupper is undefined for negative values, which bytes of UTF-8 text become
  // where char is signed.
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

namespace {

// An empty component becomes no value, so "N:;Taro" leaves the last name unset and sets the first
// name.
std::optional<std::u16string> nonEmpty(const std::string &s) {
  if (s.empty()) return std::nullopt;
  return ZvPlistUTF16(s);
}

}  // namespace

std::string QELAddressBookFolder() {
  std::string data = VoFileDefaults::userDataPath();
  return data.empty() ? std::string() : data + "/AddressBook";
}

std::vector<std::string> QELVCardComponents(const std::string &value) {
  // Starting with one empty component guarantees at least one element, so callers may read index 0
  // even for an empty value.
  std::vector<std::string> out(1);
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    // A backslash at the very end has nothing to escape and is kept as text. The value "a\;b;c"
    // gives "a;b" and "c".
    if (c == '\\' && i + 1 < value.size()) {
      char n = value[++i];
      out.back().push_back(n == 'n' || n == 'N' ? '\n' : n);
    } else if (c == ';') {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
}

std::vector<QELVCardLine> QELVCardLines(const std::string &text) {
  // Unfold continuation lines (a line starting with a space or tab continues the last).
  std::vector<std::string> raw;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !raw.empty())
      raw.back() += line.substr(1);
    else
      raw.push_back(line);
  }
  std::vector<QELVCardLine> lines;
  for (const std::string &l : raw) {
    size_t colon = l.find(':');
    if (colon == std::string::npos) continue;
    QELVCardLine out;
    std::string head = l.substr(0, colon);
    size_t semi = head.find(';');
    std::string name = QELVCardUpper(head.substr(0, semi));
    size_t dot = name.find('.');  // item1.X-... groups
    if (dot != std::string::npos) {
      out.group = name.substr(0, dot);
      name = name.substr(dot + 1);
    }
    out.name = std::move(name);
    // For "TEL;TYPE=WORK;PREF" the loop yields "TYPE=WORK" and "PREF"; without a ';' semi is
    // already npos and no parameter is added.
    while (semi != std::string::npos) {
      size_t next = head.find(';', semi + 1);
      out.params.push_back(head.substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1));
      semi = next;
    }
    out.value = l.substr(colon + 1);
    lines.push_back(std::move(out));
  }
  return lines;
}

std::optional<QELOwnerCard> QELParseOwnerCard(const std::string &text) {
  QELOwnerCard card;
  bool me = false;
  for (const QELVCardLine &l : QELVCardLines(text)) {
    const std::string &name = l.name;
    const std::string &value = l.value;
    if (name == "X-ZORIVANE2-ME") {
      me = value == "1" || QELVCardUpper(value) == "TRUE";
    } else if (name == "N") {
      std::vector<std::string> parts = QELVCardComponents(value);
      card.lastName = nonEmpty(parts[0]);
      if (parts.size() > 1) card.firstName = nonEmpty(parts[1]);
    } else if (name == "X-PHONETIC-LAST-NAME") {
      card.phoneticLastName = nonEmpty(QELVCardComponents(value)[0]);
    } else if (name == "X-PHONETIC-FIRST-NAME") {
      card.phoneticFirstName = nonEmpty(QELVCardComponents(value)[0]);
    }
  }
  // The marker may follow the names, so they are gathered first and dropped here if it was absent.
  if (!me) return std::nullopt;
  return card;
}

std::vector<std::string> QELVCardTexts(const std::string &folder) {
  std::vector<std::string> cards;
  if (folder.empty()) return cards;
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return cards;
  std::vector<std::string> names;
  while (dirent *e = readdir(dir)) {
    std::string n = e->d_name;
    if (n.size() > 4 && QELVCardUpper(n.substr(n.size() - 4)) == ".VCF") names.push_back(n);
  }
  closedir(dir);
  // readdir gives no fixed order; sorting makes the choice among several marked cards repeatable.
  std::sort(names.begin(), names.end());
  for (const std::string &n : names) {
    std::ifstream file(folder + "/" + n, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The conversion keeps the length, so offsets found in the upper-case copy also hold in the
    // original text.
    std::string upperText = QELVCardUpper(text);
    // A file may hold several cards.
    size_t at = 0;
    while (true) {
      size_t begin = upperText.find("BEGIN:VCARD", at);
      if (begin == std::string::npos) break;
      size_t end = upperText.find("END:VCARD", begin);
      // A card without an end line runs to the end of the file and is the last one taken from it.
      cards.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
      if (end == std::string::npos) break;
      at = end + 9;
    }
  }
  return cards;
}

std::optional<QELOwnerCard> QELReadOwnerCard(const std::string &folder) {
  for (const std::string &text : QELVCardTexts(folder))
    if (auto card = QELParseOwnerCard(text)) return card;
  return std::nullopt;
}

}  // namespace qel2server
