// Object layouts behind the Core Foundation stand-in. Every object derives from ZvCFObject:
// a type number and an atomic reference count (-1 for process-lifetime constants).
#pragma once

#include "ZvCoreFoundation.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

enum : CFTypeID {
  kZvCFDataTypeID = 1,
  kZvCFStringTypeID,
  kZvCFNumberTypeID,
  kZvCFArrayTypeID,
  kZvCFDictionaryTypeID,
  kZvCTFontTypeID,
};

struct ZvCFObject {
  constexpr ZvCFObject(CFTypeID t, bool constant) : type(t), refs(constant ? -1 : 1) {}
  ZvCFObject(const ZvCFObject &) = delete;
  ZvCFObject &operator=(const ZvCFObject &) = delete;
  virtual ~ZvCFObject() = default;
  // Called only with an object of the same type.
  virtual bool equals(const ZvCFObject &other) const { return this == &other; }

  const CFTypeID type;
  std::atomic<int32_t> refs;
};

struct ZvCFData final : ZvCFObject {
  ZvCFData() : ZvCFObject(kZvCFDataTypeID, false) {}
  bool equals(const ZvCFObject &other) const override;

  const uint8_t *bytes = nullptr;
  CFIndex length = 0;
  std::vector<uint8_t> own;            // the bytes, when the object holds its own copy
  std::shared_ptr<const void> keeper;  // or whatever keeps borrowed bytes alive
};

struct ZvCFString final : ZvCFObject {
  // A constant over static characters.
  constexpr ZvCFString(const UniChar *c, CFIndex n) : ZvCFObject(kZvCFStringTypeID, true), chars(c), length(n) {}
  explicit ZvCFString(std::vector<UniChar> units)
      : ZvCFObject(kZvCFStringTypeID, false), own(std::move(units)), chars(own.data()),
        length(static_cast<CFIndex>(own.size())) {}
  bool equals(const ZvCFObject &other) const override;

  std::vector<UniChar> own;
  const UniChar *chars;
  CFIndex length;
};

struct ZvCFNumber final : ZvCFObject {
  ZvCFNumber() : ZvCFObject(kZvCFNumberTypeID, false) {}
  bool equals(const ZvCFObject &other) const override;

  bool isFloat = false;
  int64_t integer = 0;
  double real = 0;
};

struct ZvCFArray final : ZvCFObject {
  ZvCFArray() : ZvCFObject(kZvCFArrayTypeID, false) {}
  ~ZvCFArray() override;
  bool equals(const ZvCFObject &other) const override;

  bool retains = true;  // kCFTypeArrayCallBacks: retain values, compare with CFEqual
  bool isMutable = false;
  std::vector<const void *> values;
};

struct ZvCFDictionary final : ZvCFObject {
  ZvCFDictionary() : ZvCFObject(kZvCFDictionaryTypeID, false) {}
  ~ZvCFDictionary() override;
  bool equals(const ZvCFObject &other) const override;

  bool isMutable = false;
  std::vector<std::pair<const void *, const void *>> entries;
};

// A data object over bytes that `keeper` keeps alive (no copy).
CFDataRef ZvCFDataCreateNoCopy(const uint8_t *bytes, CFIndex length, std::shared_ptr<const void> keeper);

inline const ZvCFObject *ZvCFObjectOf(CFTypeRef ref) { return static_cast<const ZvCFObject *>(ref); }
