// Shared by the live-class benchmark pages: 20 calls to warm up, then the times (ms) of
// 2,000 synchronous calls pushed onto |times|; and "<median> <99th percentile>" of times.
function timeCalls(call, times) {
  for (var i = 0; i < 20; i++) call();
  for (var j = 0; j < 2000; j++) {
    var t = performance.now();
    call();
    times.push(performance.now() - t);
  }
}
function medianAndP99(times) {
  times.sort(function (a, b) { return a - b; });
  var at = function (p) { return times[Math.min(times.length - 1, Math.round(p * (times.length - 1)))]; };
  return at(0.5).toFixed(4) + " " + at(0.99).toFixed(4);
}
