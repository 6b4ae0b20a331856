// DNS-SD on the local network through the Avahi daemon: offering a service of our own, and finding
// the instances of a service type that others offer.
//
// Both talk to avahi-daemon over the system bus (DBUS_SYSTEM_BUS_ADDRESS when it is set) and run
// Avahi's callbacks on a thread of Avahi's own. Neither ever waits on the daemon without a bound:
// a missing daemon makes browsing return at once with the reason, and makes the publisher wait in
// the background until the daemon appears.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vantle::platform {

// Offers one service instance for as long as it runs. The instance is published again when the
// daemon goes away and comes back, and takes Avahi's alternative name ("studio #2") when another
// instance on the network holds its name.
class ServicePublisher {
 public:
  // `type` as "_name._tcp"; `name` the instance name; `txt` the TXT record's strings ("v=1").
  ServicePublisher(std::string type, std::string name, std::vector<std::string> txt);
  ~ServicePublisher();  // stops
  ServicePublisher(ServicePublisher&&) noexcept;
  ServicePublisher& operator=(ServicePublisher&&) noexcept;
  ServicePublisher(const ServicePublisher&) = delete;
  ServicePublisher& operator=(const ServicePublisher&) = delete;

  // Offers the service on `port` (stopping a previous offer first), now or as soon as the daemon
  // can be reached. False, with the reason in problem(), only when Avahi's event loop could not be
  // set up.
  bool start(int port);
  // Withdraws the service. Nothing happens when it is not started.
  void stop();

  // The instance name the network holds now, or "" while the service is not (yet) established.
  std::string publishedName() const;
  // Waits up to `seconds` for the service to be established; its name, or "" when it was not.
  std::string waitUntilPublished(double seconds) const;
  // Why the service is not offered: the last failure reported, or "".
  std::string problem() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// One resolved instance of a service.
struct FoundService {
  std::string name;     // the instance name, as its owner wrote it (anything at all)
  std::string host;     // the host name the daemon resolved it to ("studio.local")
  std::string address;  // an IPv4 address when one was resolved, else the first address
  int port = 0;
  std::vector<std::string> txt;  // the TXT record's strings, in order
};

struct BrowseResult {
  std::vector<FoundService> services;  // by instance name
  std::string problem;                 // why nothing could be browsed, or ""
};

// The instances of `type` found within `seconds`. Browsing ends earlier once the daemon says that
// nothing more is expected for now and every instance seen is resolved. Instances withdrawn
// during the browse are left out.
BrowseResult browseServices(const std::string& type, double seconds);

}  // namespace vantle::platform
