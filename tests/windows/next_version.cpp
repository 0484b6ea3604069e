// Stands in for the agent's next version in the self-update run under Wine: a start of it says
// which file runs.
#include <cstdio>

int main() {
  std::puts("orvik 3.1.2");
  return 0;
}
