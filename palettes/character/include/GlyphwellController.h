// GlyphwellController: the character palette's controller. Search panels above and the
// information area below (the large preview, the font name and the information panels),
// divided by a split view; tabs from the resource Panels.plist; one current character that
// flows from the selected search panel to the preview and the information panels and is
// sent to the input method's remote-input session; favourites and recents.
//
// Settings live in the palette server's defaults (kGWFontManagerDefaultsDomain); the input
// method's "PrivateMode" is read from its own domain at every send.
//
// Main thread only.
#ifndef GLYPHWELL_CONTROLLER_H
#define GLYPHWELL_CONTROLLER_H

#include "GWCharacter.h"
#include "GWCharacterView.h"
#include "GWControls.h"
#include "GWPanels.h"
#include "VoInputPalette.h"
#include "ZvPlist.h"
#include "ZvSplitView.h"
#include "ZvTabView.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char *kGWGlyphwellSelectedCharacterDidChangeNotification = "GWGlyphwellSelectedCharacterDidChange";
inline constexpr const char *kGWGlyphwellDidAddFavoriteNotification = "GWGlyphwellDidAddFavorite";
inline constexpr const char *kGWGlyphwellDidRemoveFavoriteNotification = "GWGlyphwellDidRemoveFavorite";
inline constexpr const char *kGWGlyphwellDidAddRecentNotification = "GWGlyphwellDidAddRecent";
inline constexpr const char *kGWGlyphwellDidRemoveRecentNotification = "GWGlyphwellDidRemoveRecent";
inline constexpr const char *kGWGlyphwellCharacterObject = "CharacterObject";
inline constexpr const char *kGWGlyphwellIndex = "Index";
inline constexpr size_t kGWGlyphwellMaxRecents = 256;
// The complex search's panel (Panels.plist), which takes a reading the input method sends.
inline constexpr const char *kComplexSearchIdentifier = "ComplexSearch";


class GWFontPanel;

// The input method's remote-input session (one-way "inputText:").
class GWRemoteInputSession {
 public:
  virtual ~GWRemoteInputSession() = default;
  // False when the text could not be sent.
  virtual bool inputText(const VoAttributedString &text, bool plain) = 0;
  // The class method remoteInputSession: the session, or null when no server answers.
  static std::shared_ptr<GWRemoteInputSession> remoteInputSession();
  // Tests replace how the session is found.
  static void setProvider(std::function<std::shared_ptr<GWRemoteInputSession>()> provider);
};

// The wire form of a text (VoRemoteInputTextPlist).
ZvPlistValue GWTextToPlist(const VoAttributedString &text, bool plain);

// The palette server's defaults, read and written through to their file.
class GWUserDefaults {
 public:
  explicit GWUserDefaults(std::string path) : m_path(std::move(path)) {}
  static GWUserDefaults &standard();
  ZvPlistValue objectForKey(const std::string &key) const;
  void setObject(const std::string &key, const ZvPlistValue &value);
  void removeObject(const std::string &key);
  bool synchronize() const { return m_lastWrite; }
  const std::string &path() const { return m_path; }

 private:
  std::string m_path;
  bool m_lastWrite = true;
};

class GlyphwellController : public VoInputPaletteController {
 public:
  GlyphwellController();
  ~GlyphwellController() override;
  bool initWithWindow(std::unique_ptr<ZvWindow> window) override;
  // The object as a controller (a notification's object), or null.
  static GlyphwellController *controllerFromObject(const void *object);

  std::unique_ptr<ZvWindow> windowFromNib(const std::string &nibName) override;
  void windowDidLoad() override;
  void searchForKey(const ZvPlistValue &key) override;
  void clientSessionDidChange(const ZvPlistValue &properties) override;
  void close() override;
  void windowWillClose() override;
  bool respondsToCommand(const std::string &selector) const override;
  void performCommand(const std::string &selector) override;
  void insertNewline();

  // Where Panels.plist is read (the bundle's resource unless set).
  void setPanelInfosPath(std::string path) { m_panelInfosPath = std::move(path); }
  bool loadPanelInfos();
  void setupPanels();
  GWSearchController *searchControllerForIdentifier(const std::string &identifier);
  GWInfoController *infoControllerForIdentifier(const std::string &identifier);
  GWSearchController *selectedSearchController();
  GWInfoController *selectedInfoController();
  bool selectSearchControllerWithIdentifier(const std::string &identifier);

  // Characters.
  const std::optional<GWCharacter> &currentCharacter() const { return m_currentCharacter; }
  void setCurrentCharacter(const std::optional<GWCharacter> &c);
  const std::optional<GWCharacter> &selectedCharacter() const { return m_selectedCharacter; }
  void setSelectedCharacter(const std::optional<GWCharacter> &c);
  void clearSelectedCharacter() { m_selectedCharacter.reset(); }
  void updateSelectedCharacter();
  void updateInformation();
  bool supportsUnicode() const { return m_supportsUnicode; }
  bool supportsGlyph() const { return m_supportsGlyph; }

  // Favourites and recents.
  const std::vector<GWCharacter> &favorites();
  bool addFavorite(const std::optional<GWCharacter> &c);
  bool removeFavorite(const std::optional<GWCharacter> &c);
  bool clearFavorites();
  const std::vector<GWCharacter> &recents();
  bool addRecent(const std::optional<GWCharacter> &c);
  bool removeRecent(const std::optional<GWCharacter> &c);
  bool clearRecents();
  // User info of the last notification of that name posted ({"CharacterObject": archive,
  // "Index": integer}; null for none).
  ZvPlistValue lastUserInfo(const std::string &name) const;

  // Actions.
  void send();
  void searchString();
  void addRemoveFavorite();
  void showFontPanel();
  void changeInformation(const std::string &itemIdentifier);
  void characterViewDidAcceptDrop();

  // Layout of the split view.
  double minHeightForSearchController(GWSearchController *panel);
  double minHeightForInfoController(GWInfoController *panel);
  double appropriateHeightForInfoController(GWInfoController *panel);
  ZvSize windowMinSizeForSearchController(GWSearchController *panel);
  ZvSize windowMinSizeForInfoController(GWInfoController *panel);
  ZvSize windowMinSize() const { return m_windowMinSize; }
  void splitViewResizeSubviewsWithOldSize(ZvSize oldSize);
  void splitViewDidResizeSubviews();
  double constrainMaxCoordinate(double proposed, long divider);
  double constrainSplitPosition(double proposed, long divider);
  bool shouldCollapseInfoForDoubleClick(long divider);
  // Sets the window's frame and lays the content out again (a window resize).
  void setWindowFrame(const ZvRect &frame);

  // Outlets.
  ZvSplitView *splitView() const { return m_splitView.get(); }
  ZvView *searchSubview() const { return m_searchSubview.get(); }
  ZvView *infoSubview() const { return m_infoSubview.get(); }
  ZvTabView *searchTabView() const { return m_searchTabView.get(); }
  ZvTabView *infoTabView() const { return m_infoTabView.get(); }
  GWSearchField *searchField() const { return m_searchField.get(); }
  GWTextField *fontNameField() const { return m_fontNameField.get(); }
  ZvView *fontCautionBadge() const { return m_fontCautionBadge.get(); }
  GWCharacterView *characterView() const { return m_characterView.get(); }
  GWTextField *infoLabel() const { return m_infoLabel.get(); }
  GWButton *sendButton() const { return m_sendButton.get(); }
  GWButton *favoriteButton() const { return m_favoriteButton.get(); }
  GWTextField *statusField() const { return m_statusField.get(); }
  ZvView *statusIcon() const { return m_statusIcon.get(); }
  GWFontPanel *fontPanel();

 private:
  void searchTabViewWillSelect(ZvTabViewItem *item);
  void searchTabViewDidSelect(ZvTabViewItem *item);
  void infoTabViewWillSelect(ZvTabViewItem *item);
  void infoTabViewDidSelect(ZvTabViewItem *item);
  void resizeForSearchController(GWSearchController *panel);
  void resizeForInfoController(GWInfoController *panel);
  void growWindowBy(double shortfall, const ZvRect &frame);
  void layoutContent();
  void layoutInfoPane();
  void placeLowerPane(double height);
  std::vector<GWCharacter> loadCharacters(const char *key);
  void storeCharacters(const char *key, const std::vector<GWCharacter> &list);
  void post(const char *name, const GWCharacter *c, long index);
  std::string L(const std::string &key, const std::string &value = std::string()) const;
  bool privateMode() const;

  std::shared_ptr<ZvSplitView> m_splitView;
  std::shared_ptr<GWLayoutView> m_searchSubview, m_infoSubview, m_content;
  std::shared_ptr<ZvTabView> m_searchTabView, m_infoTabView;
  std::shared_ptr<GWSearchField> m_searchField;
  std::shared_ptr<GWTextField> m_fontNameField;
  std::shared_ptr<ZvColorView> m_fontCautionBadge;
  std::shared_ptr<GWCharacterView> m_characterView;
  std::shared_ptr<GWTextField> m_infoLabel;
  std::shared_ptr<GWButton> m_sendButton, m_favoriteButton;
  std::shared_ptr<GWTextField> m_statusField;
  std::shared_ptr<ZvColorView> m_statusIcon;
  std::optional<ZvPlistValue> m_panelInfos;
  std::string m_panelInfosPath;
  std::map<std::string, std::unique_ptr<GWSearchController>> m_searchControllers;
  std::map<std::string, std::unique_ptr<GWInfoController>> m_infoControllers;
  std::optional<std::vector<GWCharacter>> m_favorites, m_recents;
  std::optional<GWCharacter> m_selectedCharacter, m_currentCharacter;
  bool m_supportsUnicode = true, m_supportsGlyph = false;
  ZvSize m_windowMinSize;
  std::map<std::string, ZvPlistValue> m_lastUserInfo;
  std::unique_ptr<GWFontPanel> m_fontPanel;
  bool m_settingUp = false;
};

#endif
