#!/usr/bin/env bash
# Everyday sentences, noun + particle + verb pairs and numerals with counters, typed as a new user would, through
# zv-convert with the build tree's shipped data: prints each reading's first candidate, "ok" or
# the expected text, and the count right. A data check beside bench/conversion.sh (it reads the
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
  "りんごを3こかいました                                                   りんごを3個買いました"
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
  "だいさんわをみた                                                        第三話を見た"
  "それはされました                                                        それはされました"
  "そうすればいい                                                          そうすればいい"
)
right=0
for c in "${cases[@]}"; do
  read -r reading want <<<"$c"
  got=$(printf '%s\n' "$reading" | "$convert")
  if [ "$got" = "$want" ]; then
    right=$((right + 1))
    printf 'ok\t%s\n' "$got"
  else
    printf 'WRONG\t%s\t(expected %s)\n' "$got" "$want"
  fi
done
echo "$right of ${#cases[@]} right (the first 7 are sentences, then 6 pairs, then counters and する)"
