// Compiled by the test warnings_refused with the build's own options: the
// unused variable must stop the compile.
int main() {
  int unused = 0;
  return 0;
}
