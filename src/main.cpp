/*
 * Passes the arguments after the program name to the client application.
 */
#include <string>
#include <vector>

#include "client/sondex_client_app.hpp"

int main(int argc, char** argv) {
  return sondex::client::SondexClientApp::main(std::vector<std::string>(argv + 1, argv + argc));
}
