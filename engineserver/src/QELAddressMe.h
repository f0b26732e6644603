// The address book's owner card: vCard files (*.vcf) in "<user data>/AddressBook"; the owner
// card is the card that carries the line "X-ZORIVANE2-ME:1". Names come from N (last;first)
// and X-PHONETIC-LAST-NAME / X-PHONETIC-FIRST-NAME.
#ifndef QEL2SERVER_QELADDRESSME_H
#define QEL2SERVER_QELADDRESSME_H

#include <optional>
#include <string>
#include <vector>

namespace qel2server {

// One content line of a vCard: group and name in upper case, the parameters as written
// (after the name, ';'-separated), the value after the first ':'.
struct QELVCardLine {
  std::string group, name;
  std::vector<std::string> params;
  std::string value;
};

// ASCII letters in upper case, as vCard names and parameters compare.
std::string QELVCardUpper(std::string s);
// The unfolded content lines of one card's text.
std::vector<QELVCardLine> QELVCardLines(const std::string &text);
// A structured value split at unescaped ';', the vCard escapes undone.
std::vector<std::string> QELVCardComponents(const std::string &value);
// The texts of the cards of the folder's *.vcf files, files in name order (none without
// the folder).
std::vector<std::string> QELVCardTexts(const std::string &folder);

struct QELOwnerCard {
  std::optional<std::u16string> lastName, firstName, phoneticLastName, phoneticFirstName;
};

std::string QELAddressBookFolder();
// The owner card of the folder, or nothing (no folder, no marked card).
std::optional<QELOwnerCard> QELReadOwnerCard(const std::string &folder);
// One vCard text: the card when it is marked as the owner's.
std::optional<QELOwnerCard> QELParseOwnerCard(const std::string &text);

}  // namespace qel2server

#endif
