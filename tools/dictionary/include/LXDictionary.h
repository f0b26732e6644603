// Dictionary sources: one interface over every container of words the dictionary tool
// reads or writes (engine user dictionaries, new expert dictionaries, other input methods'
// dictionaries, import text, Kotoeri property lists, the pasteboard, record arrays). A
// source hands out LXRecord values through an enumerator; a mutable source registers,
// removes and updates records.
//
// Threads: a source may be used from several threads. Engine-backed and foreign sources
// serialise open, close, changes and engine reads on the source's own (recursive) lock;
// enumerators serialise their steps on their own lock and then take the source's lock, so
// a close never runs while an enumerator reads the engine. Enumerators are used by one
// thread at a time.
#ifndef LX_DICTIONARY_H
#define LX_DICTIONARY_H

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LXRecord.h"
#include "QEL.h"
#include "ZvRTF.h"

class LXEnumerator {
 public:
  virtual ~LXEnumerator() = default;
  // The next record, none at the end.
  virtual std::optional<LXRecord> nextObject() = 0;
};

// What a pasteboard offers: file paths, RTF data, a plain string.
struct LXPasteboard {
  std::vector<std::string> filePaths;
  std::optional<std::string> rtf;
  std::optional<std::u16string> string;
};

// Text encodings (the platform's values).
enum : uint64_t {
  kLXEncodingAuto = 0,
  kLXEncodingEUCJP = 3,
  kLXEncodingUTF8 = 4,
  kLXEncodingShiftJIS = 8,
  kLXEncodingUnicode = 10,  // UTF-16, byte-order mark or little-endian
  kLXEncodingMacJapanese = 0x80000001,
  kLXEncodingWindowsJapanese = 0x80000421,  // code page 932
};

class LXDictionary : public std::enable_shared_from_this<LXDictionary> {
 public:
  explicit LXDictionary(std::optional<std::string> path) : m_path(std::move(path)) {}
  virtual ~LXDictionary() = default;
  LXDictionary(const LXDictionary &) = delete;
  LXDictionary &operator=(const LXDictionary &) = delete;

  // Factory: by the lower-cased extension ("rtf", "txt", "text": text; "plist": Kotoeri
  // property list; else a foreign dictionary, then an engine user dictionary).
  static std::shared_ptr<LXDictionary> dictionaryAtPath(const std::string &path, uint64_t encoding);
  static std::shared_ptr<LXDictionary> dictionaryFromPasteboard(const LXPasteboard &pasteboard);

  const std::optional<std::string> &path() const { return m_path; }
  virtual int32_t open() { return 1; }
  virtual void close() {}
  virtual bool isReadable() const { return false; }
  virtual bool isMutable() const { return false; }
  virtual std::unique_ptr<LXEnumerator> recordEnumerator() { return nullptr; }
  virtual int32_t registerRecord(const LXRecord *) { return 1; }
  virtual int32_t unregisterRecord(const LXRecord *) { return 1; }
  virtual int32_t updateRecord(const LXRecord *) { return 1; }
  virtual std::optional<LXRecord> findRecord(const LXRecord &) { return std::nullopt; }

  // Many changes as one: after beginChanges they go to a copy of the file, without a sync
  // per change; commitChanges puts the copy in place whole (one rename), abortChanges drops
  // it. After a crash the file holds all of the changes or none. 0, or the status why not
  // (a failed begin leaves changes going to the file one by one). Sources without a file
  // take changes in place and answer 0.
  virtual int32_t beginChanges() { return 0; }
  virtual int32_t commitChanges() { return 0; }
  virtual void abortChanges() {}

  // Close notification (LXDictionaryDidClose): observers run on the closing thread, with
  // the source's lock held.
  int addCloseObserver(std::function<void()> observer);
  void removeCloseObserver(int token);

 protected:
  void postDidClose();
  std::optional<std::string> m_path;

 private:
  std::mutex m_observerLock;
  std::vector<std::pair<int, std::function<void()>>> m_observers;
  int m_nextToken = 1;
};

// The file-system form of a path with symbolic links resolved (the path itself when it
// cannot be resolved).
std::string LXResolvedPath(const std::string &path);

class LXQELDicEnumerator;

class LXQELDictionary : public LXDictionary {
 public:
  using LXDictionary::LXDictionary;
  ~LXQELDictionary() override;
  virtual QDictionary *openDictionary();
  QDictionary *dicHandle() const { return m_handle; }
  uint16_t type() const;
  int32_t open() override;
  void close() override;
  std::unique_ptr<LXEnumerator> recordEnumerator() override;
  std::unique_ptr<LXQELDicEnumerator> enumeratorForKey(const std::u16string *key, uint16_t foundIndex);
  std::recursive_mutex &lock() { return m_lock; }
  // Every record of a user dictionary in one pass of the engine, in the enumerator's order
  // and with its fields: appended to out a batch at a time (the records of a read share
  // their memory, LXRecordPool), then step runs, which may take out's records away and
  // answers false to stop. The source's lock is held throughout, the engine's only while
  // a batch is read. 0 at the end or when step stopped; 201 for a file the engine reads
  // only through the enumerator (nothing was appended); else the status why the read
  // ended early.
  int32_t readAllRecords(std::vector<LXRecord> &out, const std::function<bool()> &step);

 protected:
  void closeHandle();
  QDictionary *m_handle = nullptr;
  std::recursive_mutex m_lock;
};

class LXQELDicEnumerator : public LXEnumerator {
 public:
  explicit LXQELDicEnumerator(std::shared_ptr<LXQELDictionary> source);
  ~LXQELDicEnumerator() override;
  std::optional<LXRecord> nextObject() override;
  std::u16string key() const;
  uint16_t foundIndex() const { return m_foundIndex; }
  uint16_t foundCount() const;
  void setKey(const std::u16string *key, uint16_t foundIndex);
  void dictionaryDidClose();

 private:
  std::shared_ptr<LXQELDictionary> m_source;
  int m_token = 0;
  mutable std::mutex m_lock;
  QELUniChar m_key[65] = {};
  QRecList *m_list = nullptr;
  uint16_t m_foundIndex = 0;
};

class LXUserDictionary : public LXQELDictionary {
 public:
  // None unless the file is an engine user dictionary (kind 2).
  static std::shared_ptr<LXUserDictionary> create(const std::string &path);
  explicit LXUserDictionary(std::string path) : LXQELDictionary(std::move(path)) {}
  ~LXUserDictionary() override;
  QDictionary *openDictionary() override;
  int32_t beginChanges() override;
  int32_t commitChanges() override;
  void abortChanges() override;
  bool isReadable() const override { return true; }
  bool isMutable() const override { return true; }
  int32_t registerRecord(const LXRecord *record) override;
  int32_t unregisterRecord(const LXRecord *record) override;
  int32_t updateRecord(const LXRecord *record) override;
  std::optional<LXRecord> findRecord(const LXRecord &record) override;

 private:
  int32_t registerOrUpdate(const LXRecord *record, bool update);
  std::optional<std::string> m_copy;  // the copy taking the changes, between begin and commit
  // The file as it was copied (device, inode, size, change times): one written since by
  // another process is not replaced.
  std::array<int64_t, 5> m_copiedFrom{};
};

class LXExpertRegisterer : public LXQELDictionary {
 public:
  // Creates the dictionary file and a word tray; none when the file cannot be created.
  static std::shared_ptr<LXExpertRegisterer> create(const std::string &path);
  explicit LXExpertRegisterer(std::string path) : LXQELDictionary(std::move(path)) {}
  ~LXExpertRegisterer() override;
  virtual uint32_t dicType() const { return 3; }
  virtual uint16_t wordType() const { return 512; }
  QDictionary *openDictionary() override;
  int32_t registerRecord(const LXRecord *record) override;
  void close() override;

 protected:
  template <class T>
  static std::shared_ptr<T> make(const std::string &path);
  QWordTray *m_tray = nullptr;
};

class LXNlpExpertRegisterer : public LXExpertRegisterer {
 public:
  static std::shared_ptr<LXNlpExpertRegisterer> create(const std::string &path);
  using LXExpertRegisterer::LXExpertRegisterer;
  uint32_t dicType() const override { return 6; }
  uint16_t wordType() const override { return 1024; }
};

class LXADictionary : public LXDictionary {
 public:
  // None unless the file opens as a foreign dictionary (probed and closed again).
  static std::shared_ptr<LXADictionary> create(const std::string &path);
  explicit LXADictionary(std::string path) : LXDictionary(std::move(path)) {}
  ~LXADictionary() override;
  int32_t open() override;
  void close() override;
  bool isReadable() const override { return true; }
  QDALib *dicHandle() const { return m_handle; }
  std::unique_ptr<LXEnumerator> recordEnumerator() override;
  std::recursive_mutex &lock() { return m_lock; }

 private:
  QDALib *m_handle = nullptr;
  std::recursive_mutex m_lock;
};

// Text kinds.
enum : int64_t { kLXTextUndetermined = 999, kLXTextRTF = 0, kLXTextPlain = 5, kLXTextWXG = 6, kLXTextMSIME = 7 };

class LXTextDictionary : public LXDictionary {
 public:
  LXTextDictionary(std::string path, uint64_t encoding);
  static std::shared_ptr<LXTextDictionary> withString(const std::u16string &text);
  static std::shared_ptr<LXTextDictionary> withRTFData(const std::string &rtf);  // none for data that is not RTF

  int64_t type();
  uint64_t encoding() const { return m_encoding; }
  std::optional<ZvRTFText> attributedString();
  std::optional<std::u16string> string();
  // The text lines are parsed from: the plain string, glyph runs flattened to glyph characters.
  std::shared_ptr<const std::u16string> parseText();
  int32_t open() override;
  void close() override;
  bool isReadable() const override { return true; }
  std::unique_ptr<LXEnumerator> recordEnumerator() override;

  static bool isWXGText(const std::u16string &text);
  static bool isMSIMEText(const std::u16string &text);

 private:
  LXTextDictionary() : LXDictionary(std::nullopt) {}
  bool readText(const std::string &path);
  void setRTF(ZvRTFText rtf);
  std::mutex m_lock;
  bool m_hasText = false;
  std::optional<ZvRTFText> m_rtf;
  std::u16string m_plain;
  std::shared_ptr<const std::u16string> m_flat;
  int64_t m_type = kLXTextUndetermined;
  uint64_t m_encoding = 0;
};

class LXTextDicEnumerator : public LXEnumerator {
 public:
  explicit LXTextDicEnumerator(std::shared_ptr<LXTextDictionary> source) : m_source(std::move(source)) {}
  std::optional<LXRecord> nextObject() override;
  // The fields of a line, none for a comment line of the kind; *comma tells the separator.
  static std::optional<std::vector<std::u16string>> componentsWithLine(const std::u16string &line, int64_t kind,
                                                                       bool *separatorIsComma);
  // The record of one line (glyph information already flattened), or none.
  static std::optional<LXRecord> scanLine(const std::u16string &line, int64_t kind);

 private:
  std::shared_ptr<LXTextDictionary> m_source;
  std::mutex m_lock;
  size_t m_location = 0;
};

class LXArrayDictionary : public LXDictionary {
 public:
  LXArrayDictionary(std::shared_ptr<std::vector<LXRecord>> array, bool isMutableArray)
      : LXDictionary(std::nullopt), m_array(std::move(array)), m_mutable(isMutableArray) {}
  int32_t open() override { return m_array ? 0 : 1; }
  bool isReadable() const override { return true; }
  bool isMutable() const override { return m_mutable; }
  std::unique_ptr<LXEnumerator> recordEnumerator() override;
  int32_t registerRecord(const LXRecord *record) override;
  int32_t unregisterRecord(const LXRecord *record) override;
  int32_t updateRecord(const LXRecord *record) override;
  std::shared_ptr<std::vector<LXRecord>> array() const { return m_array; }
  std::mutex &arrayLock() { return m_arrayLock; }

 private:
  std::shared_ptr<std::vector<LXRecord>> m_array;
  bool m_mutable;
  std::mutex m_arrayLock;
};

class LXPlistDictionary : public LXDictionary {
 public:
  // None unless the file is a property-list array.
  static std::shared_ptr<LXPlistDictionary> create(const std::string &path);
  int32_t open() override { return 0; }
  bool isReadable() const override { return true; }
  std::unique_ptr<LXEnumerator> recordEnumerator() override;
  const std::vector<LXRecord> &array() const { return m_records; }

 private:
  explicit LXPlistDictionary(std::string path) : LXDictionary(std::move(path)) {}
  std::vector<LXRecord> m_records;  // the elements that make records
};

// Text of bytes in an encoding (strict: none on bytes the encoding cannot read), and with
// automatic choice (detection, then code page 932, then UTF-8).
std::optional<std::u16string> LXDecodeText(const std::string &bytes, uint64_t encoding);

// The text encodings the system offers (the import and setup panels): UTF-8, UTF-16 and the
// Japanese ones under the platform's numbers, then every other converter of ICU under a
// number made from its name (the same in every launch). converter is ICU's name, empty for
// Mac Japanese (the platform's own converter); title is a key of the tool's strings for the
// first ones (titleIsKey), else the converter's standard name. Read once per process.
struct LXTextEncoding {
  uint64_t tag;
  std::string converter;
  std::string title;
  bool titleIsKey;
};
const std::vector<LXTextEncoding> &LXTextEncodings();
std::optional<std::u16string> LXDecodeTextAutomatically(const std::string &bytes, uint64_t except);

#endif
