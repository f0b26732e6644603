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

namespace {

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Splits a structured value at unescaped ';' and undoes the vCard escapes.
std::vector<std::string> components(const std::string &value) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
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

std::optional<std::u16string> nonEmpty(const std::string &s) {
  if (s.empty()) return std::nullopt;
  return ZvPlistUTF16(s);
}

}  // namespace

std::string QELAddressBookFolder() {
  std::string data = VoFileDefaults::userDataPath();
  return data.empty() ? std::string() : data + "/AddressBook";
}

std::optional<QELOwnerCard> QELParseOwnerCard(const std::string &text) {
  // Unfold continuation lines (a line starting with a space or tab continues the last).
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty())
      lines.back() += line.substr(1);
    else
      lines.push_back(line);
  }
  QELOwnerCard card;
  bool me = false;
  for (const std::string &l : lines) {
    size_t colon = l.find(':');
    if (colon == std::string::npos) continue;
    std::string name = upper(l.substr(0, l.find(';') < colon ? l.find(';') : colon));
    size_t dot = name.find('.');  // item1.X-... groups
    if (dot != std::string::npos) name = name.substr(dot + 1);
    std::string value = l.substr(colon + 1);
    if (name == "X-ZORIVANE2-ME") {
      me = value == "1" || upper(value) == "TRUE";
    } else if (name == "N") {
      std::vector<std::string> parts = components(value);
      card.lastName = nonEmpty(parts[0]);
      if (parts.size() > 1) card.firstName = nonEmpty(parts[1]);
    } else if (name == "X-PHONETIC-LAST-NAME") {
      card.phoneticLastName = nonEmpty(components(value)[0]);
    } else if (name == "X-PHONETIC-FIRST-NAME") {
      card.phoneticFirstName = nonEmpty(components(value)[0]);
    }
  }
  if (!me) return std::nullopt;
  return card;
}

std::optional<QELOwnerCard> QELReadOwnerCard(const std::string &folder) {
  if (folder.empty()) return std::nullopt;
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (dirent *e = readdir(dir)) {
    std::string n = e->d_name;
    if (n.size() > 4 && upper(n.substr(n.size() - 4)) == ".VCF") names.push_back(n);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string &n : names) {
    std::ifstream file(folder + "/" + n, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file may hold several cards.
    size_t at = 0;
    while (true) {
      size_t begin = upper(text).find("BEGIN:VCARD", at);
      if (begin == std::string::npos) break;
      size_t end = upper(text).find("END:VCARD", begin);
      std::string one = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
      if (auto card = QELParseOwnerCard(one)) return card;
      if (end == std::string::npos) break;
      at = end + 9;
    }
  }
  return std::nullopt;
}

}  // namespace qel2server
