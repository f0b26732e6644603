// GWEmojiSearch: the category panel over Emoji.plist. Emoji the category's font cannot draw
// as one glyph are dropped at creation. Emoji that take a skin tone show in the tone last
// chosen for them (user default "EmojiFitzPatriks"); the grid's context menu offers the five
// tones and the plain form. A search key that is an emoji of the lists selects the panel,
// its category and the emoji.
//
// Main thread only.
#ifndef GW_EMOJI_SEARCH_H
#define GW_EMOJI_SEARCH_H

#include "GWCategorySearch.h"

#include <map>
#include <optional>
#include <string>

inline constexpr const char *kGWEmojiFitzPatriksKey = "EmojiFitzPatriks";

class GWEmojiSearch : public GWCategorySearch {
 public:
  explicit GWEmojiSearch(const std::string &identifier);
  ~GWEmojiSearch() override;
  // Registers the class "GWEmojiSearchController" (with the category panel's view builder).
  static void registerClass();

  std::string categoryListPath() const override;
  // The drops happen on first use of the list (after a subclass may name another file).
  const std::vector<ZvPlistValue> &preparedCategories();

  std::optional<GWCharacter> characterMatrixViewCharacterValue(GWCharacterMatrixView &, int64_t row, int64_t column) override;
  bool respondsToMenuForCharacter() const override { return true; }
  bool characterMatrixViewMenu(GWCharacterMatrixView &view, ZvMenu &menu, const GWCharacter &character, int64_t row,
                               int64_t column) override;
  void prepareEmoji();
  static bool characterIsEmojiModifierBase(const std::u16string &string);
  static bool canDrawString(const std::u16string &string, CTFontRef font);
  static std::u16string emojiModifierBaseForString(const std::u16string &string, std::optional<std::u16string> *modifier);
  static std::u16string stringSkinTone(const std::u16string &string, const std::optional<std::u16string> &tone);
  // Action of a tone item: its title.
  void selectEmojiModifier(const std::string &title);
  bool searchForKey(const ZvPlistValue &key) override { return searchAndSelect(key, nullptr); }
  bool searchAndSelect(const ZvPlistValue &key, GlyphwellController *controller) override;
  std::string properCharacterAttributeName(const std::string &name) const;
  std::optional<GWCharacter> characterForSearchKey(const std::u16string &key, size_t categoryIndex);

  // The "EmojiName" table (emoji string to name); the bundle's EmojiName.strings unless set.
  void setEmojiNames(std::map<std::u16string, std::string> names) { m_names = std::move(names); }
  // The notes of the dropped emoji, as printed at preparation.
  const std::vector<std::string> &dropNotes() const { return m_dropNotes; }

 protected:
  void categoriesDidLoad() override { prepareEmoji(); }

 private:
  std::optional<std::u16string> storedTone(const std::u16string &base) const;
  std::optional<std::map<std::u16string, std::string>> m_names;
  std::vector<std::string> m_dropNotes;
  bool m_prepared = false;
};

// The attribute the detail panel shows for a name: the emoji panel's override, else the name.
std::string GWProperCharacterAttributeName(const GWSearchController *panel, const std::string &name);

#endif
