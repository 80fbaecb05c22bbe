#!/usr/bin/env bash
# Builds the fuzzers of the platform's small parsers that outside text reaches (page URLs
# and the cookie rules, base64 and URI escapes, the TLS rule's URL reading, WAV files named
# for audio mixing) in the clang fuzz tree (scripts/lib/fuzz.sh) and runs each for a bounded
# time (20 s) from a few realistic seeds.
set -euo pipefail
cd "$(dirname "$0")/../.."
fuzzers=(url_fuzzer escape_fuzzer tls_url_fuzzer wav_fuzzer)

. scripts/lib/fuzz.sh
fuzz_prepare parse "${fuzzers[@]}"
base="$corpus"

corpus="$base/url_fuzzer"
mkdir -p "$corpus"
seed_text plain 'https://www.example.com/lesson/1?week=2#part'
seed_text userinfo 'http://User:Pa%20ss@Host.Example:8080/a/./b/../c?q=%41'
seed_text ipv6 'https://[2001:db8::1]:8443/x'
seed_text escapes ' HTTP://h\x/%2e%2E/p a?b c#d e '
seed_text file 'file:///home/user/lesson.html'
seed_text opaque 'data:text/plain;base64,SGk='
seed_bytes cookie_domain '\001https://a.b.example.com/dir/page\n.example.com\n'
seed_bytes cookie_path '\000http://127.0.0.1:8000/x/y\n\n/x'

corpus="$base/escape_fuzzer"
mkdir -p "$corpus"
seed_text padded 'ASGVsbG8sIHdvcmxkIQ=='
seed_text unpadded 'AZm9vYg'
seed_text bad 'AZm9v=g'
seed_bytes uri '\377a%20b+c%2F%25%E2%82%AC%C3%28%zz%'
seed_text extension 'A.JPG'

corpus="$base/tls_url_fuzzer"
mkdir -p "$corpus"
seed_text port 'https://user@host.example:8443/x'
seed_text ipv6 'https://[::1]:8443/'
seed_text ipv4 'http://127.0.0.1/'
seed_text userinfo 'https://a%40b:c@good.example/p?q#f'
seed_text backslash 'https://evil.example\@good.example/'

corpus="$base/wav_fuzzer"
mkdir -p "$corpus"
# 16-bit stereo at 8 kHz, a LIST chunk before the data, four frames.
seed_bytes stereo 'RIFF\x40\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x40\x1f\0\0\0\x7d\0\0\x04\0\x10\0LIST\x04\0\0\0INFOdata\x10\0\0\0\x01\0\xff\xff\x00\x80\xff\x7f\x10\0\x20\0\x30\0\x40\0'
# Mono, extensible format, a data size larger than the file holds.
seed_bytes extensible 'RIFF\xff\xff\xff\xffWAVEfmt \x28\0\0\0\xfe\xff\x01\0\x80\xbb\0\0\0\x77\x01\0\x02\0\x10\0\x16\0\x10\0\x04\0\0\0\x01\0\0\0\0\0\x10\0\x80\0\0\xaa\0\x38\x9b\x71data\xff\xff\xff\xff\x01\0\x02\0\x03\0'

for fuzzer in "${fuzzers[@]}"; do
  fuzz_bounded "$fuzzer" "$fuzz_bin/$fuzzer" "$base/$fuzzer" -max_total_time=20 -max_len=8192
done
fuzz_finish
