#!/usr/bin/env bash
# Everyday sentences, noun + particle + verb pairs and numerals with counters, typed as a new user would, through
# zv-convert with the build tree's shipped data: prints each reading's first candidate, "ok" or
# the expected text (alternatives separated by |), and the count right. A data check beside bench/conversion.sh (it reads the
# full dictionaries), not part of the test command.
#
#   bench/everyday.sh [build folder, default build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
convert=$build/bin/zv-convert
[ -x "$convert" ] || { echo "everyday.sh: $convert is missing: build zv-convert and shipped_data" >&2; exit 1; }
cases=(
  # reading                                                              expected
  "あめがふるかもしれない                                                  雨が降るかもしれない"
  "でんしゃがおくれているのでちこくしそうです                              電車が遅れているので遅刻しそうです"
  "ほんをよむのがすきです                                                  本を読むのが好きです"
  "にわにはにわにわとりがいる                                              庭には二羽鶏がいる"
  "りんごを3こかいました                                                   りんごを3個買いました|リンゴを3個買いました"
  "やまだはなこさんにあいました                                            山田花子さんに会いました"
  "きのうはともだちといっしょにえいがをみにいってからきっさてんでこーひーをのんでかえりました 昨日は友達と一緒に映画を見に行ってから喫茶店でコーヒーを飲んで帰りました"
  "あめがふる                                                              雨が降る"
  "くるまをかう                                                            車を買う"
  "えいがをみる                                                            映画を見る"
  "でんしゃがおくれる                                                      電車が遅れる"
  "がっこうにいく                                                          学校に行く"
  "ほんをよむ                                                              本を読む"
  "えんぴつをさんぼんかう                                                  鉛筆を三本買う"
  "ねこがろっぴきいる                                                      猫が六匹いる"
  "こーひーをろっぱいたのんだ                                              コーヒーを六杯頼んだ"
  "じゅっぷんまつ                                                          十分待つ"
  "ほんをじゅっさつよんだ                                                  本を十冊読んだ"
  "いっかいめ                                                              一回目"
  "だいさんわをみた                                                        第三話を見た"
  "それはされました                                                        それはされました"
  "そうすればいい                                                          そうすればいい"
  # sentence-final particles and endings after a predicate, the copula or a particle
  "いいぜ                                                                  いいぜ"
  "しってるもん                                                            知ってるもん"
  "たべるのかい                                                            食べるのかい"
  "それでいいのさ                                                          それでいいのさ"
  "そうかな                                                                そうかな"
  "ほんとうにそうかしら                                                    本当にそうかしら"
  "だめだってば                                                            だめだってば"
  "きみもいくかい                                                          君も行くかい"
  "もうねるね                                                              もう寝るね"
  "じゃあいくわ                                                            じゃあ行くわ"
  "よくわからないや                                                        よく分からないや"
  "これでいいか                                                            これでいいか"
  # person suffixes after names and person nouns (either spelling of くん)
  "さとうくんのいえ                                                        佐藤くんの家|佐藤君の家"
  "はなこちゃんがきた                                                      花子ちゃんが来た"
  "やまださまがおみえです                                                  山田様がお見えです"
  "たなかせんぱいにそうだんした                                            田中先輩に相談した"
  # everyday words and counters
  "かれにあった                                                            彼に会った"
  "なんじにおきたの                                                        何時に起きたの"
  "びーるをいっぱいだけのんだ                                              ビールを一杯だけ飲んだ"
  "ねこがにひきいる                                                        猫が二匹いる"
  "ごじにおきた                                                            五時に起きた"
  "きのうはあめだった                                                      昨日は雨だった"
  # dialogue contractions after the forms they follow
  "ほっかいどうへいくんだ                                                  北海道へ行くんだ"
  "かくんです                                                              書くんです"
  "だからいったじゃん                                                      だから言ったじゃん"
  "なにやってんだよ                                                        何やってんだよ|なにやってんだよ"
  "はやくねなよ                                                            早く寝なよ"
  "それはほんじゃない                                                      それは本じゃない"
  "たべちゃった                                                            食べちゃった"
  "かっとく                                                                買っとく"
  "いかなきゃ                                                              行かなきゃ"
  "ねこっていうどうぶつ                                                    猫っていう動物"
  "あしたくるって                                                          明日来るって"
  "じゅうじにいこうか                                                      十時に行こうか"
  # person nouns, native and よ numerals before counters, kana and digit spellings, everyday pairs
  "てんいんさんによばれた                                                  店員さんに呼ばれた"
  "ぱんやさんでかった                                                      パン屋さんで買った"
  "みっかごにかえすね                                                      三日後に返すね"
  "よじまでかかりそう                                                      四時までかかりそう"
  "よにんでいくよ                                                          四人で行くよ"
  "ぱんをみっつかった                                                      パンを三つ買った"
  "てれびをみた                                                            テレビを見た"
  "おやすみ、またあした                                                    おやすみ、また明日"
  # の after a verb with a particle, も and は before a verb, ない and で as one word, に after 遅く,
  # ね after an adverbial noun
  "たべるのがすき                                                          食べるのが好き"
  "りょこうでもいきたいね                                                  旅行でも行きたいね"
  "しないで                                                                しないで"
  "えきまではあるいてごふん                                                駅までは歩いて五分"
  "よるおそくにごめんね                                                    夜遅くにごめんね"
  "またこんどね                                                            また今度ね"
  "いまなにしてる                                                          今何してる"
  # no classical り after a godan verb's 已然 form; general text orders the verbs
  "はれるといいね                                                          晴れるといいね"
  "そろそろねるね                                                          そろそろ寝るね"
  "となりのいえのこだよ                                                    隣の家の子だよ"
  "みるくをいれて                                                          ミルクを入れて"
  # a movement verb after a place with に or へ, the verb of one reading that general text writes there
  "うみにいった                                                            海に行った"
  "びよういんにいってきた                                                  美容院に行ってきた"
  "やまへしゃしんをとりにいった                                            山へ写真を撮りに行った"
  # typed as a new user would, outside any measured set: set phrases, a common verb form against a
  # rare noun, movement verbs after a place, counters that agree with their noun, time words alone
  "おまたせしました                                                        お待たせしました"
  "でんしゃでいこうか                                                      電車で行こうか"
  "いってきます                                                            行ってきます"
  "ともだちとうみへいった                                                  友達と海へ行った"
  "おなかすいた                                                            お腹すいた|お腹空いた"
  "あしたのあさはやくでかけます                                            明日の朝早く出かけます"
  "にかいにあがってください                                                二階に上がってください"
  "いっかいのうけつけ                                                      一階の受付"
  "きょう                                                                  今日"
  "きのう                                                                  昨日"
  "きのうはいそがしかった                                                  昨日は忙しかった"
  # greetings and set phrases, each one word (data/maindic/set-phrases.tsv)
  "ごめん、おそくなった                                                    ごめん、遅くなった"
  "ごゆっくり                                                              ごゆっくり"
  "いってらっしゃい                                                        行ってらっしゃい"
  "おまたせいたしました                                                    お待たせいたしました"
  "いってまいります                                                        行ってまいります"
)
right=0
for c in "${cases[@]}"; do
  read -r reading want <<<"$c"
  got=$(printf '%s\n' "$reading" | "$convert")
  if [[ "|$want|" == *"|$got|"* ]]; then
    right=$((right + 1))
    printf 'ok\t%s\n' "$got"
  else
    printf 'WRONG\t%s\t(expected %s)\n' "$got" "$want"
  fi
done
echo "$right of ${#cases[@]} right (the first 7 are sentences, then 6 pairs, counters and する, then sentence-final"
echo "particles, person suffixes and everyday words; then 11 examples of text typed as a new user would, and 5 set phrases)"
