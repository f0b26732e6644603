// Part-of-speech names and codes.
#include "qelhinshi.h"

#include <cstring>
#include <initializer_list>

namespace {

using U = const uint16_t *;

// Two overloads are needed because char16_t and uint16_t are distinct types even at equal width.
// Both need a non-null, terminated string.
int Len(const char16_t *s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}
int Len(U s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}
bool Eq(U a, const char16_t *b) {
  for (int i = 0;; ++i) {
    if (a[i] != b[i]) return false;
    if (!a[i]) return true;
  }
}
// The first len units of a equal the whole of b.
bool EqN(U a, int len, const char16_t *b) { return Len(b) == len && std::memcmp(a, b, size_t(len) * 2) == 0; }

// The first row that matches wins, so order matters where a table repeats a name. Taking len
// instead of relying on a terminator lets callers search for part of a string, such as the text
// inside brackets.
template <size_t N>
const QHinEntry *Find(const QHinEntry (&table)[N], U name, int len) {
  for (const QHinEntry &e : table)
    if (EqN(name, len, e.m_pName)) return &e;
  return nullptr;
}

// Code 0 stands for an unknown name. The sub-code is written even then, so the caller does not
// keep an old value.
uint16_t Answer(const QHinEntry *e, uint16_t *subCode) {
  if (subCode) *subCode = e ? e->m_nSub : 0;
  return e ? e->m_nCode : 0;
}

// ---------------------------------------------------------------- name sets

const QHinEntry kStandard[] = {
    {u"カ行五段", 1, 0},   {u"ガ行五段", 25, 0},   {u"サ行五段", 33, 0},  {u"タ行五段", 41, 0},
    {u"ナ行五段", 49, 0},  {u"バ行五段", 57, 0},   {u"マ行五段", 65, 0},  {u"ラ行五段", 73, 0},
    {u"ワ行五段", 105, 0}, {u"ハ行四段", 122, 0},  {u"一段動詞", 130, 0}, {u"サ変動詞", 141, 0},
    {u"ザ変動詞", 158, 0}, {u"カ変動詞", 173, 0},  {u"形容詞ク", 177, 0}, {u"形容詞シク", 178, 0},
    {u"形動ナリ", 182, 0}, {u"形動タリ", 183, 0},  {u"形容詞ウ", 203, 0}, {u"サ変名詞", 211, 0},
    {u"副詞", 212, 0},     {u"名詞", 228, 0},      {u"ザ変名詞", 229, 0}, {u"形動名詞", 230, 0},
    {u"形動サ名", 231, 0}, {u"時詞", 232, 0},      {u"人間", 234, 0},     {u"場所", 236, 0},
    {u"数量", 238, 0},     {u"固有名詞", 243, 0},  {u"地名", 244, 0},     {u"人名", 245, 0},
    {u"姓", 246, 0},       {u"名", 247, 0},        {u"植物名", 250, 0},   {u"動物名", 251, 0},
    {u"組織名", 252, 0},   {u"商品名", 253, 0},    {u"数詞", 254, 0},     {u"連体詞", 260, 0},
    {u"接続詞", 262, 0},   {u"感動詞", 264, 0},    {u"接頭語", 266, 0},   {u"冠数詞", 268, 0},
    {u"接尾語", 269, 0},   {u"助数詞", 272, 0},    {u"成句", 273, 0},     {u"独立語", 274, 0},
    {u"単漢字", 275, 0},   {u"記号類", 277, 0},    {u"形容詞", 289, 0},   {u"形容動詞", 290, 0},
    {u"形容詞イ", 330, 0}, {u"形容詞エ", 331, 0},
};
static_assert(sizeof kStandard / sizeof kStandard[0] == 54);

// Code to standard name: every code of a row shares its name.
struct CodeName {
  uint16_t m_nFrom, m_nTo;
  const char16_t *m_pName;
};
// Variants fold into one name: 1, 9 and 17 give カ行五段, and since kStandard maps that name to 1,
// going from code to name and back loses the variant. Rows are not sorted by code (259 follows
// 212), so the search has to be linear.
const CodeName kStandardNames[] = {
    {1, 1, u"カ行五段"},     {9, 9, u"カ行五段"},     {17, 17, u"カ行五段"},   {25, 25, u"ガ行五段"},
    {33, 33, u"サ行五段"},   {41, 41, u"タ行五段"},   {49, 49, u"ナ行五段"},   {57, 57, u"バ行五段"},
    {65, 65, u"マ行五段"},   {73, 73, u"ラ行五段"},   {81, 81, u"ラ行五段"},   {87, 87, u"ラ行五段"},
    {93, 93, u"ラ行五段"},   {97, 97, u"ラ行五段"},   {105, 105, u"ワ行五段"}, {113, 113, u"ワ行五段"},
    {121, 121, u"ワ行五段"}, {122, 122, u"ハ行四段"}, {130, 130, u"一段動詞"}, {136, 136, u"一段動詞"},
    {141, 141, u"サ変動詞"}, {147, 147, u"サ変動詞"}, {153, 153, u"サ変動詞"}, {158, 158, u"ザ変動詞"},
    {163, 163, u"ザ変動詞"}, {172, 174, u"カ変動詞"}, {177, 177, u"形容詞ク"}, {178, 178, u"形容詞シク"},
    {182, 182, u"形動ナリ"}, {183, 183, u"形動タリ"}, {203, 203, u"形容詞ウ"}, {211, 211, u"サ変名詞"},
    {212, 212, u"副詞"},     {259, 259, u"副詞"},     {228, 228, u"名詞"},     {240, 242, u"名詞"},
    {229, 229, u"ザ変名詞"}, {230, 230, u"形動名詞"}, {231, 231, u"形動サ名"}, {232, 233, u"時詞"},
    {234, 235, u"人間"},     {236, 237, u"場所"},     {238, 239, u"数量"},     {243, 243, u"固有名詞"},
    {244, 244, u"地名"},     {245, 245, u"人名"},     {246, 246, u"姓"},       {248, 248, u"姓"},
    {247, 247, u"名"},       {249, 249, u"名"},       {250, 250, u"植物名"},   {251, 251, u"動物名"},
    {252, 252, u"組織名"},   {253, 253, u"商品名"},   {254, 255, u"数詞"},     {260, 261, u"連体詞"},
    {262, 263, u"接続詞"},   {264, 264, u"感動詞"},   {266, 267, u"接頭語"},   {268, 268, u"冠数詞"},
    {269, 271, u"接尾語"},   {272, 272, u"助数詞"},   {273, 273, u"成句"},     {274, 274, u"独立語"},
    {275, 276, u"単漢字"},   {277, 281, u"記号類"},   {289, 289, u"形容詞"},   {290, 290, u"形容動詞"},
    {330, 330, u"形容詞イ"}, {331, 331, u"形容詞エ"},
};

// Names only the system set knows.
const QHinEntry kSystem[] = {
    {u"カ五いく", 9, 0},       {u"カ五ゆく", 17, 0},       {u"ラ五ある", 81, 0},     {u"ラ五たる", 87, 0},
    {u"ラ五くださる", 93, 0},  {u"ラ五ける", 97, 0},       {u"ワ五とう", 113, 0},    {u"ワ五ウ音便", 121, 0},
    {u"一段くれる", 136, 0},   {u"ウ段動詞", 140, 0},      {u"五段化サ変", 147, 0},  {u"五段化サ変２", 153, 0},
    {u"ザ変動詞２", 163, 0},   {u"サ変さ", 168, 0},        {u"サ変し", 169, 0},      {u"サ変す", 170, 0},
    {u"サ変せ", 171, 0},       {u"カ変き", 172, 0},        {u"カ変く", 173, 0},      {u"カ変こ", 174, 0},
    {u"お付き動詞", 175, 0},   {u"ご付き動詞", 176, 0},    {u"形容詞ない", 179, 0},  {u"形容詞いい", 180, 0},
    {u"形容詞よい", 181, 0},   {u"形動こんな", 184, 0},    {u"擬態語", 219, 0},      {u"不定時詞", 233, 0},
    {u"不定人間", 235, 0},     {u"不定場所", 237, 0},      {u"不定数量", 239, 0},    {u"人称代名詞", 240, 0},
    {u"指示代名詞", 241, 0},   {u"不定代名詞", 242, 0},    {u"姓", 248, 0},          {u"名", 249, 0},
    {u"終了不可数詞", 255, 0}, {u"数字列", 256, 0},        {u"英字列", 257, 0},      {u"特殊英数字", 258, 0},
    {u"指示副詞", 259, 0},     {u"指示連体詞", 261, 0},    {u"文頭接続詞", 263, 0},  {u"挨拶", 265, 0},
    {u"丁寧接頭語", 267, 0},   {u"部首", 276, 0},          {u"開括弧", 278, 0},      {u"閉括弧", 279, 0},
    {u"読点", 280, 0},         {u"句点", 281, 0},          {u"ます語幹", 283, 0},    {u"です語幹", 284, 0},
};
// Code to system name beyond the list above.
const QHinEntry kSystemExtra[] = {{u"地名接尾語", 270, 0}, {u"人名接尾語", 271, 0}};

// Searched by sub-code alone; the code column is 0 because nothing reads it.
const QHinEntry kConcepts[] = {
    {u"国名", 0, 5},    {u"市名", 0, 9},     {u"区名", 0, 10},    {u"町名", 0, 11},
    {u"村名", 0, 14},   {u"州名", 0, 17},    {u"駅名", 0, 18},    {u"企業名", 0, 20},
    {u"学校名", 0, 260}, {u"山名", 0, 357}, {u"川名", 0, 548}, {u"役職名", 0, 777},
};

// SJLP names in their order, with code and sub-code.
const QHinEntry kSjlp[] = {
    {u"名詞", 228, 0},       {u"サ変名詞", 211, 0},   {u"姓", 246, 0},         {u"名", 247, 0},
    {u"地名", 244, 0},       {u"組織名", 252, 0},     {u"接頭語", 266, 0},     {u"接尾語", 269, 0},
    {u"助数詞", 272, 0},     {u"副詞", 212, 0},       {u"連体詞", 260, 0},     {u"感動詞", 264, 0},
    {u"接続詞", 262, 0},     {u"単漢字", 275, 0},     {u"記号類", 277, 0},     {u"形容動詞", 290, 0},
    {u"形動タリ", 183, 0},   {u"形容詞", 289, 0},     {u"形容詞シク", 178, 0}, {u"カ行五段", 1, 0},
    {u"ガ行五段", 25, 0},    {u"サ行五段", 33, 0},    {u"タ行五段", 41, 0},    {u"ナ行五段", 49, 0},
    {u"バ行五段", 57, 0},    {u"マ行五段", 65, 0},    {u"ラ行五段", 73, 0},    {u"ワ行五段", 105, 0},
    {u"ハ行四段", 122, 0},   {u"一段動詞", 130, 0},   {u"サ変動詞", 141, 0},   {u"ザ変動詞", 158, 0},
    {u"国名", 244, 5},       {u"州名", 244, 17},      {u"市名", 244, 9},       {u"区名", 244, 10},
    {u"町名", 244, 11},      {u"村名", 244, 14},      {u"山名", 244, 357},     {u"川名", 244, 548},
    {u"駅名", 244, 18},      {u"学校名", 252, 260},   {u"企業名", 252, 20},    {u"役職名", 234, 777},
    {u"動物名", 251, 0},     {u"植物名", 250, 0},     {u"場所名詞", 236, 0},   {u"時間名詞", 232, 0},
    {u"冠数詞", 268, 0},     {u"数詞", 254, 0},       {u"独立語", 274, 0},     {u"形容詞ウ", 203, 0},
    {u"カ変動詞", 173, 0},
};
static_assert(sizeof kSjlp / sizeof kSjlp[0] == 53);

// Bracketed names after the SJLP table.
const QHinEntry kBracket[] = {
    {u"ザ変名詞", 229, 0}, {u"形動名詞", 230, 0}, {u"形動サ名", 231, 0}, {u"時詞", 232, 0},
    {u"人間", 234, 0},     {u"場所", 236, 0},     {u"数量", 238, 0},     {u"固有名詞", 243, 0},
    {u"人名", 245, 0},     {u"商品名", 253, 0},   {u"形容詞ク", 177, 0}, {u"形動ナリ", 182, 0},
    {u"成句", 273, 0},
};

// ATOK 10 names (entry 1 first) and the codes of entries 1 to 74 (0: falls through).
const uint16_t kAt10Codes[74] = {
    228, 246, 247, 245, 244, 252, 253, 243, 211, 229, 230, 231, 254, 212, 260, 262, 264, 274, 266,
    268, 269, 272, 1,   25,  33,  41,  49,  57,  65,  73,  105, 122, 130, 173, 141, 158, 289, 203,
    290, 183, 275, 274, 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   330, 331, 274, 105, 1,   73,  274,
};
// Suffixed names no ATOK 10 entry answers.
const QHinEntry kSuffixRest[] = {{u"一般名詞", 228, 0}, {u"接尾辞", 269, 0}, {u"ハ行五段", 122, 0}};

// Plain names.
const QHinEntry kPlain[] = {
    {u"か行五段", 1, 0},         {u"カ五", 1, 0},            {u"カ五いく", 1, 0},          {u"カ五ゆく", 1, 0},
    {u"カ行五段特殊", 1, 0},     {u"が行五段", 25, 0},       {u"ガ五", 25, 0},             {u"さ行五段", 33, 0},
    {u"サ五", 33, 0},            {u"た行五段", 41, 0},       {u"タ五", 41, 0},             {u"な行五段", 49, 0},
    {u"ナ五", 49, 0},            {u"ば行五段", 57, 0},       {u"バ五", 57, 0},             {u"ま行五段", 65, 0},
    {u"マ五", 65, 0},            {u"ら行五段", 73, 0},       {u"ラ五", 73, 0},             {u"ラ五ある", 73, 0},
    {u"ラ五ける", 73, 0},        {u"ラ五特殊", 73, 0},       {u"ラ行五段特殊", 73, 0},     {u"あわ行五段", 105, 0},
    {u"ワ五", 105, 0},           {u"ワ行五段特殊", 105, 0},  {u"ハ四", 122, 0},            {u"ハ行五段", 122, 0},
    {u"一段", 130, 0},           {u"サ変", 141, 0},          {u"ザ変", 158, 0},            {u"カ変", 173, 0},
    {u"形動たり", 183, 0},       {u"形容う", 203, 0},        {u"さ変名詞", 211, 0},        {u"名サ", 211, 0},
    {u"名サ他", 211, 0},         {u"名詞サ変", 211, 0},      {u"副詞", 212, 0},            {u"一般名詞", 228, 0},
    {u"名詞", 228, 0},           {u"名詞建物", 228, 0},      {u"名詞組織", 228, 0},        {u"普通名詞", 228, 0},
    {u"ざ変名詞", 229, 0},       {u"名詞ザ変", 229, 0},      {u"名形", 230, 0},            {u"名詞形動", 230, 0},
    {u"さ変形動名詞", 231, 0},   {u"名サ形動", 231, 0},      {u"副詞的名詞", 232, 0},      {u"時間名詞", 232, 0},
    {u"名詞人", 234, 0},         {u"役職名", 234, 777},      {u"名詞場所", 236, 0},        {u"場所名詞", 236, 0},
    {u"名詞数詞", 238, 0},       {u"数詞特殊", 238, 0},      {u"その他の固有名詞", 243, 0}, {u"固名", 243, 0},
    {u"固有一般", 243, 0},       {u"単純地名", 244, 0},      {u"固有地名", 244, 0},        {u"地名", 244, 0},
    {u"地名その他", 244, 0},     {u"地名行政区分", 244, 0},  {u"接尾語付き地名", 244, 0},  {u"国名", 244, 5},
    {u"市名", 244, 9},           {u"区名", 244, 10},         {u"町名", 244, 11},           {u"地名町名", 244, 11},
    {u"村名", 244, 14},          {u"州名", 244, 17},         {u"駅名", 244, 18},           {u"山名", 244, 357},
    {u"川名", 244, 548},         {u"その他の人名", 245, 0},  {u"固有人他", 245, 0},        {u"人姓", 246, 0},
    {u"固有人姓", 246, 0},       {u"人名", 247, 0},          {u"固有人名", 247, 0},        {u"固有組織", 252, 0},
    {u"組織", 252, 0},           {u"企業名", 252, 20},       {u"組織企業", 252, 20},       {u"学校名", 252, 260},
    {u"固名商品", 253, 0},       {u"固有商品", 253, 0},      {u"数詞", 254, 0},            {u"連体", 260, 0},
    {u"接続", 262, 0},           {u"感動", 264, 0},          {u"地名接頭語", 266, 0},      {u"姓名接頭語", 266, 0},
    {u"接頭", 266, 0},           {u"冠数", 268, 0},          {u"数字列接頭語", 268, 0},    {u"人名接尾語", 269, 0},
    {u"地名接尾語", 269, 0},     {u"姓名接尾語", 269, 0},    {u"接尾", 269, 0},            {u"接尾辞", 269, 0},
    {u"組織名接尾語", 269, 0},   {u"助数", 272, 0},          {u"数字列接尾語", 272, 0},    {u"慣用句", 273, 0},
    {u"無品詞", 274, 0},         {u"独立語", 274, 0},        {u"短縮よみ", 274, 0},        {u"短縮読み", 274, 0},
    {u"終助詞", 274, 0},         {u"顔文字", 274, 0},        {u"その他自立語", 275, 0},    {u"単漢", 275, 0},
    {u"形容", 289, 0},           {u"形動", 290, 0},          {u"形動特殊", 290, 0},
};

// JIS category of standard names.
struct JisRow {
  const char16_t *m_pJis;
  // Slots a row does not fill are null, and the lookup skips them; the longest row uses 14 of the
  // 15.
  const char16_t *m_aNames[15];
};
// Several names can share a category: 形容詞ク and 形容詞シク both go to 形容詞, 独立語 and 単漢字 to 無品詞. A name in
// no row, such as ハ行四段, has no category and gives an empty string.
const JisRow kJis[] = {
    {u"普通名詞", {u"名詞", u"時詞", u"人間", u"場所", u"数量", u"植物名", u"動物名", u"数詞", u"ザ変名詞",
                   u"役職名", u"場所名詞", u"時間名詞", u"接頭語", u"接尾語"}},
    {u"人名", {u"人名"}},
    {u"姓", {u"姓"}},
    {u"名", {u"名"}},
    {u"地名", {u"地名", u"国名", u"州名", u"市名", u"区名", u"町名", u"村名", u"駅名", u"山名", u"川名"}},
    {u"組織名", {u"組織名", u"学校名", u"企業名"}},
    {u"その他の固有名詞", {u"固有名詞", u"商品名"}},
    {u"サ変名詞", {u"サ変名詞"}},
    {u"形動名詞", {u"形動名詞", u"形動サ名"}},
    {u"副詞", {u"副詞"}},
    {u"連体詞", {u"連体詞"}},
    {u"接続詞", {u"接続詞"}},
    {u"感動詞", {u"感動詞"}},
    {u"カ行五段", {u"カ行五段"}},
    {u"ガ行五段", {u"ガ行五段"}},
    {u"サ行五段", {u"サ行五段"}},
    {u"タ行五段", {u"タ行五段"}},
    {u"ナ行五段", {u"ナ行五段"}},
    {u"バ行五段", {u"バ行五段"}},
    {u"マ行五段", {u"マ行五段"}},
    {u"ラ行五段", {u"ラ行五段"}},
    {u"ワ行五段", {u"ワ行五段"}},
    {u"一段動詞", {u"一段動詞"}},
    {u"カ変動詞", {u"カ変動詞"}},
    {u"サ変動詞", {u"サ変動詞"}},
    {u"ザ変動詞", {u"ザ変動詞"}},
    {u"形容詞", {u"形容詞", u"形容詞ク", u"形容詞シク"}},
    {u"形容動詞", {u"形容動詞", u"形動ナリ", u"形動タリ"}},
    {u"数字列接頭語", {u"冠数詞"}},
    {u"数字列接尾語", {u"助数詞"}},
    {u"地名接尾語", {u"地名接尾語"}},
    {u"人名接尾語", {u"人名接尾語"}},
    {u"成句", {u"成句"}},
    {u"無品詞", {u"独立語", u"単漢字", u"記号類"}},
};

// ---------------------------------------------------------------- usage relations

const char16_t *const kYorEngine[24] = {
    u"が",   u"を",   u"に",   u"で",     u"から", u"と",   u"より",   u"へ",     u"まで",   u"の",   u"への", u"との",
    u"までの", u"までに", u"並立や", u"並立も", u"飛び", u"複合", u"連体", u"連用", u"逆の", u"逆複合", u"逆連体", u"逆連用",
};
// Parallel by index to both mask tables below; an entry moved here has to move there as well.
const char16_t *const kYorAt14[15] = {
    u"が", u"を", u"に", u"へ", u"と", u"で", u"より", u"から", u"の", u"は", u"も", u"助詞一般", u"助詞なし", u"用言連体", u"用言一般",
};
// The bits are positions in kYorEngine. へ is 0x80 because it is entry 7 there; は and も stand for が
// and を together (0x3); 助詞一般 takes the sixteen lowest bits.
const uint32_t g_YorConInfTblAt14_A[15] = {0x1,  0x2, 0x4, 0x80, 0x20,   0x8,     0x40,   0x10,
                                           0x200, 0x3, 0x3, 0xFFFF, 0x20000, 0x40000, 0xC0000};
// Masks for names after the first 、, which stand for the reversed relations: の gives 0x100000, bit
// 20, which is 逆の. A 0 means the name adds nothing in that place.
const uint32_t g_YorConInfTblAt14_B[15] = {0, 0, 0, 0, 0, 0, 0, 0, 0x100000, 0, 0, 0, 0x200000, 0x400000, 0xC00000};
const char16_t *const kYorSjlp[14] = {u"が", u"を", u"に", u"で", u"から", u"と", u"より",
                                      u"へ", u"まで", u"の", u"複合", u"連体", u"逆複合", u"逆連体"};
// Runs the other way from the engine's mask: the first name has the highest bit, so が is 0x2000
// here and 0x1 there. The two kinds of mask must not be mixed.
const uint16_t g_YorConInfTblSjlp[14] = {0x2000, 0x1000, 0x800, 0x400, 0x200, 0x100, 0x80,
                                         0x40,   0x20,   0x10,  0x8,   0x4,   0x2,   0x1};

constexpr uint16_t kNakaguro = 0x30FB;  // ・
constexpr uint16_t kIdeoSpace = 0x3000;
constexpr uint16_t kTouten = 0x3001;  // 、

// Answers -1 for an unknown name. Tables that begin with an empty entry match a zero length at
// index 0, so callers searching those test for i > 0.
template <size_t N>
int IndexOf(const char16_t *const (&table)[N], U name, int len) {
  for (size_t i = 0; i < N; ++i)
    if (EqN(name, len, table[i])) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------- copying

int CopyName(U name, uint16_t *buffer, int n) {
  // A null buffer asks for the length. n counts the name without its terminator, so the buffer
  // must have room for one unit more. If the name does not fit, the answer is 0 and the buffer
  // stays as it was.
  const int len = Len(name);
  if (!buffer) return len;
  if (n < len) return 0;
  std::memcpy(buffer, name, size_t(len) * 2);
  buffer[len] = 0;
  return len;
}

// Cuts the text silently at max units and then adds the terminator, so dst must hold max + 1
// units.
void CopyText(U src, uint16_t *dst, int max) {
  int n = 0;
  while (n < max && src[n]) {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = 0;
}

}  // namespace

// Answer of the lookups that find nothing. Handing this out instead of null lets callers read the
// first unit without a null test.
const char16_t m_H_NULL[] = u"";
const char16_t m_H_MEISHI[] = u"名詞";
const char16_t m_H_5DAN_KA[] = u"カ行五段";
const char16_t m_H_YOKUSEI[] = u"抑制単語";

const char16_t *const g_HinTblAt8[34] = {
    m_H_NULL,     u"一般名詞", u"固有人名", u"固有地名", u"固有組織", u"固有一般", u"名詞サ変",
    u"名詞ザ変",  u"名詞形動", u"独立語",   u"単漢字",   u"連体詞",   u"接続詞",   u"感動詞",
    u"接頭語",    u"接尾辞",   u"数詞",     u"カ行五段", u"ガ行五段", u"サ行五段", u"タ行五段",
    u"ナ行五段",  u"ハ行五段", u"バ行五段", u"マ行五段", u"ラ行五段", u"ワ行五段", u"一段動詞",
    u"カ変動詞",  u"サ変動詞", u"ザ変動詞", u"形容詞",   u"形容動詞", u"副詞",
};

// Entry i pairs with kAt10Codes[i - 1]: entry 2, 固有人姓, goes with 246. A name inserted here shifts
// the codes after it unless that table changes too. Entries 43 to 67 have code 0.
const char16_t *const g_HinTblAt10[75] = {
    m_H_NULL,       u"名詞",         u"固有人姓",     u"固有人名",     u"固有人他",     u"固有地名",
    u"固有組織",    u"固有商品",     u"固有一般",     u"名詞サ変",     u"名詞ザ変",     u"名詞形動",
    u"名サ形動",    u"数詞",         u"副詞",         u"連体詞",       u"接続詞",       u"感動詞",
    u"独立語",      u"接頭語",       u"冠数詞",       u"接尾語",       u"助数詞",       u"カ行五段",
    u"ガ行五段",    u"サ行五段",     u"タ行五段",     u"ナ行五段",     u"バ行五段",     u"マ行五段",
    u"ラ行五段",    u"ワ行五段",     u"ハ行四段",     u"一段動詞",     u"カ変動詞",     u"サ変動詞",
    u"ザ変動詞",    u"形容詞",       u"形容詞ウ",     u"形容動詞",     u"形動タリ",     u"単漢字",
    u"終助詞",      u"ワ行五段音便", u"ナ変動詞",     u"ラ変動詞",     u"カ行上二段",   u"ガ行上二段",
    u"タ行上二段",  u"ダ行上二段",   u"ハ行上二段",   u"バ行上二段",   u"マ行上二段",   u"ヤ行上二段",
    u"ラ行上二段",  u"カ行下二段",   u"ガ行下二段",   u"サ行下二段",   u"ザ行下二段",   u"タ行下二段",
    u"ダ行下二段",  u"ナ行下二段",   u"ハ行下二段",   u"バ行下二段",   u"マ行下二段",   u"ヤ行下二段",
    u"ラ行下二段",  u"ワ行下二段",   u"形容詞イ",     u"形容詞エ",     u"顔文字",       u"ワ行五段特殊",
    u"カ行五段特殊", u"ラ行五段特殊", u"短縮読み",
};

// The position is the number that QHinStrToNumSjlp writes out, so reordering the names changes its
// answers: 名詞 is 1 and カ変動詞 is 53.
const char16_t *const g_HinTblSjlp[54] = {
    m_H_NULL,     u"名詞",     u"サ変名詞", u"姓",       u"名",         u"地名",     u"組織名",   u"接頭語",
    u"接尾語",    u"助数詞",   u"副詞",     u"連体詞",   u"感動詞",     u"接続詞",   u"単漢字",   u"記号類",
    u"形容動詞",  u"形動タリ", u"形容詞",   u"形容詞シク", u"カ行五段", u"ガ行五段", u"サ行五段", u"タ行五段",
    u"ナ行五段",  u"バ行五段", u"マ行五段", u"ラ行五段", u"ワ行五段",   u"ハ行四段", u"一段動詞", u"サ変動詞",
    u"ザ変動詞",  u"国名",     u"州名",     u"市名",     u"区名",       u"町名",     u"村名",     u"山名",
    u"川名",      u"駅名",     u"学校名",   u"企業名",   u"役職名",     u"動物名",   u"植物名",   u"場所名詞",
    u"時間名詞",  u"冠数詞",   u"数詞",     u"独立語",   u"形容詞ウ",   u"カ変動詞",
};

// Names of JIS X 4062 word lists that the name sets answer.
const char16_t *const g_HinTblJis[40] = {
    m_H_NULL,       u"普通名詞",     u"サ変名詞",     u"形動名詞",     u"人名",         u"姓",
    u"名",          u"地名",         u"組織名",       u"その他の固有名詞", u"副詞",     u"連体詞",
    u"接続詞",      u"感動詞",       u"カ行五段",     u"ガ行五段",     u"サ行五段",     u"タ行五段",
    u"ナ行五段",    u"バ行五段",     u"マ行五段",     u"ラ行五段",     u"ワ行五段",     u"一段動詞",
    u"カ変動詞",    u"サ変動詞",     u"ザ変動詞",     u"形容詞",       u"形容動詞",     u"数字列接頭語",
    u"数字列接尾語", u"地名接尾語",  u"人名接尾語",   u"成句",         u"無品詞",       u"単純地名",
    u"地名接頭語",  u"姓名接頭語",   u"姓名接尾語",   u"組織名接尾語",
};

// Names of MS-IME word lists that the name sets answer.
const char16_t *const g_HinTblMsime[43] = {
    m_H_NULL,     u"名詞",     u"さ変名詞", u"人名",     u"姓",       u"名",       u"地名その他", u"地名",
    u"組織",      u"固有名詞", u"形容詞",   u"形容動詞", u"副詞",     u"連体詞",   u"接続詞",     u"感動詞",
    u"接頭語",    u"接尾語",   u"助数詞",   u"数詞",     u"短縮よみ", u"顔文字",   u"独立語",     u"単漢字",
    u"慣用句",    u"記号類",   u"カ行五段", u"ガ行五段", u"サ行五段", u"タ行五段", u"ナ行五段",   u"バ行五段",
    u"マ行五段",  u"ラ行五段", u"ワ行五段", u"一段動詞", u"カ変動詞", u"サ変動詞", u"ザ変動詞",   u"形動名詞",
    u"名詞サ変",  u"人名接尾語", u"地名接尾語",
};

// Asked last for bracketed and plain names in QHinStrToCodeExt. ワ五ウ and サ変する carry code 0, so
// finding them has the same outcome as not finding them.
const QHinEntry m_HinTblVjed[56] = {
    {u"カ五", 1, 0},        {u"ガ五", 25, 0},       {u"サ五", 33, 0},         {u"タ五", 41, 0},
    {u"ナ五", 49, 0},       {u"バ五", 57, 0},       {u"マ五", 65, 0},         {u"ラ五", 73, 0},
    {u"ワ五", 105, 0},      {u"一段", 130, 0},      {u"カ変", 173, 0},        {u"サ変", 141, 0},
    {u"ザ変", 158, 0},      {u"ハ四", 122, 0},      {u"カ五いく", 1, 0},      {u"カ五ゆく", 1, 0},
    {u"ラ五ける", 73, 0},   {u"ラ五ある", 73, 0},   {u"ラ五特殊", 73, 0},     {u"ワ五ウ", 0, 0},
    {u"サ変する", 0, 0},    {u"名詞", 228, 0},      {u"名形", 230, 0},        {u"名サ", 211, 0},
    {u"名サ他", 211, 0},    {u"名詞人", 234, 0},    {u"名詞組織", 228, 0},    {u"名詞建物", 228, 0},
    {u"名詞場所", 236, 0},  {u"名詞数詞", 238, 0},  {u"地名行政区分", 244, 0}, {u"地名町名", 244, 11},
    {u"地名", 244, 0},      {u"人姓", 246, 0},      {u"人名", 247, 0},        {u"組織", 252, 0},
    {u"組織企業", 252, 20}, {u"固名商品", 253, 0},  {u"固名", 243, 0},        {u"形容", 289, 0},
    {u"形容う", 203, 0},    {u"形動", 290, 0},      {u"形動たり", 183, 0},    {u"形動特殊", 290, 0},
    {u"副詞", 212, 0},      {u"接頭", 266, 0},      {u"接尾", 269, 0},        {u"冠数", 268, 0},
    {u"数詞", 254, 0},      {u"数詞特殊", 238, 0},  {u"助数", 272, 0},        {u"連体", 260, 0},
    {u"接続", 262, 0},      {u"感動", 264, 0},      {u"単漢", 275, 0},        {u"独立語", 274, 0},
};

// The index is a bit number: entry i belongs to word type 1 << i, so 【自動】 at index 2 is 0x04. Both
// directions of the conversion rely on this.
const char16_t *const g_HinTblWT[9] = {
    m_H_NULL, u"抑制語", u"【自動】", u"【抑制語】", u"【基→追】", u"【追→基】", u"【尤度】", u"【用例】", u"【区切り】",
};

// ---------------------------------------------------------------- names to codes

QEL_EXPORT uint16_t QHinStrToCode(const QELUniChar *name, uint16_t *subCode) {
  if (subCode) *subCode = 0;
  if (!name) return 0;
  return Answer(Find(kStandard, name, Len(name)), subCode);
}

// kSystem goes first because 姓 and 名 stand in both tables: here they give 248 and 249, while the
// standard table would give 246 and 247.
QEL_EXPORT uint16_t QHinStrToCodeSys(const QELUniChar *name, uint16_t *subCode) {
  if (subCode) *subCode = 0;
  if (!name) return 0;
  const int len = Len(name);
  const QHinEntry *e = Find(kSystem, name, len);
  if (!e) e = Find(kStandard, name, len);
  return Answer(e, subCode);
}

// Picks its tables by the shape of the name: an opening bracket, a closing * or $, or neither. The
// same word can get different codes this way: 人名 gives 245 in brackets and 247 plain. カ行五段 without
// marks is in neither of the plain tables and answers 0, so callers that want standard names too
// must ask QHinStrToCode first, as the word lookups below do.
QEL_EXPORT uint16_t QHinStrToCodeExt(const QELUniChar *name, uint16_t *subCode) {
  if (subCode) *subCode = 0;
  if (!name) return 0;
  const int len = Len(name);
  if (!len) return 0;
  if (name[0] == 0x3010 || name[0] == 0xFF3B) {  // 【 or ［
    int n = 0;
    while (1 + n < len && name[1 + n] != 0x3011 && name[1 + n] != 0xFF3D) ++n;
    // A missing closing bracket is accepted, the inner name then running to the end, but more than
    // 8 units are refused. 【国名】 has n = 2 and gives 244 with sub-code 5.
    if (n > 8) return 0;
    U inner = name + 1;
    const QHinEntry *e = Find(kSjlp, inner, n);
    if (!e) e = Find(kBracket, inner, n);
    if (!e) e = Find(m_HinTblVjed, inner, n);
    return Answer(e, subCode);
  }
  if (name[len - 1] == '*' || name[len - 1] == '$') {
    const int n = len - 1;
    if (n > 8) return 0;
    const int i = IndexOf(g_HinTblAt10, name, n);
    // A lone * has n = 0 and matches the empty entry 0, which i > 0 excludes. An entry with code 0
    // counts as not found and goes on to kSuffixRest. 名詞サ変* is entry 9 and gives 211; ハ行五段* is in
    // no entry and gets 122 from kSuffixRest.
    if (i > 0 && kAt10Codes[i - 1]) return kAt10Codes[i - 1];
    return Answer(Find(kSuffixRest, name, n), subCode);
  }
  const QHinEntry *e = Find(kPlain, name, len);
  if (!e) e = Find(m_HinTblVjed, name, len);
  return Answer(e, subCode);
}

// カ変 verbs are split by the end of the reading: き gives 172, こ gives 174, and another ending or an
// empty reading gives 173. They need a non-null reading and notation, though the notation is not
// looked at. A leading 【 is skipped for this test alone; other names go to QHinStrToCode with
// their bracket and are not found there.
uint16_t QWordStrToCode(const uint16_t *reading, const uint16_t *notation, const uint16_t *name, uint16_t *subCode) {
  if (subCode) *subCode = 0;
  if (!name) return 0;
  const uint16_t *p = name[0] == 0x3010 ? name + 1 : name;
  if (p[0] == u'カ' && p[1] == u'変') {
    if (!reading || !notation) return 0;
    const int n = Len(reading);
    const uint16_t last = n ? reading[n - 1] : 0;
    return last == u'き' ? 172 : last == u'こ' ? 174 : 173;
  }
  return QHinStrToCode(name, subCode);
}

// Standard names come before the looser tables: 人名 gives 245 from kStandard, where
// QHinStrToCodeExt by itself would give 247.
uint16_t QWordStrToCodeExt(const uint16_t *reading, const uint16_t *notation, const uint16_t *name,
                           uint16_t *subCode) {
  uint16_t code = QWordStrToCode(reading, notation, name, subCode);
  return code ? code : QHinStrToCodeExt(name, subCode);
}

// The system names are the last step, so a code found earlier stands: カ五いく gives 1 from the plain
// names, not 9, while ラ五たる is first found in kSystem and gives 87.
uint16_t QWordStrToCodeSys(const uint16_t *reading, const uint16_t *notation, const uint16_t *name,
                           uint16_t *subCode) {
  uint16_t code = QWordStrToCode(reading, notation, name, subCode);
  if (!code) code = QHinStrToCodeExt(name, subCode);
  return code ? code : QHinStrToCodeSys(name, subCode);
}

// ---------------------------------------------------------------- codes to names

QEL_EXPORT const QELUniChar *QGetHinStrPtr(uint16_t code) {
  // The answer is a static string that is not null and must not be freed. 241 lies in the row from
  // 240 to 242 and gives 名詞; 140 is in no row and gives the empty string.
  for (const CodeName &r : kStandardNames)
    if (code >= r.m_nFrom && code <= r.m_nTo) return QHinU(r.m_pName);
  return QHinU(m_H_NULL);
}

const uint16_t *QGetHinStrPtrGai(uint16_t subCode) {
  if (subCode)
    for (const QHinEntry &e : kConcepts)
      if (e.m_nSub == subCode) return QHinU(e.m_pName);
  return QHinU(m_H_NULL);
}

// A known sub-code wins over the code: 244 with 9 gives 市名, 244 with 0 gives 地名. The pair is not
// checked for agreement, and an unknown sub-code falls back to the code.
QEL_EXPORT const QELUniChar *QGetHinStrPtrExt(uint16_t code, uint16_t subCode) {
  const uint16_t *gai = QGetHinStrPtrGai(subCode);
  return gai[0] ? gai : QGetHinStrPtr(code);
}

// Prefers the finer names: 173 gives カ変く here but カ変動詞 from the standard names. 270 and 271 come
// from kSystemExtra, which the name-to-code lookups do not read, so 地名接尾語 does not lead back to
// 270.
QEL_EXPORT const QELUniChar *QGetHinStrPtrSys(uint16_t code, uint16_t subCode) {
  const uint16_t *gai = QGetHinStrPtrGai(subCode);
  if (gai[0]) return gai;
  if (code) {
    for (const QHinEntry &e : kSystem)
      if (e.m_nCode == code) return QHinU(e.m_pName);
    for (const QHinEntry &e : kSystemExtra)
      if (e.m_nCode == code) return QHinU(e.m_pName);
  }
  return QGetHinStrPtr(code);
}

QEL_EXPORT int QHinCodeToStr(uint16_t code, QELUniChar *buffer, int n) {
  return CopyName(QGetHinStrPtr(code), buffer, n);
}
QEL_EXPORT int QHinCodeToStrExt(uint16_t code, uint16_t subCode, QELUniChar *buffer, int n) {
  return CopyName(QGetHinStrPtrExt(code, subCode), buffer, n);
}
QEL_EXPORT int QHinCodeToStrSys(uint16_t code, uint16_t subCode, QELUniChar *buffer, int n) {
  return CopyName(QGetHinStrPtrSys(code, subCode), buffer, n);
}

// 形動ナリ gives 形容動詞. A null or empty name, like one found in no row, gives the empty string, so
// callers can copy the answer untested.
const uint16_t *QGetHinStrPtrJis(const uint16_t *name) {
  if (name && name[0])
    for (const JisRow &r : kJis)
      for (const char16_t *s : r.m_aNames)
        if (s && Eq(name, s)) return QHinU(r.m_pJis);
  return QHinU(m_H_NULL);
}

// ---------------------------------------------------------------- word types

uint16_t QHinStrToWordType(const uint16_t *label) {
  // Null gives 0, a label found at index i gives 1 << i, and other text, the empty string
  // included, gives 1. 抑制語 is 0x02 and 【区切り】 is 0x100.
  if (!label) return 0;
  for (int i = 1; i <= 8; ++i)
    if (Eq(label, g_HinTblWT[i])) return static_cast<uint16_t>(1u << i);
  return 1;
}

// Matches a single bit from 1 to 8, so 1 and combinations such as 0x06 have no label and give the
// empty string.
const uint16_t *QGetWordTypeStr(uint16_t wordType) {
  for (int i = 1; i <= 8; ++i)
    if (wordType == (1u << i)) return QHinU(g_HinTblWT[i]);
  return QHinU(m_H_NULL);
}

int QWordTypeToHinStr(uint16_t wordType, uint16_t *buffer, int n) {
  return CopyName(QGetWordTypeStr(wordType), buffer, n);
}

// ---------------------------------------------------------------- usage relations

namespace {

// Walks the names of text separated by sep (and by 、 when at14): calls add(index of the
// name or -1, names after the first 、). False when a name is longer than 4 units.
template <size_t N, typename Add>
bool Relations(const uint16_t *text, const char16_t *const (&table)[N], uint16_t sep, bool at14, Add add) {
  bool second = false;
  for (const uint16_t *p = text; *p;) {
    int n = 0;
    while (p[n] && p[n] != sep && !(at14 && p[n] == kTouten)) ++n;
    // The names in the tables passed here have at most 4 units, so a longer piece cannot match; it
    // ends the walk for the whole text, not just for this piece.
    if (n > 4) return false;
    // Empty pieces from doubled or trailing separators are skipped. An unknown short name arrives
    // as -1, which the callers ignore.
    if (n) add(IndexOf(table, p, n), second);
    p += n;
    if (*p) {
      if (at14 && *p == kTouten) second = true;
      ++p;
    }
  }
  return true;
}

}  // namespace

// Bit i stands for entry i of kYorEngine, so が・を gives 0x3 and 複合 gives 0x20000. When Relations
// gives up, the bits gathered so far are dropped and the answer is 0.
uint32_t QYorStrToConInf(const uint16_t *text) {
  if (!text) return 0;
  uint32_t bits = 0;
  if (!Relations(text, kYorEngine, kNakaguro, false, [&](int i, bool) {
        if (i >= 0) bits |= 1u << i;
      }))
    return 0;
  return bits;
}

// Names before the first 、 take their masks from the A table, later ones from the B table: が、の
// gives 0x1 | 0x100000 = 0x100001. Within each part the ideographic space divides the names.
uint32_t QYorStrToConInfAt14(const uint16_t *text) {
  if (!text) return 0;
  uint32_t bits = 0;
  if (!Relations(text, kYorAt14, kIdeoSpace, true, [&](int i, bool second) {
        if (i >= 0) bits |= second ? g_YorConInfTblAt14_B[i] : g_YorConInfTblAt14_A[i];
      }))
    return 0;
  return bits;
}

// Same walk as QYorStrToConInf with the other bit order: が・の gives 0x2000 | 0x10 = 0x2010.
QEL_EXPORT uint16_t QYorStrToConInfSjlp(const QELUniChar *text) {
  if (!text) return 0;
  uint16_t bits = 0;
  if (!Relations(text, kYorSjlp, kNakaguro, false, [&](int i, bool) {
        if (i >= 0) bits = static_cast<uint16_t>(bits | g_YorConInfTblSjlp[i]);
      }))
    return 0;
  return bits;
}

// Reverses QYorStrToConInf. Names come out in table order, whatever order the mask was built in,
// and bits from 24 up are ignored.
int QConInfToYorStr(uint32_t bits, uint16_t *buffer, int n) {
  if (!buffer || n <= 0) return 0;
  buffer[0] = 0;
  int at = 0;
  for (int i = 0; i < 24; ++i) {
    if (!(bits & (1u << i))) continue;
    const int len = Len(kYorEngine[i]);
    const int need = (at ? 1 : 0) + len;
    // Counts the separator, the name and the terminator: 0x3 becomes が・を, 3 units, and needs n to
    // be at least 4. On a shortfall the answer is 0, though the buffer keeps the names that
    // fitted, terminated.
    if (at + need + 1 > n) return 0;
    if (at) buffer[at++] = kNakaguro;
    std::memcpy(buffer + at, kYorEngine[i], size_t(len) * 2);
    at += len;
    buffer[at] = 0;
  }
  return at;
}

// ---------------------------------------------------------------- SJLP numbers

QEL_EXPORT int QHinStrToNumSjlp(const QELUniChar *name, uint8_t *bytes) {
  // The answer is the number of bytes written, 0 to 2, so bytes must have room for two.
  if (!name || !bytes) return 0;
  const int len = Len(name);
  const int i = IndexOf(g_HinTblSjlp, name, len);
  if (i > 0) {
    bytes[0] = static_cast<uint8_t>(i);
    return 1;
  }
  struct Num {
    const char16_t *m_pName;
    uint8_t m_nCount, m_a, m_b;
  };
  // Names without a number of their own are given by the numbers of one or two SJLP names: ザ変名詞 is
  // 1 and 32, that is 名詞 and ザ変動詞; 形容詞ク is just 18, 形容詞.
  static const Num kNums[] = {
      {u"ザ変名詞", 2, 1, 32}, {u"形動名詞", 2, 1, 16}, {u"形動サ名", 2, 2, 16}, {u"時詞", 2, 1, 48},
      {u"場所", 2, 1, 47},     {u"人間", 1, 1, 0},      {u"数量", 1, 1, 0},      {u"固有名詞", 1, 1, 0},
      {u"人名", 1, 1, 0},      {u"商品名", 1, 1, 0},    {u"形容詞ク", 1, 18, 0}, {u"形動ナリ", 1, 16, 0},
      {u"地名接尾語", 1, 8, 0}, {u"人名接尾語", 1, 8, 0}, {u"成句", 1, 51, 0},
  };
  for (const Num &e : kNums) {
    if (!Eq(name, e.m_pName)) continue;
    bytes[0] = e.m_a;
    // With a single number the second byte is left as the caller had it.
    if (e.m_nCount == 2) bytes[1] = e.m_b;
    return e.m_nCount;
  }
  return 0;
}

// ---------------------------------------------------------------- form changes

namespace {

// Both limits leave out the terminator: output texts need 65 units and output names 9.
constexpr int kTextMax = 64;
constexpr int kNameMax = 8;

bool EndsWith(const uint16_t *s, const char16_t *tail) {
  const int n = Len(s), t = Len(tail);
  return t <= n && std::memcmp(s + n - t, tail, size_t(t) * 2) == 0;
}
void CutTail(uint16_t *s, const char16_t *tail) {
  if (EndsWith(s, tail)) s[Len(s) - Len(tail)] = 0;
}
// All or nothing: when the sum passes 64 units, s stays as it was.
bool AppendText(uint16_t *s, const char16_t *tail) {
  const int n = Len(s), t = Len(tail);
  if (n + t > kTextMax) return false;
  std::memcpy(s + n, tail, size_t(t) * 2);
  s[n + t] = 0;
  return true;
}

struct Godan {
  const char16_t *m_pName;
  char16_t m_nEnd;
  uint16_t m_nCode;
};
// Each ending occurs once, so the last kana of a dictionary form is enough to find the row.
const Godan kGodan[] = {
    {u"カ行五段", u'く', 1},  {u"ガ行五段", u'ぐ', 25}, {u"サ行五段", u'す', 33},
    {u"タ行五段", u'つ', 41}, {u"ナ行五段", u'ぬ', 49}, {u"バ行五段", u'ぶ', 57},
    {u"マ行五段", u'む', 65}, {u"ラ行五段", u'る', 73}, {u"ワ行五段", u'う', 105},
};

}  // namespace

// Takes a dictionary form down to its stem. 書く, read かく, under 五段動詞 ends in く, so the code is 1,
// both strings lose く and outName is カ行五段. Outputs are written before the name is judged: on
// QS_Failed they hold the uncut copies and an empty name.
QELStatus QChangeFormToGokan(const uint16_t *reading, const uint16_t *notation, const uint16_t *name,
                             uint16_t *outReading, uint16_t *outNotation, uint16_t *outName) {
  if (!reading || !notation || !name || !outReading || !outNotation || !outName) return QS_BadArgument;
  CopyText(reading, outReading, kTextMax);
  CopyText(notation, outNotation, kTextMax);
  outName[0] = 0;
  uint16_t code = 0;
  const char16_t *tail = nullptr;
  char16_t unit[2] = {0, 0};
  // The general name does not tell the row, so it is taken from the last unit of the reading; an
  // empty reading or an ending outside kGodan fails.
  if (Eq(name, u"五段動詞")) {
    const int n = Len(outReading);
    const uint16_t last = n ? outReading[n - 1] : 0;
    for (const Godan &g : kGodan)
      if (g.m_nEnd == last) code = g.m_nCode;
    if (!code) return QS_Failed;
    unit[0] = static_cast<char16_t>(last);
    tail = unit;
  } else {
    for (const Godan &g : kGodan) {
      if (Eq(name, g.m_pName)) {
        code = g.m_nCode;
        unit[0] = g.m_nEnd;
        tail = unit;
      }
    }
    if (!code) {
      // The remaining names with an ending to cut. Others known to QHinStrToCode, 名詞 for instance,
      // get a code but no tail, and their words pass uncut.
      if (Eq(name, u"一段動詞")) code = 130, tail = u"る";
      else if (Eq(name, u"カ変動詞")) code = 173, tail = u"る";
      else if (Eq(name, u"サ変動詞")) code = 141, tail = u"する";
      else if (Eq(name, u"ザ変動詞")) code = 158, tail = u"ずる";
      else if (Eq(name, u"形容詞")) code = 289, tail = u"い";
      else code = QHinStrToCode(name, nullptr);
    }
    if (!code) return QS_Failed;
  }
  // The two cuts are independent: a string without the ending stays whole while the other is
  // shortened.
  if (tail) {
    CutTail(outReading, tail);
    CutTail(outNotation, tail);
  }
  CopyText(QGetHinStrPtr(code), outName, kNameMax);
  return QS_Success;
}

// Opposite of QChangeFormToGokan: 書 and か under カ行五段 become 書く and かく. A name with no ending
// listed here leaves the copies unchanged and still succeeds. outJisName may be null.
QELStatus QChangeFormToShushi(const uint16_t *reading, const uint16_t *notation, const uint16_t *name,
                              uint16_t *outReading, uint16_t *outNotation, uint16_t *outJisName) {
  if (!reading || !notation || !name || !outReading || !outNotation) return QS_BadArgument;
  CopyText(reading, outReading, kTextMax);
  CopyText(notation, outNotation, kTextMax);
  if (outJisName) outJisName[0] = 0;
  const char16_t *tail = nullptr;
  char16_t unit[2] = {0, 0};
  for (const Godan &g : kGodan) {
    if (Eq(name, g.m_pName)) {
      unit[0] = g.m_nEnd;
      tail = unit;
    }
  }
  if (!tail) {
    if (Eq(name, u"一段動詞")) tail = u"る";
    else if (Eq(name, u"サ変動詞")) tail = u"する";
    else if (Eq(name, u"ザ変動詞")) tail = u"ずる";
    else if (Eq(name, u"形容詞") || Eq(name, u"形容詞ク") || Eq(name, u"形容詞シク")) tail = u"い";
  }
  // A result over 64 units fails. The reading is extended first, so it may already be changed when
  // the notation fails; a given outJisName is still empty then.
  if (tail && (!AppendText(outReading, tail) || !AppendText(outNotation, tail))) return QS_Failed;
  if (outJisName) CopyText(QGetHinStrPtrJis(name), outJisName, kNameMax);
  return QS_Success;
}

// Works from the code, whose ranges take in the variants between the named codes: 9 and 17 add く
// just as 1 does. A code outside the ranges leaves the copied texts unchanged and succeeds with an
// empty name. outName may be null.
QELStatus QChangeEndForm(const uint16_t *reading, const uint16_t *notation, uint16_t code, uint16_t *outReading,
                         uint16_t *outNotation, uint16_t *outName) {
  if (!reading || !notation || !outReading || !outNotation) return QS_BadArgument;
  CopyText(reading, outReading, kTextMax);
  CopyText(notation, outNotation, kTextMax);
  if (outName) outName[0] = 0;
  const char16_t *tail = nullptr;
  const char16_t *name = nullptr;
  static const char16_t *const kGodanName = u"五段動詞";
  if (code >= 1 && code <= 24) tail = u"く", name = kGodanName;
  else if (code >= 25 && code <= 72) {
    static const char16_t *const kEnds[] = {u"ぐ", u"す", u"つ", u"ぬ", u"ぶ", u"む"};
    // Six rows of eight codes from 25 on: 47 gives 22 / 8 = 2, つ. The range test above keeps the
    // index between 0 and 5.
    tail = kEnds[(code - 25) / 8];
    name = kGodanName;
  } else if (code >= 73 && code <= 104) tail = u"る", name = kGodanName;
  else if (code >= 105 && code <= 121) tail = u"う", name = kGodanName;
  else if (code >= 122 && code <= 129) tail = u"ふ";
  else if (code >= 130 && code <= 139) tail = u"る", name = u"一段動詞";
  else if (code == 140 || code == 170) tail = u"る";
  else if (code >= 141 && code <= 157) tail = u"する", name = u"サ変動詞";
  else if (code >= 158 && code <= 167) tail = u"ずる", name = u"ザ変動詞";
  else if (code == 168 || code == 169 || code == 171 || code == 172 || code == 174) {
    // A final さ, し, せ (き, こ) becomes す (く), then る.
    const bool ka = code == 172 || code == 174;
    const uint16_t from = code == 168 ? u'さ' : code == 169 ? u'し' : code == 171 ? u'せ' : code == 172 ? u'き' : u'こ';
    const uint16_t to = ka ? u'く' : u'す';
    // Reading and notation are changed separately. With 172, a reading き becomes く and then くる,
    // while a notation 来 does not end in き and becomes 来る. An empty string or another ending just
    // gets る.
    for (uint16_t *s : {outReading, outNotation}) {
      const int n = Len(s);
      if (n && s[n - 1] == from) s[n - 1] = to;
    }
    tail = u"る";
    if (ka) name = u"カ変動詞";
  } else if (code == 173) tail = u"る", name = u"カ変動詞";
  else if ((code >= 177 && code <= 181) || (code >= 203 && code <= 209) || code == 289) tail = u"い", name = u"形容詞";
  else if ((code >= 182 && code <= 184) || code == 210 || code == 290) name = u"形容動詞";
  else if (code == 283 || code == 284) tail = u"す";
  if (tail && (!AppendText(outReading, tail) || !AppendText(outNotation, tail))) return QS_Failed;
  // name stays null for the ranges that set an ending alone, such as 122 to 129, and outName then
  // keeps the empty string set at the start.
  if (outName && name) CopyText(QHinU(name), outName, kNameMax);
  return QS_Success;
}
