/*
 * A text editor that keeps glyph information on its characters, as a custom character property,
 * while reducing other formatting to the font. Text carrying glyphs comes in through input method
 * calls, RTF pastes or setAttributedString. Each of these first notes the glyph runs in
 * m_glyphInfos with their future document positions, then inserts plain text. The document's
 * contentsChanged signal then runs textStorageDidProcessEditing, which puts the noted runs on the
 * text and strips unwanted properties. Going the other way, glyphRuns and attributedString read
 * the property back from the document.
 */
#include "LXTextView.h"
#include "ZvQtText.h"

#include <QtCore/QMimeData>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

namespace {

// The pair is stored as a list of two integers, cid first; GlyphOf relies on that order and on the
// size of two.
QVariant GlyphValue(uint16_t cid, uint16_t collection) {
  return QVariant(QList<QVariant>{QVariant(int(cid)), QVariant(int(collection))});
}

std::optional<std::pair<uint16_t, uint16_t>> GlyphOf(const QTextCharFormat &format) {
  if (!format.hasProperty(kLXGlyphInfoProperty)) return std::nullopt;
  QList<QVariant> v = format.property(kLXGlyphInfoProperty).toList();
  if (v.size() != 2) return std::nullopt;
  return std::make_pair(static_cast<uint16_t>(v[0].toInt()), static_cast<uint16_t>(v[1].toInt()));
}

// Properties that stay on the text: the font's, the glyph information and the original font.
bool Kept(int property) {
  switch (property) {
    case QTextFormat::FontFamilies:
    case QTextFormat::FontStyleName:
    case QTextFormat::FontPointSize:
    case QTextFormat::FontPixelSize:
    case QTextFormat::FontSizeAdjustment:
    case QTextFormat::FontWeight:
    case QTextFormat::FontItalic:
    case QTextFormat::FontFixedPitch:
    case QTextFormat::FontStretch:
    case QTextFormat::FontStyleHint:
    case QTextFormat::FontStyleStrategy:
    case QTextFormat::FontKerning:
    case QTextFormat::FontHintingPreference:
    case QTextFormat::FontCapitalization:
    case QTextFormat::FontLetterSpacing:
    case QTextFormat::FontLetterSpacingType:
    case QTextFormat::FontWordSpacing:
    case kLXGlyphInfoProperty:
    case kLXOriginalFontProperty:
      return true;
    default:
      return false;
  }
}

}  // namespace

LXTextView::LXTextView(QWidget *parent) : QTextEdit(parent) {
  setAcceptRichText(true);
  connect(document(), &QTextDocument::contentsChanged, this, [this] { textStorageDidProcessEditing(); });
}

// Notes the glyph runs of a text about to be inserted at offset. The positions are those the
// characters will have afterwards, so a run at 2 in a text going to 5 is noted at 7.
void LXTextView::saveGlyphInfos(const VoAttributedString &text, int offset) {
  size_t i = 0;
  while (i < text.length()) {
    size_t start = 0, length = 0;
    const VoGlyphInfo *g = text.glyphInfoAtIndex(i, &start, &length);
    // A run of no length would leave i where it is and the loop would not end.
    if (length == 0) break;
    if (g) m_glyphInfos.push_back({g->cid, g->collection, static_cast<int>(start) + offset, static_cast<int>(length)});
    i = start + length;
  }
}

void LXTextView::saveGlyphInfos(const ZvRTFText &text, int offset) {
  int at = offset;
  for (const ZvRTFRun &run : text.runs()) {
    int n = static_cast<int>(run.text.size());
    if (run.attributes.glyph) m_glyphInfos.push_back({run.attributes.glyph->cid, run.attributes.glyph->collection, at, n});
    // Runs without a glyph advance the position too, or the later glyphs would land too far left.
    at += n;
  }
}

// Applies the noted runs to the document and forgets them, including those that do not fit, so an
// entry cannot turn up on unrelated text after a later edit.
void LXTextView::restoreGlyphInfos() {
  if (m_glyphInfos.empty()) return;
  int total = document()->characterCount() - 1;  // without the final paragraph separator
  QTextCursor cursor(document());
  cursor.beginEditBlock();
  for (const LXGlyphEntry &e : m_glyphInfos) {
    if (e.location < 0 || e.length <= 0 || e.location + e.length > total) continue;  // no longer fits
    cursor.setPosition(e.location);
    cursor.setPosition(e.location + e.length, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setProperty(kLXGlyphInfoProperty, GlyphValue(e.cid, e.collection));
    // Merging adds the glyph property and leaves the font already on those characters.
    cursor.mergeCharFormat(f);
  }
  cursor.endEditBlock();
  m_glyphInfos.clear();
}

QStringList LXTextView::validAttributesForMarkedText() {
  return {QStringLiteral("NSFont"), QStringLiteral("NSUnderline"), QStringLiteral("NSColor"),
          QStringLiteral("NSBackgroundColor"), QStringLiteral("NSMarkedClauseSegment"), QStringLiteral("NSGlyphInfo")};
}

void LXTextView::insertAt(const VoAttributedString &text, int start, int length) {
  // Must come before the insertion: insertText emits contentsChanged, and the handler for it
  // consumes the noted entries at once.
  saveGlyphInfos(text, start);
  QTextCursor cursor(document());
  cursor.setPosition(start);
  cursor.setPosition(start + length, QTextCursor::KeepAnchor);
  QTextCharFormat typing = currentCharFormat();
  // Without this the whole inserted text would inherit the glyph of the character at the caret;
  // the right glyphs come from the noted entries.
  typing.clearProperty(kLXGlyphInfoProperty);
  cursor.insertText(ZvQtString(text.string()), typing);
  setTextCursor(cursor);
}

void LXTextView::setMarkedText(const VoAttributedString &text, std::optional<std::pair<int, int>> replacementRange) {
  // The range is a start and a length. An explicit range wins, then the text still being composed,
  // then the selection, which has length 0 for a plain caret.
  std::pair<int, int> range;
  if (replacementRange) range = *replacementRange;
  else if (m_markedRange) range = *m_markedRange;
  else range = {textCursor().selectionStart(), textCursor().selectionEnd() - textCursor().selectionStart()};
  insertAt(text, range.first, range.second);
  // The marked range now covers the new text: composing two units over a range starting at 3
  // leaves {3, 2}, which the next call replaces. Empty text ends the composition.
  m_markedRange = text.length() ? std::optional<std::pair<int, int>>({range.first, static_cast<int>(text.length())})
                                : std::nullopt;
}

void LXTextView::unmarkText() { m_markedRange.reset(); }

// Commits text. It picks its range as setMarkedText does, so a commit during composition replaces
// the marked text instead of following it.
void LXTextView::insertText(const VoAttributedString &text, std::optional<std::pair<int, int>> replacementRange) {
  std::pair<int, int> range;
  if (replacementRange) range = *replacementRange;
  else if (m_markedRange) range = *m_markedRange;
  else range = {textCursor().selectionStart(), textCursor().selectionEnd() - textCursor().selectionStart()};
  insertAt(text, range.first, range.second);
  m_markedRange.reset();
}

bool LXTextView::readSelectionFromMimeData(const QMimeData *source) {
  QByteArray rtf;
  if (source->hasFormat(QStringLiteral("text/rtf"))) rtf = source->data(QStringLiteral("text/rtf"));
  else if (source->hasFormat(QStringLiteral("application/rtf"))) rtf = source->data(QStringLiteral("application/rtf"));
  // Returning false leaves the document untouched and lets insertFromMimeData fall back to Qt's
  // own paste.
  if (rtf.isEmpty()) return false;
  std::optional<ZvRTFText> text = ZvRTFRead(std::string_view(rtf.constData(), static_cast<size_t>(rtf.size())));
  if (!text) return false;
  QTextCursor cursor = textCursor();
  // The inserted text replaces the selection, so its first character lands at the selection's
  // start, not at the caret, which may be at the other end.
  saveGlyphInfos(*text, cursor.selectionStart());
  // Only the plain string: the view's own font and attributes apply.
  QTextCharFormat typing = currentCharFormat();
  typing.clearProperty(kLXGlyphInfoProperty);
  cursor.insertText(ZvQtString(text->string()), typing);
  setTextCursor(cursor);
  return true;
}

void LXTextView::insertFromMimeData(const QMimeData *source) {
  if (!readSelectionFromMimeData(source)) QTextEdit::insertFromMimeData(source);
}

void LXTextView::setSingleLine(bool on) {
  m_singleLine = on;
  setTabChangesFocus(on);
  setLineWrapMode(on ? QTextEdit::NoWrap : QTextEdit::WidgetWidth);
}

void LXTextView::keyPressEvent(QKeyEvent *event) {
  if (m_singleLine && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    // An ignored key event goes on to the parent widget, so Return can still act on the
    // surrounding window although no line break is inserted.
    event->ignore();
    return;
  }
  // Typed characters never take over a neighbour's glyph.
  QTextCharFormat typing = currentCharFormat();
  if (typing.hasProperty(kLXGlyphInfoProperty)) {
    typing.clearProperty(kLXGlyphInfoProperty);
    setCurrentCharFormat(typing);
  }
  QTextEdit::keyPressEvent(event);
}

void LXTextView::textStorageDidProcessEditing() {
  // The edits below emit contentsChanged themselves; the flag stops them from starting this method
  // again.
  if (m_processing) return;
  m_processing = true;
  // The glyphs go on before the cleaning pass, which keeps their property.
  restoreGlyphInfos();
  // Keep only the font, the glyph information and the original font on every fragment.
  QTextCursor cursor(document());
  cursor.beginEditBlock();
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
      QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      QTextCharFormat format = fragment.charFormat();
      QTextCharFormat clean;
      bool stripped = false;
      const QMap<int, QVariant> properties = format.properties();
      for (auto p = properties.begin(); p != properties.end(); ++p) {
        if (Kept(p.key())) clean.setProperty(p.key(), p.value());
        else stripped = true;
      }
      // Fragments holding nothing but kept properties are left alone, which avoids needless edits.
      if (!stripped) continue;
      cursor.setPosition(fragment.position());
      cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      // setCharFormat replaces the whole format, whereas a merge would leave the unwanted
      // properties in place.
      cursor.setCharFormat(clean);
    }
  }
  cursor.endEditBlock();
  // Cleared after endEditBlock, because closing the block emits contentsChanged once more.
  m_processing = false;
}

VoAttributedString LXTextView::attributedString() const {
  QString plain = toPlainText();
  // Document positions serve as string indices here, since toPlainText turns each paragraph
  // separator into one newline.
  VoAttributedString out(ZvU16String(plain));
  for (const LXGlyphEntry &e : glyphRuns()) {
    VoGlyphInfo info;
    info.cid = e.cid;
    info.collection = e.collection;
    info.baseString = out.string().substr(static_cast<size_t>(e.location), static_cast<size_t>(e.length));
    out.setGlyphInfo(static_cast<size_t>(e.location), static_cast<size_t>(e.length), info);
  }
  return out;
}

void LXTextView::setAttributedString(const VoAttributedString &text) {
  m_glyphInfos.clear();
  m_markedRange.reset();
  // The entries are noted before setPlainText so that its change signal applies them; leftovers of
  // the previous text were dropped above.
  saveGlyphInfos(text, 0);
  setPlainText(ZvQtString(text.string()));
}

std::vector<LXGlyphEntry> LXTextView::glyphRuns() const {
  std::vector<LXGlyphEntry> out;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
      QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      if (auto g = GlyphOf(fragment.charFormat())) {
        // Neighbouring fragments with the same glyph become one run, even when their fonts differ:
        // lengths 1 and 1 at positions 0 and 1 give one run of length 2. Runs in different
        // paragraphs stay apart, because the separator between them takes a position.
        if (!out.empty() && out.back().cid == g->first && out.back().collection == g->second &&
            out.back().location + out.back().length == fragment.position())
          out.back().length += fragment.length();
        else
          out.push_back({g->first, g->second, fragment.position(), fragment.length()});
      }
    }
  return out;
}
