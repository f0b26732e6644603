// A fake engine server behind the session's engine interface: contexts, a clause list per
// context kept as the real server keeps it, conversions from scripted clause splits,
// scripted candidate buffers and statuses, and a record of every request.
#ifndef FAKE_QELRPC_H
#define FAKE_QELRPC_H

#include "VoSessionEngine.h"

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class FakeQELRPC final : public VoSessionEngine {
 public:
  struct Request {
    std::string name;
    uint64_t context = 0;
    // mode, flags, kind or dictionary set; then clause (or first clause) and count.
    uint32_t a = 0, b = 0, c = 0;
    std::u16string text, text2, text3, text4;
    uint8_t firstHint = 0;  // the first clause record's first byte sent
  };
  struct Clause {
    std::u16string reading, notation;
  };
  // A scripted split of a reading: (reading length, notation) per clause.
  using Split = std::vector<std::pair<uint8_t, std::u16string>>;

  static FakeQELRPC &shared();
  void reset();

  // Conversions of a reading in modes 1 and 4 (else the whole reading as one clause
  // whose notation is the reading).
  void script(const std::u16string &reading, Split split) { conversions[reading] = std::move(split); }
  // The next requests of that name answer these statuses, one each (then 0).
  void failNext(const std::string &name, int status, int times = 1) {
    for (int i = 0; i < times; ++i) failures[name].push_back(status);
  }
  // Readings of texts sent for reconversion (else the text is its own reading).
  std::map<std::u16string, std::u16string> readings;
  // Predictions (ClauseConversion modes 0x8005 and 0x8006) by reading, and their kinds and
  // flags by position (0x60 and 0 when not given).
  std::map<std::u16string, std::vector<std::u16string>> predictions;
  std::map<std::u16string, std::vector<std::pair<uint8_t, uint16_t>>> predictionKinds;
  // Candidates of GetCandList by the clause's reading.
  std::map<std::u16string, std::vector<std::u16string>> candidates;
  // Another dictionary's candidates for a reading (the list of GetCandListExt; none: 45).
  std::map<std::u16string, std::vector<std::u16string>> extCandidates;
  // Kind and flags of those candidates, by position (0 when not given).
  std::map<std::u16string, std::vector<std::pair<uint8_t, uint16_t>>> candidateKinds;

  // Candidates of ClauseConversion in other modes (3 synonyms, 4 English, 5 history), by
  // mode and the notation sent, else by mode and the reading.
  struct Cand {
    std::u16string text;
    uint8_t kind = 0;
    uint16_t flags = 0;
  };
  std::map<std::pair<uint16_t, std::u16string>, std::vector<Cand>> clauseCands;
  // The address book: the persons answered for any key (string values by key, the unique
  // id under "UID"), and the property records (key, value) of each unique id.
  std::vector<std::map<std::string, std::u16string>> persons;
  std::map<std::u16string, std::vector<std::pair<std::string, std::u16string>>> addressData;

  std::vector<Request> requests;
  std::vector<Request> named(const std::string &name) const;
  size_t count(const std::string &name) const { return named(name).size(); }
  std::vector<std::string> names() const;

  // The engine's view: clauses per context and the current clause (1-based).
  std::map<uint64_t, std::vector<Clause>> clauses;
  std::map<uint64_t, uint32_t> current;
  std::set<uint64_t> contexts;
  uint64_t nextContext = 0x100;
  bool refuseContexts = false;

  // The server killed: every request answers no reply and no context is made, until a
  // launch (when launchable) brings up a new server that knows none of the old contexts and
  // numbers its own from the start again. The generation changes when the loss is noticed
  // (at once, else by the next request), with every request while there is no server, and
  // with the new server.
  void killServer(bool noticed = true);
  bool down = false;
  bool launchable = true;
  uint64_t generation = 0;

  std::map<std::u16string, Split> conversions;
  std::map<std::string, std::deque<int>> failures;

  // Used by the requests.
  int takeFailure(const std::string &name);
  Split convert(uint16_t mode, const std::u16string &reading, uint8_t firstLength) const;

  // The requests (each records itself, then answers from the state above).
  bool launchServer() override;
  uint64_t serverGeneration() override;
  QELRPCContextRef createContext() override;
  QELRPCStatus destroyContext(QELRPCContextRef context) override;
  QELRPCStatus textConversion(QELRPCContextRef context, uint16_t mode, Text reading, Room result, ClauseRecords clauses,
                              uint16_t *count) override;
  QELRPCStatus textConversionIns(QELRPCContextRef context, uint16_t mode, Text reading, Room result,
                                 ClauseRecords clauses, uint16_t *count) override;
  QELRPCStatus textConversionSelDic(QELRPCContextRef context, uint16_t dicSet, Text reading, Room result,
                                    ClauseRecords clauses, uint16_t *count) override;
  QELRPCStatus removeClause(QELRPCContextRef context, uint16_t learnFlags, uint16_t clause,
                            uint16_t clauseCount) override;
  QELRPCStatus setHyoki(QELRPCContextRef context, uint16_t kind, uint16_t clause, Text notation) override;
  QELRPCStatus endConversion(QELRPCContextRef context, uint16_t learnFlags) override;
  QELRPCStatus selectCand(QELRPCContextRef context, uint16_t clause, uint16_t candidate) override;
  QELRPCStatus goToClause(QELRPCContextRef context, uint16_t clause) override;
  QELRPCStatus textReconversion(QELRPCContextRef context, uint16_t mode, Text text, Room reading, Room notation,
                                ClauseRecords clauses, uint16_t *count) override;
  QELRPCStatus textReconversion2(QELRPCContextRef context, uint16_t mode, uint16_t option, Text text, Room reading,
                                 Room notation, ClauseRecords clauses, uint16_t *count) override;
  QELRPCStatus textReconversionFetch(QELRPCContextRef context, Text before, Text after) override;
  QELRPCStatus clauseConversion(QELRPCContextRef context, uint16_t mode, Text reading, Text notation, Room candidates,
                                CandRecords infos, uint16_t *count) override;
  QELRPCStatus getCandList(QELRPCContextRef context, uint16_t clause, uint16_t sortType, Room candidates,
                           CandRecords infos, uint16_t *count) override;
  QELRPCStatus getCandListExt(QELRPCContextRef context, uint16_t clause, std::string_view path, Room candidates,
                              CandRecords infos, uint16_t *count) override;
  QELRPCStatus getCandInfo(QELRPCContextRef context, uint16_t clause, uint16_t candidate, uint16_t kind,
                           void *buffer, uint16_t size) override;
  QELRPCStatus getTkwData(QELRPCContextRef context, uint16_t clause, uint16_t candidate, Room headword,
                          Room explanation, Room example, Room comment) override;
  QELRPCStatus getEndForm(QELRPCContextRef context, uint16_t clause, uint16_t candidate, Room reading,
                          Room notation) override;
  QELRPCStatus registerWord(QELRPCContextRef context, uint16_t flags, Text reading, Text notation, Text partOfSpeech,
                            Text comment) override;
  QELRPCStatus deleteRireki(QELRPCContextRef context, Text reading, Text notation, uint16_t flags) override;
  QELRPCStatus learnRireki(QELRPCContextRef context, uint16_t flags, Text reading, Text notation) override;
  CFArrayRef copyAddressBookPersons(CFStringRef searchKey) override;
  CFArrayRef copyAddressData(CFStringRef uniqueId) override;
};

// Makes the shared fake the engine of the controllers made from now on and of the address
// book, and puts the client back when it goes.
class FakeQELRPCScope {
 public:
  FakeQELRPCScope();
  ~FakeQELRPCScope();
  FakeQELRPCScope(const FakeQELRPCScope &) = delete;
  FakeQELRPCScope &operator=(const FakeQELRPCScope &) = delete;
};

#endif
