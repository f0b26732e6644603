// A test palette: a palette window of its own and the command insertNewline:, which logs.
#include "VoInputPalette.h"
#include "ZvLog.h"

// One instantiation per plug-in, so that each has a type of its own.
template <int N>
class TestPalettePlugIn : public VoInputPaletteController {
 public:
  std::unique_ptr<ZvWindow> windowFromNib(const std::string &) override {
    auto w = std::make_unique<VoInputPaletteWindow>(ZvRect(0, 0, 120, 80), kZvWindowStyleTitled);
    w->setContentView(std::make_shared<ZvView>(ZvRect(0, 0, 120, 80)));
    return w;
  }
  bool respondsToCommand(const std::string &selector) const override { return selector == "insertNewline:"; }
  void performCommand(const std::string &selector) override {
    ZvLog(ZvLogWarning, "TestPalette", "%s %s", this->identifier().c_str(), selector.c_str());
  }
  void searchForKey(const ZvPlistValue &key) override {
    const std::string *s = key.stringValue();
    ZvLog(ZvLogWarning, "TestPalette", "%s search %s", this->identifier().c_str(), s ? s->c_str() : "(attributed)");
  }
};
