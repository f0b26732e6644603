// The address book's owner card: vCard files (*.vcf) in "<user data>/AddressBook"; the owner
// card is the card that carries the line "X-ZORIVANE2-ME:1". Names come from N (last;first)
// and X-PHONETIC-LAST-NAME / X-PHONETIC-FIRST-NAME.
#ifndef QEL2SERVER_QELADDRESSME_H
#define QEL2SERVER_QELADDRESSME_H

#include <optional>
#include <string>

namespace qel2server {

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
