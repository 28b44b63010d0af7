#include <iostream>

int main() {
  std::cout << "sondex-client " << SONDEX_VERSION << '\n';
  return 0;
}
