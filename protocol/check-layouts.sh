#!/usr/bin/env bash
# Fails when a record size or offset of the engine server's protocol is written outside
# protocol/: the layout names of the former record header anywhere in the tree; the numeric
# frame arithmetic of the candidate-list reply in the client, the server, the benchmarks, the
# input method and the tools, and in the last two a capacity of a candidate, clause, reading
# or result kept as a number under a name of its own (tests may write hand-written bytes).
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2
paths=(engineclient engineserver inputmethod tools palettes maintenance bench demo handwriting tests)
old='kOffMark|kOffSelector|kOffContext|kOffStatus|kOffCandCount|kOffCandInfs|kDictionaryParamMin|kCreateContextParam|kContextParam|kTextConversionParam|kTextReconversionParam|kReconversionFetchParam|kGetCandListParam|kClauseConversionParam|kSetHyokiParam|kInfoParam|kCandParam|kRemoveClauseParam|kClauseParam|kRegisterWordParam|kUnregisterWordParam|kRirekiParam|kRirekiScopeParam|kStatusReply|kCreateContextReply|kConversionReply|kReconversionReply|kCandListReply|kInfoReplyMin|kEndFormReply|kTkwDataReply|kCountRirekiReply'
names="qelrpc::|\\b($old)\\b|(Param|Request|Reply)::k[A-Z]"
numbers='\b(54582|51520|51522|25756|1040)\b'
capacities='\bk[A-Za-z]*(Cand|Clause|Reading|Result)[A-Za-z]*(Units|Records|Max|Count|Bytes)\b *= *[0-9]'
# Only folders that exist: grep's status for a missing one would hide a match in the others.
existing() { for p in "$@"; do [ -d "$p" ] && printf '%s\n' "$p"; done; }
mapfile -t paths < <(existing "${paths[@]}")
mapfile -t sized < <(existing engineclient engineserver bench inputmethod tools)
mapfile -t named < <(existing inputmethod tools)
found=0
if [ ${#paths[@]} -gt 0 ] && grep -rnE --include='*.cpp' --include='*.h' --include='*.mm' "$names" "${paths[@]}"; then
  echo "protocol layout names used outside protocol/ (encode and decode through QELProtocol.h)" >&2
  found=1
fi
if { [ ${#sized[@]} -eq 0 ] || grep -rnE --include='*.cpp' --include='*.h' --include='*.mm' "$numbers" "${sized[@]}"
     [ ${#named[@]} -eq 0 ] || grep -rnE --include='*.cpp' --include='*.h' --include='*.mm' "$capacities" "${named[@]}"; } |
   grep -vE '/(tests|fake)/|^tests/' ; then
  echo "raw record sizes or offsets outside protocol/ (take them from QELProtocol.h)" >&2
  found=1
fi
exit $found
