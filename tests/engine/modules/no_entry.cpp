// A plain shared library in a module's clothes: it has the module file
// name but no mexFunction.
extern "C" __attribute__((visibility("default"))) int no_entry_version() {
  return 1;
}
