#!/usr/bin/env bash
# Builds one libFuzzer target per JSON entry point that outside text reaches (app event
# parameters, configuration and service replies, the update agent's configuration, page
# messages, page values and calls) in the clang fuzz tree (scripts/lib/fuzz.sh) and runs each
# for a bounded time (20 s) from seeds that include deeply nested text.
set -euo pipefail
cd "$(dirname "$0")/../.."
fuzzers=(event_params_fuzzer json_read_fuzzer update_config_fuzzer page_json_fuzzer
  page_value_fuzzer)

. scripts/lib/fuzz.sh
fuzz_prepare json "${fuzzers[@]}"
seed_text object '{"a":"x","b":1,"c":[1,2,{"d":null}],}'
seed_text config '{"app_name":"a","app_version":"1","identity":"i","instance_name":"n","app_path":"/p","exe_path":"/e","worker_path":"/w","target_version":"2","download_url":"https://h/p.zip","download_md5":"00","strategy":"normal","debug":true}'
seed_text page '{"release":1,"op":"error","message":"m\u0000"}'
seed_text deep_arrays "$(printf '[%.0s' $(seq 5000))"
seed_text deep_objects "$(printf '{"a":%.0s' $(seq 3000))1"
seed_text page_call '{"f":1,"t":{"$":"no","id":2},"a":[{"$":"r","id":2},{"$":"f","id":3},{"$":"d","v":1.7e12}]}'
seed_text page_values '[{"$":"o","v":{"n":{"$":"n","v":"-0"},"b":{"$":"b","v":"AAEC"},"u":[{"$":"u"}]}},-7,2.5]'
seed_text strings '["[[[[","\"{{{{",{"k\\":"]]]]"}]'

for fuzzer in "${fuzzers[@]}"; do
  fuzz_bounded "$fuzzer" "$fuzz_bin/$fuzzer" "$corpus" -max_total_time=20 -max_len=65536
done
fuzz_finish
