// A text-input client over a model of the client's text, shared by the IBus and terminal
// hosts: the plain text around the caret that the client reported (or, for a host that owns
// its text, everything committed so far), the caret and anchor in it, and the marked text we
// show at the caret. What the session does to the text goes out through a sink.
//
// Every position is in UTF-16 units. The document the session sees is the text with the
// selection replaced by the marked text while there is one. Main thread only.
#ifndef IMK_IMKDOCUMENTCLIENT_H
#define IMK_IMKDOCUMENTCLIENT_H

#include "IMK/IMKClient.h"

#include <algorithm>

class IMKDocumentSink {
 public:
  virtual ~IMKDocumentSink() = default;
  // The marked text (empty: none), its clause marks and the caret inside it.
  virtual void preeditChanged(const std::u16string &text, const std::vector<IMKClauseMark> &marks,
                              uint64_t caret) = 0;
  // Removes length units starting offset units from the caret (negative: before it).
  virtual void deleteSurrounding(int64_t offset, uint64_t length) = 0;
  virtual void commit(const std::u16string &text) = 0;
  virtual void inputModeSelected(const std::string &) {}
};

class IMKDocumentClient : public TextInputClient {
 public:
  // keepsText: the host owns the text (terminal), so committed text stays in the model;
  // otherwise the client reports its text again and a commit only moves the caret.
  IMKDocumentClient(IMKDocumentSink *sink, bool keepsText)
      : m_sink(sink), m_keepsText(keepsText), m_textKnown(keepsText) {}

  // The text around the caret as the client reports it (caret and anchor in units).
  void setSurroundingText(const std::u16string &text, uint64_t caret, uint64_t anchor);
  void clearSurroundingText();
  const std::u16string &text() const { return m_text; }
  uint64_t caret() const { return m_caret; }
  uint64_t anchor() const { return m_anchor; }
  // The caret's line rectangle in screen coordinates, y upwards.
  void setCaretRect(const IMKRect &rect) { m_caretRect = rect; }
  const IMKRect &caretRect() const { return m_caretRect; }
  void setIdentifier(const std::string &id) { m_identifier = id; }
  void setKeyboardType(uint32_t type) { m_keyboardType = type; }
  // Forgets the marked text without telling the sink (the host already cleared it).
  void dropMarkedText();
  const std::u16string &markedText() const { return m_marked; }
  const std::vector<IMKClauseMark> &marks() const { return m_marks; }

  void setMarkedText(const VoAttributedString &text, const std::vector<IMKClauseMark> &marks, IMKRange selection,
                     IMKRange replacement) override;
  void insertText(const VoAttributedString &text, IMKRange replacement) override;
  IMKRange selectedRange() override;
  IMKRange markedRange() override;
  std::optional<VoAttributedString> attributedSubstringFromRange(IMKRange range) override;
  uint64_t length() override;
  std::optional<std::u16string> stringFromRange(IMKRange range, IMKRange *actualRange) override;
  std::optional<IMKTextAttributes> attributesForCharacterIndex(uint64_t index, IMKRect *lineRect) override;
  uint64_t characterIndexForPoint(IMKPoint point, int trackingMode, bool *inMarkedRange) override;
  std::string bundleIdentifier() override { return m_identifier; }
  bool supportsUnicode() override { return true; }
  std::optional<bool> supportsProperty(uint32_t) override { return std::nullopt; }
  std::vector<std::string> validAttributesForMarkedText() override { return {}; }
  uint32_t keyboardType() override { return m_keyboardType; }
  void selectInputMode(const std::string &modeName) override { m_sink->inputModeSelected(modeName); }
  void overrideKeyboardWithKeyboardNamed(const std::string &) override {}

 private:
  uint64_t selectionStart() const { return std::min(m_caret, m_anchor); }
  uint64_t selectionEnd() const { return std::max(m_caret, m_anchor); }
  std::u16string document() const;
  // Removes [location, location+length) of the document outside the marked text.
  void removeFromText(uint64_t location, uint64_t length);

  IMKDocumentSink *m_sink;
  bool m_keepsText;
  // Whether m_text is the client's text (else only the marked text is known).
  bool m_textKnown;
  std::u16string m_text;
  uint64_t m_caret = 0, m_anchor = 0;
  std::u16string m_marked;
  std::vector<IMKClauseMark> m_marks;
  IMKRange m_markedSelection{0, 0};
  IMKRect m_caretRect{{0, 0}, 1, 16};
  std::string m_identifier;
  uint32_t m_keyboardType = 0;
};

#endif
