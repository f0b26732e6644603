// The words of one user dictionary copied into another: the ordinary and suppressed words
// (types 1 and 2) with their part of speech and comment, key by key. When the destination
// is the dictionary the engine server has as its user dictionary and the server answers,
// each word is the server's RegisterWord request, so the server stays the file's one writer
// and conversion has the words at once; otherwise the destination is written here under a
// coordinated write. The source is read under a coordinated read.
//
// Any thread; the progress handler runs on the calling thread.
#ifndef SA_WORD_MERGE_H
#define SA_WORD_MERGE_H

#include <cstdint>
#include <functional>
#include <string>

struct SAWordMergeResult {
  bool opened = false;      // both files could be opened (and the destination's index is sound)
  bool coordinated = true;  // the coordinated accesses were had
  bool throughServer = false;
  int32_t total = 0;        // records of the source
  long registered = 0;      // words the destination took
};

// progress(registered, total) after each key of the source.
SAWordMergeResult SAMergeUserDictionaryWords(const std::string &from, const std::string &to,
                                             const std::function<void(long, int32_t)> &progress = nullptr);

// Whether path is the user dictionary the engine server mounts (the preference
// dictionary_User, symbolic links resolved).
bool SAIsServerUserDictionary(const std::string &path);

#endif
