/*
 * Turns what is typed for one romaji rule into a stored pair and back into something to show. The
 * setters normalise before storing: the input goes through the input method's table and to small
 * letters, the output to katakana, so conflict checks and archives compare one form.
 * KFDisplayOutput gives hiragana for the window without touching the record. Validation ranks its
 * refusals and returns a code, with localised error text for some codes only.
 */
#include "KFRecord.h"

#include "VoCharClass.h"
#include "VoRomajiConverter.h"
#include "Votra/VoFileDefaults.h"
#include "ZvBundle.h"
#include "ZvPlist.h"

#include <map>

std::u16string KFLocalizedString(const std::string &key) {
  // One table per data folder (a test may change the folder).
  const auto &table = ZvStringsTableAtPath(VoFileDefaults::standardDataPath() + "/kanaform/Localizable.strings");
  auto hit = table.find(key);
  // A key missing from the table is returned as its own text, so a title is still there to show.
  return ZvPlistUTF16(hit == table.end() ? key : hit->second);
}

std::u16string KFDisplayOutput(const std::u16string &output) {
  std::u16string out = output;
  for (char16_t &c : out) c = static_cast<char16_t>(VoConvertZenKataToZenHira(c, 0));
  return out;
}

namespace {

// The title is looked up here, but the suggestion must arrive as finished text, because one
// message has a number put into it first.
KFError MakeError(int code, const std::string &titleKey, std::u16string suggestion) {
  KFError e;
  e.domain = kKFRecordErrorDomain;
  e.code = code;
  e.localizedDescription = KFLocalizedString(titleKey);
  e.localizedRecoverySuggestion = std::move(suggestion);
  e.localizedRecoveryOptions = {KFLocalizedString("kKanaform_Comfirm")};
  return e;
}

// Replaces the first token only, and returns a format without the token unchanged. The length
// message gets its 16 as literal text, so a change to kKFRecordMaxOutput needs a change there too.
std::u16string Format(std::u16string format, const std::u16string &value, const std::u16string &token) {
  size_t at = format.find(token);
  if (at != std::u16string::npos) format.replace(at, token.size(), value);
  return format;
}

}  // namespace

// The input method's table, then capitals to small letters.
char16_t KFRecord::normalizeInputChar(char16_t c) {
  // The table runs first, so capitals it yields are lowered as well: K (0x4B) plus 0x20 is k
  // (0x6B).
  c = VoRomajiConverter::normalizeInputChar(c);
  if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
  return c;
}

std::u16string KFRecord::normalizeInput(const std::optional<std::u16string> &s) {
  if (!s) return {};
  std::u16string out = *s;
  for (char16_t &c : out) c = normalizeInputChar(c);
  return out;
}

std::u16string KFRecord::normalizeOutput(const std::optional<std::u16string> &s) {
  if (!s) return {};
  std::u16string out = *s;
  // The small kana 0x3095 and 0x3096 stay hiragana, so a stored output can mix them with katakana.
  for (char16_t &c : out)
    if (c != 0x3095 && c != 0x3096) c = static_cast<char16_t>(VoConvertZenHiraToZenKata(c));
  return out;
}

// No value keeps the old input, while an empty string clears it.
void KFRecord::setInput(const std::optional<std::u16string> &value) {
  if (!value) return;
  std::u16string n = normalizeInput(value);
  if (n != m_input) m_input = std::move(n);
}

void KFRecord::setOutput(const std::optional<std::u16string> &value) {
  if (!value) return;
  std::u16string n = normalizeOutput(value);
  if (n != m_output) m_output = std::move(n);
}

// Checks the normalised text, so capitals pass. The flag is only ever raised here: the caller must
// clear it first, and "-1" raises it before the digit fails. Empty input passes.
bool KFRecord::validateInput(const std::optional<std::u16string> &input, bool *includesSymbol) {
  for (char16_t c : normalizeInput(input)) {
    if (c < 0x21 || c > 0x7E || (c >= u'0' && c <= u'9')) return false;
    if ((c < u'a' || c > u'z') && includesSymbol) *includesSymbol = true;
  }
  return true;
}

// The first matching test decides the code, 0 meaning no objection. The symbol test comes last
// because it is a warning, not a refusal. Codes 2 and 3 leave the error empty.
int KFRecord::validateInput(const std::optional<std::u16string> &input, const std::optional<std::u16string> &output,
                            std::optional<KFError> *error) {
  int code = 0;
  bool symbol = false;
  if (!input || input->empty()) code = 2;
  else if (!output || output->empty()) code = 3;
  else if (!validateInput(input, &symbol)) code = 4;
  else if (output->size() > kKFRecordMaxOutput) code = 5;
  else if (symbol) code = 1;
  if (error) {
    error->reset();
    if (code == 1)
      *error = MakeError(1, "kKanaform_SymbolWarningTitle", KFLocalizedString("kKanaform_SymbolWarningMessage"));
    else if (code == 4)
      *error = MakeError(4, "kKanaform_InvalidInputTitle", KFLocalizedString("kKanaform_InvalidInputMessage"));
    else if (code == 5)
      *error = MakeError(5, "kKanaform_InvalidOutputTitle",
                         Format(KFLocalizedString("kKanaform_InvalidOutputMessage"), u"16", u"%d"));
  }
  return code;
}

// Two inputs conflict when one contains the other and its first occurrence stops short of the end.
// "n" in "nn" ends at 1 of 2, a conflict; "a" in "ka" ends at 2 of 2, none. Equal inputs do not
// conflict.
bool KFRecord::conflictWithInput(const std::u16string &other) const {
  const std::u16string i = normalizeInput(other);
  const std::u16string &r = m_input;
  size_t at = r.find(i);
  if (at != std::u16string::npos && at + i.size() != r.size()) return true;
  at = i.find(r);
  return at != std::u16string::npos && at + r.size() != i.size();
}

std::vector<uint8_t> KFRecord::archive() const {
  ZvPlistValue v = ZvPlistValue::dictionary();
  v.set("input", ZvPlistValue::string(ZvPlistUTF8(m_input)));
  v.set("output", ZvPlistValue::string(ZvPlistUTF8(m_output)));
  std::vector<uint8_t> out;
  ZvPlistSerialize(v, ZvPlistFormat::Binary, &out);
  return out;
}

// Bytes that do not parse give no record; a missing or non-string entry leaves that field at its
// default. The setters normalise what was read.
std::optional<KFRecord> KFRecord::unarchive(const std::vector<uint8_t> &bytes) {
  ZvPlistValue v;
  if (!ZvPlistParse(bytes.data(), bytes.size(), &v)) return std::nullopt;
  const ZvPlistValue *in = v.get("input");
  const ZvPlistValue *out = v.get("output");
  KFRecord r;
  if (in && in->stringValue()) r.setInput(ZvPlistUTF16(*in->stringValue()));
  if (out && out->stringValue()) r.setOutput(ZvPlistUTF16(*out->stringValue()));
  return r;
}
