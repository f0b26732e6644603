// Rule rows: templates, row predicates over records, stored rows and the date functions.
#include "search_fixture.h"

namespace lxsearch {
namespace {

// Checks how rule rows become predicates, and how rows and rules survive being stored. Most tests
// go through predicateOf, which restores stored rows into the delegate, sets how they are joined,
// reloads, and substitutes the date variables; yomis then lists the readings of the records that
// match. The delegate and the editor are joined in SetUp and keep their rows between calls, so a
// later check may depend on the rows an earlier call left. Dates are reckoned from the fixture's
// now, which a test may move.
class RuleTest : public SearchTest {
 protected:
  // The editor's predicate for the given stored rows.
  std::optional<ZvPredicate> predicateOf(const std::vector<ZvPlistValue> &stored, unsigned compoundType = 1) {
    std::vector<LXRuleRow> rows;
    for (const auto &s : stored) {
      auto r = delegate.predicateRowFromDictionary(s);
      EXPECT_TRUE(r);
      // An unreadable row fails the expectation above but is then skipped, so the remaining rows
      // are still tried.
      if (r) rows.push_back(*r);
    }
    // This replaces the rows of an earlier call, so one test can call predicateOf many times.
    delegate.setPredicateRows(rows);
    delegate.setCompoundType(compoundType);
    delegate.reloadCriteria();
    auto p = delegate.predicate();
    // Variables such as TODAY become ranges reckoned from now at this call. No predicate gives
    // nullopt.
    return p ? std::optional<ZvPredicate>(p->substituting(LXRule::predicateVariables())) : std::nullopt;
  }
  void SetUp() override {
    SearchTest::SetUp();
    delegate.setRuleEditor(&editor);
  }

  // Declared before the delegate and so destroyed after it, because the delegate is given this
  // editor's address.
  LXRuleEditor editor;
  LXRuleEditorDelegate delegate{2};
  // A stored row pairs criteria with display values by position. An untagged rule is stored by its
  // value, here yomi, and a tagged one by its number.
  const ZvPlistValue yomiRow = storedRow({S("yomi"), I(401), I(400)}, {S("yomi"), S("contains"), S("か")});
  // Tag 102 is the first part of speech in the plist, as names are numbered from 102 upwards.
  const ZvPlistValue hinshiRow = storedRow({I(100), I(101), I(102)}, {S("actualHinshi"), S("is"), S("名詞")});
  const ZvPlistValue dateRow =
      storedRow({S("date"), I(607), I(611), I(620)}, {S("date"), S("is within the last"), S("3"), S("days")});
};

TEST_F(RuleTest, RowsSelectTheExpectedRecords) {
  auto records = fixtureRecords();
  EXPECT_EQ(yomis(records, predicateOf({yomiRow})),
            sorted({u"かき", u"すいか", u"かく", u"かさ", u"から"}));
  EXPECT_EQ(yomis(records, predicateOf({hinshiRow})), sorted({u"かき", u"すいか", u"かさ", u"から"}));
  // Three days back from 15 June starts at midnight on 12 June, so はしる of 13 June is in.
  EXPECT_EQ(yomis(records, predicateOf({dateRow})), sorted({u"かき", u"はしる", u"かさ", u"から"}));
  // Type 1 keeps what all three rows share: すいか fails the date, かく the part of speech, はしる the
  // reading.
  EXPECT_EQ(yomis(records, predicateOf({yomiRow, hinshiRow, dateRow})), sorted({u"かき", u"かさ", u"から"}));
  // "Any": the or of the rows.
  EXPECT_EQ(yomis(records, predicateOf({hinshiRow, dateRow}, 2)),
            sorted({u"かき", u"すいか", u"はしる", u"かさ", u"から"}));

  // Typing in the row's field filters at once: the control tells the editor.
  int changes = 0;
  delegate.setDelegate([&] { ++changes; });
  // Called to fill the delegate with one row; the returned predicate is not needed.
  predicateOf({yomiRow});
  ASSERT_EQ(delegate.predicateRows().size(), 1u);
  delegate.predicateRows()[0].displayValues[2].control->setText(u"すい");
  EXPECT_GT(changes, 0);
  // The predicate is asked for again without a reload, so it must read the text now in the
  // control.
  EXPECT_EQ(yomis(records, delegate.predicate()), std::vector<std::u16string>{u"すいか"});
}

TEST_F(RuleTest, StoredRowsRestoreToAnEqualPredicate) {
  ZvPlistValue dayRow = storedRow({S("date"), I(606), I(610)}, {S("date"), S("is on"), ZvPlistValue::date(localTime(2026, 6, 13, 0))});
  auto before = predicateOf({yomiRow, hinshiRow, dateRow, dayRow});
  ASSERT_TRUE(before);
  std::vector<ZvPlistValue> stored;
  // The rows are written out before the next predicateOf call replaces them in the delegate.
  for (const auto &r : delegate.predicateRows()) stored.push_back(delegate.dictionaryForPredicateRow(r));
  EXPECT_EQ(*stored[0].get("criteria"), ZvPlistValue::array({S("yomi"), I(401), I(400)}));
  EXPECT_EQ(*stored[0].get("displayValues"), ZvPlistValue::array({S("yomi"), S("contains"), S("か")}));
  // The day is kept as a date value, not as the text shown for it.
  EXPECT_EQ(stored[3].get("displayValues")->arrayValue()->at(2).type(), ZvPlistValue::Type::Date);
  auto after = predicateOf(stored);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before);
  EXPECT_EQ(yomis(fixtureRecords(), predicateOf({dayRow})), std::vector<std::u16string>{u"はしる"});
}

TEST_F(RuleTest, StoredRowWithAMissingCriterionKeepsItsFirstRule) {
  // No child of yomi has tag 9999, so restoring stops there. The valid 400 after it is dropped
  // too, as it has no parent to hang from.
  auto row = delegate.predicateRowFromDictionary(storedRow({S("yomi"), I(9999), I(400)}, {S("yomi"), S("x"), S("か")}));
  ASSERT_TRUE(row);
  ASSERT_EQ(row->criteria.size(), 1u);
  EXPECT_EQ(row->criteria[0]->value(), "yomi");
  // Incomplete or malformed stored rows.
  ZvPlistValue noType = storedRow({S("yomi")}, {S("yomi")});
  noType.remove("rowType");
  EXPECT_FALSE(delegate.predicateRowFromDictionary(noType));
  EXPECT_FALSE(delegate.predicateRowFromDictionary(S("row")));
  // An unknown first criterion still gives a row, but an empty one, unlike a missing row type,
  // which gives none.
  auto unknown = delegate.predicateRowFromDictionary(storedRow({S("nothing")}, {S("nothing")}));
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->criteria.empty());
}

TEST_F(RuleTest, DescriptionsOfValueRules) {
  // The rule's own value is what the description "value" stands for in the cases below.
  auto rule = LXRule::ruleWithType(kLXRuleTypeValue, "名詞");
  LXRuleDisplayValue shown = rule->displayValueForRuleEditor(nullptr, -1);
  struct Case {
    std::string description;
    ZvPValue expected;
  } cases[] = {
      {"'word'", ZvPValue::fromString(u"word")},
      {"'", ZvPValue::fromString(u"'")},
      {"''", ZvPValue::fromString(u"")},
      {"yes", ZvPValue::fromBool(true)},
      {"Yes", ZvPValue::fromBool(true)},
      {"YES", ZvPValue::fromBool(true)},
      {"true", ZvPValue::fromBool(true)},
      {"No", ZvPValue::fromBool(false)},
      {"value", ZvPValue::fromString(u"名詞")},
      {"plain", ZvPValue::fromString(u"plain")},
  };
  // Quotes make a literal string, but a lone quote is too short to be a pair and stays as it is.
  // The yes and no words become booleans whatever their case, and other plain words stay strings.
  for (const auto &c : cases) {
    auto e = rule->expressionForDisplayValue(shown, S(c.description), "");
    // The test must stop here on null, as the next lines dereference the expression.
    ASSERT_TRUE(e) << c.description;
    ASSERT_EQ(e->kind(), ZvExpression::Kind::Constant) << c.description;
    EXPECT_EQ(e->constantValue(), c.expected) << c.description;
  }
  auto var = rule->expressionForDisplayValue(shown, S("$TODAY"), "");
  ASSERT_TRUE(var);
  EXPECT_EQ(*var, ZvExpression::variable("TODAY"));
  // Numbers are constants; lists aggregates; attribute rules make key paths.
  EXPECT_EQ(*rule->expressionForDisplayValue(shown, I(4), ""), ZvExpression::constant(ZvPValue::fromNumber(4)));
  // Elements of a list are converted too: the quoted 'a' and the number 1 make an aggregate of
  // two.
  EXPECT_EQ(rule->expressionForDisplayValue(shown, ZvPlistValue::array({S("'a'"), I(1)}), "")->elements().size(), 2u);
  auto attr = LXRule::ruleWithType(kLXRuleTypeAttribute, "yomi");
  EXPECT_EQ(*attr->expressionForDisplayValue(shown, S("value"), ""), ZvExpression::keyPath("yomi"));
  // In an attribute rule a word other than "value" is itself the key path, so the rule's own yomi
  // is not used.
  EXPECT_EQ(*attr->expressionForDisplayValue(shown, S("comment"), ""), ZvExpression::keyPath("comment"));
  // A field reading a key the control does not have gives no expression.
  auto field = LXRule::ruleWithType(kLXRuleTypeTextField, "noSuchValue");
  EXPECT_FALSE(field->expressionForDisplayValue(field->displayValueForRuleEditor(nullptr, -1), S("value"), ""));
}

TEST_F(RuleTest, DateFunctions) {
  double midnight = localTime(2026, 6, 15, 0);
  auto range = [](double a, double b) { return ZvPValue::fromArray({ZvPValue::fromNumber(a), ZvPValue::fromNumber(b)}); };
  // The start is the midnight that many days back, here 12 June, and the end is now. The unit's
  // case does not matter.
  EXPECT_EQ(LXFilterDate::within(ZvPValue::fromNumber(3), ZvPValue::fromString(u"Days")),
            range(localTime(2026, 6, 12, 0), now));
  EXPECT_EQ(LXFilterDate::within(ZvPValue::fromNumber(3), ZvPValue::fromString(u"hours")), range(midnight, now));
  // A number given as text is accepted. One week back from 15 June is 8 June.
  EXPECT_EQ(LXFilterDate::within(ZvPValue::fromString(u"1"), ZvPValue::fromString(u"WEEKS")),
            range(localTime(2026, 6, 8, 0), now));
  EXPECT_EQ(LXFilterDate::within(ZvPValue::fromNumber(1), ZvPValue::fromString(u"months")),
            range(localTime(2026, 5, 15, 0), now));
  EXPECT_EQ(LXFilterDate::within(ZvPValue::fromNumber(2), ZvPValue::fromString(u"years")),
            range(localTime(2024, 6, 15, 0), now));
  // Without a number there is no range, and the result is an empty array rather than null.
  EXPECT_EQ(LXFilterDate::within(ZvPValue(), ZvPValue::fromString(u"days")), ZvPValue::fromArray({}));

  EXPECT_EQ(LXRule::rangeOfDay(ZvPValue::fromNumber(now)), range(midnight, localTime(2026, 6, 16, 0)));
  // Text is not a time, so the range collapses to 0, 0.
  EXPECT_EQ(LXRule::rangeOfDay(ZvPValue::fromString(u"today")), range(0, 0));

  auto vars = LXRule::predicateVariables();
  EXPECT_EQ(vars["TODAY"], range(midnight, localTime(2026, 6, 16, 0)));
  EXPECT_EQ(vars["YESTERDAY"], range(midnight - 86400, midnight));
  EXPECT_EQ(vars["THIS_MONTH"], range(localTime(2026, 6, 1, 0), localTime(2026, 7, 1, 0)));
  EXPECT_EQ(vars["THIS_YEAR"], range(localTime(2026, 1, 1, 0), localTime(2027, 1, 1, 0)));
  const ZvPValue &week = vars["THIS_WEEK"];
  // Needed before the two bounds are indexed, since a missing variable would give an empty array.
  ASSERT_EQ(week.array.size(), 2u);
  EXPECT_LE(week.array[0].number, now);
  EXPECT_GT(week.array[1].number, now);
  // A week is 604800 seconds, but one with a clock change is an hour longer or shorter, hence the
  // tolerance of 3600. The first weekday is left open.
  EXPECT_NEAR(week.array[1].number - week.array[0].number, 7 * 86400, 3600);

  // A function argument given as a field is computed at every evaluation.
  auto p = predicateOf({dateRow});
  ASSERT_TRUE(p);
  LXRecord old = record(1, u"むかし", u"昔", u"名詞", localTime(2026, 6, 1, 9));
  // With now on 15 June the window opens on 12 June, so a record of 1 June is outside.
  EXPECT_FALSE(p->evaluate(LXRecordPredicateObject(old), &LXPredicateFunctions()));
  now = localTime(2026, 6, 3, 12);
  // The same predicate, not rebuilt, now matches: from 3 June the window opens on 31 May. Had the
  // range been fixed when the predicate was made, this would fail.
  EXPECT_TRUE(p->evaluate(LXRecordPredicateObject(old), &LXPredicateFunctions()));
}

TEST_F(RuleTest, CompoundTypeChangesOnlyTheJoinOfSeveralRows) {
  auto both = predicateOf({yomiRow, hinshiRow}, 1);
  ASSERT_TRUE(both);
  ASSERT_EQ(both->kind(), ZvPredicate::Kind::Compound);
  EXPECT_EQ(both->compoundType(), kZvAnd);
  auto any = predicateOf({yomiRow, hinshiRow}, 2);
  EXPECT_EQ(*any, ZvPredicate::orOf(both->subpredicates()));
  auto none = predicateOf({yomiRow, hinshiRow}, 0);
  // Type 0 puts a not around the same and, so a record is dropped when it matches both rows.
  EXPECT_EQ(*none, ZvPredicate::notOf(*both));
  auto one = predicateOf({yomiRow}, 1);
  // A single row has nothing to join, so types 1 and 2 give the same bare comparison with no
  // compound around it.
  EXPECT_EQ(*predicateOf({yomiRow}, 2), *one);
  EXPECT_EQ(one->kind(), ZvPredicate::Kind::Comparison);
}

TEST_F(RuleTest, SimpleRowChoicesPerKind) {
  auto values = [](LXRuleEditorDelegate &d) {
    std::vector<std::string> v;
    for (const auto &r : d.simples()) v.push_back(r->value());
    return v;
  };
  LXRuleEditorDelegate user(2), expert(3), nlp(6);
  // The order matters as well as the content, because selectCriterion picks a choice by its index
  // in this list.
  EXPECT_EQ(values(user), (std::vector<std::string>{"type", "yomi", "hyoki", "actualHinshi", "comment", "date", "-",
                                                    "userSearchKeys"}));
  std::vector<std::string> expertKeys{"yomi", "hyoki", "actualHinshi", "comment", "-", "userSearchKeys"};
  EXPECT_EQ(values(expert), expertKeys);
  EXPECT_EQ(values(nlp), expertKeys);
  // Changing the kind of an existing delegate must replace its choices, here dropping type and
  // date.
  user.setDicType(3);
  EXPECT_EQ(values(user), expertKeys);
  // The any-text template: untagged first rule, tag 500 among its children.
  const auto &anyText = user.simples().back();
  EXPECT_EQ(anyText->criterion(), S("userSearchKeys"));
  EXPECT_TRUE(LXRuleEditorDelegate::ruleForValue(I(500), anyText->children()));
}

TEST_F(RuleTest, PartOfSpeechSeparatorsTakeATag) {
  // The templates are static, so they are loaded before rowTemplates is read.
  LXRuleEditorDelegate::loadRowTemplate();
  const auto &hinshi = LXRuleEditorDelegate::rowTemplates().at("Hinshi");
  EXPECT_EQ(hinshi->tag(), 100);
  auto is = hinshi->childAtIndex(0);
  ASSERT_TRUE(is);
  EXPECT_EQ(is->tag(), 101);
  ZvPlistValue names;
  ASSERT_TRUE(ZvPlistReadFile(LXResourceFolder() + "/hinshiFilter.plist", &names));
  ASSERT_EQ(is->numberOfChildren(), names.arrayValue()->size());
  bool sawSeparator = false;
  for (size_t i = 0; i < is->numberOfChildren(); ++i) {
    auto c = is->childAtIndex(static_cast<long>(i));
    // Separators use up a number like names do: a separator at index 5 takes 107 and the next name
    // 108. Stored rows refer to these tags, so inserting an entry in the plist shifts the meaning
    // of rows saved for later ones.
    EXPECT_EQ(c->tag(), static_cast<long>(102 + i));
    const std::string &name = *names.arrayValue()->at(i).get("name")->stringValue();
    EXPECT_EQ(c->value(), name);
    if (name == "-") {
      sawSeparator = true;
      EXPECT_EQ(c->type(), kLXRuleTypeMenuItem);
    }
  }
  // Without a separator in the plist the check inside the loop would never have run.
  EXPECT_TRUE(sawSeparator);
}

TEST_F(RuleTest, EditorRowsFollowTheFirstChoices) {
  // A new row takes the first choice at each level.
  delegate.addRow(0);
  ASSERT_EQ(delegate.predicateRows().size(), 1u);
  // type is user word
  auto p = delegate.predicate();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->format(), "type == 1");
  // Choosing "yomi" (the second choice) then typing.
  ASSERT_TRUE(editor.selectCriterion(0, 0, 1));
  auto &row = delegate.predicateRows()[0];
  ASSERT_EQ(row.criteria.size(), 3u);
  row.displayValues[2].control->setText(u"か");
  EXPECT_EQ(delegate.predicate()->format(), "yomi CONTAINS[cd] \"か\"");
  // A reload keeps the typed value (same tag, same control).
  auto control = row.displayValues[2].control;
  editor.reloadCriteria();
  // The typed text lives in the control, so the same pointer after a reload means nothing typed
  // was lost.
  EXPECT_EQ(delegate.predicateRows()[0].displayValues[2].control, control);
  // A separator cannot be chosen; the last row cannot be removed unless allowed.
  EXPECT_FALSE(editor.selectCriterion(0, 0, 6));
  EXPECT_FALSE(editor.removeRowAtIndex(0));
  // Removing the last row is off by default, as the refusal above shows. Once it is gone there is
  // no predicate.
  delegate.setCanRemoveAllRows(true);
  EXPECT_TRUE(editor.removeRowAtIndex(0));
  EXPECT_FALSE(delegate.predicate());
  // A compound row with a subrow.
  editor.addRow(1);
  editor.addRow(0, 0);
  EXPECT_EQ(editor.numberOfRows(), 2u);
  EXPECT_EQ(editor.parentRowForRow(1), 0);
  // The compound row keeps its and even around one subrow, unlike a single plain row, which stands
  // bare.
  EXPECT_EQ(*delegate.predicate(), ZvPredicate::andOf({*ZvPredicateParse("type == 1")}));
}

TEST_F(RuleTest, RulesCopyCompareAndRoundTripTheirPropertyList) {
  auto child = LXRule::ruleWithType(kLXRuleTypeTextField, "stringValue");
  child->setTag(7);
  ZvPlistValue parts = ZvPlistValue::dictionary();
  parts.set(kLXRulePartOperatorType, I(4));
  // An empty type falls back to the value type, and the null child is dropped, leaving one child.
  auto rule = LXRule::ruleWithType("", "yomi", {child, nullptr}, parts);
  EXPECT_EQ(rule->type(), kLXRuleTypeValue);
  EXPECT_EQ(rule->numberOfChildren(), 1u);
  EXPECT_FALSE(rule->childAtIndex(1));
  EXPECT_FALSE(rule->childAtIndex(-1));
  auto again = LXRule::ruleWithPropertyList(rule->propertyList());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->isEqual(*rule));
  EXPECT_EQ(again->childAtIndex(0)->tag(), 7);
  // A rule never given a tag writes none, so reading it back does not invent one. The child's tag
  // 7 does survive.
  EXPECT_FALSE(rule->propertyList().get("tag"));
  auto renamed = rule->ruleWithNewValue("hyoki");
  EXPECT_FALSE(renamed->isEqual(*rule));
  // The renamed copy shares its child rules with the original, so a change to a child would show
  // in both.
  EXPECT_EQ(renamed->children(), rule->children());
  // A tagged rule is identified by its number and an untagged one by its value. Stored rows hold
  // exactly these criteria.
  EXPECT_EQ(child->criterion(), I(7));
  EXPECT_EQ(rule->criterion(), S("yomi"));
}

}  // namespace
}  // namespace lxsearch
