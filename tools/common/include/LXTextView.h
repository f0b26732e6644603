// The text view that keeps the glyph information of glyph-variant characters through
// input-method text, RTF pastes and the clean-up of attributes after every edit. Glyph
// information is a character-format property (kLXGlyphInfoProperty: the CID and the
// collection) on the run of the glyph's base string.
//
// The view saves the glyph runs of incoming text at the place the text lands, lets the
// editor insert it, and when the document has processed the edit puts the saved runs back
// and strips every attribute but the font, the glyph information, the original font and
// the paragraph style.
//
// Main thread only.
#ifndef LX_TEXT_VIEW_H
#define LX_TEXT_VIEW_H

#include "Votra/VoAttributedString.h"
#include "ZvRTF.h"

#include <QtWidgets/QTextEdit>

#include <optional>
#include <vector>

inline constexpr int kLXGlyphInfoProperty = QTextFormat::UserProperty + 0x4C58;
inline constexpr int kLXOriginalFontProperty = QTextFormat::UserProperty + 0x4C59;

struct LXGlyphEntry {
  uint16_t cid = 0;
  uint16_t collection = 0;
  int location = 0;
  int length = 0;
  friend bool operator==(const LXGlyphEntry &, const LXGlyphEntry &) = default;
};

class LXTextView : public QTextEdit {
 public:
  explicit LXTextView(QWidget *parent = nullptr);

  std::vector<LXGlyphEntry> &glyphInfos() { return m_glyphInfos; }
  void saveGlyphInfos(const VoAttributedString &text, int offset);
  void saveGlyphInfos(const ZvRTFText &text, int offset);
  void restoreGlyphInfos();
  static QStringList validAttributesForMarkedText();

  // The input method's text: replacement (location, length) or the marked range, else the
  // selection.
  void setMarkedText(const VoAttributedString &text, std::optional<std::pair<int, int>> replacementRange = {});
  void unmarkText();
  void insertText(const VoAttributedString &text, std::optional<std::pair<int, int>> replacementRange = {});
  // Pasting: RTF keeps its glyph runs but takes the view's own font and attributes.
  bool readSelectionFromMimeData(const QMimeData *source);

  // A one-line field: Tab moves the focus and Return and Enter go to the window (its
  // default button) instead of entering a tab or a line break.
  void setSingleLine(bool on);

  // The text with its glyph runs, and setting it.
  VoAttributedString attributedString() const;
  void setAttributedString(const VoAttributedString &text);
  // The glyph runs of the text as they stand.
  std::vector<LXGlyphEntry> glyphRuns() const;

 protected:
  void insertFromMimeData(const QMimeData *source) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void textStorageDidProcessEditing();
  void insertAt(const VoAttributedString &text, int start, int length);

  std::vector<LXGlyphEntry> m_glyphInfos;
  std::optional<std::pair<int, int>> m_markedRange;
  bool m_processing = false;
  bool m_singleLine = false;
};

// The word register's notation field editor.
using LRTextView = LXTextView;

#endif
