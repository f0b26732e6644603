// The panels that are one table of control -> key -> typed write, without a screen:
// input, character (symbol outline), conversion, input correction and learning. The
// window layer mirrors the state into its widgets and calls the change actions.
// Main thread only.
#ifndef SETTARA_SA_FORM_PANELS_H
#define SETTARA_SA_FORM_PANELS_H

#include "Votra/VoPreferences.h"
#include "ZvPlist.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// How a control's value is written to its key.
enum class SAWriteAs { Tag, Boolean, Integer01 };

struct SAControlSpec {
  std::string control;  // the outlet name
  std::string key;
  SAWriteAs writeAs = SAWriteAs::Tag;
  long defaultValue = 0;
  std::string defaultFrom;  // a control whose state just read is the default
};

class SAFormPanel {
 public:
  explicit SAFormPanel(std::vector<SAControlSpec> specs);
  virtual ~SAFormPanel() = default;

  // Reads every control from its key, in table order.
  virtual void setupItems();
  // The control's action: stores the value, writes its key, then the panel's rules.
  virtual void change(const std::string &control, long value);

  long value(const std::string &control) const;
  bool isEnabled(const std::string &control) const;
  const std::vector<SAControlSpec> &specs() const { return m_specs; }

 protected:
  virtual void update() {}
  void setEnabled(const std::string &control, bool enabled) { m_enabled[control] = enabled; }
  VoPreferences &prefs() const { return *VoPreferences::sharedPreferences(); }
  const SAControlSpec *spec(const std::string &control) const;

  std::map<std::string, long> m_values;
  std::map<std::string, bool> m_enabled;

 private:
  std::vector<SAControlSpec> m_specs;
};

// ---- Input panel

struct SAKeyboardLayout {
  std::string identifier, name;
  std::vector<std::string> languages;
  bool asciiCapable = false;
};
// The index of the layouts the input method loads ("keylayouts/index.plist" of the data).
std::string SAKeyboardLayoutIndexPath();
std::vector<SAKeyboardLayout> SAReadKeyboardLayoutIndex(const std::string &path);

class SAInputPanel : public SAFormPanel {
 public:
  SAInputPanel();
  void setLayoutIndexPath(std::string path) { m_indexPath = std::move(path); }
  void setupItems() override;
  void setupKeylayouts();
  // The menu: {name, identifier} sorted by name; the selected item.
  const std::vector<SAKeyboardLayout> &layoutMenu() const { return m_layouts; }
  std::optional<size_t> selectedLayout() const { return m_selectedLayout; }
  void changeKeylayout(size_t item);

 protected:
  void update() override;

 private:
  std::string m_indexPath;
  std::vector<SAKeyboardLayout> m_layouts;
  std::optional<size_t> m_selectedLayout;
};

// ---- Character panel

struct SASymbolRecord {
  std::string name;
  int value = 1;  // 1 default, 2 half width direct, 3 half width
};

class SACharacterPanel : public SAFormPanel {
 public:
  SACharacterPanel();
  // The "kigou" resource: an array of groups of symbol strings.
  bool loadSymbols(const std::string &path);
  void setupItems() override;
  bool outlineEnabled() const { return isEnabled("_outlineView"); }

  void setTypeForCharactersInString(int type, const std::optional<std::string> &s);
  std::string charactersStringOfType(int type) const;

  size_t groupCount() const { return m_groups.size(); }
  const std::vector<SASymbolRecord> &group(size_t g) const { return m_groups[g]; }
  std::string groupName(size_t g) const;
  int groupValue(size_t g) const;  // 0 when mixed or empty
  // Editing a row: a group (symbol none) or one symbol; 0 is ignored.
  void setValue(size_t g, std::optional<size_t> symbol, int value);

 protected:
  void update() override;

 private:
  std::vector<std::vector<SASymbolRecord>> m_groups;
  bool m_loaded = false;
};

// ---- Conversion panel

class SAConvertPanel : public SAFormPanel {
 public:
  SAConvertPanel();
  static const std::vector<std::string> &triggerControls();

 protected:
  void update() override;
};

// ---- Input correction panel

struct SAHoseiRow {
  bool isGroup = false;
  std::string title, prefKey, description;
  std::optional<int64_t> mask;
};

class SAHoseiPanel {
 public:
  // The "HoseiList" resource: groups {"Title", "Items": [{"Title", "PrefKey", "Description", "Mask"}]}.
  bool loadList(const std::string &path);
  const std::vector<SAHoseiRow> &rows() const { return m_rows; }
  bool isGroupRow(size_t row) const { return row < m_rows.size() && m_rows[row].isGroup; }
  // Column "Check" of a switch row.
  bool checkValue(size_t row) const;
  void changeHosei(size_t row, bool on);

 private:
  std::vector<SAHoseiRow> m_rows;
};

// ---- Learning panel

class SALearnPanel : public SAFormPanel {
 public:
  SALearnPanel();
};

#endif
