// The radical pop-up of the candidate windows: one item per radical choice of a radical list.
#include "VoCandWindows.h"

#include "VoSessionShortCutMenu.h"
#include "VoTankan.h"

#include <optional>
#include <string>

namespace {

// A "Candidate" text with its "%@" filled; empty when the table has no such text.
std::u16string Format(const char *key, const std::u16string &arg) {
  std::u16string format = VoLocalizedString("Candidate", key);
  // A lookup that gives back the key itself counts as a missing text.
  if (format.empty() || format == VoUTF16(key)) return {};
  const size_t at = format.find(u"%@");
  return at == std::u16string::npos ? format : format.replace(at, 2, arg);
}

}  // namespace

// The pop-up is emptied for any list type, then filled only for a radical list. This method can
// hide it but does not show it again.
void VoCandWindowController::buildRadicalPopUp(VoPopUpButton *popUp) {
  if (!popUp) return;
  popUp->removeAllItems();
  VoCandList *list = m_candList.get();
  if (!list || list->type() != kVoCandListRadical) return;
  const std::vector<std::u16string> choices = list->radicalChoices();
  if (choices.empty()) {
    popUp->setHidden(true);
    return;
  }
  VoTankan &tankan = VoTankan::sharedInstance();
  const std::u16string original = list->radicalOriginal();
  const uint16_t selectedRadical = list->selectedRadical();
  int number = 1;
  int selected = -1;
  for (const std::u16string &choice : choices) {
    std::u16string title;
    int tag = 0;
    // No code means the choice is itself a name, whose tag is looked up. A non-zero code is the
    // tag, and zero gives the plain parts title with tag 0.
    const std::optional<uint16_t> code = VoRadicalChoiceCode(choice);
    if (!code) {
      title = choice;
      tag = tankan.radicalCodeForName(choice);
    } else if (*code != 0) {
      tag = *code;
      std::optional<std::u16string> name = tankan.radicalNameForCode(*code);
      // Without a name of its own, a code falls back to the one with its low four bits cleared:
      // 0x1234 tries 0x1230.
      if ((!name || name->empty()) && (*code & 0xF) != 0)
        name = tankan.radicalNameForCode(static_cast<uint16_t>(*code & ~0xF));
      if (name && !name->empty()) {
        title = Format("kCandStr_RadicalFormat", *name);
      } else {
        title = Format("kCandStr_PartsFormat", original);
        // The number is raised before use, so the first numbered title ends in 2.
        if (!title.empty()) title += u" " + VoUTF16(std::to_string(++number));
      }
    } else {
      title = Format("kCandStr_PartsFormat", original);
    }
    if (title.empty()) continue;
    popUp->addItemWithTitle(title);
    VoMenuModelItem &item = popUp->menu().items.back();
    item.tag = tag;
    item.action = [this](const VoMenuModelItem &i) { performRadicalChoice(i.tag); };
    // Skipped choices make item and choice positions differ, so the index comes from the item
    // count. The first matching tag wins.
    if (tag == selectedRadical && selected < 0) selected = static_cast<int>(popUp->numberOfItems()) - 1;
  }
  if (selected >= 0) popUp->selectItemAtIndex(selected);
  if (popUp->numberOfItems() < 2) popUp->setHidden(true);
}
