// A home network for DNS-SD tests: Avahi's daemon in a network namespace of its own (a veth pair, nothing that
// leaves the machine), on a private system bus whose address the test program takes as its own. Services are
// announced with avahi-publish; the program's browsing sees them as on any home network.
#pragma once

#include <map>
#include <string>

namespace support {

class AvahiNetwork {
 public:
  /// The one network of the test program, started at the first call; the system bus of the program from then on.
  static AvahiNetwork& shared();

  /// Announces a service (TXT entries "key=value") until `withdraw`; answers its handle.
  int publish(const std::string& name, int port, const std::map<std::string, std::string>& txt);
  void withdraw(int handle);

  ~AvahiNetwork();
  AvahiNetwork(const AvahiNetwork&) = delete;
  AvahiNetwork& operator=(const AvahiNetwork&) = delete;

 private:
  AvahiNetwork();
  std::string folder_;
  int bus_ = 0;
  int daemon_ = 0;
  std::string address_;
};

}  // namespace support
