// The remote-input server and the session interface it acts through (performCmd, inputText).
#include "VoRemoteInputServer.h"

#include "VoConstrain.h"
#include "VoSessionController.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <chrono>
#include <exception>
#include <future>

namespace {

constexpr const char *kTag = "VoRemoteInput";

ZvCFRef<CTFontRef> fontNamed(const std::string &name, double size) {
  ZvCFRef<CFStringRef> n(CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8));
  // A name that makes no string gives an empty reference, and the caller then leaves the run
  // without a font.
  if (!n) return {};
  return ZvCFRef<CTFontRef>(CTFontCreateWithName(n.get(), size, nullptr));
}

// Appends text carrying the attributes of source over [start, start + text.size()).
void appendRun(VoAttributedString *out, const VoAttributedString &source, size_t start, size_t length) {
  size_t at = out->length();
  out->replaceCharacters(at, 0, source.string().substr(start, length));
  for (size_t i = start; i < start + length;) {
    size_t fs = 0, fl = 0, gs = 0, gl = 0;
    CTFontRef font = source.fontAtIndex(i, &fs, &fl);
    const VoGlyphInfo *glyph = source.glyphInfoAtIndex(i, &gs, &gl);
    // A piece ends where the font run, the glyph run or the copied range ends first, so font and
    // glyph are constant within it. With a font run up to 6 and a glyph run up to 2, the first
    // piece is 0 to 2.
    size_t end = std::min({fs + fl, gs + gl, start + length});
    // Guards against a run reported as empty, which would keep the loop in place forever.
    if (end <= i) end = i + 1;
    if (font) out->setFont(at + (i - start), end - i, font);
    if (glyph) out->setGlyphInfo(at + (i - start), end - i, *glyph);
    i = end;
  }
}

}  // namespace

bool VoRemoteTextFromPlist(const ZvPlistValue &value, VoRemoteText *out) {
  // A bare string means plain text. The dictionary form counts as attributed even when it has no
  // runs, and inputText treats the two differently.
  if (const std::string *s = value.stringValue()) {
    *out = VoRemoteText{VoAttributedString(ZvPlistUTF16(*s)), false};
    return true;
  }
  const ZvPlistValue *string = value.get("string");
  if (!string || !string->stringValue()) return false;
  VoRemoteText t{VoAttributedString(ZvPlistUTF16(*string->stringValue())), true};
  const size_t length = t.text.length();
  if (const ZvPlistValue *runs = value.get("runs"); runs && runs->arrayValue()) {
    for (const ZvPlistValue &run : *runs->arrayValue()) {
      int64_t location = 0, count = 0;
      const ZvPlistValue *l = run.get("location"), *n = run.get("length");
      if (!l || !n || !l->integerValue(&location) || !n->integerValue(&count)) continue;
      // Unusable runs are skipped one by one and the text is still accepted. The sign tests must
      // come before the conversions to size_t, where a negative number would become huge.
      if (location < 0 || count <= 0 || static_cast<uint64_t>(location) >= length) continue;
      size_t at = static_cast<size_t>(location);
      // A run that goes past the end is cut: in a text of 5 units, location 3 with length 10
      // covers 2.
      size_t len = std::min<size_t>(static_cast<size_t>(count), length - at);
      if (const ZvPlistValue *font = run.get("font"); font && font->stringValue()) {
        double size = 12;
        if (const ZvPlistValue *s = run.get("size")) s->numberValue(&size);
        // Sizes outside the open range 0 to 10000, and anything that is not a number, fall back to
        // 12.
        if (ZvCFRef<CTFontRef> f = fontNamed(*font->stringValue(), size > 0 && size < 10000 ? size : 12))
          t.text.setFont(at, len, f.get());
      }
      int64_t cid = 0, collection = 0;
      const ZvPlistValue *c = run.get("cid"), *k = run.get("collection");
      // Both values must be present and fit 16 bits, since they are narrowed below; otherwise the
      // run keeps just its font.
      if (c && k && c->integerValue(&cid) && k->integerValue(&collection) && cid >= 0 && cid <= 0xFFFF &&
          collection >= 0 && collection <= 0xFFFF)
        t.text.setGlyphInfo(at, len,
                            VoGlyphInfo{static_cast<uint16_t>(cid), static_cast<uint16_t>(collection),
                                        t.text.string().substr(at, len)});
    }
  }
  *out = std::move(t);
  return true;
}

ZvPlistValue VoRemoteTextToPlist(const VoRemoteText &text) { return VoRemoteInputTextPlist(text.text, text.attributed); }

int VoSessionController::performCmd(uint32_t code) {
  int result = processCmd(static_cast<VoCommandCode>(code), targetClient());
  // Refused and unhandled commands beep alike; the caller can tell them apart by the code
  // returned.
  if (result != kVoCmdResultDone) beep();
  return result;
}

int VoSessionController::inputText(const VoAttributedString &text, bool attributed) {
  // Without a client nothing is inserted and the answer is 0. Once there is a client the method
  // answers 1.
  TextInputClient *client = targetClient();
  if (!client) {
    ZvLog(ZvLogInfo, kTag, "no client");
    return 0;
  }
  const _VoPrefRec *p = pref();
  VoAttributedString t = text;
  if (!attributed) {
    std::u16string out;
    // The original text stays in t unless the conversion reports 1, so missing preferences leave
    // it unchanged.
    if (p && VoConvertWithConstrains(p, text.string(), &out) == 1) t = VoAttributedString(out);
  } else {
    // Run by run along the glyph information: glyph runs are flattened to glyph characters
    // before the constraints see them; a run the constraints change loses its attributes
    // but its font.
    VoAttributedString result;
    for (size_t i = 0; i < text.length();) {
      size_t gs = 0, gl = 0;
      const VoGlyphInfo *glyph = text.glyphInfoAtIndex(i, &gs, &gl);
      size_t end = std::min(gs + gl, text.length());
      // Keeps the loop moving if a glyph run comes back empty.
      if (end <= i) end = i + 1;
      std::u16string plain;
      if (glyph) {
        VoAttributedString run(text.string().substr(i, end - i));
        run.setGlyphInfo(0, run.length(), *glyph);
        // The flattened form serves only to test the constraints. If they change nothing, the run
        // is copied from the original with its glyph information intact.
        plain = run.flattenGlyphInfoString();
      } else {
        plain = text.string().substr(i, end - i);
      }
      std::u16string out;
      if (p && VoConvertWithConstrains(p, plain, &out) == 1) {
        size_t at = result.length();
        result.replaceCharacters(at, 0, out);
        // The font at the start of the run covers the whole replacement, whose length may differ
        // from the original, so later font changes inside the run have no position to go to.
        if (CTFontRef font = text.fontAtIndex(i)) result.setFont(at, out.size(), font);
      } else {
        appendRun(&result, text, i, end - i);
      }
      i = end;
    }
    t = std::move(result);
  }
  present(VoSessionCommit{t, IMKNotFoundRange, _currentKeyEvent.type == 1}, client);
  return 1;
}

bool VoRemoteInputServer::start(ControllerProvider provider, const std::string &name) {
  // Any earlier server is stopped before the provider it reads through handle is replaced.
  stop();
  // Shared ownership lets blocks already posted to the main thread finish with the provider they
  // were given, even after a restart has installed another.
  m_provider = std::make_shared<ControllerProvider>(std::move(provider));
  return m_server.start(name, kVoRemoteInputSessionServerProtocol,
                        [this](const std::string &selector, const ZvPlistValue::Array &args, const ZvIpcPeer &) {
                          return handle(selector, args);
                        });
}

void VoRemoteInputServer::stop() { m_server.stop(); }

ZvPlistValue VoRemoteInputServer::handle(const std::string &selector, const ZvPlistValue::Array &args) {
  std::shared_ptr<ControllerProvider> provider = m_provider;
  if (selector == "inputText:") {
    VoRemoteText text;
    // The argument is decoded before anything is posted, so malformed input never reaches the main
    // thread.
    if (args.empty() || !VoRemoteTextFromPlist(args[0], &text)) return {};
    // This call has no answer: the caller gets an empty value at once, before the text is
    // inserted. Text and provider are captured by value because this frame will be gone by then.
    ZvRunLoop::main().post([provider, text] {
      try {
        if (VoSessionController *c = (*provider)()) c->inputText(text.text, text.attributed);
      } catch (const std::exception &e) {
        ZvLog(ZvLogError, kTag, "inputText: %s", e.what());
      }
    });
    return {};
  }
  if (selector != "clientIdentifier" && selector != "supportsUnicode" && selector != "supportsGlyph") return {};
  // Answered calls run on the main thread; a main thread that does not come round in time
  // gets the empty answer.
  auto answer = std::make_shared<std::promise<ZvPlistValue>>();
  std::future<ZvPlistValue> future = answer->get_future();
  ZvRunLoop::main().post([provider, selector, answer] {
    ZvPlistValue v;
    try {
      // There may be no controller. The identifier then stays an empty value and the two support
      // questions answer false.
      VoSessionController *c = (*provider)();
      if (selector == "clientIdentifier") {
        if (c) v = ZvPlistValue::string(c->clientIdentifier());
      } else if (selector == "supportsUnicode") {
        v = ZvPlistValue::boolean(c && c->supportsUnicode());
      } else {
        v = ZvPlistValue::boolean(c && c->supportsGlyph());
      }
    } catch (const std::exception &e) {
      ZvLog(ZvLogError, kTag, "%s: %s", selector.c_str(), e.what());
      // The failure answer has the same type as the one given on timeout. The promise is fulfilled
      // afterwards, so the waiting side need not run out its time.
      v = selector == "clientIdentifier" ? ZvPlistValue() : ZvPlistValue::boolean(false);
    }
    answer->set_value(std::move(v));
  });
  // The wait has to take place off the main thread: there it would hold up the very block it waits
  // for and end in the timeout answer.
  if (future.wait_for(std::chrono::milliseconds(kZvIpcObjectTimeoutMs)) != std::future_status::ready)
    return selector == "clientIdentifier" ? ZvPlistValue() : ZvPlistValue::boolean(false);
  return future.get();
}
