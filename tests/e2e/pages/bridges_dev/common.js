// Shared by the device pages: the Dev object made ready (init, camera chosen).
var Dev = PCBridge.Dev;
function ready(then) {
  expect(Dev && typeof Dev.init === "function", "no Dev object");
  Dev.init(function (ok) {
    expect(ok === true, "init answered " + ok);
    then();
  });
}
function withCamera(then) {
  ready(function () {
    Dev.getVideoDevicesList(function (list) {
      var ids = list.map(function (d) { return d.deviceid; });
      expect(ids.indexOf("fake-cam-0") >= 0, "cameras " + JSON.stringify(list));
      expect(Dev.setCurrentVideoDevice("fake-cam-0") === undefined, "camera refused");
      then();
    });
  });
}
