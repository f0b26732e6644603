// Key actions along the responder chain and the window's first responder.
//
// A responder that takes key actions ("moveUp:", "insertNewline:", ...) also derives from
// ZvKeyResponder. ZvSendKeyAction offers the action to the window's first responder, then
// to each next responder, until one performs it. ZvMakeFirstResponder asks the old first
// responder to resign and the new one to accept and become. Main thread only.
#ifndef ZV_KEY_RESPONDER_H
#define ZV_KEY_RESPONDER_H

#include "ZvAppKit.h"

#include <string>

class ZvKeyResponder {
 public:
  virtual ~ZvKeyResponder() = default;
  virtual bool acceptsFirstResponder() const { return false; }
  virtual bool becomeFirstResponder() { return true; }
  virtual bool resignFirstResponder() { return true; }
  // Performs the action; false when the responder does not answer it.
  virtual bool performKeyAction(const std::string &action) {
    (void)action;
    return false;
  }
};

inline bool ZvMakeFirstResponder(ZvWindow &window, ZvResponder *responder) {
  ZvResponder *old = window.firstResponder();
  if (old == responder) return true;
  if (auto *k = dynamic_cast<ZvKeyResponder *>(old); k && !k->resignFirstResponder()) return false;
  if (responder) {
    auto *k = dynamic_cast<ZvKeyResponder *>(responder);
    if (!k || !k->acceptsFirstResponder()) return false;
    window.makeFirstResponder(responder);
    if (!k->becomeFirstResponder()) {
      window.makeFirstResponder(nullptr);
      return false;
    }
    return true;
  }
  return window.makeFirstResponder(nullptr);
}

inline bool ZvSendKeyAction(ZvWindow &window, const std::string &action) {
  for (ZvResponder *r = window.firstResponder(); r; r = r->nextResponder())
    if (auto *k = dynamic_cast<ZvKeyResponder *>(r); k && k->performKeyAction(action)) return true;
  return false;
}

#endif
