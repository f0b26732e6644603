// Test support: a scripted engine, request builders and a log capture.
#ifndef QEL2SERVER_TESTS_SERVER_SUPPORT_H
#define QEL2SERVER_TESTS_SERVER_SUPPORT_H

#include "QELServer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fake {

struct Cand {
  Cand(std::u16string t = {}, uint8_t k = 0, uint16_t w = 0, uint32_t v = 0)
      : text(std::move(t)), kind(k), wordInfo(w), value(v) {}
  std::u16string text;
  uint8_t kind = 0;
  uint16_t wordInfo = 0;                // information 16
  uint32_t value = 0;                   // information 4
  bool tkw = false;                     // has a usage entry
  std::optional<uint16_t> width;        // information 13
  std::u16string comment;               // information 15
  std::vector<uint8_t> constraint;      // information 14 (missing: the call fails)
  std::optional<uint16_t> wordType;     // information 22
};

// What the scripted engine answers and what it was asked.
struct State {
  std::vector<Cand> cands;
  QELStatus listStatus = 0;
  QELStatus clauseStatus = 0;
  uint16_t goToAnswer = 1;
  QELStatus tkwStatus = 45;
  std::vector<std::pair<uint16_t, uint16_t>> properties;  // (id, value) set, in order
  std::map<uint16_t, int> infoCalls;                      // candidate-information kind -> calls
  uint16_t lastMode = 0;
  std::vector<std::u16string> converted;                  // readings converted, in order
  int contexts = 0;                                       // live engine contexts
  int historyClears = 0;
  std::vector<std::string> written;                       // "history:" / "field:" + path
  QELStatus writeStatus = 0;                              // the answer of the file writes
  QELStatus learningStatus = 0;                           // the answer of saveLearning
  // Dictionaries mounted per engine handle, in order: the path, "@selector" appended for a
  // selector mount.
  std::map<QELContext, std::vector<std::string>> mounted;
  std::vector<std::string> mountedWhileClauseConverting;  // the context's list during the call
  std::vector<std::string> kanjiRules;                    // "rule grade plus|- minus|-"
  std::vector<std::string> dateFormats;                   // "kind index entry"
  // Called with each reading before it is converted (on the thread converting it).
  std::function<void(const std::u16string &)> converting;
  // Called at each saveLearning (on the thread saving).
  std::function<void()> saving;
};

State &state();
// The readings converted so far (safe while the server's workers convert).
std::vector<std::u16string> convertedSoFar();
void reset();
const qel2server::QELEngineCalls &engine();

}  // namespace fake

// Requests in host order.
std::vector<uint8_t> Request(uint16_t selector, size_t length, uint64_t ref = 0);
void PutText(std::vector<uint8_t> &record, size_t offset, const std::u16string &text);
// A text conversion (mode 1) of reading in the context ref.
std::vector<uint8_t> ConversionRequest(uint64_t ref, const std::u16string &reading);
std::u16string TextAt(const std::vector<uint8_t> &reply, size_t offset);

// Collects the log lines while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  bool contains(const std::string &line) const;
  // Whether a line holds text.
  bool containsPart(const std::string &text) const;
};

// A private home and runtime folder for the process (set once, before anything reads them).
const std::string &TestRoot();
// What the tests on the real engine miss: empty when the shipped grammar and main dictionary
// are in the data folder, else why they are skipped.
std::string MissingShippedEngineData();

#endif
