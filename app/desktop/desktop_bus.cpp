// The desktop search on the session bus, with sd-bus.
//
// Every handler reads its arguments with sd-bus's checked readers (a wrong signature, or a
// string that is not UTF-8, is refused before it reaches the search) and answers from
// DesktopSearch, which bounds the rest. A call that cannot be carried out (an id never handed
// out, nothing to open with) is answered with an error that says why.
#include "app/desktop/desktop_bus.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/desktop/bus_connection.hpp"
#include "app/desktop/file_icons.hpp"
#include "app/preferences/open_with_programs.hpp"

namespace vantle::app {
namespace {

// Translates D-Bus method calls into DesktopSearch calls and writes the answers back as messages.
// DesktopBus::start launches a thread whose serve() opens the connection, registers both method
// tables with the DesktopSearch as their user data, takes the name, and reports the outcome
// through a promise that start() waits on. From then on sd_bus_process runs the handlers on that
// thread, one at a time, until the destructor signals the eventfd and joins. The DesktopSearch is
// held by reference, so it must outlive the DesktopBus.
constexpr const char* kRefused = "com.quietforge.Vantle.Error.Refused";
// KRunner's match type for a file that may be what was meant (its QueryMatch::PossibleMatch).
constexpr int32_t kPossibleMatch = 30;

using Bus = BusConnection;

// The pointer is the `&search` that serve() registers with each method table; sd-bus hands it back
// to the handlers untyped, so the two must agree on the type.
DesktopSearch& searchOf(void* data) { return *static_cast<DesktopSearch*>(data); }

// Reads an array of strings: 0, or sd-bus's negative errno.
int readStrings(sd_bus_message* message, std::vector<std::string>& into) {
  // sd-bus allocates the list and its strings and gives them to the caller, so each string is
  // freed once copied and the list after them. An empty array may come back as null, which the
  // loop and the free both accept.
  char** strings = nullptr;
  int r = sd_bus_message_read_strv(message, &strings);
  if (r < 0) return r;
  for (char** s = strings; s != nullptr && *s != nullptr; ++s) {
    into.emplace_back(*s);
    std::free(*s);
  }
  std::free(strings);
  return 0;
}

// Once a step fails, r stays negative and the later steps are skipped, so a half-built reply is
// not sent. The unref runs either way, and accepts the null left when the reply could not be
// created. The negative r goes back to sd-bus, which answers the caller with an error.
int replyWithIds(sd_bus_message* call, const std::vector<DesktopResult>& results) {
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(call, &reply);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "s");
  for (const DesktopResult& result : results) {
    if (r >= 0) r = sd_bus_message_append(reply, "s", result.id.c_str());
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  // With a null bus, sd-bus sends on the connection the message belongs to.
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// One "{sv}" entry holding a string.
int appendText(sd_bus_message* message, const char* key, const std::string& value) {
  int r = sd_bus_message_open_container(message, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(message, "s", key);
  if (r >= 0) r = sd_bus_message_append(message, "v", "s", value.c_str());
  if (r >= 0) r = sd_bus_message_close_container(message);
  return r;
}

// Returns the negative errno that sd_bus_error_set derives from the error, so a handler can return
// it directly and sd-bus sends the filled-in error as the reply.
int refuse(sd_bus_error* error, const std::string& why) {
  return sd_bus_error_set(error, kRefused, why.c_str());
}

// Follows the DesktopSearch convention for actions: no text means success and gets an empty reply,
// while a text becomes the error's message.
int replyDone(sd_bus_message* call, const std::optional<std::string>& failure,
              sd_bus_error* error) {
  if (failure) return refuse(error, *failure);
  return sd_bus_reply_method_return(call, "");
}

// GNOME Shell's search provider.

int initialResultSet(sd_bus_message* call, void* data, sd_bus_error*) {
  std::vector<std::string> terms;
  if (int r = readStrings(call, terms); r < 0) return r;
  return replyWithIds(call, searchOf(data).search(terms));
}

int subsearchResultSet(sd_bus_message* call, void* data, sd_bus_error*) {
  std::vector<std::string> previous, terms;
  // The message is read front to back, so the earlier ids must be taken before the terms, as in
  // the signature "asas".
  if (int r = readStrings(call, previous); r < 0) return r;
  if (int r = readStrings(call, terms); r < 0) return r;
  return replyWithIds(call, searchOf(data).narrow(previous, terms));
}

int resultMetas(sd_bus_message* call, void* data, sd_bus_error*) {
  std::vector<std::string> ids;
  if (int r = readStrings(call, ids); r < 0) return r;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(call, &reply);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "a{sv}");
  // Ids that are not honoured have no entry here, so the reply can hold fewer dictionaries than
  // the ids asked for; each carries its own "id" to be matched by.
  for (const DesktopResult& result : searchOf(data).describe(ids)) {
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r >= 0) r = appendText(reply, "id", result.id);
    if (r >= 0) r = appendText(reply, "name", result.name);
    if (r >= 0) r = appendText(reply, "description", result.description);
    if (r >= 0) r = appendText(reply, "gicon", serializedIcon(result.icons));
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

int activateResult(sd_bus_message* call, void* data, sd_bus_error* error) {
  // This points into the call message and is not freed here; it stays valid while the handler
  // runs.
  const char* id = nullptr;
  if (int r = sd_bus_message_read(call, "s", &id); r < 0) return r;
  std::vector<std::string> terms;
  if (int r = readStrings(call, terms); r < 0) return r;
  return replyDone(call, searchOf(data).open(id), error);
}

int launchSearch(sd_bus_message* call, void* data, sd_bus_error* error) {
  std::vector<std::string> terms;
  if (int r = readStrings(call, terms); r < 0) return r;
  return replyDone(call, searchOf(data).launchSearch(terms), error);
}

// sd-bus compares a call's signature with the one listed here before it runs the handler, so a
// handler's reads must follow the same types in the same order. The second string is the reply's
// signature, which the containers the handler opens have to add up to.
const sd_bus_vtable kSearchProvider[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetInitialResultSet", "as", "as", initialResultSet, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSubsearchResultSet", "asas", "as", subsearchResultSet,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetResultMetas", "as", "aa{sv}", resultMetas, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ActivateResult", "sasu", "", activateResult, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("LaunchSearch", "asu", "", launchSearch, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// KRunner's runner.

int match(sd_bus_message* call, void* data, sd_bus_error*) {
  const char* query = nullptr;
  if (int r = sd_bus_message_read(call, "s", &query); r < 0) return r;
  // The typed line goes in as one term, spaces included, because queryOfTerms joins terms without
  // splitting them. The limit on words therefore sees one word, and the byte limit is what bounds
  // the line.
  std::vector<DesktopResult> results = searchOf(data).search({query});
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(call, &reply);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(sssida{sv})");
  for (const DesktopResult& result : results) {
    if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "sssida{sv}");
    if (r >= 0) {
      // The arguments are variadic, so their C types must match "sssid" exactly: three C strings,
      // an int and a double. Taking the front icon requires iconNames to have given at least one
      // name.
      r = sd_bus_message_append(reply, "sssid", result.id.c_str(), result.name.c_str(),
                                result.icons.front().c_str(), kPossibleMatch, result.relevance);
    }
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r >= 0) r = appendText(reply, "subtext", result.description);
    // The address lets the file be dragged out of the runner's list.
    if (r >= 0) r = sd_bus_message_open_container(reply, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(reply, "s", "urls");
    // For an array, the variadic form takes the element count first, here 1, and then the
    // elements. The temporary string lasts until the call returns, by which time its text has been
    // copied into the message.
    if (r >= 0) r = sd_bus_message_append(reply, "v", "as", 1, fileURI(result.path).c_str());
    // Containers close innermost first: the "urls" entry, then the property dictionary, then the
    // result's struct. The array around the results closes after the loop.
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// These ids go out in the Actions reply and come back in Run, where they are compared, so both
// handlers use the same constants.
constexpr const char* kOpenFolder = "open-folder";
constexpr const char* kCopyPath = "copy-path";

int actions(sd_bus_message* call, void*, sd_bus_error*) {
  // The 2 is the number of structs that follow, each of three strings: id, label and icon name. A
  // further action needs this count raised and a branch in run().
  return sd_bus_reply_method_return(call, "a(sss)", 2, kOpenFolder, "Open Containing Folder",
                                    "document-open-folder", kCopyPath, "Copy Path", "edit-copy");
}

int run(sd_bus_message* call, void* data, sd_bus_error* error) {
  const char* id = nullptr;
  const char* action = nullptr;
  if (int r = sd_bus_message_read(call, "ss", &id, &action); r < 0) return r;
  DesktopSearch& search = searchOf(data);
  std::string_view chosen = action;
  // An empty action is the plain choice of a result, with none of the listed actions picked, and
  // opens it.
  if (chosen.empty()) return replyDone(call, search.open(id), error);
  if (chosen == kOpenFolder) return replyDone(call, search.reveal(id), error);
  if (chosen == kCopyPath) return replyDone(call, search.copyPath(id), error);
  return refuse(error, "No such action");
}

const sd_bus_vtable kRunner[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Match", "s", "a(sssida{sv})", match, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Actions", "", "a(sss)", actions, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Run", "ss", "", run, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_VTABLE_END};

// Takes sd-bus's negative errno and negates it, since strerror expects the positive number.
std::string failed(const char* what, int r) {
  return std::string("the desktop search is off: ") + what + ": " + std::strerror(-r);
}

}  // namespace

std::variant<std::unique_ptr<DesktopBus>, std::string> DesktopBus::start(DesktopSearch& search) {
  std::unique_ptr<DesktopBus> bus(new DesktopBus());
  // Created before the thread starts, because serve() polls it. If it fails, no thread exists yet
  // and the destructor has nothing to join.
  bus->stop_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!bus->stop_) return std::string("the desktop search is off: eventfd: ") + strerror(errno);
  std::promise<std::string> started;
  std::future<std::string> outcome = started.get_future();
  bus->thread_ = std::thread([&bus = *bus, &search, &started] { bus.serve(search, started); });
  // Blocks until serve() has either taken the name or failed; an empty string means it is serving.
  // The thread uses the promise on this stack frame, so start() cannot return before the outcome
  // is set.
  std::string error = outcome.get();
  if (!error.empty()) {
    // serve() returns after reporting an error, so this join is short, and it leaves the
    // destructor nothing to stop.
    bus->thread_.join();
    return error;
  }
  return bus;
}

// The connection is made, used and closed on this thread alone: an sd-bus connection is not to
// be shared between threads.
void DesktopBus::serve(DesktopSearch& search, std::promise<std::string>& started) {
  sd_bus* opened = nullptr;
  int r = sd_bus_open_user(&opened);
  Bus bus(opened);
  if (r < 0) return started.set_value(failed("no session bus", r));
  // Both interfaces are registered before the name is requested, so a call sent as soon as the
  // name appears finds its handlers.
  r = sd_bus_add_object_vtable(bus.get(), nullptr, kSearchProviderPath,
                               "org.gnome.Shell.SearchProvider2", kSearchProvider, &search);
  if (r >= 0) {
    r = sd_bus_add_object_vtable(bus.get(), nullptr, kRunnerPath, "org.kde.krunner1", kRunner,
                                 &search);
  }
  if (r < 0) return started.set_value(failed("the interfaces", r));
  // With no flags the request neither queues behind a present owner nor replaces it, so a name
  // already taken fails at once with -EEXIST.
  r = sd_bus_request_name(bus.get(), kDesktopBusName, 0);
  if (r < 0) {
    return started.set_value(
        failed(r == -EEXIST ? "another program owns the name" : "the name", r));
  }
  started.set_value("");
  while (true) {
    // A positive result means some work was done and more may be waiting in sd-bus's own queue,
    // where poll would not see it. The loop therefore processes until 0 before it sleeps.
    r = sd_bus_process(bus.get(), nullptr);
    if (r < 0) break;  // the bus went away
    if (r > 0) continue;
    // sd-bus's own deadline (a call's time-out, an authentication step), on CLOCK_MONOTONIC.
    uint64_t until = 0;
    // Poll waits without limit at -1, which stays in force when sd-bus has no deadline.
    int timeout = -1;
    if (sd_bus_get_timeout(bus.get(), &until) >= 0 && until != UINT64_MAX) {
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      uint64_t nowUs = static_cast<uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
      // The deadline is an absolute time in microseconds and poll wants milliseconds from now,
      // rounded up: 1,500 left gives (1,500 + 999) / 1,000 = 2. Rounding down would wake the loop
      // early and spin it until the deadline. The cap of 60,000 keeps the value within an int, and
      // waking at the cap merely starts another round.
      timeout = until <= nowUs
                    ? 0
                    : static_cast<int>(std::min<uint64_t>((until - nowUs + 999) / 1000, 60'000));
    }
    pollfd fds[2] = {
        {sd_bus_get_fd(bus.get()), static_cast<short>(sd_bus_get_events(bus.get())), 0},
        {stop_.get(), POLLIN, 0}};
    // A signal may interrupt the wait; revents are then still 0 from the initialiser, and the loop
    // goes round again.
    if (::poll(fds, 2, timeout) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) break;
  }
}

DesktopBus::~DesktopBus() {
  if (!thread_.joinable()) return;
  // An eventfd takes writes of exactly eight bytes. serve() does not read the counter back, so the
  // descriptor stays readable and the request is seen even if the thread is busy with a call when
  // it is written.
  uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(stop_.get(), &one, sizeof one);
  thread_.join();
}

}  // namespace vantle::app
