// One rule of a romaji table: a romaji input and its kana output, both kept in the form the
// table file stores (inputs normalised like typed input, outputs in katakana), with the
// checks of a proposed rule and the conflict test between two inputs.
//
// Values; nothing shared between threads.
#ifndef KF_RECORD_H
#define KF_RECORD_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char *kKFRecordErrorDomain = "KFRecord";
inline constexpr size_t kKFRecordMaxOutput = 16;

// An error object of the rule checks (texts already localized).
struct KFError {
  std::string domain;
  int code = 0;
  std::u16string localizedDescription;
  std::u16string localizedRecoverySuggestion;
  std::vector<std::u16string> localizedRecoveryOptions;
};

class KFRecord {
 public:
  KFRecord() = default;
  KFRecord(const std::u16string &input, const std::u16string &output) {
    setInput(input);
    setOutput(output);
  }

  const std::u16string &input() const { return m_input; }
  const std::u16string &output() const { return m_output; }
  void setInput(const std::optional<std::u16string> &value);
  void setOutput(const std::optional<std::u16string> &value);

  static char16_t normalizeInputChar(char16_t c);
  static std::u16string normalizeInput(const std::optional<std::u16string> &s);
  static std::u16string normalizeOutput(const std::optional<std::u16string> &s);
  static bool validateInput(const std::optional<std::u16string> &input, bool *includesSymbol);
  // 0 valid, 1 symbol warning, 2 no input, 3 no output, 4 bad input, 5 output too long.
  static int validateInput(const std::optional<std::u16string> &input, const std::optional<std::u16string> &output,
                           std::optional<KFError> *error);

  int validate(std::optional<KFError> *error) const { return validateInput(m_input, m_output, error); }
  bool isValid() const { return !m_input.empty() && !m_output.empty(); }
  bool conflictWithInput(const std::u16string &other) const;
  int compareInput(const KFRecord &other) const { return m_input.compare(other.m_input); }
  int compareOutput(const KFRecord &other) const { return m_output.compare(other.m_output); }

  // Keyed archive {"input", "output"}; sequential: the input, then the output.
  std::vector<uint8_t> archive() const;
  static std::optional<KFRecord> unarchive(const std::vector<uint8_t> &bytes);

  friend bool operator==(const KFRecord &a, const KFRecord &b) {
    return a.m_input == b.m_input && a.m_output == b.m_output;
  }

 private:
  std::u16string m_input, m_output;
};

// The editor's texts by key: its strings table in the shipped data ("kanaform"), the key
// itself when missing.
std::u16string KFLocalizedString(const std::string &key);

// An output as the editor shows it: the stored katakana as hiragana (ヵ, ヶ and letters
// without a hiragana form stay as they are).
std::u16string KFDisplayOutput(const std::u16string &output);

#endif
