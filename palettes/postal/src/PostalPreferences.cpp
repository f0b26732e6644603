/*
 * Keeps the postal palette's output settings in the defaults, turns them into format strings and a
 * sample text, and places and shows the settings window. The getters read the defaults at each
 * call, so only the check-box cells are a second copy: windowDidLoad fills them, and
 * changePrefecture, allOn and allOff write them back. The setters store first and then post the
 * change notification, by which observers learn of it. One shared instance is made on first use.
 */
#include "Zipwell.h"

#include "ZWPaletteUI.h"
#include "ZvQtBackend.h"

#include "ZvBundle.h"
#include "ZvRunLoop.h"

#include <algorithm>
#include <ctime>

namespace {
// Holds the shared instance. After resetForTesting the next postalPreferences() call builds a new
// one, and references taken earlier are no longer valid.
std::unique_ptr<PostalPreferences> &shared() {
  static std::unique_ptr<PostalPreferences> p;
  return p;
}
}  // namespace

// Both placeholders take the next string as it is, and inserted text is not scanned again, so a
// "%" inside an argument stays. "%@-%@" with "123" and "4567" gives "123-4567". A placeholder
// without an argument becomes nothing, and surplus arguments are ignored.
std::string ZWFormat(const std::string &format, const std::vector<std::string> &arguments) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      char c = format[i + 1];
      if (c == '@' || c == 'd') {
        if (next < arguments.size()) out += arguments[next];
        ++next;
        ++i;
        continue;
      }
      if (c == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    // Also reached by a "%" at the very end or before another character; it is copied unchanged.
    out += format[i];
  }
  return out;
}

PostalPreferences &PostalPreferences::postalPreferences() {
  if (!shared()) shared().reset(new PostalPreferences());
  return *shared();
}

void PostalPreferences::resetForTesting() { shared().reset(); }

// The cells are loaded before the controls are built, so the controls find all 47. The shared
// pointer is still empty while this runs, so nothing called from here may go through
// postalPreferences().
PostalPreferences::PostalPreferences() : m_defaults(std::make_unique<VoPreferences>(kZipwellDefaultsDomain)) {
  m_window = std::make_unique<ZvWindow>(ZvRect(0, 0, 320, 360), kZvWindowStyleTitled | kZvWindowStyleClosable);
  m_window->setLevel(kVoInputPaletteLevel);
  windowDidLoad();
  if (ZvQtBackend *backend = ZvQtBackend::current()) m_ui = std::make_unique<PostalPreferencesUI>(*this, *backend);
}

// Defined here because the header only declares PostalPreferencesUI, and unique_ptr needs the full
// type to delete it.
PostalPreferences::~PostalPreferences() = default;

bool PostalPreferences::postalMark() const { return m_defaults->boolForKey("PostalMark", false); }
bool PostalPreferences::postalHyphen() const { return m_defaults->boolForKey("PostalHyphen", false); }
long PostalPreferences::punctuation() const { return m_defaults->intForKey("PostalPunctuation", 0); }
long PostalPreferences::suffix() const { return m_defaults->intForKey("PostalSuffix", 0); }
// Read as a number although the setter stores a boolean; every value but 0 means on.
bool PostalPreferences::suppressPrefecture() const { return m_defaults->intForKey("PostalSuppressPrefecture", 0) != 0; }

// Packs the settings into bits: prefecture n is bit (n-1) % 8 of byte (n-1) / 8, so 13 is bit 4 of
// byte 1. All 47 start as on, and the last byte is 0x7F because its top bit belongs to no
// prefecture. A missing array leaves all on, a short one leaves the rest on, and entries past 47
// are ignored.
std::array<uint8_t, 6> PostalPreferences::prefectures() const {
  std::array<uint8_t, 6> set{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  const ZvPlistValue *v = m_defaults->valueForKey("PostalPrefectures");
  const ZvPlistValue::Array *a = v ? v->arrayValue() : nullptr;
  if (!a) return set;
  for (size_t j = 0; j < a->size() && j < 47; ++j) {
    double on = 0;
    (*a)[j].numberValue(&on);
    if (on != 0) set[j / 8] |= uint8_t(1u << (j % 8));
    else set[j / 8] &= uint8_t(~(1u << (j % 8)));
  }
  return set;
}

// Changes made here reach this process's observers as the defaults' change notification.
void PostalPreferences::didChange() {
  ZvNotificationCenter::defaultCenter().post(kVoPreferencesDidChangeNotification, m_defaults.get());
}

// Like the other setters, this notifies even when the value is the same as before.
void PostalPreferences::setPostalMark(bool on) {
  m_defaults->setBool("PostalMark", on);
  didChange();
}
void PostalPreferences::setPostalHyphen(bool on) {
  m_defaults->setBool("PostalHyphen", on);
  didChange();
}
void PostalPreferences::setPunctuation(long value) {
  m_defaults->setInt("PostalPunctuation", static_cast<int32_t>(value));
  didChange();
}
void PostalPreferences::setSuffix(long value) {
  m_defaults->setInt("PostalSuffix", static_cast<int32_t>(value));
  didChange();
}
void PostalPreferences::setSuppressPrefecture(bool on) {
  m_defaults->setBool("PostalSuppressPrefecture", on);
  didChange();
}

std::string PostalPreferences::punctuationString() const {
  switch (punctuation()) {
    case 2: return "\t";
    case 3: return "\n";
    case 4: return " ";
    case 5: return ",";
    default: return "";
  }
}

// Uses the numbers of punctuationString, but only tab and newline exist here; 4 and 5 give an
// empty suffix.
std::string PostalPreferences::suffixString() const {
  switch (suffix()) {
    case 2: return "\t";
    case 3: return "\n";
    default: return "";
  }
}

// Takes two arguments. Punctuation 5 with suffix 3 gives "%@,%@" followed by a newline.
std::string PostalPreferences::outputFormat() const { return "%@" + punctuationString() + "%@" + suffixString(); }

// There is one placeholder for each of the seven digits, so the caller passes the digits as
// separate arguments.
std::string PostalPreferences::postCodeFormat() const {
  std::string mark = postalMark() ? localizedStringForKey("PostalMark") : std::string();
  return mark + (postalHyphen() ? "%d%d%d-%d%d%d%d" : "%d%d%d%d%d%d%d");
}

std::string PostalPreferences::postCodeDisplayFormat() const {
  return (postalMark() ? localizedStringForKey("PostalMark") : std::string()) + "%d%d%d-%d%d%d%d";
}

std::string PostalPreferences::sample() const {
  std::string s = postalMark() ? localizedStringForKey("PostalMark") : std::string();
  s += ZWFormat(postalHyphen() ? "%@-%@" : "%@%@", {localizedStringForKey("NNN"), localizedStringForKey("NNNN")});
  s += punctuationString();
  if (!suppressPrefecture()) s += localizedStringForKey("SamplePrefecture");
  s += localizedStringForKey("SampleAddress");
  s += suffixString();
  s += "...";
  return s;
}

void PostalPreferences::windowDidLoad() {
  std::array<uint8_t, 6> set = prefectures();
  // Always 47 cells: allOn and allOff fill the vector at its present size.
  m_cells.assign(47, false);
  for (size_t j = 0; j < 47; ++j) m_cells[j] = set[j / 8] & (1u << (j % 8));
}

// Writes 47 entries whatever the size of cells, with missing ones as off. That lets allOff pass an
// empty vector; an empty stored array would be read back by prefectures() as all on.
void PostalPreferences::storeCells(const std::vector<bool> &cells) {
  ZvPlistValue::Array a;
  for (size_t j = 0; j < 47; ++j) a.push_back(ZvPlistValue::boolean(j < cells.size() && cells[j]));
  m_defaults->setValue("PostalPrefectures", ZvPlistValue::array(std::move(a)));
  didChange();
}

void PostalPreferences::changePrefecture() { storeCells(m_cells); }

void PostalPreferences::allOn() {
  std::fill(m_cells.begin(), m_cells.end(), true);
  storeCells(m_cells);
}

void PostalPreferences::allOff() {
  std::fill(m_cells.begin(), m_cells.end(), false);
  storeCells(std::vector<bool>());
}

void PostalPreferences::setVersion(const std::string *version) {
  std::string shown = localizedStringForKey("----/--/--");
  // Checked first so that stoi below sees only digits and cannot throw.
  if (version && version->size() == 8 && std::all_of(version->begin(), version->end(), ::isdigit)) {
    int y = std::stoi(version->substr(0, 4)), m = std::stoi(version->substr(4, 2)), d = std::stoi(version->substr(6, 2));
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    // At noon no date gives -1 from timegm, which stands for both an error and the last second of
    // 1969.
    tm.tm_hour = 12;
    // timegm normalises its argument, which exposes impossible dates: 20230230 becomes 2 March,
    // the day no longer matches 30, and the placeholder stays.
    std::tm check = tm;
    if (m >= 1 && m <= 12 && d >= 1 && timegm(&check) != -1 && check.tm_mday == d && check.tm_mon == m - 1)
      shown = version->substr(0, 4) + "/" + version->substr(4, 2) + "/" + version->substr(6, 2);
  }
  m_version = ZWFormat(localizedStringForKey("ver. %@"), {shown});
  if (m_ui) m_ui->refresh();
}

void PostalPreferences::showByParent(ZvWindow *parent) {
  if (parent) {
    m_window->setLevel(parent->level());
    // A window already on screen keeps its place; only its level follows the parent.
    if (!m_window->isVisible()) {
      ZvRect pf = parent->frame();
      ZvScreen screen = ZvScreen::screenForPoint(ZvPoint{pf.x() + pf.width() / 2, pf.y() + pf.height() / 2});
      ZvSize size = m_window->frame().size;
      // The upper limit is applied first and the lower one last, so a window larger than the
      // visible area sits at its left and bottom edges.
      auto constrain = [&](ZvRect r) {
        const ZvRect &v = screen.visibleFrame;
        double x = std::min(std::max(r.x(), v.x()), v.x() + v.width() - r.width());
        double y = std::min(std::max(r.y(), v.y()), v.y() + v.height() - r.height());
        return ZvRect(std::max(x, v.x()), std::max(y, v.y()), r.width(), r.height());
      };
      double top = pf.y() + pf.height();
      ZvRect f = constrain(ZvRect(pf.x() + pf.width() + 1, top - size.height, size.width, size.height));
      // The right side had no room. With a visible width of 1000 and a parent at x 700, 200 wide,
      // a 320 wide window starts at 901, is pushed back to 680 and overlaps, so it goes to 700 - 1
      // - 320 = 379.
      if (f.intersects(pf)) f = constrain(ZvRect(pf.x() - 1 - size.width, top - size.height, size.width, size.height));
      m_window->setFrame(f, false);
    }
  }
  if (m_ui) m_ui->refresh();
  m_window->orderFront();
}

std::string PostalPreferences::localizedStringForKey(const std::string &key) const {
  // The bundle is looked up by the controller's class, not by this one. Without a bundle the key
  // itself is returned, so "ver. %@" still works as a format.
  std::shared_ptr<ZvBundle> b = ZvBundle::bundleForClass(typeid(ZipwellController));
  return b ? b->localizedStringForKey(key, std::string()) : key;
}
