#!/usr/bin/env bash
# Builds the lenient record reader fuzzer in the clang fuzz tree (scripts/lib/fuzz.sh) and
# runs it for a bounded time (under a minute) from a small seed corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."

. scripts/lib/fuzz.sh
fuzz_prepare lookkit lk_records_fuzzer
seed_text empty '{}'
seed_text effect '{"name":"a","id":"1","file_url":{"url_list":["https://h/1.zip"],"uri":"d41d8cd98f00b204e9800998ecf8427e"},"requirements_sec":["x"],"tags":[12,true],"ptime":"17","is_busi":"TRUE","child_effects":[{"id":"2"}],"extra":null}'
seed_text lenient '{name: plain, effect_type: "3", is_iop: False, music: null, x: {deep: [1, [2, {}]]}}'
seed_text page '{"category_effects":{"category_key":"k","cursor":1,"effects":[{}],"collection":[]},"url_prefix":["p/"],"extra":{"rec_id":"r"}}'
seed_text provider '{"cursor":2,"has_more":true,"sticker_list":[{"id":"s","sticker":{"url":"u","width":240}}]}'
seed_text channel '{"version":"3","effects":[{"effect_id":"a","effect_type":1,"children":["b"]}],"category":[{"id":"c","effects":["a"],"icon":null}],"panel":{"id":"p","icon":null},"front_effect_id":"a","collection":[{"effect_id":"b"}],"url_prefix":["u/"]}'
seed_text envelope '{"status_code":0,"message":null,"data":{"category_effects":{"effects":[{}]},"extra":{"rec_id":"r"},"url_prefix":[]},"isFromCache":TRUE,"updated":"true"}'
seed_text models '{"data":{"arithmetics":{"face":[{"_name":"f","version":"1.0","file_url":{"url_list":["a"],"uri":"m"},"totalSize":"9","type":2}],"hand":[]}}}'
seed_text lists '{"data":[{"type":"t","effects":[{}]}],"has_more":true,"cursor":"2","effects":[],"bind_effects":[{"id":"x"}]}'
seed_text escapes '{"tag":"\u00e9\ud83d\ude00\n\"","name":"\\"}'

fuzz_bounded lk_records "$fuzz_bin/lk_records_fuzzer" "$corpus" -runs=2000000 -max_total_time=50 \
  -max_len=8192 -malloc_limit_mb=512
fuzz_finish
