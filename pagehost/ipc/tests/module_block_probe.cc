// A module for the load-block test to ask for.
extern "C" int module_block_probe() {
  return 42;
}
