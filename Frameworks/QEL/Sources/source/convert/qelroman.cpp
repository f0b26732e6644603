// Romaji key-to-kana conversion with the built-in table.
#include "qelroman.h"

#include <cstring>

#include "qelcode.h"
#include "qelstr.h"

// Rows sorted by key in code order: 4 key units, then 4 katakana units.
const uint16_t m_RomanTable[QROMAN_ROWS][QROMAN_STRIDE] = {
    {',', 0, 0, 0, 0x3001, 0, 0, 0},  // ,=、
    {'-', 0, 0, 0, 0x30FC, 0, 0, 0},  // -=ー
    {'.', 0, 0, 0, 0x3002, 0, 0, 0},  // .=。
    {'/', 0, 0, 0, 0x30FB, 0, 0, 0},  // /=・
    {'^', 0, 0, 0, 0x30FC, 0, 0, 0},  // ^=ー
    {'a', 0, 0, 0, 0x30A2, 0, 0, 0},  // a=ア
    {'b', 'a', 0, 0, 0x30D0, 0, 0, 0},  // ba=バ
    {'b', 'e', 0, 0, 0x30D9, 0, 0, 0},  // be=ベ
    {'b', 'i', 0, 0, 0x30D3, 0, 0, 0},  // bi=ビ
    {'b', 'o', 0, 0, 0x30DC, 0, 0, 0},  // bo=ボ
    {'b', 'u', 0, 0, 0x30D6, 0, 0, 0},  // bu=ブ
    {'b', 'y', 'a', 0, 0x30D3, 0x30E3, 0, 0},  // bya=ビャ
    {'b', 'y', 'e', 0, 0x30D3, 0x30A7, 0, 0},  // bye=ビェ
    {'b', 'y', 'i', 0, 0x30D3, 0x30A3, 0, 0},  // byi=ビィ
    {'b', 'y', 'o', 0, 0x30D3, 0x30E7, 0, 0},  // byo=ビョ
    {'b', 'y', 'u', 0, 0x30D3, 0x30E5, 0, 0},  // byu=ビュ
    {'c', 'a', 0, 0, 0x30AB, 0, 0, 0},  // ca=カ
    {'c', 'e', 0, 0, 0x30BB, 0, 0, 0},  // ce=セ
    {'c', 'h', 'a', 0, 0x30C1, 0x30E3, 0, 0},  // cha=チャ
    {'c', 'h', 'e', 0, 0x30C1, 0x30A7, 0, 0},  // che=チェ
    {'c', 'h', 'i', 0, 0x30C1, 0, 0, 0},  // chi=チ
    {'c', 'h', 'o', 0, 0x30C1, 0x30E7, 0, 0},  // cho=チョ
    {'c', 'h', 'u', 0, 0x30C1, 0x30E5, 0, 0},  // chu=チュ
    {'c', 'i', 0, 0, 0x30B7, 0, 0, 0},  // ci=シ
    {'c', 'o', 0, 0, 0x30B3, 0, 0, 0},  // co=コ
    {'c', 'u', 0, 0, 0x30AF, 0, 0, 0},  // cu=ク
    {'c', 'y', 'a', 0, 0x30C1, 0x30E3, 0, 0},  // cya=チャ
    {'c', 'y', 'e', 0, 0x30C1, 0x30A7, 0, 0},  // cye=チェ
    {'c', 'y', 'i', 0, 0x30C1, 0x30A3, 0, 0},  // cyi=チィ
    {'c', 'y', 'o', 0, 0x30C1, 0x30E7, 0, 0},  // cyo=チョ
    {'c', 'y', 'u', 0, 0x30C1, 0x30E5, 0, 0},  // cyu=チュ
    {'d', '\'', 'i', 0, 0x30C7, 0x30A3, 0, 0},  // d'i=ディ
    {'d', '\'', 'u', 0, 0x30C9, 0x30A5, 0, 0},  // d'u=ドゥ
    {'d', '\'', 'y', 'u', 0x30C7, 0x30E5, 0, 0},  // d'yu=デュ
    {'d', 'a', 0, 0, 0x30C0, 0, 0, 0},  // da=ダ
    {'d', 'e', 0, 0, 0x30C7, 0, 0, 0},  // de=デ
    {'d', 'h', 'a', 0, 0x30C7, 0x30E3, 0, 0},  // dha=デャ
    {'d', 'h', 'e', 0, 0x30C7, 0x30A7, 0, 0},  // dhe=デェ
    {'d', 'h', 'i', 0, 0x30C7, 0x30A3, 0, 0},  // dhi=ディ
    {'d', 'h', 'o', 0, 0x30C7, 0x30E7, 0, 0},  // dho=デョ
    {'d', 'h', 'u', 0, 0x30C7, 0x30E5, 0, 0},  // dhu=デュ
    {'d', 'i', 0, 0, 0x30C2, 0, 0, 0},  // di=ヂ
    {'d', 'o', 0, 0, 0x30C9, 0, 0, 0},  // do=ド
    {'d', 'u', 0, 0, 0x30C5, 0, 0, 0},  // du=ヅ
    {'d', 'w', 'a', 0, 0x30C9, 0x30A1, 0, 0},  // dwa=ドァ
    {'d', 'w', 'e', 0, 0x30C9, 0x30A7, 0, 0},  // dwe=ドェ
    {'d', 'w', 'i', 0, 0x30C9, 0x30A3, 0, 0},  // dwi=ドィ
    {'d', 'w', 'o', 0, 0x30C9, 0x30A9, 0, 0},  // dwo=ドォ
    {'d', 'w', 'u', 0, 0x30C9, 0x30A5, 0, 0},  // dwu=ドゥ
    {'d', 'y', 'a', 0, 0x30C2, 0x30E3, 0, 0},  // dya=ヂャ
    {'d', 'y', 'e', 0, 0x30C2, 0x30A7, 0, 0},  // dye=ヂェ
    {'d', 'y', 'i', 0, 0x30C2, 0x30A3, 0, 0},  // dyi=ヂィ
    {'d', 'y', 'o', 0, 0x30C2, 0x30E7, 0, 0},  // dyo=ヂョ
    {'d', 'y', 'u', 0, 0x30C2, 0x30E5, 0, 0},  // dyu=ヂュ
    {'e', 0, 0, 0, 0x30A8, 0, 0, 0},  // e=エ
    {'f', 'a', 0, 0, 0x30D5, 0x30A1, 0, 0},  // fa=ファ
    {'f', 'e', 0, 0, 0x30D5, 0x30A7, 0, 0},  // fe=フェ
    {'f', 'i', 0, 0, 0x30D5, 0x30A3, 0, 0},  // fi=フィ
    {'f', 'o', 0, 0, 0x30D5, 0x30A9, 0, 0},  // fo=フォ
    {'f', 'u', 0, 0, 0x30D5, 0, 0, 0},  // fu=フ
    {'f', 'y', 'a', 0, 0x30D5, 0x30E3, 0, 0},  // fya=フャ
    {'f', 'y', 'e', 0, 0x30D5, 0x30A7, 0, 0},  // fye=フェ
    {'f', 'y', 'i', 0, 0x30D5, 0x30A3, 0, 0},  // fyi=フィ
    {'f', 'y', 'o', 0, 0x30D5, 0x30E7, 0, 0},  // fyo=フョ
    {'f', 'y', 'u', 0, 0x30D5, 0x30E5, 0, 0},  // fyu=フュ
    {'g', 'a', 0, 0, 0x30AC, 0, 0, 0},  // ga=ガ
    {'g', 'e', 0, 0, 0x30B2, 0, 0, 0},  // ge=ゲ
    {'g', 'i', 0, 0, 0x30AE, 0, 0, 0},  // gi=ギ
    {'g', 'o', 0, 0, 0x30B4, 0, 0, 0},  // go=ゴ
    {'g', 'u', 0, 0, 0x30B0, 0, 0, 0},  // gu=グ
    {'g', 'w', 'a', 0, 0x30B0, 0x30A1, 0, 0},  // gwa=グァ
    {'g', 'w', 'e', 0, 0x30B0, 0x30A7, 0, 0},  // gwe=グェ
    {'g', 'w', 'i', 0, 0x30B0, 0x30A3, 0, 0},  // gwi=グィ
    {'g', 'w', 'o', 0, 0x30B0, 0x30A9, 0, 0},  // gwo=グォ
    {'g', 'w', 'u', 0, 0x30B0, 0x30A5, 0, 0},  // gwu=グゥ
    {'g', 'y', 'a', 0, 0x30AE, 0x30E3, 0, 0},  // gya=ギャ
    {'g', 'y', 'e', 0, 0x30AE, 0x30A7, 0, 0},  // gye=ギェ
    {'g', 'y', 'i', 0, 0x30AE, 0x30A3, 0, 0},  // gyi=ギィ
    {'g', 'y', 'o', 0, 0x30AE, 0x30E7, 0, 0},  // gyo=ギョ
    {'g', 'y', 'u', 0, 0x30AE, 0x30E5, 0, 0},  // gyu=ギュ
    {'h', 'a', 0, 0, 0x30CF, 0, 0, 0},  // ha=ハ
    {'h', 'e', 0, 0, 0x30D8, 0, 0, 0},  // he=ヘ
    {'h', 'i', 0, 0, 0x30D2, 0, 0, 0},  // hi=ヒ
    {'h', 'o', 0, 0, 0x30DB, 0, 0, 0},  // ho=ホ
    {'h', 'u', 0, 0, 0x30D5, 0, 0, 0},  // hu=フ
    {'h', 'w', 'a', 0, 0x30D5, 0x30A1, 0, 0},  // hwa=ファ
    {'h', 'w', 'e', 0, 0x30D5, 0x30A7, 0, 0},  // hwe=フェ
    {'h', 'w', 'i', 0, 0x30D5, 0x30A3, 0, 0},  // hwi=フィ
    {'h', 'w', 'o', 0, 0x30D5, 0x30A9, 0, 0},  // hwo=フォ
    {'h', 'w', 'y', 'u', 0x30D5, 0x30E5, 0, 0},  // hwyu=フュ
    {'h', 'y', 'a', 0, 0x30D2, 0x30E3, 0, 0},  // hya=ヒャ
    {'h', 'y', 'e', 0, 0x30D2, 0x30A7, 0, 0},  // hye=ヒェ
    {'h', 'y', 'i', 0, 0x30D2, 0x30A3, 0, 0},  // hyi=ヒィ
    {'h', 'y', 'o', 0, 0x30D2, 0x30E7, 0, 0},  // hyo=ヒョ
    {'h', 'y', 'u', 0, 0x30D2, 0x30E5, 0, 0},  // hyu=ヒュ
    {'i', 0, 0, 0, 0x30A4, 0, 0, 0},  // i=イ
    {'j', 'a', 0, 0, 0x30B8, 0x30E3, 0, 0},  // ja=ジャ
    {'j', 'e', 0, 0, 0x30B8, 0x30A7, 0, 0},  // je=ジェ
    {'j', 'i', 0, 0, 0x30B8, 0, 0, 0},  // ji=ジ
    {'j', 'o', 0, 0, 0x30B8, 0x30E7, 0, 0},  // jo=ジョ
    {'j', 'u', 0, 0, 0x30B8, 0x30E5, 0, 0},  // ju=ジュ
    {'j', 'y', 'a', 0, 0x30B8, 0x30E3, 0, 0},  // jya=ジャ
    {'j', 'y', 'e', 0, 0x30B8, 0x30A7, 0, 0},  // jye=ジェ
    {'j', 'y', 'i', 0, 0x30B8, 0x30A3, 0, 0},  // jyi=ジィ
    {'j', 'y', 'o', 0, 0x30B8, 0x30E7, 0, 0},  // jyo=ジョ
    {'j', 'y', 'u', 0, 0x30B8, 0x30E5, 0, 0},  // jyu=ジュ
    {'k', 'a', 0, 0, 0x30AB, 0, 0, 0},  // ka=カ
    {'k', 'e', 0, 0, 0x30B1, 0, 0, 0},  // ke=ケ
    {'k', 'i', 0, 0, 0x30AD, 0, 0, 0},  // ki=キ
    {'k', 'o', 0, 0, 0x30B3, 0, 0, 0},  // ko=コ
    {'k', 'u', 0, 0, 0x30AF, 0, 0, 0},  // ku=ク
    {'k', 'w', 'a', 0, 0x30AF, 0x30A1, 0, 0},  // kwa=クァ
    {'k', 'w', 'e', 0, 0x30AF, 0x30A7, 0, 0},  // kwe=クェ
    {'k', 'w', 'i', 0, 0x30AF, 0x30A3, 0, 0},  // kwi=クィ
    {'k', 'w', 'o', 0, 0x30AF, 0x30A9, 0, 0},  // kwo=クォ
    {'k', 'y', 'a', 0, 0x30AD, 0x30E3, 0, 0},  // kya=キャ
    {'k', 'y', 'e', 0, 0x30AD, 0x30A7, 0, 0},  // kye=キェ
    {'k', 'y', 'i', 0, 0x30AD, 0x30A3, 0, 0},  // kyi=キィ
    {'k', 'y', 'o', 0, 0x30AD, 0x30E7, 0, 0},  // kyo=キョ
    {'k', 'y', 'u', 0, 0x30AD, 0x30E5, 0, 0},  // kyu=キュ
    {'l', 'a', 0, 0, 0x30E9, 0, 0, 0},  // la=ラ
    {'l', 'e', 0, 0, 0x30EC, 0, 0, 0},  // le=レ
    {'l', 'i', 0, 0, 0x30EA, 0, 0, 0},  // li=リ
    {'l', 'o', 0, 0, 0x30ED, 0, 0, 0},  // lo=ロ
    {'l', 'u', 0, 0, 0x30EB, 0, 0, 0},  // lu=ル
    {'l', 'y', 'a', 0, 0x30EA, 0x30E3, 0, 0},  // lya=リャ
    {'l', 'y', 'e', 0, 0x30EA, 0x30A7, 0, 0},  // lye=リェ
    {'l', 'y', 'i', 0, 0x30EA, 0x30A3, 0, 0},  // lyi=リィ
    {'l', 'y', 'o', 0, 0x30EA, 0x30E7, 0, 0},  // lyo=リョ
    {'l', 'y', 'u', 0, 0x30EA, 0x30E5, 0, 0},  // lyu=リュ
    {'m', 'a', 0, 0, 0x30DE, 0, 0, 0},  // ma=マ
    {'m', 'e', 0, 0, 0x30E1, 0, 0, 0},  // me=メ
    {'m', 'i', 0, 0, 0x30DF, 0, 0, 0},  // mi=ミ
    {'m', 'o', 0, 0, 0x30E2, 0, 0, 0},  // mo=モ
    {'m', 'u', 0, 0, 0x30E0, 0, 0, 0},  // mu=ム
    {'m', 'y', 'a', 0, 0x30DF, 0x30E3, 0, 0},  // mya=ミャ
    {'m', 'y', 'e', 0, 0x30DF, 0x30A7, 0, 0},  // mye=ミェ
    {'m', 'y', 'i', 0, 0x30DF, 0x30A3, 0, 0},  // myi=ミィ
    {'m', 'y', 'o', 0, 0x30DF, 0x30E7, 0, 0},  // myo=ミョ
    {'m', 'y', 'u', 0, 0x30DF, 0x30E5, 0, 0},  // myu=ミュ
    {'n', 0, 0, 0, 0x30F3, 0, 0, 0},  // n=ン
    {'n', '\'', 0, 0, 0x30F3, 0, 0, 0},  // n'=ン
    {'n', 'a', 0, 0, 0x30CA, 0, 0, 0},  // na=ナ
    {'n', 'e', 0, 0, 0x30CD, 0, 0, 0},  // ne=ネ
    {'n', 'i', 0, 0, 0x30CB, 0, 0, 0},  // ni=ニ
    {'n', 'n', 0, 0, 0x30F3, 0, 0, 0},  // nn=ン
    {'n', 'o', 0, 0, 0x30CE, 0, 0, 0},  // no=ノ
    {'n', 'u', 0, 0, 0x30CC, 0, 0, 0},  // nu=ヌ
    {'n', 'y', 'a', 0, 0x30CB, 0x30E3, 0, 0},  // nya=ニャ
    {'n', 'y', 'e', 0, 0x30CB, 0x30A7, 0, 0},  // nye=ニェ
    {'n', 'y', 'i', 0, 0x30CB, 0x30A3, 0, 0},  // nyi=ニィ
    {'n', 'y', 'o', 0, 0x30CB, 0x30E7, 0, 0},  // nyo=ニョ
    {'n', 'y', 'u', 0, 0x30CB, 0x30E5, 0, 0},  // nyu=ニュ
    {'o', 0, 0, 0, 0x30AA, 0, 0, 0},  // o=オ
    {'p', 'a', 0, 0, 0x30D1, 0, 0, 0},  // pa=パ
    {'p', 'e', 0, 0, 0x30DA, 0, 0, 0},  // pe=ペ
    {'p', 'i', 0, 0, 0x30D4, 0, 0, 0},  // pi=ピ
    {'p', 'o', 0, 0, 0x30DD, 0, 0, 0},  // po=ポ
    {'p', 'u', 0, 0, 0x30D7, 0, 0, 0},  // pu=プ
    {'p', 'y', 'a', 0, 0x30D4, 0x30E3, 0, 0},  // pya=ピャ
    {'p', 'y', 'e', 0, 0x30D4, 0x30A7, 0, 0},  // pye=ピェ
    {'p', 'y', 'i', 0, 0x30D4, 0x30A3, 0, 0},  // pyi=ピィ
    {'p', 'y', 'o', 0, 0x30D4, 0x30E7, 0, 0},  // pyo=ピョ
    {'p', 'y', 'u', 0, 0x30D4, 0x30E5, 0, 0},  // pyu=ピュ
    {'q', 'a', 0, 0, 0x30AF, 0x30A1, 0, 0},  // qa=クァ
    {'q', 'e', 0, 0, 0x30AF, 0x30A7, 0, 0},  // qe=クェ
    {'q', 'i', 0, 0, 0x30AF, 0x30A3, 0, 0},  // qi=クィ
    {'q', 'o', 0, 0, 0x30AF, 0x30A9, 0, 0},  // qo=クォ
    {'q', 'u', 0, 0, 0x30AF, 0x30E5, 0, 0},  // qu=クュ
    {'r', 'a', 0, 0, 0x30E9, 0, 0, 0},  // ra=ラ
    {'r', 'e', 0, 0, 0x30EC, 0, 0, 0},  // re=レ
    {'r', 'i', 0, 0, 0x30EA, 0, 0, 0},  // ri=リ
    {'r', 'o', 0, 0, 0x30ED, 0, 0, 0},  // ro=ロ
    {'r', 'u', 0, 0, 0x30EB, 0, 0, 0},  // ru=ル
    {'r', 'y', 'a', 0, 0x30EA, 0x30E3, 0, 0},  // rya=リャ
    {'r', 'y', 'e', 0, 0x30EA, 0x30A7, 0, 0},  // rye=リェ
    {'r', 'y', 'i', 0, 0x30EA, 0x30A3, 0, 0},  // ryi=リィ
    {'r', 'y', 'o', 0, 0x30EA, 0x30E7, 0, 0},  // ryo=リョ
    {'r', 'y', 'u', 0, 0x30EA, 0x30E5, 0, 0},  // ryu=リュ
    {'s', 'a', 0, 0, 0x30B5, 0, 0, 0},  // sa=サ
    {'s', 'e', 0, 0, 0x30BB, 0, 0, 0},  // se=セ
    {'s', 'h', 'a', 0, 0x30B7, 0x30E3, 0, 0},  // sha=シャ
    {'s', 'h', 'e', 0, 0x30B7, 0x30A7, 0, 0},  // she=シェ
    {'s', 'h', 'i', 0, 0x30B7, 0, 0, 0},  // shi=シ
    {'s', 'h', 'o', 0, 0x30B7, 0x30E7, 0, 0},  // sho=ショ
    {'s', 'h', 'u', 0, 0x30B7, 0x30E5, 0, 0},  // shu=シュ
    {'s', 'i', 0, 0, 0x30B7, 0, 0, 0},  // si=シ
    {'s', 'o', 0, 0, 0x30BD, 0, 0, 0},  // so=ソ
    {'s', 'u', 0, 0, 0x30B9, 0, 0, 0},  // su=ス
    {'s', 'y', 'a', 0, 0x30B7, 0x30E3, 0, 0},  // sya=シャ
    {'s', 'y', 'e', 0, 0x30B7, 0x30A7, 0, 0},  // sye=シェ
    {'s', 'y', 'i', 0, 0x30B7, 0x30A3, 0, 0},  // syi=シィ
    {'s', 'y', 'o', 0, 0x30B7, 0x30E7, 0, 0},  // syo=ショ
    {'s', 'y', 'u', 0, 0x30B7, 0x30E5, 0, 0},  // syu=シュ
    {'t', '\'', 'i', 0, 0x30C6, 0x30A3, 0, 0},  // t'i=ティ
    {'t', '\'', 'u', 0, 0x30C8, 0x30A5, 0, 0},  // t'u=トゥ
    {'t', '\'', 'y', 'u', 0x30C6, 0x30E5, 0, 0},  // t'yu=テュ
    {'t', 'a', 0, 0, 0x30BF, 0, 0, 0},  // ta=タ
    {'t', 'e', 0, 0, 0x30C6, 0, 0, 0},  // te=テ
    {'t', 'h', 'a', 0, 0x30C6, 0x30E3, 0, 0},  // tha=テャ
    {'t', 'h', 'e', 0, 0x30C6, 0x30A7, 0, 0},  // the=テェ
    {'t', 'h', 'i', 0, 0x30C6, 0x30A3, 0, 0},  // thi=ティ
    {'t', 'h', 'o', 0, 0x30C6, 0x30E7, 0, 0},  // tho=テョ
    {'t', 'h', 'u', 0, 0x30C6, 0x30E5, 0, 0},  // thu=テュ
    {'t', 'i', 0, 0, 0x30C1, 0, 0, 0},  // ti=チ
    {'t', 'o', 0, 0, 0x30C8, 0, 0, 0},  // to=ト
    {'t', 's', 'a', 0, 0x30C4, 0x30A1, 0, 0},  // tsa=ツァ
    {'t', 's', 'e', 0, 0x30C4, 0x30A7, 0, 0},  // tse=ツェ
    {'t', 's', 'i', 0, 0x30C4, 0x30A3, 0, 0},  // tsi=ツィ
    {'t', 's', 'o', 0, 0x30C4, 0x30A9, 0, 0},  // tso=ツォ
    {'t', 's', 'u', 0, 0x30C4, 0, 0, 0},  // tsu=ツ
    {'t', 'u', 0, 0, 0x30C4, 0, 0, 0},  // tu=ツ
    {'t', 'w', 'a', 0, 0x30C8, 0x30A1, 0, 0},  // twa=トァ
    {'t', 'w', 'e', 0, 0x30C8, 0x30A7, 0, 0},  // twe=トェ
    {'t', 'w', 'i', 0, 0x30C8, 0x30A3, 0, 0},  // twi=トィ
    {'t', 'w', 'o', 0, 0x30C8, 0x30A9, 0, 0},  // two=トォ
    {'t', 'w', 'u', 0, 0x30C8, 0x30A5, 0, 0},  // twu=トゥ
    {'t', 'y', 'a', 0, 0x30C1, 0x30E3, 0, 0},  // tya=チャ
    {'t', 'y', 'e', 0, 0x30C1, 0x30A7, 0, 0},  // tye=チェ
    {'t', 'y', 'i', 0, 0x30C1, 0x30A3, 0, 0},  // tyi=チィ
    {'t', 'y', 'o', 0, 0x30C1, 0x30E7, 0, 0},  // tyo=チョ
    {'t', 'y', 'u', 0, 0x30C1, 0x30E5, 0, 0},  // tyu=チュ
    {'u', 0, 0, 0, 0x30A6, 0, 0, 0},  // u=ウ
    {'v', 'a', 0, 0, 0x30F4, 0x30A1, 0, 0},  // va=ヴァ
    {'v', 'e', 0, 0, 0x30F4, 0x30A7, 0, 0},  // ve=ヴェ
    {'v', 'i', 0, 0, 0x30F4, 0x30A3, 0, 0},  // vi=ヴィ
    {'v', 'o', 0, 0, 0x30F4, 0x30A9, 0, 0},  // vo=ヴォ
    {'v', 'u', 0, 0, 0x30F4, 0, 0, 0},  // vu=ヴ
    {'v', 'y', 'a', 0, 0x30F4, 0x30E3, 0, 0},  // vya=ヴャ
    {'v', 'y', 'e', 0, 0x30F4, 0x30A7, 0, 0},  // vye=ヴェ
    {'v', 'y', 'i', 0, 0x30F4, 0x30A3, 0, 0},  // vyi=ヴィ
    {'v', 'y', 'o', 0, 0x30F4, 0x30E7, 0, 0},  // vyo=ヴョ
    {'v', 'y', 'u', 0, 0x30F4, 0x30E5, 0, 0},  // vyu=ヴュ
    {'w', 'a', 0, 0, 0x30EF, 0, 0, 0},  // wa=ワ
    {'w', 'e', 0, 0, 0x30A6, 0x30A7, 0, 0},  // we=ウェ
    {'w', 'h', 'a', 0, 0x30A6, 0x30A1, 0, 0},  // wha=ウァ
    {'w', 'h', 'e', 0, 0x30A6, 0x30A7, 0, 0},  // whe=ウェ
    {'w', 'h', 'i', 0, 0x30A6, 0x30A3, 0, 0},  // whi=ウィ
    {'w', 'h', 'o', 0, 0x30A6, 0x30A9, 0, 0},  // who=ウォ
    {'w', 'h', 'u', 0, 0x30A6, 0x30A5, 0, 0},  // whu=ウゥ
    {'w', 'i', 0, 0, 0x30A6, 0x30A3, 0, 0},  // wi=ウィ
    {'w', 'o', 0, 0, 0x30F2, 0, 0, 0},  // wo=ヲ
    {'w', 'u', 0, 0, 0x30A6, 0, 0, 0},  // wu=ウ
    {'w', 'y', 'e', 0, 0x30F1, 0, 0, 0},  // wye=ヱ
    {'w', 'y', 'i', 0, 0x30F0, 0, 0, 0},  // wyi=ヰ
    {'x', 'a', 0, 0, 0x30A1, 0, 0, 0},  // xa=ァ
    {'x', 'e', 0, 0, 0x30A7, 0, 0, 0},  // xe=ェ
    {'x', 'i', 0, 0, 0x30A3, 0, 0, 0},  // xi=ィ
    {'x', 'k', 'a', 0, 0x30F5, 0, 0, 0},  // xka=ヵ
    {'x', 'k', 'e', 0, 0x30F6, 0, 0, 0},  // xke=ヶ
    {'x', 'o', 0, 0, 0x30A9, 0, 0, 0},  // xo=ォ
    {'x', 't', 's', 'u', 0x30C3, 0, 0, 0},  // xtsu=ッ
    {'x', 't', 'u', 0, 0x30C3, 0, 0, 0},  // xtu=ッ
    {'x', 'u', 0, 0, 0x30A5, 0, 0, 0},  // xu=ゥ
    {'x', 'w', 'a', 0, 0x30EE, 0, 0, 0},  // xwa=ヮ
    {'x', 'y', 'a', 0, 0x30E3, 0, 0, 0},  // xya=ャ
    {'x', 'y', 'e', 0, 0x30A7, 0, 0, 0},  // xye=ェ
    {'x', 'y', 'i', 0, 0x30A3, 0, 0, 0},  // xyi=ィ
    {'x', 'y', 'o', 0, 0x30E7, 0, 0, 0},  // xyo=ョ
    {'x', 'y', 'u', 0, 0x30E5, 0, 0, 0},  // xyu=ュ
    {'y', 'a', 0, 0, 0x30E4, 0, 0, 0},  // ya=ヤ
    {'y', 'e', 0, 0, 0x30A4, 0x30A7, 0, 0},  // ye=イェ
    {'y', 'i', 0, 0, 0x30A4, 0, 0, 0},  // yi=イ
    {'y', 'o', 0, 0, 0x30E8, 0, 0, 0},  // yo=ヨ
    {'y', 'u', 0, 0, 0x30E6, 0, 0, 0},  // yu=ユ
    {'z', 'a', 0, 0, 0x30B6, 0, 0, 0},  // za=ザ
    {'z', 'e', 0, 0, 0x30BC, 0, 0, 0},  // ze=ゼ
    {'z', 'i', 0, 0, 0x30B8, 0, 0, 0},  // zi=ジ
    {'z', 'o', 0, 0, 0x30BE, 0, 0, 0},  // zo=ゾ
    {'z', 'u', 0, 0, 0x30BA, 0, 0, 0},  // zu=ズ
    {'z', 'y', 'a', 0, 0x30B8, 0x30E3, 0, 0},  // zya=ジャ
    {'z', 'y', 'e', 0, 0x30B8, 0x30A7, 0, 0},  // zye=ジェ
    {'z', 'y', 'i', 0, 0x30B8, 0x30A3, 0, 0},  // zyi=ジィ
    {'z', 'y', 'o', 0, 0x30B8, 0x30E7, 0, 0},  // zyo=ジョ
    {'z', 'y', 'u', 0, 0x30B8, 0x30E5, 0, 0},  // zyu=ジュ
};

const RomanHeader m_RomanHeader = {QROMAN_KEYW, QROMAN_KANAW, QROMAN_STRIDE, QROMAN_ROWS};

namespace {

constexpr uint16_t kSmallTsu = 0x30C3;  // ッ
// Longest output of one step: 4 kana, each possibly followed by a half-width sound mark.
constexpr int kStepUnits = 2 * QROMAN_KANAW;

bool IsLatinConsonant(uint16_t c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<uint16_t>(c + 0x20);
  if (c < 'a' || c > 'z') return false;
  return std::strchr("aeiou", c) == nullptr;
}

// One step: the units for the keys at p, and the keys they consume.
int Step(const uint16_t *p, uint16_t *units, uint16_t *produced, uint16_t *consumed) {
  uint16_t row = 0, len = 0;
  int st = SearchKey(&m_RomanHeader, p, &row, &len);
  uint16_t n = 0;
  if (st == QS_Success) {
    const uint16_t *kana = m_RomanTable[row] + QROMAN_KEYW;
    while (n < QROMAN_KANAW && kana[n]) {
      units[n] = kana[n];
      ++n;
    }
    *consumed = len;
  } else {
    // No row (or, for the whole-string form, an unfinished key): the key stays as typed,
    // except that a doubled consonant becomes a small tsu.
    units[n++] = (IsLatinConsonant(p[0]) && p[1] == p[0]) ? kSmallTsu : p[0];
    *consumed = 1;
  }
  *produced = n;
  return st;
}

void ToHira(uint16_t *text, int n) {
  for (int i = 0; i < n; i += 0x4000) WcsToHira(text + i, static_cast<int16_t>(n - i < 0x4000 ? n - i : 0x4000));
}

// Half-width form of src[0..n) into dst (at most cap units), unit by unit: a voiced kana
// becomes its base and a sound mark. Answers the units written; *cut when not all fit (a
// base is never kept without its mark).
int ToHalf(const uint16_t *src, int n, uint16_t *dst, int cap, bool *cut) {
  int w = 0;
  for (int i = 0; i < n; ++i) {
    uint16_t pair[3] = {src[i], 0, 0};
    int m = WcsToHalf(pair, 1, 3);
    if (m <= 0) m = 1;  // no half-width form: the unit stays
    if (w + m > cap) {
      *cut = true;
      break;
    }
    dst[w++] = pair[0];
    if (m > 1) dst[w++] = pair[1];
  }
  return w;
}

// Converts the units of one step in place by output kind; the buffer holds kStepUnits units.
uint16_t ToKind(uint16_t kind, uint16_t *units, uint16_t n) {
  switch (kind) {
    case 1:
      ToHira(units, n);
      return n;
    case 2:
      WcsToKata(units, n);
      return n;
    case 3: {
      uint16_t tmp[kStepUnits];
      bool cut = false;
      const int m = ToHalf(units, n, tmp, kStepUnits, &cut);
      std::memcpy(units, tmp, static_cast<size_t>(m) * sizeof(uint16_t));
      return static_cast<uint16_t>(m);
    }
    default:
      return n;
  }
}

// Half-width form of out[0..len) written back within outSize units (terminated); *cut when
// it had to be shortened. 11 when the scratch buffer cannot be had.
int HalfInPlace(uint16_t *out, uint16_t len, uint16_t outSize, bool *cut) {
  auto *tmp = static_cast<uint16_t *>(QNewPtr((static_cast<size_t>(len) + 1) * sizeof(uint16_t)));
  if (!tmp) return QS_NoMemory;
  std::memcpy(tmp, out, len * sizeof(uint16_t));
  const int m = ToHalf(tmp, len, out, outSize - 1, cut);
  out[m] = 0;
  QDeletePtr(tmp);
  return QS_Success;
}

// The whole-string conversion; *cut tells whether the output was full.
int KeyToKanaWhole(uint16_t kind, const uint16_t *keys, uint16_t *out, uint16_t outSize, bool *cut) {
  *cut = false;
  if (!keys || !out || outSize == 0) return QS_BadArgument;
  int st = QS_Success;
  uint16_t len = 0;
  const uint16_t *p = keys;
  while (*p) {
    uint16_t units[kStepUnits], n = 0, used = 0;
    st = Step(p, units, &n, &used);
    if (len + n > outSize - 1) {  // a step is written whole or not at all
      *cut = true;
      break;
    }
    std::memcpy(out + len, units, n * sizeof(uint16_t));
    len = static_cast<uint16_t>(len + n);
    p += used;
  }
  out[len] = 0;
  switch (kind) {
    case 1:
      ToHira(out, len);
      break;
    case 2:
      WcsToKata(out, len);
      break;
    case 3: {
      int h = HalfInPlace(out, len, outSize, cut);
      if (h != QS_Success) return h;
      break;
    }
    default:
      break;
  }
  return st;
}

}  // namespace

int SearchKey(const RomanHeader *header, const uint16_t *keys, uint16_t *row, uint16_t *length) {
  if (!header || !keys) return QS_Failed;
  const int width = header->m_nKeyWidth < QROMAN_KEYW ? header->m_nKeyWidth : QROMAN_KEYW;
  const int rows = header->m_nCount < QROMAN_ROWS ? header->m_nCount : QROMAN_ROWS;
  uint16_t key[QROMAN_KEYW] = {};
  for (int i = 0; i < width && keys[i]; ++i) {
    uint16_t c = keys[i];
    key[i] = ((c >= 'A' && c <= 'Z') || (c >= 0xFF21 && c <= 0xFF3A)) ? ToWcLower(c) : c;
  }
  int best = -1, bestLen = 0;
  for (int r = 0; r < rows; ++r) {
    const uint16_t *rk = m_RomanTable[r];
    if (rk[0] == 0) break;
    if (rk[0] < key[0]) continue;
    if (rk[0] > key[0]) break;
    int p = 1;
    bool match = true;
    for (; p < width && rk[p]; ++p) {
      if (rk[p] == key[p]) continue;
      if (key[p] == 0) {  // the typed keys end inside this row's key
        if (row) *row = static_cast<uint16_t>(r);
        if (length) *length = static_cast<uint16_t>(p);
        return QS_RomanIncomplete;
      }
      match = false;
      break;
    }
    if (match && p >= bestLen) {  // among equal lengths the later row wins
      best = r;
      bestLen = p;
    }
  }
  if (best < 0) return QS_Failed;
  if (row) *row = static_cast<uint16_t>(best);
  if (length) *length = static_cast<uint16_t>(bestLen);
  return QS_Success;
}

int KeyToKanaCnv(uint16_t kind, const uint16_t *keys, uint16_t *out, uint16_t outSize, uint8_t *pairs,
                 uint16_t pairsSize, uint16_t *count) {
  if (!keys || !out || outSize == 0 || !pairs || !count) return QS_BadArgument;
  *count = 0;
  uint16_t len = 0;
  int st = QS_Success;
  const uint16_t *p = keys;
  while (*p) {
    uint16_t units[kStepUnits], n = 0, used = 0;
    if (Step(p, units, &n, &used) == QS_RomanIncomplete) {
      st = QS_RomanIncomplete;  // the unfinished keys produce nothing
      break;
    }
    n = ToKind(kind, units, n);
    if (len + n >= outSize - 1 || 2 * *count + 2 >= pairsSize) {
      st = QS_BufferTooSmall;
      break;
    }
    std::memcpy(out + len, units, n * sizeof(uint16_t));
    len = static_cast<uint16_t>(len + n);
    pairs[2 * *count] = static_cast<uint8_t>(used);
    pairs[2 * *count + 1] = static_cast<uint8_t>(n);
    ++*count;
    p += used;
  }
  out[len] = 0;
  return st;
}

int KeyToKanaCnv(uint16_t kind, const uint16_t *keys, uint16_t *out, uint16_t outSize) {
  bool cut = false;
  return KeyToKanaWhole(kind, keys, out, outSize, &cut);
}

int QKeycodeConversion(uint16_t type, const uint16_t *keys, uint16_t *out, uint16_t outSize) {
  if (type == 0 || !keys || !out || outSize == 0) return QS_BadArgument;
  bool cut = false;
  switch (type) {
    case 1:
    case 2:
    case 4: {
      int st = KeyToKanaWhole(type == 4 ? 3 : type, keys, out, outSize, &cut);
      if (st == QS_NoMemory || st == QS_BadArgument) return st;
      return cut ? QS_Failed : QS_Success;
    }
    case 3: {
      int len = LenWcs(keys);
      if (len >= outSize) return QS_Failed;
      std::memcpy(out, keys, static_cast<size_t>(len) * sizeof(uint16_t));
      out[len] = 0;
      int n = WcsToFull(out, static_cast<int16_t>(len));
      out[n < 0 ? len : n] = 0;
      return QS_Success;
    }
    case 5: {
      int len = LenWcs(keys);
      if (len >= outSize) return QS_Failed;
      // The half-width text may grow; it is refused whole when it no longer fits.
      auto *tmp = static_cast<uint16_t *>(QNewPtr((static_cast<size_t>(outSize) + 1) * sizeof(uint16_t)));
      if (!tmp) return QS_NoMemory;
      const int n = ToHalf(keys, len, tmp, outSize - 1, &cut);
      if (cut) {
        out[0] = 0;
      } else {
        std::memcpy(out, tmp, static_cast<size_t>(n) * sizeof(uint16_t));
        out[n] = 0;
      }
      QDeletePtr(tmp);
      return cut ? QS_Failed : QS_Success;
    }
    default:
      return QS_Success;
  }
}
