// Avahi's client library on a threaded poll: every callback below runs on the poll's thread with
// the poll's lock held, so Avahi objects are touched there, or from other threads only before the
// poll starts and after it stops. What the callbacks learn is handed to the caller's thread under
// a mutex of our own.
#include "platform/service_discovery.hpp"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace vantle::platform {
namespace {

constexpr unsigned kRetryMilliseconds = 1000;

std::string avahiError(int error) { return avahi_strerror(error); }

std::chrono::steady_clock::duration secondsDuration(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds > 0 ? seconds : 0));
}

}  // namespace

// ---- publishing -------------------------------------------------------------------------------

struct ServicePublisher::State {
  std::string type;
  std::string name;
  std::vector<std::string> txt;
  int port = 0;

  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
  AvahiTimeout* retry = nullptr;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::string established;  // guarded by mutex
  std::string problem;      // guarded by mutex

  void setEstablished(std::string value) {
    std::lock_guard lock(mutex);
    established = std::move(value);
    if (!established.empty()) problem.clear();
    changed.notify_all();
  }
  void setProblem(std::string value) {
    std::lock_guard lock(mutex);
    problem = std::move(value);
    changed.notify_all();
  }

  // Another instance holds our name: Avahi's next name for it ("studio" → "studio #2").
  void takeAlternativeName() {
    char* alternative = avahi_alternative_service_name(name.c_str());
    if (alternative) name = alternative;
    avahi_free(alternative);
  }

  // Adds the service to the (empty) entry group and commits it.
  void publish(AvahiClient* on) {
    if (!group) group = avahi_entry_group_new(on, &State::groupChanged, this);
    if (!group) return setProblem(avahiError(avahi_client_errno(on)));
    if (!avahi_entry_group_is_empty(group)) return;
    std::vector<const char*> strings;
    for (const std::string& text : txt) strings.push_back(text.c_str());
    // A local instance with our name is refused at once; every alternative name differs from the
    // last, so the loop ends, but a hundred renames means something else is wrong.
    for (int attempt = 0;; ++attempt) {
      AvahiStringList* record =
          avahi_string_list_new_from_array(strings.data(), static_cast<int>(strings.size()));
      int added = avahi_entry_group_add_service_strlst(
          group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), name.c_str(),
          type.c_str(), nullptr, nullptr, static_cast<uint16_t>(port), record);
      avahi_string_list_free(record);
      if (added == AVAHI_ERR_COLLISION && attempt < 100) {
        takeAlternativeName();
        avahi_entry_group_reset(group);
        continue;
      }
      if (added < 0) return setProblem(avahiError(added));
      break;
    }
    if (int committed = avahi_entry_group_commit(group); committed < 0) {
      setProblem(avahiError(committed));
    }
  }

  static void groupChanged(AvahiEntryGroup* changedGroup, AvahiEntryGroupState now, void* data) {
    auto* self = static_cast<State*>(data);
    switch (now) {
      case AVAHI_ENTRY_GROUP_ESTABLISHED:
        self->setEstablished(self->name);
        break;
      case AVAHI_ENTRY_GROUP_COLLISION:
        // Someone elsewhere on the network had the name first.
        self->setEstablished("");
        self->takeAlternativeName();
        avahi_entry_group_reset(changedGroup);
        self->publish(avahi_entry_group_get_client(changedGroup));
        break;
      case AVAHI_ENTRY_GROUP_FAILURE:
        self->setEstablished("");
        self->setProblem(
            avahiError(avahi_client_errno(avahi_entry_group_get_client(changedGroup))));
        break;
      case AVAHI_ENTRY_GROUP_UNCOMMITED:
      case AVAHI_ENTRY_GROUP_REGISTERING:
        break;
    }
  }

  // Also called from within avahi_client_new, before it returns: `on` is the client to use.
  static void clientChanged(AvahiClient* on, AvahiClientState now, void* data) {
    auto* self = static_cast<State*>(data);
    switch (now) {
      case AVAHI_CLIENT_S_RUNNING:
        self->publish(on);
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The daemon's own host name is changing; the service is added again once it runs.
        self->setEstablished("");
        if (self->group) avahi_entry_group_reset(self->group);
        break;
      case AVAHI_CLIENT_FAILURE:
        self->setEstablished("");
        if (avahi_client_errno(on) == AVAHI_ERR_DISCONNECTED) {
          // The daemon went away. A new client that does not fail waits for it to come back, and
          // publishes again when it does; the old client's group went with the old client.
          self->setProblem("the Avahi daemon went away");
          avahi_client_free(on);
          self->group = nullptr;
          self->client = nullptr;
          self->connect();
        } else {
          self->setProblem(avahiError(avahi_client_errno(on)));
        }
        break;
      case AVAHI_CLIENT_CONNECTING:
        self->setProblem("the Avahi daemon is not running");
        break;
    }
  }

  // A client that does not fail still needs the bus, and a daemon that is on the bus but not
  // serving yet refuses it: both are tried again a second later, for as long as we run.
  void connect() {
    int error = 0;
    AvahiClient* made = avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL,
                                         &State::clientChanged, this, &error);
    if (made) {
      client = made;
      return;
    }
    setProblem("the Avahi daemon cannot be reached (" + avahiError(error) + ")");
    const AvahiPoll* api = avahi_threaded_poll_get(poll);
    struct timeval when;
    avahi_elapse_time(&when, kRetryMilliseconds, 0);
    if (retry) {
      api->timeout_update(retry, &when);
    } else {
      retry = api->timeout_new(api, &when, &State::retryConnect, this);
    }
  }

  static void retryConnect(AvahiTimeout*, void* data) { static_cast<State*>(data)->connect(); }
};

ServicePublisher::ServicePublisher(std::string type, std::string name, std::vector<std::string> txt)
    : state_(std::make_unique<State>()) {
  state_->type = std::move(type);
  state_->name = std::move(name);
  state_->txt = std::move(txt);
}

ServicePublisher::~ServicePublisher() { stop(); }
ServicePublisher::ServicePublisher(ServicePublisher&&) noexcept = default;
ServicePublisher& ServicePublisher::operator=(ServicePublisher&& other) noexcept {
  if (this != &other) {
    stop();
    state_ = std::move(other.state_);
  }
  return *this;
}

namespace {

// Everything of a publisher's run, once its poll is stopped (or before it started). Freeing the
// group withdraws the service at once; the client's end would too, a little later.
void freeAll(ServicePublisher::State& state) {
  if (state.retry) avahi_threaded_poll_get(state.poll)->timeout_free(state.retry);
  if (state.group) avahi_entry_group_free(state.group);
  if (state.client) avahi_client_free(state.client);
  state.retry = nullptr;
  state.group = nullptr;
  state.client = nullptr;
  avahi_threaded_poll_free(state.poll);
  state.poll = nullptr;
}

}  // namespace

bool ServicePublisher::start(int port) {
  stop();
  State& state = *state_;
  state.port = port;
  state.poll = avahi_threaded_poll_new();
  if (!state.poll) {
    state.setProblem("could not set up Avahi's event loop");
    return false;
  }
  state.connect();
  if (avahi_threaded_poll_start(state.poll) < 0) {
    state.setProblem("could not start Avahi's event loop");
    freeAll(state);
    return false;
  }
  return true;
}

void ServicePublisher::stop() {
  if (!state_ || !state_->poll) return;
  State& state = *state_;
  avahi_threaded_poll_stop(state.poll);
  freeAll(state);
  state.setEstablished("");
}

std::string ServicePublisher::publishedName() const {
  std::lock_guard lock(state_->mutex);
  return state_->established;
}

std::string ServicePublisher::waitUntilPublished(double seconds) const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_for(lock, secondsDuration(seconds),
                           [&] { return !state_->established.empty(); });
  return state_->established;
}

std::string ServicePublisher::problem() const {
  std::lock_guard lock(state_->mutex);
  return state_->problem;
}

// ---- browsing ---------------------------------------------------------------------------------

namespace {

// What one browse has learnt, shared by the poll's thread, the browsing thread and the caller,
// which may give up on a daemon that does not answer and leave the rest to finish alone.
struct Browse {
  std::mutex mutex;
  std::condition_variable changed;
  // By instance name and domain: how many (interface, protocol) pairs offer it, and what it
  // resolved to.
  std::map<std::pair<std::string, std::string>, int> offered;
  std::map<std::pair<std::string, std::string>, FoundService> resolved;
  int pendingResolves = 0;
  bool allForNow = false;
  bool finished = false;  // nothing more will come: failure, or the browsing thread is done
  std::string problem;

  bool settled() const { return finished || (allForNow && pendingResolves == 0); }
};

void resolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
              const char* name, const char*, const char* domain, const char* host,
              const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
              AvahiLookupResultFlags, void* data) {
  auto* browse = static_cast<Browse*>(data);
  {
    std::lock_guard lock(browse->mutex);
    --browse->pendingResolves;
    auto key = std::make_pair(std::string(name ? name : ""), std::string(domain ? domain : ""));
    auto offered = browse->offered.find(key);
    if (event == AVAHI_RESOLVER_FOUND && offered != browse->offered.end() && offered->second > 0 &&
        host && address) {
      FoundService& found = browse->resolved[key];
      bool ipv4 = address->proto == AVAHI_PROTO_INET;
      bool hadIpv4 = !found.address.empty() && found.address.find(':') == std::string::npos;
      if (found.host.empty() || (ipv4 && !hadIpv4)) {
        char text[AVAHI_ADDRESS_STR_MAX];
        avahi_address_snprint(text, sizeof text, address);
        found.name = key.first;
        found.host = host;
        found.address = text;
        found.port = port;
        found.txt.clear();
        for (AvahiStringList* item = txt; item; item = avahi_string_list_get_next(item)) {
          found.txt.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(item)),
                                 avahi_string_list_get_size(item));
        }
      }
    }
    browse->changed.notify_all();
  }
  avahi_service_resolver_free(resolver);
}

void browsed(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
             AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
             AvahiLookupResultFlags, void* data) {
  auto* browse = static_cast<Browse*>(data);
  std::lock_guard lock(browse->mutex);
  switch (event) {
    case AVAHI_BROWSER_NEW: {
      ++browse->offered[{name, domain}];
      // Each (interface, protocol) pair resolves to its own address family, so a computer on an
      // IPv4 network is resolved to its IPv4 address too.
      if (avahi_service_resolver_new(avahi_service_browser_get_client(browser), interface, protocol,
                                     name, type, domain, protocol, AvahiLookupFlags(0), resolved,
                                     browse)) {
        ++browse->pendingResolves;
      }
      break;
    }
    case AVAHI_BROWSER_REMOVE: {
      auto offered = browse->offered.find({name, domain});
      if (offered != browse->offered.end() && --offered->second <= 0) {
        browse->offered.erase(offered);
        browse->resolved.erase({name, domain});
      }
      break;
    }
    case AVAHI_BROWSER_ALL_FOR_NOW:
      browse->allForNow = true;
      break;
    case AVAHI_BROWSER_FAILURE:
      browse->problem = avahiError(avahi_client_errno(avahi_service_browser_get_client(browser)));
      browse->finished = true;
      break;
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
      break;
  }
  browse->changed.notify_all();
}

void clientOfBrowse(AvahiClient* client, AvahiClientState now, void* data) {
  if (now != AVAHI_CLIENT_FAILURE) return;
  auto* browse = static_cast<Browse*>(data);
  std::lock_guard lock(browse->mutex);
  browse->problem = "the Avahi daemon went away: " + avahiError(avahi_client_errno(client));
  browse->finished = true;
  browse->changed.notify_all();
}

void runBrowse(const std::shared_ptr<Browse>& browse, const std::string& type,
               std::chrono::steady_clock::time_point deadline) {
  auto fail = [&](std::string problem) {
    std::lock_guard lock(browse->mutex);
    browse->problem = std::move(problem);
    browse->finished = true;
    browse->changed.notify_all();
  };
  AvahiThreadedPoll* poll = avahi_threaded_poll_new();
  if (!poll) return fail("could not set up Avahi's event loop");
  int error = 0;
  // Without AVAHI_CLIENT_NO_FAIL a daemon that is not there is an error at once.
  AvahiClient* client = avahi_client_new(avahi_threaded_poll_get(poll), AvahiClientFlags(0),
                                         clientOfBrowse, browse.get(), &error);
  if (!client) {
    avahi_threaded_poll_free(poll);
    return fail("the Avahi daemon is not running (" + avahiError(error) + ")");
  }
  if (!avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(), nullptr,
                                 AvahiLookupFlags(0), browsed, browse.get())) {
    std::string problem = avahiError(avahi_client_errno(client));
    avahi_client_free(client);
    avahi_threaded_poll_free(poll);
    return fail(problem);
  }
  if (avahi_threaded_poll_start(poll) < 0) {
    avahi_client_free(client);
    avahi_threaded_poll_free(poll);
    return fail("could not start Avahi's event loop");
  }
  {
    std::unique_lock lock(browse->mutex);
    browse->changed.wait_until(lock, deadline, [&] { return browse->settled(); });
  }
  avahi_threaded_poll_stop(poll);
  avahi_client_free(client);  // with the browser and the resolvers still out
  avahi_threaded_poll_free(poll);
  std::lock_guard lock(browse->mutex);
  browse->finished = true;
  browse->changed.notify_all();
}

}  // namespace

BrowseResult browseServices(const std::string& type, double seconds) {
  auto browse = std::make_shared<Browse>();
  auto deadline = std::chrono::steady_clock::now() + secondsDuration(seconds);
  // Setting up the client makes blocking calls on the system bus, which a bus that hangs would
  // hold for D-Bus's own 25 seconds. They run on a thread of their own that the caller does not
  // wait for past the deadline.
  std::thread(runBrowse, browse, type, deadline).detach();
  std::unique_lock lock(browse->mutex);
  constexpr auto kGrace = std::chrono::milliseconds(500);
  if (!browse->changed.wait_until(lock, deadline + kGrace, [&] { return browse->finished; })) {
    return {{}, "the Avahi daemon did not answer in time"};
  }
  BrowseResult result;
  result.problem = browse->problem;
  for (auto& [key, found] : browse->resolved) {
    if (!found.host.empty()) result.services.push_back(found);
  }
  return result;
}

}  // namespace vantle::platform
