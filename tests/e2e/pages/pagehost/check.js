// Shared by the pagehost pages: report the outcome through the title, which pcb_host reads.
function pass() { document.title = "PASS"; }
function fail(why) { document.title = "FAIL: " + why; }
function expect(condition, why) {
  if (!condition) {
    fail(why);
    throw new Error(why);
  }
}
// Stages that survive a reload of this tab.
function stage() { return sessionStorage.getItem("stage") || ""; }
function setStage(name) { sessionStorage.setItem("stage", name); }
