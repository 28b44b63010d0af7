#include "client/http/probe_http_util.hpp"

namespace sondex::client::http {
namespace {

struct Holder {
  ProbeHttpEventListener listener;  // made first
  ProbeHttpClient client{listener};
};

// Deliberately never destroyed: probe threads may still run when static destructors do.
Holder& holder() {
  static Holder* instance = new Holder();
  return *instance;
}

}  // namespace

ProbeHttpEventListener& ProbeHttpUtil::eventListener() { return holder().listener; }
ProbeHttpClient& ProbeHttpUtil::client() { return holder().client; }

}  // namespace sondex::client::http
